"""The installed desktop entry: valid for the desktop's own validator, saying what the program's
identity says, in English and Persian, and pointing at what the install put in place."""

import re
import subprocess

from packaging_support import (IDENTIFIER, desktop_entry, identity, staged_prefix, tool)

PERSIAN_LETTERS = re.compile("[\u0600-\u06ff]")


def entry_path():
    return staged_prefix() / "share" / "applications" / f"{IDENTIFIER}.desktop"


def test_the_validator_accepts_it():
    validate = tool("desktop-file-validate", "VIMEL_DESKTOP_FILE_VALIDATE")
    done = subprocess.run([validate, str(entry_path())], capture_output=True, text=True)
    # It exits 0 on warnings and hints as well; the entry should draw none.
    assert done.returncode == 0 and done.stdout == "" and done.stderr == "", \
        done.stdout + done.stderr


def test_names_and_comment_come_from_the_identity():
    entry = desktop_entry(entry_path())
    values = identity()
    assert entry["Type"] == "Application"
    assert entry["Name"] == values["product_name"]
    assert entry["Comment"] == values["description"]
    assert entry["GenericName"]
    # The Persian texts stand beside the English ones and are Persian.
    for key in ("Name[fa]", "Comment[fa]", "GenericName[fa]"):
        assert PERSIAN_LETTERS.search(entry[key]), key
    assert entry["Name[fa]"] != entry["Name"]
    assert entry["Comment[fa]"] != entry["Comment"]


def test_it_points_at_what_was_installed():
    prefix = staged_prefix()
    entry = desktop_entry(entry_path())
    # The identifier names the icon and the window class, and the file itself.
    assert entry["Icon"] == entry["StartupWMClass"] == identity()["identifier"] == IDENTIFIER
    for size in ("32x32", "128x128", "256x256"):
        assert (prefix / "share/icons/hicolor" / size / "apps" / f"{entry['Icon']}.png").is_file()
    assert (prefix / "share/icons/hicolor/scalable/apps" / f"{entry['Icon']}.svg").is_file()
    # Exec is the installed program, by name (the search path finds it wherever the prefix is),
    # with no arguments: the program takes none.
    assert "/" not in entry["Exec"] and " " not in entry["Exec"]
    assert (prefix / "bin" / entry["Exec"]).is_file()
    assert entry["Terminal"] == "false"
