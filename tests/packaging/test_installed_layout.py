"""The DESTDIR install of the build folder: exactly the program's layout under the prefix, with
the right modes, icons of the size their theme folder says, and nothing that points back into
the build or source tree."""

import re
import stat
import xml.etree.ElementTree as ElementTree

from packaging_support import (IDENTIFIER, LAYOUT, PROGRAM, build_dir, elf_dynamic_paths,
                               env_path, files_under, png_size, source_dir, staged_prefix)


def test_the_install_is_exactly_the_layout():
    stage = env_path("VIMEL_STAGE_DIR")
    prefix = staged_prefix()
    assert files_under(prefix) == LAYOUT
    # Nothing lands outside the prefix either.
    outside = {p for p in files_under(stage)
               if not (stage / p).resolve().is_relative_to(prefix.resolve())}
    assert outside == set()


def test_modes():
    prefix = staged_prefix()
    for relative in LAYOUT:
        mode = stat.S_IMODE((prefix / relative).stat().st_mode)
        expected = 0o755 if relative.startswith("bin/") else 0o644
        assert mode == expected, f"{relative}: {oct(mode)}"


def test_each_icon_has_the_size_of_its_theme_folder():
    icons = staged_prefix() / "share" / "icons" / "hicolor"
    for size in (32, 128, 256):
        assert png_size(icons / f"{size}x{size}" / "apps" / f"{IDENTIFIER}.png") == (size, size)
    root = ElementTree.parse(icons / "scalable" / "apps" / f"{IDENTIFIER}.svg").getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"


def test_nothing_installed_refers_to_the_build_or_source_tree():
    prefix = staged_prefix()
    # The tree's path as a whole name, so that a tree at /project does not match the metainfo's
    # "</project_license>".
    build = re.compile(re.escape(str(build_dir()).encode()) + rb"(?![\w.-])")
    source = re.compile(re.escape(str(source_dir()).encode()) + rb"(?![\w.-])")
    for relative in LAYOUT:
        data = (prefix / relative).read_bytes()
        names_build, names_source = build.search(data), source.search(data)
        assert not names_build, f"{relative} names the build folder"
        if not relative.startswith("bin/"):
            assert not names_source, f"{relative} names the source tree"
    program = prefix / "bin" / PROGRAM
    assert elf_dynamic_paths(program) == []


def test_the_installed_program_is_the_shipped_one():
    # The test build carries its test-only settings; the shipped program none of them.
    data = (staged_prefix() / "bin" / PROGRAM).read_bytes()
    assert data[:4] == b"\x7fELF"
    for marker in (b"VIMEL_TEST_", b"vimel.test"):
        assert marker not in data, marker


def test_the_declarations_are_the_sources():
    # Panel developers point their editors at the installed copy: it is sdk/'s file as it is.
    installed = staged_prefix() / "share" / IDENTIFIER / "sdk" / "vimel-desktop.d.ts"
    assert installed.read_bytes() == (source_dir() / "sdk" / "vimel-desktop.d.ts").read_bytes()
