#!/usr/bin/env python3
"""Writes the committed seed inputs: small property lists in XML and binary (plist/) and
inputs in the layout of fuzz_load_current_entry (entry/). Run it from any folder."""
import datetime
import json
import os
import plistlib

here = os.path.dirname(os.path.abspath(__file__))

diagnostics = [
    [],
    [{}],
    [{"status": "reachable"}, {"status": "partial"}, {"status": "blocked"}],
    [{"status": "Reachable"}, {"status": " partial"}, {"status": 1}, {"status": None}],
    [{"status": "reachable", "name": "video", "latency": 12.5, "tags": ["a", {"b": True}]}],
    [{"status": "reachable"}, 3],
    {"status": "reachable"},
]

values = {
    "store": {
        "qorvexVPNRunning": True,
        "activeStrategyName": "Balanced",
        "ZeltoDPI.lastDiagnostics.v1": json.dumps(diagnostics[2]).encode(),
    },
    "store-typed": {
        "qorvexVPNRunning": "YES",
        "activeStrategyName": 42,
        "ZeltoDPI.lastDiagnostics.v1": "[]",
    },
    "store-russian": {
        "qorvexVPNRunning": 0,
        "activeStrategyName": "Сбалансированная",
        "ZeltoDPI.lastDiagnostics.v1": json.dumps(diagnostics[4], ensure_ascii=False).encode(),
    },
    "info": {
        "CFBundleIdentifier": "dev.zelto.ZeltoDPI.ZeltoWidget",
        "CFBundleDevelopmentRegion": "en",
        "ZeltoAppGroupIdentifier": "group.dev.zelto.ZeltoDPI",
        "NSExtension": {"NSExtensionPointIdentifier": "widgetkit-extension"},
    },
    "kinds": {
        "int": -9223372036854775808,
        "big": 18446744073709551615,
        "real": 3.25,
        "date": datetime.datetime(2026, 12, 13, 1, 2, 3),
        "data": b"\x00\xff",
        "array": [1, "two", [3.0, False], {}],
        "empty": "",
    },
    "empty": {},
}

os.makedirs(os.path.join(here, "plist"), exist_ok=True)
for name, value in values.items():
    for fmt, suffix in ((plistlib.FMT_XML, "xml"), (plistlib.FMT_BINARY, "bin")):
        with open(os.path.join(here, "plist", f"{name}-{suffix}.plist"), "wb") as f:
            f.write(plistlib.dumps(value, fmt=fmt))
with open(os.path.join(here, "plist", "array-top-bin.plist"), "wb") as f:
    f.write(plistlib.dumps([True, "x"], fmt=plistlib.FMT_BINARY))

# fuzz_load_current_entry: four type bytes (value % 10: 0 absent, 1 boolean, 2 integer, 3 real,
# 4 string, 6 date, 7 array, 8 dictionary, else data; 0x80 asks for a binary file), then the
# group value, the running value and the name, each after a length byte, then the diagnostics.
def entry(types, group, running, name, rest):
    out = bytes(types)
    for part in (group, running, name):
        out += bytes([len(part)]) + part
    return out + rest

os.makedirs(os.path.join(here, "entry"), exist_ok=True)
seeds = {
    "suite": entry([4, 1, 4, 5], b"group.dev.zelto.fuzz", b"\x01", b"Balanced",
                   json.dumps(diagnostics[2]).encode()),
    "suite-binary": entry([0x84, 0x81, 4, 5], b"group.dev.zelto.fuzz", b"\x01", b"",
                          json.dumps(diagnostics[3]).encode()),
    "standard": entry([0, 1, 4, 5], b"", b"\x00", b"Standard", b"[{}]"),
    "not-text": entry([2, 4, 2, 4], b"12345678", b"yes", b"\x07", b"[]"),
    "bad-names": entry([4, 1, 0, 5], b"../escape", b"\x01", b"", b"[{\"status\":\"partial\"}]"),
    "object-top": entry([4, 1, 4, 5], b"group.dev.zelto.fuzz", b"\x01", b"x",
                        json.dumps(diagnostics[6]).encode()),
    "mixed": entry([4, 1, 4, 5], b"group.dev.zelto.fuzz", b"\x01", b"x",
                   json.dumps(diagnostics[5]).encode()),
}
for name, data in seeds.items():
    with open(os.path.join(here, "entry", name), "wb") as f:
        f.write(data)

# Hand-written XML that exercises the reader's syntax: comments, CDATA, entities, declarations,
# attributes, odd spacing and the edges of each scalar's text.
head = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN"'
        ' "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n')
syntax = {
    "comments": '<!-- a --><plist version="1.0"><!-- b --><dict><!-- c --><key>k</key><!-- d -->'
                '<string>v<!-- e -->w</string></dict></plist><!-- f -->',
    "cdata": '<plist><dict><key>k</key><string><![CDATA[<a> & </b>]]> tail</string></dict></plist>',
    "entities": '<plist><dict><key>&lt;k&gt;</key><string>&amp;&quot;&apos;&#65;&#x42;&#x1F600;'
                '</string></dict></plist>',
    "scalars": '<plist><array><integer>-9223372036854775808</integer>'
               '<integer> 7 </integer><real>1e308</real><real>-0.0</real><real>nan</real>'
               '<real>inf</real><true/><false/><date>2026-12-13T01:02:03Z</date>'
               '<data> AAEC\n  /w== </data><string/><data/><dict/><array/></array></plist>',
    "spacing": '<plist   version = "1.0" >\n\t<dict >\n<key >k</key >\n<true />\n</dict >\n</plist >',
    "no-plist": '<dict><key>k</key><integer>1</integer></dict>',
}
for name, body in syntax.items():
    with open(os.path.join(here, "plist", f"syntax-{name}.plist"), "w", encoding="utf-8") as f:
        f.write(head + body + "\n")
