#!/usr/bin/env python3
"""Checks the JSON progress lines of one run of a self-extractor.

usage: progress_schema.py LINES EXIT_CODE [TREE SEPARATOR [ascii]]

Every line must be one JSON object with a known "event" and its keys of the
right types; the first line is "start", the last one "end" with EXIT_CODE
(the process's). With TREE, the "file" events must name exactly the files and
folders below TREE, each file with its size on disk there, their paths
joined with SEPARATOR ("/" or "\\"). With "ascii" (the Windows module shows
names in its ANSI code page, where some characters become "?"), names that
are not ASCII are compared by their number and sizes only.
"""
import json
import os
import sys

REQUIRED = {
    "start": {"mode": str, "module": str},
    "file": {"name": str, "size": int},
    "progress": {"percent": int},
    "info": {"message": str},
    "error": {"code": int, "message": str},
    "end": {"exit_code": int},
}


def fail(text):
    print("progress_schema: " + text)
    sys.exit(1)


def main():
    path, want_code = sys.argv[1], int(sys.argv[2])
    tree = sys.argv[3] if len(sys.argv) > 3 else None
    sep = sys.argv[4] if len(sys.argv) > 4 else "/"
    ascii_only = len(sys.argv) > 5 and sys.argv[5] == "ascii"

    def shown(name):
        name = name.replace("/", sep)
        return "(not ASCII)" if ascii_only and not name.isascii() else name
    with open(path, "rb") as f:
        raw = f.read().split(b"\n")
    if raw and raw[-1] == b"":
        raw.pop()
    if not raw:
        fail("no lines")
    events = []
    for n, line in enumerate(raw, 1):
        try:
            obj = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            fail("line %d does not parse (%s): %r" % (n, e, line[:200]))
        if not isinstance(obj, dict) or obj.get("event") not in REQUIRED:
            fail("line %d: not an event object: %r" % (n, obj))
        for key, kind in REQUIRED[obj["event"]].items():
            if not isinstance(obj.get(key), kind) or isinstance(obj.get(key), bool):
                fail("line %d: %s needs %s as %s: %r" % (n, obj["event"], key, kind.__name__, obj))
        if obj["event"] == "progress" and not 0 <= obj["percent"] <= 100:
            fail("line %d: percent out of range" % n)
        events.append(obj)
    if events[0]["event"] != "start":
        fail("the first line is not the start")
    if [e["event"] for e in events].count("end") != 1 or events[-1]["event"] != "end":
        fail("the last line, and only it, must be the end")
    if events[-1]["exit_code"] != want_code:
        fail("end says %d, the process exited with %d" % (events[-1]["exit_code"], want_code))
    if tree is not None:
        got = sorted((shown(e["name"]), e["size"]) for e in events if e["event"] == "file")
        want = []
        for root, dirs, files in os.walk(tree):
            for d in dirs:
                want.append((shown(os.path.relpath(os.path.join(root, d), tree)), 0))
            for f in files:
                p = os.path.join(root, f)
                want.append((shown(os.path.relpath(p, tree)), os.path.getsize(p)))
        want.sort()
        if got != want:
            fail("file events differ from the tree:\n only in the events %r\n only in the tree %r"
                 % (sorted(set(got) - set(want)), sorted(set(want) - set(got))))
    print("%d lines, schema ok" % len(events))


main()
