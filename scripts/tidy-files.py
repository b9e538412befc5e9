#!/usr/bin/env python3
"""Lists the files clang-tidy checks, each once and the slowest first, for scripts/run-tests.sh.

    tidy-files.py BUILD_DIR PATTERN OUTPUT_DIR

Reads BUILD_DIR/compile_commands.json and writes OUTPUT_DIR/compile_commands.json with one
entry for each file whose path matches PATTERN: a file compiled into several targets (the
fuzz replays' main) would otherwise be checked once per target, with the same result. Prints
the files, separated by NUL bytes, in the order to check them: those compiled against QtTest
or the widgets first, as their checks take the longest, then by size. Started in that order,
the last files to start are short ones and no long check is left running alone at the end.
"""
import json
import os
import re
import sys


def slowest_first(entry):
    command = entry.get("command") or " ".join(entry.get("arguments", []))
    heavy = "/QtTest" in command or "/QtWidgets" in command
    return (not heavy, -os.path.getsize(entry["file"]))


def main():
    build_dir, pattern, output_dir = sys.argv[1:]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        database = json.load(f)
    matching = re.compile(pattern)
    entries = {}
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if matching.search(path) and path not in entries:
            entries[path] = dict(entry, file=path)
    ordered = sorted(entries.values(), key=slowest_first)
    os.makedirs(output_dir, exist_ok=True)
    with open(os.path.join(output_dir, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(ordered, f, indent=1)
    sys.stdout.write("".join(entry["file"] + "\0" for entry in ordered))


if __name__ == "__main__":
    main()
