#!/usr/bin/env python3
"""Fails when the folders' includes form a cycle.

Each folder of sources (src/host/ui, tools/zelto-defaults, tests/host/ui, ...) is a node; an include of a file
in another folder is an edge. The layers are only as acyclic as these edges, so a cycle among
folders is reported with the includes that make it up. Usage: include-cycles.py [ROOT]
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_FOLDERS = ("src", "tools", "tests", "bench", "fuzz")


def folder_edges(root):
    """{folder: {included folder: [(file, include), ...]}} for quoted includes between folders."""
    edges = {}
    for top in SOURCE_FOLDERS:
        if not (root / top).is_dir():
            continue
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            folder = path.parent.relative_to(root).as_posix()
            edges.setdefault(folder, {})
            for include in INCLUDE.findall(path.read_text(errors="replace")):
                # Includes are rooted at src/, at tests/ for the test support, or at the
                # repository (tools/).
                for base in (root / "src", root / "tests", root):
                    target = base / include
                    if target.is_file():
                        included = target.parent.relative_to(root).as_posix()
                        if included != folder:
                            edges[folder].setdefault(included, []).append(
                                (path.relative_to(root).as_posix(), include))
                        break
    return edges


def find_cycle(edges):
    """One cycle as a list of folders (first == last), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    edges = folder_edges(root)
    cycle = find_cycle(edges)
    if cycle is None:
        print(f"no include cycle among {len(edges)} folders")
        return 0
    print("include cycle: " + " -> ".join(cycle), file=sys.stderr)
    for a, b in zip(cycle, cycle[1:]):
        for path, include in edges[a][b][:3]:
            print(f"  {path} includes {include}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
