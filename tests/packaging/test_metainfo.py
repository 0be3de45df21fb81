"""The installed AppStream metainfo: valid for appstreamcli (offline), and describing this
version of this program from its identity, with the desktop entry it launches."""

import re
import subprocess
import xml.etree.ElementTree as ElementTree

from packaging_support import IDENTIFIER, PROGRAM, identity, staged_prefix, tool

LANG = "{http://www.w3.org/XML/1998/namespace}lang"


def metainfo_path():
    return staged_prefix() / "share" / "metainfo" / f"{IDENTIFIER}.metainfo.xml"


def test_appstreamcli_accepts_it():
    appstreamcli = tool("appstreamcli", "VIMEL_APPSTREAMCLI")
    done = subprocess.run([appstreamcli, "validate", "--no-net", "--strict",
                           str(metainfo_path())], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


def test_it_describes_this_version_of_the_program():
    root = ElementTree.parse(metainfo_path()).getroot()
    values = identity()
    assert root.tag == "component" and root.get("type") == "desktop-application"
    assert root.findtext("id") == values["identifier"]
    names = {n.get(LANG): n.text for n in root.findall("name")}
    summaries = {s.get(LANG): s.text for s in root.findall("summary")}
    assert names[None] == values["product_name"]
    assert summaries[None] == values["description"]
    assert names.get("fa") and summaries.get("fa")
    assert root.findtext("developer_name") == values["authors"]

    releases = root.findall("releases/release")
    assert [r.get("version") for r in releases] == [values["version"]]
    assert re.fullmatch(r"\d{4}-\d{2}-\d{2}", releases[0].get("date") or "")


def test_it_launches_the_installed_desktop_entry():
    prefix = staged_prefix()
    root = ElementTree.parse(metainfo_path()).getroot()
    launchable = root.find("launchable")
    assert launchable.get("type") == "desktop-id"
    assert (prefix / "share" / "applications" / launchable.text).is_file()
    binary = root.findtext("provides/binary")
    assert binary == PROGRAM and (prefix / "bin" / binary).is_file()
