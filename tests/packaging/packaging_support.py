"""What the package checks share: the layout the program installs, the places the fixtures
filled (from the environment that tests/packaging/CMakeLists.txt sets), and small readers for
the files they look at."""

import configparser
import os
import pathlib
import re
import shutil
import struct
import subprocess

import pytest

IDENTIFIER = "io.vimel.desktop.volunteer"
PROGRAM = "vimel-volunteer"

# Every file an install puts in place, relative to the prefix; nothing more.
LAYOUT = frozenset({
    f"bin/{PROGRAM}",
    # the shell's web-process extension, in the program's own folder of libraries
    f"lib/{PROGRAM}/web-extensions/libshell-page-bytes.so",
    f"share/applications/{IDENTIFIER}.desktop",
    f"share/metainfo/{IDENTIFIER}.metainfo.xml",
    f"share/icons/hicolor/32x32/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/128x128/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/256x256/apps/{IDENTIFIER}.png",
    f"share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg",
    f"share/man/man1/{PROGRAM}.1.gz",
    f"share/doc/{PROGRAM}/copyright",
    f"share/doc/{PROGRAM}/changelog.gz",
    # the catalogue of the window's Persian texts (po/fa.po); the text domain is the identifier
    f"share/locale/fa/LC_MESSAGES/{IDENTIFIER}.mo",
    # the page API's type declarations for panel developers (sdk/)
    f"share/{IDENTIFIER}/sdk/vimel-desktop.d.ts",
})


def env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run this through ctest")
    return pathlib.Path(value)


def tool(name, variable):
    """The program a check runs, as configured; a missing one fails the check."""
    value = os.environ.get(variable, "")
    if not value or value.endswith("-NOTFOUND"):
        pytest.fail(f"{name} is not installed: run scripts/deps.sh test, then configure again")
    return value


def build_dir():
    return env_path("VIMEL_BUILD_DIR").resolve()


def source_dir():
    return env_path("VIMEL_SOURCE_DIR").resolve()


def staged_prefix():
    """The prefix inside the DESTDIR install of the build folder."""
    prefix = os.environ.get("VIMEL_INSTALL_PREFIX", "")
    if not prefix.startswith("/"):
        pytest.fail(f"VIMEL_INSTALL_PREFIX {prefix!r} is not an absolute path")
    return env_path("VIMEL_STAGE_DIR") / prefix.lstrip("/")


def the_deb():
    debs = sorted(env_path("VIMEL_DEB_DIR").glob("*.deb"))
    assert len(debs) == 1, f"expected one .deb, found {debs}"
    return debs[0]


def files_under(root):
    """Relative paths of everything under `root` that is not a directory."""
    return {str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir()}


def identity():
    """The identity values as config/identity.hpp writes them, read here on their own so that a
    fault in the configure-time reader shows."""
    text = (source_dir() / "config" / "identity.hpp").read_text(encoding="utf-8")
    values = {}
    for name, body in re.findall(r'inline constexpr std::string_view (\w+) = "((?:[^"\\]|\\.)*)";',
                                 text):
        values[name] = re.sub(
            r'\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})|\\(["\\\'])',
            lambda m: chr(int(m.group(1) or m.group(2), 16)) if not m.group(3) else m.group(3),
            body)
    for name in ("product_name", "version", "identifier", "authors", "description"):
        assert name in values, f"identity.hpp has no {name}"
    return values


def desktop_entry(path):
    """The keys of the [Desktop Entry] group, values unescaped."""
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",),
                                       comment_prefixes=("#",), strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read_string(path.read_text(encoding="utf-8"))
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return {key: re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(0)), value)
            for key, value in parser["Desktop Entry"].items()}


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    assert data[12:16] == b"IHDR", f"{path} has no IHDR first"
    return struct.unpack(">II", data[16:24])


def elf_dynamic_paths(path):
    """RPATH and RUNPATH entries of an ELF file, as readelf shows them."""
    readelf = shutil.which("readelf")
    assert readelf, "readelf (binutils) is missing"
    out = subprocess.run([readelf, "-d", str(path)], capture_output=True, text=True, check=True)
    return re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\]", out.stdout)


def elf_needed(path):
    readelf = shutil.which("readelf")
    out = subprocess.run([readelf, "-d", str(path)], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", out.stdout)
