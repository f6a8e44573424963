#!/usr/bin/env python3
"""Writes the Debian package's copyright file, in Debian's machine-readable
format (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/):
Tolvar's own files, the map's offline imagery, and one paragraph for each npm
package the local service ships (bundled into its modules or installed beside
them), with the licence its package.json names and the text of its own
licence file.

  debian-copyright.py --web <web folder> --bundled <bundled-packages.json>
                      --installed <installed-packages.json> --out <file>
"""
import argparse
import glob
import html
import json
import os
import re
import sys

OWN = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tolvar AI
Upstream-Contact: Tolvar developers <tolvar@moxalabs.com>

Files: *
Copyright: Tolvar AI
License: proprietary
 All rights reserved. Tolvar AI may not be copied, changed or passed on
 without the written permission of its owner, Tolvar AI.

Files: usr/lib/tolvar/share/tiles/*
Copyright: none (NASA Blue Marble imagery, from Debian's xplanet-images)
License: public-domain
 NASA's imagery is not protected by copyright in the United States.
Comment: The map's offline world tiles, cut from NASA's Blue Marble picture.

Files: usr/share/metainfo/*
Copyright: Tolvar AI
License: CC0-1.0
 To the extent possible under law, Tolvar AI has waived all copyright and
 related or neighboring rights to this metadata. On Debian systems the full
 text of the CC0 1.0 Universal licence is in
 /usr/share/common-licenses/CC0-1.0.
"""

# Licences whose text Debian keeps in /usr/share/common-licenses.
COMMON = {"Apache-2.0": "Apache-2.0", "GPL-2.0": "GPL-2", "GPL-3.0": "GPL-3", "LGPL-2.1": "LGPL-2.1",
          "LGPL-3.0": "LGPL-3", "MPL-2.0": "MPL-2.0", "CC0-1.0": "CC0-1.0", "Artistic-2.0": "Artistic"}


def fail(message):
    print(f"debian-copyright.py: {message}", file=sys.stderr)
    sys.exit(1)


def licence_text(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if re.match(r"(?i)(licen[cs]e|copying)(\.(md|txt))?$", os.path.basename(path)) and os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read().strip()
    # Some packages give their licence only as the last section of their README.
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if re.match(r"(?i)readme(\.(md|markdown|txt))?$", os.path.basename(path)) and os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                found = re.search(r"(?ims)^#+\s*licen[cs]e\s*$(.*?)(?=^#+\s|\Z)", f.read())
            if found and found.group(1).strip():
                return found.group(1).strip()
    return ""


def holders(text, meta):
    lines = [html.unescape(re.sub(r"\s+", " ", line)).strip() for line in text.splitlines()
             if re.match(r"\s*(copyright|\(c\)|©)\s", line, re.I) and re.search(r"\d{4}|\w+\s+\w+", line)]
    lines = [re.sub(r"^(?i:copyright)\s*(?i:\(c\)|©)?\s*", "", line) for line in lines]
    lines = [line for line in lines if line and not line.lower().startswith(("notice", "holders", "owner"))]
    if lines:
        return list(dict.fromkeys(lines))
    author = meta.get("author")
    if isinstance(author, dict):
        author = author.get("name")
    return [author or f"the authors of {meta.get('name')}"]


def field_text(text):
    """Text as the continuation lines of a field: each line indented, blank ones as "."."""
    return "\n".join(f" {line.rstrip()}" if line.strip() else " ." for line in text.splitlines())


def paragraph(package, shipped):
    folder = package["folder"]
    with open(os.path.join(folder, "package.json"), encoding="utf-8") as f:
        meta = json.load(f)
    licence = package["license"]
    if not licence:
        fail(f"{package['name']} names no licence in its package.json")
    text = licence_text(folder)
    copyright_lines = holders(text, meta)
    out = [f"Files: {shipped}",
           "Copyright: " + "\n ".join(copyright_lines),
           f"License: {licence}"]
    if licence in COMMON:
        out.append(field_text(f"On Debian systems the full text of this licence is in "
                              f"/usr/share/common-licenses/{COMMON[licence]}."))
    elif text:
        out.append(field_text(text))
    else:
        fail(f"{package['name']} ({licence}) ships no licence text")
    out.append(f"Comment: npm package {package['name']} {package['version']}")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--bundled", required=True)
    parser.add_argument("--installed", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.bundled, encoding="utf-8") as f:
        bundled = json.load(f)
    with open(args.installed, encoding="utf-8") as f:
        installed = json.load(f)

    parts = [OWN.rstrip("\n")]
    for package in bundled:
        package = dict(package, folder=os.path.join(args.web, package["folder"]))
        parts.append(paragraph(package, "usr/lib/tolvar/service/main.mjs usr/lib/tolvar/service/scan-worker.mjs")
                     .replace("\nComment: npm package", "\nComment: bundled into the local service: npm package"))
    for package in installed:
        rel = package["folder"][package["folder"].index("node_modules/"):]
        parts.append(paragraph(package, f"usr/lib/tolvar/service/{rel}/*"))
        if os.path.isfile(os.path.join(package["folder"], "deps", "sqlite3", "sqlite3.c")):
            # The native binding has SQLite compiled in.
            parts.append(f"Files: usr/lib/tolvar/service/{rel}/lib/binding/*\n"
                         "Copyright: none (SQLite is in the public domain)\n"
                         f"License: public-domain and {package['license']}\n"
                         + field_text("The SQLite library is in the public domain; the code around it is under the "
                                      f"licence of the {package['name']} paragraph above.") + "\n"
                         f"Comment: the compiled binding of npm package {package['name']} {package['version']}, "
                         "SQLite included")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
