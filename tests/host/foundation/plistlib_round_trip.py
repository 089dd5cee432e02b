#!/usr/bin/env python3
"""Reads every *.xml and *.bin property list in a folder with Python's plistlib and writes it
back in both formats as NAME.py.xml and NAME.py.bin. Prints one line per file plistlib
refuses; exits 0 when it refused none."""
import pathlib
import plistlib
import sys


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    refused = 0
    for path in sorted(folder.iterdir()):
        if path.suffix not in (".xml", ".bin") or ".py" in path.suffixes:
            continue
        try:
            value = plistlib.loads(path.read_bytes())
        except Exception as error:  # any refusal is a finding
            print(f"{path.name}: {type(error).__name__}: {error}")
            refused += 1
            continue
        stem = path.with_suffix("")
        stem.with_suffix(".py.xml").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_XML))
        stem.with_suffix(".py.bin").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
