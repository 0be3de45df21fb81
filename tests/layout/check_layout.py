#!/usr/bin/env python3
"""The shell's folders are libraries and includes only go down.

For every source file under shell/ this reads its #include lines and checks them against the
folder's rule below: which other folders of shell/src it may include, and whether it may use
the toolkit (GTK, GDK) and the web engine (WebKit, JavaScriptCore, libsoup). It also checks
that nothing under shell/ names the product that is built on it, so the shell stays a library
any program could use.

Usage: check_layout.py <repository root>
"""

import pathlib
import re
import sys

# Folder of shell/src -> (folders of shell/src it may include, may it use the toolkit/engine).
# "shell" is the public headers (shell/include/shell/), "base" the files at shell/src/ itself.
RULES = {
    "base": (set(), False),
    "gsupport": (set(), False),
    "url": (set(), False),
    "urlpattern": ({"url"}, False),
    "policy": ({"url", "urlpattern"}, False),
    "invoke": (set(), False),
    "log": ({"gsupport"}, False),
    "i18n": ({"gsupport"}, False),
    "calls": ({"gsupport", "invoke", "policy", "log"}, False),
    "builtins": ({"calls", "gsupport", "invoke", "policy", "log"}, False),
    "core": ({"gsupport", "url", "invoke", "log", "i18n"}, True),
    "page_api": ({"calls", "builtins", "core", "gsupport", "invoke", "policy", "url", "log",
                  "i18n"}, True),
    # Runs in the engine's web process: nothing of the shell, the engine's own library only.
    "webext": (set(), True),
}

TOOLKIT = re.compile(r"^(gtk|gdk|webkit2|jsc|libsoup)/")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)
PRODUCT = re.compile(r"vimel", re.I)


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts
    return "base" if len(parts) == 1 else parts[0]


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    src = root / "shell" / "src"
    public = root / "shell" / "include" / "shell"
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    faults = []

    unknown = sorted(folders - set(RULES))
    for name in unknown:
        faults.append(f"shell/src/{name}/: a folder with no include rule in {__file__}")

    sources = [p for p in sorted((root / "shell").rglob("*"))
               if p.suffix in {".c", ".h", ".cpp", ".hpp", ".js"} and p.is_file()]
    for path in sources:
        text = path.read_text(encoding="utf-8")
        rel = path.relative_to(root)
        for line_no, line in enumerate(text.splitlines(), 1):
            if PRODUCT.search(line):
                faults.append(f"{rel}:{line_no}: names the product: {line.strip()}")
        if path.suffix == ".js":
            continue
        in_public = public in path.parents
        own = "public" if in_public else folder_of(path, src)
        allowed, toolkit = (set(), False) if in_public else RULES.get(own, (set(), False))
        for match in INCLUDE.finditer(text):
            kind, name = match.groups()
            line_no = text.count("\n", 0, match.start()) + 1
            where = f"{rel}:{line_no}"
            if kind == "<":
                if TOOLKIT.match(name) and not toolkit:
                    faults.append(f"{where}: <{name}>: {own} may not use the toolkit or engine")
                continue
            if (path.parent / name).exists():
                continue  # a header of the same folder
            first = name.split("/")[0]
            if first == "shell":
                if not (public / name.split("/", 1)[1]).exists():
                    faults.append(f"{where}: \"{name}\" is no public header of the shell")
                continue
            if in_public:
                faults.append(f"{where}: a public header includes the internal \"{name}\"")
                continue
            if first == own and (src / name).exists():
                continue
            if first in folders:
                if first not in allowed:
                    faults.append(f"{where}: {own} may not include \"{name}\" ({first})")
                continue
            if own == "base" and (src / name).exists():
                continue
            # A bare name: a header of a folder whose CMake target puts it on the include path.
            homes = {folder_of(h, src) for h in src.rglob(name)}
            if own in homes:
                continue
            if homes:
                bad = sorted(h for h in homes if h not in allowed)
                if bad and len(bad) == len(homes):
                    faults.append(f"{where}: {own} may not include \"{name}\" ({bad[0]})")
                continue
            # Generated at build time (embedded scripts, tables), named in CMake.
            if name.endswith(("_js.hpp", "_table.hpp", ".inc")):
                continue
            faults.append(f"{where}: \"{name}\" is not found inside the shell")

    for fault in faults:
        print(fault)
    print(f"layout: {len(sources)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
