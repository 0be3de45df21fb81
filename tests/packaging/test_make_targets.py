"""`make help` lists every target of the Makefile once, each with the one-line description
written after `## ` on the target's line, and the README's "### Make targets" table lists the
same targets, no more and no fewer."""

import os
import pathlib
import re
import subprocess

SOURCE = pathlib.Path(os.environ.get("VIMEL_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
MAKE = os.environ.get("VIMEL_MAKE") or "make"


def makefile_targets():
    """The explicit targets of the Makefile: rule lines, not variable assignments."""
    text = (SOURCE / "Makefile").read_text()
    return re.findall(r"^([A-Za-z0-9][A-Za-z0-9_-]*):(?![:=])", text, re.M)


def phony_targets():
    text = (SOURCE / "Makefile").read_text()
    return [name for line in re.findall(r"^\.PHONY:(.*)$", text, re.M) for name in line.split()]


def help_lines():
    # Not the parent make's flags and jobserver: `make test` runs this test under make.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    out = subprocess.run([MAKE, "-s", "--no-print-directory", "-C", str(SOURCE), "help"],
                         env=env, capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    assert lines and not lines[0].startswith(" "), out  # a heading, then one line per target
    rows = [re.fullmatch(r"  (\S+) +(\S.*)", line) for line in lines[1:]]
    assert all(rows), out
    return [(m.group(1), m.group(2)) for m in rows]


def readme_targets():
    text = (SOURCE / "README.md").read_text()
    sections = re.findall(r"^### Make targets\n(.*?)(?=^#{1,3} |\Z)", text, re.M | re.S)
    assert len(sections) == 1, "README.md: one section headed exactly `### Make targets`"
    rows = [line for line in sections[0].splitlines() if line.startswith("|")]
    assert len(rows) > 2 and re.fullmatch(r"\|[-| ]+\|", rows[1]), sections[0]
    names = []
    for row in rows[2:]:
        first = row.split("|")[1].strip()
        m = re.fullmatch(r"`make ([A-Za-z0-9_-]+)`", first)
        assert m, f"README.md `### Make targets`: the first cell is not `make <target>`: {row}"
        names.append(m.group(1))
    return names


def test_help_lists_every_target_once_with_its_description():
    targets = makefile_targets()
    listed = help_lines()
    names = [name for name, _ in listed]
    assert len(names) == len(set(names)), names
    # Every rule of the Makefile, in its order: a target without `## ` would be missing here.
    assert names == list(dict.fromkeys(targets)), (names, targets)
    assert "help" in names
    assert sorted(phony_targets()) == sorted(names)
    for name, description in listed:
        assert "##" not in description and len(description) <= 120, (name, description)


def test_readme_table_lists_the_targets_of_make_help():
    readme = readme_targets()
    listed = [name for name, _ in help_lines()]
    assert len(readme) == len(set(readme)), readme
    assert sorted(readme) == sorted(listed), {
        "in the README only": sorted(set(readme) - set(listed)),
        "in make help only": sorted(set(listed) - set(readme))}
