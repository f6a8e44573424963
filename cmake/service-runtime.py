#!/usr/bin/env python3
"""The local service's installed npm packages, as the package ships them.

  service-runtime.py native --from <node_modules> --to <folder> --nodedir <prefix>
      copies each native package of <node_modules> (one with a binding.gyp)
      to <folder>/node_modules and compiles it there against the Node.js
      headers under <prefix>/include/node, with npm's own node-gyp; prints
      the ABI (NODE_MODULE_VERSION) it was compiled for.

  service-runtime.py trim --service <folder> --to <folder> [--native <abi>=<node_modules>]...
      puts in <to>/node_modules the packages the service's package.json names
      and the packages their code loads, with only the files loaded at run
      time: JavaScript and JSON, no sources of a native build, no docs, tests,
      type declarations or source maps. Dependencies that a package's code
      never names (such as a native package's prebuilt-binary installer, run
      only when npm installs it) are left out. A native package's compiled
      binding goes, for each <abi> given, to lib/binding/node-v<abi>-<platform>-
      <arch>/ (where the bindings package it loads through looks for the
      running Node.js's ABI), taken from the package of that name in the
      <node_modules> given with it; so one package serves each Node.js it was
      built for, and only those. <to>/installed-packages.json lists them
      (name, version, licence, the folder they came from).
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

KEPT_SUFFIXES = (".js", ".mjs", ".cjs", ".json")
SKIPPED_DIRS = {"test", "tests", "__tests__", "test-jest", "docs", "doc", "benchmark", "benchmarks", "example",
                "examples", "deps", "src", "scripts", "build", "node_modules", ".github", "coverage"}
SKIPPED_SUFFIXES = (".d.ts", ".d.mts", ".d.cts")


def fail(message):
    print(f"service-runtime.py: {message}", file=sys.stderr)
    sys.exit(1)


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def package_files(folder):
    """The files of a package that its code loads at run time, relative to its folder."""
    kept = []
    for here, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(KEPT_SUFFIXES) and not name.endswith(SKIPPED_SUFFIXES):
                kept.append(os.path.relpath(os.path.join(here, name), folder))
    return kept


def code_of(folder, files):
    text = []
    for rel in files:
        if rel.endswith(".json"):
            continue
        with open(os.path.join(folder, rel), encoding="utf-8", errors="replace") as f:
            text.append(f.read())
    return "\n".join(text)


def names_package(code, name):
    """Whether code loads the package NAME (require, import or import())."""
    quoted = re.escape(name)
    return re.search(rf"""(require\s*\(\s*|from\s*|import\s*\(\s*|import\s+)['"]{quoted}(/[^'"]*)?['"]""", code) is not None


def locate(folder, name):
    """Where Node finds NAME for the package in FOLDER: its own node_modules, then each enclosing one."""
    at = folder
    while True:
        candidate = os.path.join(at, "node_modules", name)
        if os.path.isfile(os.path.join(candidate, "package.json")):
            return candidate
        cut = at.rfind(f"{os.sep}node_modules{os.sep}")
        if cut < 0:
            return None
        at = at[:cut]


def bindings_of(folder, code):
    """The compiled bindings a native package loads: build/Release/<n>.node whose name its code mentions."""
    release = os.path.join(folder, "build", "Release")
    found = []
    if os.path.isdir(release):
        for name in sorted(os.listdir(release)):
            if name.endswith(".node") and re.search(rf"""['"]{re.escape(name[:-5])}(\.node)?['"]""", code):
                found.append(name)
    return found


def trim(args):
    service = args.service
    modules = os.path.join(service, "node_modules")
    wanted = read_json(os.path.join(service, "package.json")).get("dependencies", {})
    natives = []
    for spec in args.native:
        abi, _, root = spec.partition("=")
        if not abi.isdigit() or not root:
            fail(f"--native takes <abi>=<node_modules>, not {spec}")
        natives.append((abi, root))

    out = os.path.join(args.to, "node_modules")
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    done = set()
    listed = []
    queue = [(os.path.join(modules, name), name) for name in sorted(wanted)]
    while queue:
        folder, name = queue.pop(0)
        if not os.path.isfile(os.path.join(folder, "package.json")):
            fail(f"{name} is not installed in {modules}")
        rel = os.path.relpath(folder, service)
        if rel in done:
            continue
        done.add(rel)
        files = package_files(folder)
        for f in files:
            target = os.path.join(args.to, rel, f)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(folder, f), target)
        code = code_of(folder, files)
        meta = read_json(os.path.join(folder, "package.json"))
        license = meta.get("license", "")
        listed.append({"name": meta.get("name", name), "version": meta.get("version", ""),
                       "license": license if isinstance(license, str) else license.get("type", ""),
                       "folder": os.path.abspath(folder)})
        if os.path.isfile(os.path.join(folder, "binding.gyp")):
            if "bindings" not in meta.get("dependencies", {}):
                fail(f"{name} is native but does not load its binding through the bindings package")
            names = bindings_of(folder, code)
            if not names:
                fail(f"{name} is native but has no compiled binding its code names in build/Release")
            for abi, root in natives:
                built = os.path.join(root, os.path.relpath(folder, modules))
                for binding in names:
                    source = os.path.join(built, "build", "Release", binding)
                    if not os.path.isfile(source):
                        fail(f"{name} has no {binding} built for Node.js ABI {abi} in {root}")
                    target = os.path.join(args.to, rel, "lib", "binding", f"node-v{abi}-linux-x64", binding)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copy2(source, target)
                    # Without its symbols and debugging sections, as Debian ships libraries.
                    subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note",
                                    target], check=True)
        for dep in sorted(meta.get("dependencies", {})):
            if not names_package(code, dep):
                continue
            found = locate(folder, dep)
            if found is None:
                fail(f"{dep}, which {name} loads, is not installed")
            queue.append((found, dep))
    with open(os.path.join(args.to, "installed-packages.json"), "w", encoding="utf-8") as f:
        json.dump(sorted(listed, key=lambda p: p["folder"]), f, indent=2)
        f.write("\n")


def npm_node_gyp():
    npm_root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True, check=True).stdout.strip()
    prefix = os.path.dirname(os.path.realpath(shutil.which("npm")))
    for candidate in (os.path.join(npm_root, "npm", "node_modules", "node-gyp", "bin", "node-gyp.js"),
                      os.path.join(prefix, "..", "node_modules", "node-gyp", "bin", "node-gyp.js")):
        if os.path.isfile(candidate):
            return candidate
    fail("npm's node-gyp was not found")


def native(args):
    header = os.path.join(args.nodedir, "include", "node", "node_version.h")
    try:
        with open(header) as f:
            abi = re.search(r"#define NODE_MODULE_VERSION (\d+)", f.read()).group(1)
    except (OSError, AttributeError):
        fail(f"no Node.js headers in {args.nodedir}/include/node")
    gyp = npm_node_gyp()
    dest = os.path.join(args.to, "node_modules")
    os.makedirs(dest, exist_ok=True)
    for here, dirs, files in os.walk(args.source):
        if "binding.gyp" in files and "package.json" in files:
            dirs[:] = []
            rel = os.path.relpath(here, args.source)
            target = os.path.join(dest, rel)
            if os.path.exists(target):
                shutil.rmtree(target)
            shutil.copytree(here, target, ignore=shutil.ignore_patterns("build", "node_modules"))
            env = {k: v for k, v in os.environ.items() if not k.lower().startswith("npm_config_")}
            env["npm_config_nodedir"] = args.nodedir
            subprocess.run(["node", gyp, "rebuild", "--release", "--jobs", "max", f"--nodedir={args.nodedir}"], cwd=target, env=env,
                           check=True, stdout=subprocess.DEVNULL)
        else:
            dirs[:] = [d for d in dirs if not d.startswith(".")]
    print(abi)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    n = commands.add_parser("native")
    n.add_argument("--from", dest="source", required=True)
    n.add_argument("--to", required=True)
    n.add_argument("--nodedir", required=True)
    t = commands.add_parser("trim")
    t.add_argument("--service", required=True)
    t.add_argument("--to", required=True)
    t.add_argument("--native", action="append", default=[])
    args = parser.parse_args()
    (native if args.command == "native" else trim)(args)


if __name__ == "__main__":
    main()
