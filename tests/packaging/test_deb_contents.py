"""The .deb: exactly the installed layout under /usr, file for file the same as the DESTDIR
install, owned by root, and a control record whose version is the program's and whose
dependencies cover every library the program links."""

import io
import re
import shutil
import subprocess
import tarfile

from packaging_support import (LAYOUT, PROGRAM, build_dir, elf_dynamic_paths, elf_needed,
                               identity, staged_prefix, the_deb, tool)

DEB_PREFIX = "usr"


def dpkg_deb(*args, text=True):
    done = subprocess.run([tool("dpkg-deb", "VIMEL_DPKG_DEB"), *args], capture_output=True,
                          text=text, check=True)
    return done.stdout


def members():
    data = dpkg_deb("--fsys-tarfile", str(the_deb()), text=False)
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return {m.name.removeprefix("./").rstrip("/"): (m, archive.extractfile(m).read()
                                                        if m.isfile() else None)
                for m in archive.getmembers() if m.name not in ("./", ".")}


def control():
    fields = {}
    for line in dpkg_deb("--field", str(the_deb())).splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.strip()
    return fields


def package_names(relation_field):
    """The package names of a Depends-like field, without versions or alternatives' order."""
    names = set()
    for part in relation_field.split(","):
        for alternative in part.split("|"):
            word = alternative.strip().split(" ")[0]
            if word:
                names.add(word.split(":")[0])
    return names


def test_the_file_list_is_the_installed_layout():
    content = members()
    files = {name for name, (member, _) in content.items() if not member.isdir()}
    assert files == {f"{DEB_PREFIX}/{p}" for p in LAYOUT}
    # Its folders are those that lead to the files, and nothing else.
    folders = {name for name, (member, _) in content.items() if member.isdir()}
    wanted = set()
    for path in files:
        parts = path.split("/")
        wanted.update("/".join(parts[:i]) for i in range(1, len(parts)))
    assert folders == wanted
    for name, (member, _) in content.items():
        assert (member.uname, member.gname, member.uid, member.gid) == ("root", "root", 0, 0), name


def test_each_file_is_the_one_the_install_puts_in_place():
    content = members()
    staged = staged_prefix()
    for relative in LAYOUT:
        member, data = content[f"{DEB_PREFIX}/{relative}"]
        assert data == (staged / relative).read_bytes(), relative
        assert member.mode & 0o777 == (staged / relative).stat().st_mode & 0o777, relative


def test_the_packaged_program_stands_alone(tmp_path):
    _, data = members()[f"{DEB_PREFIX}/bin/{PROGRAM}"]
    names_build = str(build_dir()).encode() in data
    assert not names_build, "the packaged program names the build folder"
    program = tmp_path / PROGRAM
    program.write_bytes(data)
    assert elf_dynamic_paths(program) == []


def test_control_record():
    fields = control()
    version = identity()["version"]
    assert fields["Package"] == PROGRAM
    # A pre-release part sorts before its release only with "~" in Debian.
    assert fields["Version"] == re.sub(r"^(\d+\.\d+\.\d+)-", r"\1~", version)
    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                  text=True, check=True).stdout.strip()
    assert fields["Architecture"] == architecture
    assert "xdg-utils" in package_names(fields["Depends"])
    assert "speech-dispatcher" in package_names(fields.get("Recommends", ""))
    assert "speech-dispatcher" not in package_names(fields["Depends"])


def library_package(soname):
    """The installed Debian package that holds the library `soname`, as the loader finds it."""
    ldconfig = shutil.which("ldconfig") or "/sbin/ldconfig"
    cache = subprocess.run([ldconfig, "-p"], capture_output=True, text=True, check=True).stdout
    paths = re.findall(rf"^\s*{re.escape(soname)} \([^)]*\) => (\S+)$", cache, re.M)
    assert paths, f"the loader does not know {soname}"
    for path in paths:
        # Merged /usr: the package database may name either spelling of the folder.
        for candidate in (path, "/usr" + path if not path.startswith("/usr/") else path[4:]):
            done = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
            if done.returncode == 0:
                return done.stdout.split(":")[0].strip()
    raise AssertionError(f"no installed package holds {soname} ({paths})")


def test_dependencies_cover_every_linked_library(tmp_path):
    _, data = members()[f"{DEB_PREFIX}/bin/{PROGRAM}"]
    program = tmp_path / PROGRAM
    program.write_bytes(data)
    needed = elf_needed(program)
    assert "libwebkit2gtk-4.1.so.0" in needed and "libgtk-3.so.0" in needed
    depends = package_names(control()["Depends"])
    holders = {soname: library_package(soname) for soname in needed}
    assert {s: p for s, p in holders.items() if p not in depends} == {}
