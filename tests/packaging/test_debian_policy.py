"""The .deb as Debian expects a package to be: lintian finds no error and no warning; the
package carries a machine-readable copyright file that covers every vendored folder of the
source tree with that folder's own licence, a changelog in Debian's format whose newest entry
is the package's version, and a manual page in section 1; its control record names its section,
priority, homepage, maintainer, a short and a long description, and what it recommends."""

import email.utils
import gzip
import re
import subprocess

import pytest

from packaging_support import (IDENTIFIER, PROGRAM, identity, source_dir, staged_prefix,
                               the_deb, tool)

DOC = f"share/doc/{PROGRAM}"
MAN_PAGE = f"share/man/man1/{PROGRAM}.1.gz"


def control():
    done = subprocess.run([tool("dpkg-deb", "VIMEL_DPKG_DEB"), "--field", str(the_deb())],
                          capture_output=True, text=True, check=True)
    fields, name = {}, None
    for line in done.stdout.splitlines():
        if line.startswith(" ") and name:
            fields[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def relation_names(field):
    return [part.strip().split(" ")[0] for part in field.split(",") if part.strip()]


def test_lintian_finds_no_error_and_no_warning(tmp_path):
    lintian = tool("lintian", "VIMEL_LINTIAN")
    done = subprocess.run([lintian, "--fail-on", "error,warning", "--show-overrides",
                           str(the_deb())], capture_output=True, text=True)
    tags = [line for line in done.stdout.splitlines() if re.match(r"^[EW]: ", line)]
    assert tags == [] and done.returncode == 0, done.stdout + done.stderr


def test_control_record_fields():
    fields = control()
    assert fields["Section"] == "web"
    assert fields["Priority"] == "optional"
    assert re.fullmatch(r"https://[a-z0-9.-]+/\S*", fields["Homepage"])
    name, address = email.utils.parseaddr(fields["Maintainer"])
    assert name and re.fullmatch(r"[^@\s]+@[a-z0-9.-]+\.[a-z]+", address), fields["Maintainer"]
    synopsis, *long_lines = fields["Description"].split("\n")
    assert synopsis == identity()["description"]
    assert len(synopsis) <= 80 and not synopsis.endswith(".")
    assert len(long_lines) >= 2
    assert all(line.startswith(" ") and len(line) <= 80 for line in long_lines), long_lines
    assert set(relation_names(fields["Recommends"])) == {
        "speech-dispatcher", "myspell-fa", "hunspell-en-us", "webp-pixbuf-loader"}


# ---- copyright ----------------------------------------------------------------------------

def dep5_paragraphs(text):
    """The paragraphs of a DEP-5 file, each a dict of field to value (continuations joined)."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line.startswith((" ", "\t")):
                assert name, f"a continuation line without a field: {line!r}"
                fields[name] += "\n" + line[1:]
            else:
                name, sep, value = line.partition(":")
                assert sep, f"not a field: {line!r}"
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def license_names(expression):
    return set(re.split(r"\s+(?:and|or)\s+", expression.split("\n")[0].strip()))


def copyright_paragraphs():
    return dep5_paragraphs((staged_prefix() / DOC / "copyright").read_text())


def test_copyright_is_machine_readable_and_every_licence_has_its_text():
    header, *rest = copyright_paragraphs()
    assert header["Format"] == \
        "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    files = [p for p in rest if "Files" in p]
    texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
    assert files and all("Copyright" in p and "License" in p for p in files)
    used = set().union(*(license_names(p["License"]) for p in files))
    assert used == set(texts), "licences without a text, or texts no file uses"
    assert all(len(text.split("\n")) > 3 for text in texts.values()), "a licence without its text"


def governing_paragraph(paragraphs, path):
    """The last Files paragraph whose patterns match `path` (DEP-5: the last match governs)."""
    match = None
    for paragraph in paragraphs:
        for pattern in paragraph.get("Files", "").split():
            regex = re.escape(pattern).replace(r"\*", ".*").replace(r"\?", ".")
            if re.fullmatch(regex, path):
                match = paragraph
    return match


# A licence file's opening words, and the DEP-5 name of that licence.
LICENCE_WORDS = [
    (r"MIT License|The MIT License", "Expat"),
    (r"# The 3-Clause BSD License", "BSD-3-Clause"),
    (r"UNICODE LICENSE V3", "Unicode-3.0"),
]


def licences_of(folder):
    """The DEP-5 names of the licence files in `folder` (LICENSE*, by their first line)."""
    names = set()
    for licence in folder.glob("LICENSE*"):
        first = licence.read_text().lstrip().split("\n")[0]
        found = [name for words, name in LICENCE_WORDS if re.match(words, first)]
        assert found, f"{licence}: a licence this check does not know ({first!r})"
        names.update(found)
    return names


def vendored_folders():
    source = source_dir()
    folders = [p for p in (source / "third_party").glob("*") if p.is_dir()]
    folders += [p for p in (source / "tests" / "data").glob("*") if p.is_dir()]
    return folders


def test_copyright_covers_each_vendored_folder_with_its_own_licence():
    paragraphs = copyright_paragraphs()[1:]
    source = source_dir()
    assert vendored_folders(), "no vendored folder found: the source tree is not the expected one"
    for folder in vendored_folders():
        relative = str(folder.relative_to(source))
        wanted = licences_of(folder)
        assert wanted, f"{relative} has no LICENSE file"
        for path in sorted(folder.rglob("*")):
            if path.is_file():
                name = str(path.relative_to(source))
                paragraph = governing_paragraph(paragraphs, name)
                assert paragraph is not None and paragraph["Files"] != "*", \
                    f"{name} falls under the project's own paragraph"
                assert license_names(paragraph["License"]) == wanted, name


def test_the_project_licence_is_the_same_everywhere():
    # LICENSE at the top is MIT (Expat, as Debian names it), and so say the copyright file's
    # catch-all paragraph and the metainfo.
    source = source_dir()
    assert licences_of(source) == {"Expat"}
    assert "Copyright 2026 the Vimel desktop developers" in (source / "LICENSE").read_text()
    catch_all = governing_paragraph(copyright_paragraphs()[1:], "src/main.cpp")
    assert catch_all["Files"] == "*" and catch_all["License"].split("\n")[0] == "Expat"
    metainfo = (staged_prefix() / "share" / "metainfo" / f"{IDENTIFIER}.metainfo.xml").read_text()
    assert "<project_license>MIT</project_license>" in metainfo


# ---- compressed documents: changelog and manual page ------------------------------------

@pytest.mark.parametrize("relative", [f"{DOC}/changelog.gz", MAN_PAGE])
def test_compressed_at_best_without_a_name_or_time(relative):
    data = (staged_prefix() / relative).read_bytes()
    assert data[:3] == b"\x1f\x8b\x08"
    flags, mtime, extra = data[3], data[4:8], data[8]
    assert flags & 0x08 == 0, "the header names the file"
    assert mtime == b"\0\0\0\0", "the header carries a time"
    assert extra == 2, "not compressed at the best level"


def test_changelog_is_in_debians_format_and_opens_with_this_version(tmp_path):
    text = gzip.decompress((staged_prefix() / DOC / "changelog.gz").read_bytes()).decode()
    changelog = tmp_path / "changelog"
    changelog.write_text(text)
    done = subprocess.run([tool("dpkg-parsechangelog", "VIMEL_DPKG_PARSECHANGELOG"), "-l",
                           str(changelog)], capture_output=True, text=True)
    assert done.returncode == 0 and not done.stderr, done.stderr
    fields = dict(line.split(": ", 1) for line in done.stdout.splitlines()
                  if re.match(r"^[A-Z][A-Za-z-]*: ", line))
    deb = control()
    assert fields["Source"] == deb["Package"]
    assert fields["Version"] == deb["Version"]
    assert fields["Maintainer"] == deb["Maintainer"]
    # The copy kept in the source tree is the one installed.
    assert text == (source_dir() / "packaging" / "changelog").read_text()


def man_page_text():
    return gzip.decompress((staged_prefix() / MAN_PAGE).read_bytes()).decode()


def test_man_page_renders_without_a_warning():
    man = tool("man", "VIMEL_MAN")
    done = subprocess.run([man, "--warnings", "-E", "UTF-8", "-l", str(staged_prefix() / MAN_PAGE)],
                          capture_output=True, text=True,
                          env={"LC_ALL": "C.UTF-8", "MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0 and done.stderr == "", done.stderr
    rendered = re.sub(r"\s+", " ", done.stdout.replace("\u2010\n", "").replace("\u2010 ", ""))
    assert "VIMEL-VOLUNTEER(1)" in done.stdout
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS"):
        assert re.search(rf"^{section}$", done.stdout, re.M), section
    assert "takes no arguments" in rendered


def test_man_page_names_the_files_the_log_and_the_exit_statuses():
    text = man_page_text()
    assert re.search(r'^\.TH VIMEL-VOLUNTEER 1 "\d{4}-\d{2}-\d{2}" "vimel\\-volunteer '
                     + re.escape(identity()["version"]) + '"', text, re.M)
    for place in (f"$XDG_DATA_HOME/{IDENTIFIER}/", f"$XDG_CACHE_HOME/{IDENTIFIER}/",
                  f"$XDG_STATE_HOME/{IDENTIFIER}/logs/{IDENTIFIER}.log"):
        assert f"\n.I {place}\n" in text, place
    statuses = re.findall(r"^\.TP\n\.B (\d+)$", text, re.M)
    assert statuses == ["0", "101"]
