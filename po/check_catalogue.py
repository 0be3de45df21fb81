#!/usr/bin/python3
"""The catalogues against the sources.

    check_catalogue.py SOURCE_DIR [--update]

Extracts every text the sources mark for translation (xgettext over the C++ files of shell/, src/ and
config/, keywords _, N_, C_ and NC_) and holds each catalogue of po/LINGUAS to it: every text there
and translated (not fuzzy, not empty), no text that the sources no longer have, the same "{name}"
places in a translation as in its text, and msgfmt's own checks. With --update, merges the
extracted texts into each catalogue (msgmerge) first, so a new text shows up as untranslated.
Exit status 0 when every catalogue holds, 1 with the reasons otherwise.
"""

import pathlib
import re
import subprocess
import sys
import tempfile

KEYWORDS = ["--keyword=_", "--keyword=N_", "--keyword=C_:1c,2", "--keyword=NC_:1c,2"]
SOURCE_FOLDERS = ("shell", "src", "config")
SUFFIXES = (".cpp", ".hpp", ".c", ".h")
PLACE = re.compile(r"\{([a-z_]+)\}")


def sources(root):
    files = []
    for folder in SOURCE_FOLDERS:
        files += [p for p in (root / folder).rglob("*") if p.suffix in SUFFIXES and p.is_file()]
    return sorted(p.relative_to(root).as_posix() for p in files)


def extract(root, pot):
    subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--add-comments=TRANSLATORS:",
                    "--no-wrap", "--sort-by-file", "--add-location=file",
                    "--package-name=catalogue-check",
                    "-o", str(pot), *KEYWORDS, *sources(root)],
                   cwd=root, check=True)


def unquote(text):
    """The text of a PO string literal (between its quotes)."""
    out, i = [], 0
    escapes = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b",
               "f": "\f", "v": "\v"}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append(escapes.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def entries(path):
    """The entries of a PO file: dicts of msgctxt, msgid, msgid_plural, msgstr (a list of
    forms), flags and obsolete. An entry ends where the next one's comments, msgctxt or msgid
    begin after its msgstr."""
    found = []
    entry = {"flags": set(), "msgstr": [], "obsolete": False}
    field = None

    def new_entry():
        nonlocal entry
        if "msgid" in entry:
            found.append(entry)
        entry = {"flags": set(), "msgstr": [], "obsolete": False}

    for raw in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        obsolete = raw.startswith("#~")
        line = raw[2:].strip() if obsolete else raw.strip()
        if not line:
            continue
        starts = line.startswith("#") or line.startswith("msgctxt ") or line.startswith("msgid ")
        if starts and entry["msgstr"]:
            new_entry()
        if line.startswith("#,"):
            entry["flags"] |= {f.strip() for f in line[2:].split(",")}
        elif line.startswith("#"):
            continue
        elif line.startswith('"'):
            value = unquote(line[1:-1])
            if field == "msgstr":
                entry["msgstr"][-1] += value
            else:
                entry[field] += value
        else:
            keyword, _, rest = line.partition(" ")
            value = unquote(rest.strip()[1:-1])
            entry["obsolete"] = entry["obsolete"] or obsolete
            if keyword.startswith("msgstr"):
                entry["msgstr"].append(value)
                field = "msgstr"
            else:
                entry[keyword] = value
                field = keyword
    new_entry()
    return found


def key(entry):
    return (entry.get("msgctxt"), entry["msgid"])


def check(root, language, pot_entries):
    po = root / "po" / f"{language}.po"
    problems = []
    result = subprocess.run(["msgfmt", "--check", "-o", "/dev/null", str(po)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        problems.append(f"msgfmt --check: {result.stderr.strip()}")
    wanted = {key(e): e for e in pot_entries if e["msgid"]}
    have = {key(e): e for e in entries(po) if e["msgid"] and not e["obsolete"]}
    for k in wanted:
        entry = have.get(k)
        label = repr(k[1]) if k[0] is None else f"{k[0]!r} / {k[1]!r}"
        if entry is None:
            problems.append(f"missing: {label}")
        elif "fuzzy" in entry["flags"]:
            problems.append(f"fuzzy: {label}")
        elif not entry["msgstr"] or any(not s for s in entry["msgstr"]):
            problems.append(f"untranslated: {label}")
        else:
            places = set(PLACE.findall(k[1]))
            for s in entry["msgstr"]:
                if set(PLACE.findall(s)) != places:
                    problems.append(f"places differ: {label} has {sorted(places)}, the "
                                    f"translation {sorted(set(PLACE.findall(s)))}")
    for k in have:
        if k not in wanted:
            problems.append(f"not in the sources any more: {k[1]!r}")
    return [f"po/{language}.po: {p}" for p in problems]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    update = "--update" in sys.argv[2:]
    languages = [l.strip() for l in (root / "po" / "LINGUAS").read_text().split() if l.strip()]
    with tempfile.TemporaryDirectory() as folder:
        pot = pathlib.Path(folder) / "texts.pot"
        extract(root, pot)
        if update:
            for language in languages:
                subprocess.run(["msgmerge", "--quiet", "--update", "--backup=none", "--no-wrap",
                                "--no-fuzzy-matching", "--sort-by-file",
                                str(root / "po" / f"{language}.po"), str(pot)], check=True)
                # A text the sources no longer have is dropped, not kept as an obsolete entry.
                po = str(root / "po" / f"{language}.po")
                subprocess.run(["msgattrib", "--no-obsolete", "--no-wrap", "--sort-by-file",
                                "-o", po, po], check=True)
        pot_entries = entries(pot)
    problems = []
    for language in languages:
        problems += check(root, language, pot_entries)
    for problem in problems:
        print(problem, file=sys.stderr)
    if not pot_entries:
        print("no text in the sources is marked for translation", file=sys.stderr)
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
