#!/usr/bin/python3
"""An outside reader of ASC MHL histories, for the tests.

It reads a delivered folder the way independent ASC MHL tools do, with none of
the engine's code: the chain must name every generation by its C4 ID, the
latest generation's ignore patterns are matched gitignore-style (pathspec's
gitwildmatch) against the full path of everything the walk meets, every file
left over must be recorded, and every recorded file must be there with the
hash first recorded for it.

  ascmhl-check.py verify ROOT     one line per problem; exit status 1 if any
  ascmhl-check.py match PATTERNS  for each path on standard input, "1" when
                                  the patterns (one per line in the file
                                  PATTERNS) ignore it, else "0"
"""

import hashlib
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pathspec

NS = {"m": "urn:ASC:MHL:v2.0", "d": "urn:ASC:MHL:DIRECTORY:v2.0"}
DEFAULT_IGNORE = [".DS_Store", "ascmhl", "ascmhl/"]
GENERATION = re.compile(r"^(\d{4,})(?:_(.+))?\.mhl$")
C4_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def c4_of(path):
    with open(path, "rb") as f:
        number = int.from_bytes(hashlib.sha512(f.read()).digest(), "big")
    digits = ""
    while number:
        number, rest = divmod(number, 58)
        digits = C4_ALPHABET[rest] + digits
    return "c4" + digits.rjust(88, "1")


def hash_of(kind, path):
    with open(path, "rb") as f:
        if kind == "md5":
            return hashlib.md5(f.read()).hexdigest()
        out = subprocess.run(["xxhsum", "-H1", "-"], stdin=f, capture_output=True, check=True)
        return out.stdout.split()[0].decode().lower()


def verify(root):
    root = os.path.abspath(root)
    history = os.path.join(root, "ascmhl")
    problems = []

    try:
        chain = ET.parse(os.path.join(history, "ascmhl_chain.xml")).getroot()
    except (OSError, ET.ParseError) as error:
        return ["chain unreadable: %s" % error]
    seen = set()
    for link in chain.findall("d:hashlist", NS):
        number = link.get("sequencenr")
        if number in seen:
            problems.append("chain lists generation %s twice" % number)
        seen.add(number)
        name = link.findtext("d:path", default="", namespaces=NS)
        file = os.path.join(history, name)
        if not os.path.isfile(file):
            problems.append("chain names a missing generation %s" % name)
        elif c4_of(file) != link.findtext("d:c4", default="", namespaces=NS).strip():
            problems.append("chain C4 differs for %s" % name)

    generations = sorted(
        (int(m.group(1)), name) for name in os.listdir(history) if (m := GENERATION.match(name)))
    original = {}  # path -> (kind, value) of its first original hash
    recorded = set()
    patterns = None
    for _, name in generations:
        hashlist = ET.parse(os.path.join(history, name)).getroot()
        ignore = hashlist.find("m:processinfo/m:ignore", NS)
        patterns = [p.text for p in ignore.findall("m:pattern", NS)] if ignore is not None else None
        for entry in hashlist.findall("m:hashes/m:hash", NS):
            path = entry.findtext("m:path", namespaces=NS)
            recorded.add(path)
            for element in entry:
                kind = element.tag.rsplit("}", 1)[-1]
                if kind in ("xxh64", "md5") and element.get("action") == "original":
                    original.setdefault(path, (kind, element.text.strip().lower()))

    spec = pathspec.PathSpec.from_lines("gitwildmatch", patterns or DEFAULT_IGNORE)
    found = set()

    def walk(folder):
        for name in sorted(os.listdir(folder)):
            full = os.path.join(folder, name)
            if spec.match_file(full):
                continue
            if os.path.isdir(full):
                if not os.path.islink(full):
                    walk(full)
                continue
            relative = os.path.relpath(full, root)
            found.add(relative)
            if relative not in original:
                problems.append("new %s" % relative)
                continue
            kind, value = original[relative]
            if hash_of(kind, full) != value:
                problems.append("changed %s" % relative)

    walk(root)
    problems.extend("missing %s" % path for path in sorted(recorded - found))
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "verify":
        problems = verify(sys.argv[2])
        for line in problems:
            print(line)
        return 1 if problems else 0
    if len(sys.argv) == 3 and sys.argv[1] == "match":
        with open(sys.argv[2], encoding="utf-8") as f:
            spec = pathspec.PathSpec.from_lines("gitwildmatch", f.read().splitlines())
        for path in sys.stdin.read().splitlines():
            print("1" if spec.match_file(path) else "0")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
