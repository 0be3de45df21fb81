"""The self-update in the real program and the real web engine: a panel page streams an installer
through the page API, follows the progress events and installs it; the program checks the
publisher's signature (keys and signatures made with minisign at test time), starts the
installer by its kind and ends itself. Refusals start nothing; download faults answer the
system's texts."""

import base64
import json
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import threading
import time

import pytest

import harness

PAGES = pathlib.Path(__file__).resolve().parent / "update_pages"
SIGNATURES = "https://panel.vimel.test/app/desktop/updates/"
PANEL_ORIGIN = "https://panel.vimel.test"
# Installed by scripts/deps.sh test; without it the tests fail where they sign, naming it.
MINISIGN = shutil.which("minisign") or "minisign"


# ---- the publisher's keys ---------------------------------------------------------------------

class Publisher:
    """A minisign key pair, and signing as a publisher does."""

    def __init__(self, directory: pathlib.Path, label: str):
        self.public_file = directory / f"{label}.pub"
        self.secret_file = directory / f"{label}.key"
        subprocess.run([MINISIGN, "-G", "-W", "-p", str(self.public_file), "-s",
                        str(self.secret_file)], check=True, capture_output=True)
        self.public_line = self.public_file.read_text().splitlines()[1].strip()

    def sign(self, content: bytes, comment: str, legacy=False) -> bytes:
        with tempfile.TemporaryDirectory() as scratch:
            file = pathlib.Path(scratch) / "installer"
            file.write_bytes(content)
            args = [MINISIGN, "-S", "-s", str(self.secret_file), "-m", str(file),
                    "-x", str(file) + ".minisig", "-t", comment]
            if legacy:
                args.append("-l")
            subprocess.run(args, check=True, capture_output=True)
            return (pathlib.Path(str(file) + ".minisig")).read_bytes()


@pytest.fixture(scope="module")
def signed(test_program):
    """Tests that install a signed installer need the test build to take the publisher key from
    VIMEL_TEST_UPDATE_PUBLIC_KEY (the key is made at test time) and to fetch signatures through
    the harness's proxy, trusting its CA."""
    assert b"VIMEL_TEST_UPDATE_PUBLIC_KEY" in test_program.read_bytes(), \
        "the test build must read VIMEL_TEST_UPDATE_PUBLIC_KEY"


@pytest.fixture(scope="module")
def keys():
    directory = pathlib.Path(tempfile.mkdtemp(prefix="vimel-keys-"))
    yield {"trusted": Publisher(directory, "trusted"), "other": Publisher(directory, "other")}
    shutil.rmtree(directory, ignore_errors=True)


# ---- one run of the update page ---------------------------------------------------------------

class UpdatePage:
    """Serves the update page, its plan, installer files, signatures and gates."""

    def __init__(self, web, plan):
        self.web = web
        self._gates = {}
        page = ("<!doctype html><meta charset=utf-8><script>" + harness.REPORT_JS +
                (PAGES / "panel.js").read_text() + "</script>")
        web.serve(harness.PANEL_URL, page)
        web.serve(PANEL_ORIGIN + "/update-test/plan", json.dumps(plan),
                  content_type="application/json")

    def file(self, name, content: bytes):
        self.web.serve(PANEL_ORIGIN + "/update-test/file/" + name, content,
                       content_type="application/octet-stream")

    def signature(self, name, text: bytes):
        self.web.serve(SIGNATURES + name + ".minisig", text, content_type="text/plain")

    def gate(self, name):
        event = threading.Event()
        self._gates[name] = event

        def wait(request):
            event.wait(120)
            return harness.Response(b"open", 200, "text/plain")
        self.web.serve(PANEL_ORIGIN + "/update-test/gate/" + name, handler=wait)
        return event

    def step(self, index, timeout=60):
        return self.web.wait_report("step", timeout=timeout, count=index + 1)

    def done(self, timeout=120):
        return self.web.wait_report("done", timeout=timeout)


def start(launcher, key, fake_bin=None):
    env = {"VIMEL_TEST_UPDATE_PUBLIC_KEY": key}
    if fake_bin is not None:
        env["PATH"] = f"{fake_bin}:{os.environ.get('PATH', '/usr/bin:/bin')}"
    return launcher.start(env=env)


def marker_script(marker: pathlib.Path, padding=0) -> bytes:
    """An installer that leaves a marker holding its argument count."""
    text = f"#!/bin/sh\necho \"$#\" > '{marker}.part'\nmv '{marker}.part' '{marker}'\n"
    return text.encode() + b"#" * padding + b"\n"


def recording_opener(directory: pathlib.Path, record: pathlib.Path) -> pathlib.Path:
    """A recording xdg-open in its own folder: its arguments, one per line."""
    directory.mkdir(parents=True, exist_ok=True)
    opener = directory / "xdg-open"
    opener.write_text("#!/bin/sh\n"
                      f"for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{record}.part'\n"
                      f"mv '{record}.part' '{record}'\n")
    opener.chmod(0o755)
    return directory


def wait_for_path(path: pathlib.Path, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists():
            return True
        time.sleep(0.05)
    return False


def pieces(name, size, piece):
    return [{"op": "chunk", "file": name, "offset": at, "length": min(piece, size - at)}
            for at in range(0, size, piece)]


# ---- the whole update -------------------------------------------------------------------------

def test_streamed_appimage_is_verified_started_and_the_program_exits(launcher, web, signed, keys,
                                                                     work_dir):
    marker = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "started"
    name = "Vimel-volunteer-1.0.1.AppImage"
    content = marker_script(marker, padding=200_000)
    plan = ([{"op": "listen"}, {"op": "begin", "filename": "downloads/" + name,
                                "total": len(content)}]
            + pieces(name, len(content), 65536))
    plan += [{"op": "events", "count": len(plan) - 2}, {"op": "install"}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    page.signature(name, keys["trusted"].sign(content, f"file:{name} version:1.0.1"))
    program = start(launcher, keys["trusted"].public_line)

    install_index = len(plan) - 1
    answer = page.step(install_index)
    running_at_answer = program.running()
    assert answer["ok"], answer
    path = program.tmp_dir / "vimel-update" / name
    assert answer["value"] == str(path)
    assert running_at_answer, "the program ended before the page had its answer"
    assert wait_for_path(marker), "the installer did not start"
    assert program.wait(timeout=30) == 0
    assert marker.read_text() == "0\n"  # started with no arguments
    assert stat.S_IMODE(path.stat().st_mode) == 0o755
    assert path.read_bytes() == content

    results = page.web.reports("step")
    begin = results[1]
    assert begin["ok"] and begin["value"] == str(path)
    chunk_results = [r for r in results if r["op"] == "chunk"]
    expected_counts = [min(len(content), 65536 * (i + 1)) for i in range(len(chunk_results))]
    assert [r["value"] for r in chunk_results] == expected_counts
    events = results[install_index - 1]["value"]
    assert [e["event"] for e in events] == ["vimel://update-progress"] * len(chunk_results)
    assert all(e["keys"] == ["received", "total", "percent"] for e in events)
    assert [e["payload"]["received"] for e in events] == expected_counts
    assert all(e["payload"]["total"] == len(content) for e in events)
    assert [e["payload"]["percent"] for e in events] == [
        min(100, int(c * 100 / len(content) + 0.5)) for c in expected_counts]
    assert events[-1]["payload"]["percent"] == 100


def test_package_reaches_the_file_opener_with_its_full_path(launcher, web, signed, keys, work_dir):
    scratch = pathlib.Path(tempfile.mkdtemp(dir=work_dir))
    record = scratch / "opened"
    fake_bin = recording_opener(scratch / "bin", record)
    name = "vimel_1.0.1_amd64.deb"
    content = b"!<arch>\n" + os.urandom(3000)
    plan = [{"op": "begin", "filename": name, "total": None}] + pieces(name, len(content), 1000)
    plan.append({"op": "install"})
    page = UpdatePage(web, plan)
    page.file(name, content)
    page.signature(name, keys["trusted"].sign(content, f"file:{name} version:1.1.0"))
    program = start(launcher, keys["trusted"].public_line, fake_bin)

    answer = page.step(len(plan) - 1)
    assert answer["ok"], answer
    path = program.tmp_dir / "vimel-update" / name
    assert answer["value"] == str(path)
    assert wait_for_path(record)
    assert record.read_text() == f"{path}\n"
    assert program.wait(timeout=30) == 0


def test_exe_fails_with_the_systems_text_and_the_program_stays(launcher, web, signed, keys):
    name = "Setup.exe"
    content = b"MZ" + os.urandom(500)
    plan = [{"op": "begin", "filename": "C:\\Downloads\\" + name, "total": len(content)},
            {"op": "chunk", "file": name, "offset": 0}, {"op": "install"}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    page.signature(name, keys["trusted"].sign(content, f"file:{name} version:2.0.0"))
    program = start(launcher, keys["trusted"].public_line)
    answer = page.step(2)
    assert answer == {"ok": False, "error": "Permission denied (errno 13)", "index": 2,
                      "op": "install"}
    assert program.running()
    program.close_window()
    assert program.wait(timeout=30) == 0


# ---- refusals ---------------------------------------------------------------------------------

def test_refused_installers_start_nothing(launcher, web, signed, keys, work_dir):
    scratch = pathlib.Path(tempfile.mkdtemp(dir=work_dir))
    trusted, other = keys["trusted"], keys["other"]
    cases = [
        # name, signature maker (None: no signature on the server), expected answer
        ("bad.AppImage", lambda c, n: trusted.sign(c + b"x", f"file:{n} version:1.0.1"),
         "installer signature invalid"),
        ("legacy.AppImage", lambda c, n: trusted.sign(c, f"file:{n} version:1.0.1", legacy=True),
         "installer signature invalid"),
        ("otherkey.AppImage", lambda c, n: other.sign(c, f"file:{n} version:1.0.1"),
         "installer signature invalid"),
        ("renamed.AppImage", lambda c, n: trusted.sign(c, "file:other.AppImage version:1.0.1"),
         "installer signature invalid"),
        ("older.AppImage", lambda c, n: trusted.sign(c, f"file:{n} version:0.9.0"),
         "installer is not newer than this version"),
        ("equal.AppImage", lambda c, n: trusted.sign(c, f"file:{n} version:1.0.0"),
         "installer is not newer than this version"),
        ("unsigned.AppImage", None, "installer signature unavailable"),
    ]
    plan = []
    page = UpdatePage(web, plan)
    markers = []
    for name, make_signature, _ in cases:
        marker = scratch / name
        markers.append(marker)
        content = marker_script(marker)
        page.file(name, content)
        if make_signature is not None:
            page.signature(name, make_signature(content, name))
        plan += [{"op": "begin", "filename": name, "total": len(content)},
                 {"op": "chunk", "file": name, "offset": 0}, {"op": "install"}]
    web.serve(PANEL_ORIGIN + "/update-test/plan", json.dumps(plan),
              content_type="application/json")
    program = start(launcher, trusted.public_line)

    done = page.done()
    installs = [r for r in done["results"] if r["op"] == "install"]
    assert [(r["ok"], r.get("error")) for r in installs] == [
        (False, expected) for _, _, expected in cases]
    assert all(r["ok"] for r in done["results"] if r["op"] != "install")
    assert not any(m.exists() for m in markers)
    assert program.running()
    program.close_window()
    assert program.wait(timeout=30) == 0


def test_a_build_without_a_key_refuses_every_install(launcher, web, keys, work_dir):
    marker = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "started"
    name = "App.AppImage"
    content = marker_script(marker)
    plan = [{"op": "begin", "filename": name, "total": len(content)},
            {"op": "chunk", "file": name, "offset": 0}, {"op": "install"}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    page.signature(name, keys["trusted"].sign(content, f"file:{name} version:1.0.1"))
    program = start(launcher, "")
    answer = page.step(2)
    assert answer["error"] == "update signing key not configured"
    assert not marker.exists()
    program.close_window()
    assert program.wait(timeout=30) == 0


# ---- download faults --------------------------------------------------------------------------

def test_file_deleted_between_pieces(launcher, web, keys):
    name = "x.deb"
    content = os.urandom(2000)
    plan = [{"op": "begin", "filename": name, "total": len(content)},
            {"op": "chunk", "file": name, "offset": 0, "length": 1000},
            {"op": "gate", "name": "deleted"},
            {"op": "chunk", "file": name, "offset": 1000, "length": 1000},
            {"op": "gate", "name": "restored"},
            {"op": "chunk", "file": name, "offset": 1000, "length": 1000}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    deleted, restored = page.gate("deleted"), page.gate("restored")
    program = start(launcher, keys["trusted"].public_line)
    path = pathlib.Path(page.step(0)["value"])
    assert page.step(1)["value"] == 1000
    path.unlink()
    deleted.set()
    assert page.step(3)["error"] == "No such file or directory (errno 2)"
    assert not path.exists()  # appending never creates the file
    # Put the first piece back: the next piece counts on from the unchanged 1000.
    path.write_bytes(content[:1000])
    restored.set()
    assert page.step(5)["value"] == 2000
    assert path.read_bytes() == content
    program.close_window()
    assert program.wait(timeout=30) == 0


def test_pieces_of_any_size_through_the_page_api_and_a_bad_one_written_nowhere(launcher, web,
                                                                              keys):
    """Small pieces (the message handler) and pieces of megabytes (the call scheme, decoded into
    the file a block at a time) in turn; a large piece with a bad character near its end, which
    comes after much of it was decoded, leaves the file as it was and sends no progress event."""
    name = "x.deb"
    mib = 1 << 20
    content = os.urandom(3 * mib + 123)
    spans = [(0, 1000), (1000, mib + mib // 2), (mib + mib // 2 + 1000, 10),
             (mib + mib // 2 + 1010, len(content) - (mib + mib // 2 + 1010))]
    spoiled = base64.b64encode(os.urandom(mib)).decode()
    spoiled = spoiled[:-10] + "!" + spoiled[-9:]
    plan = [{"op": "listen"}, {"op": "begin", "filename": name, "total": len(content)}]
    plan += [{"op": "chunk", "file": name, "offset": at, "length": length}
             for at, length in spans[:2]]
    plan += [{"op": "chunk_text", "data": spoiled}]
    plan += [{"op": "chunk", "file": name, "offset": at, "length": length}
             for at, length in spans[2:]]
    plan += [{"op": "events", "count": len(spans)}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    program = start(launcher, keys["trusted"].public_line)
    path = pathlib.Path(page.step(1)["value"])
    counts = [at + length for at, length in spans]
    assert [page.step(i)["value"] for i in (2, 3)] == counts[:2]
    bad = page.step(4)
    assert not bad["ok"] and bad["error"] == "bad base64"
    assert [page.step(i)["value"] for i in (5, 6)] == counts[2:]
    events = page.step(7)["value"]
    assert [e["payload"]["received"] for e in events] == counts
    assert path.read_bytes() == content
    program.close_window()
    assert program.wait(timeout=30) == 0


def ignores_sigxfsz(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("SigIgn:"):
            return bool(int(line.split()[1], 16) & (1 << (25 - 1)))
    return False


def test_write_failure_cuts_the_file_back_and_the_resent_piece_succeeds(launcher, web, keys):
    name = "x.deb"
    content = os.urandom(3000)
    plan = [{"op": "begin", "filename": name, "total": len(content)},
            {"op": "chunk", "file": name, "offset": 0, "length": 1000},
            {"op": "gate", "name": "limited"},
            {"op": "chunk", "file": name, "offset": 1000, "length": 2000},
            {"op": "gate", "name": "unlimited"},
            {"op": "chunk", "file": name, "offset": 1000, "length": 2000}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    limited, unlimited = page.gate("limited"), page.gate("unlimited")
    program = start(launcher, keys["trusted"].public_line)
    path = pathlib.Path(page.step(0)["value"])
    assert page.step(1)["value"] == 1000
    # A write over the file-size limit must fail the command, not end the program.
    assert ignores_sigxfsz(program.pid), "the program must ignore SIGXFSZ"
    # Only the program's own process gets the limit, not the web engine's processes.
    subprocess.run(["prlimit", "--pid", str(program.pid), "--fsize=1500:"], check=True)
    limited.set()
    assert page.step(3)["error"] == "File too large (errno 27)"
    assert path.stat().st_size == 1000  # cut back to what was counted
    subprocess.run(["prlimit", "--pid", str(program.pid), "--fsize=unlimited:"], check=True)
    unlimited.set()
    assert page.step(5)["value"] == 3000
    assert path.read_bytes() == content
    program.close_window()
    assert program.wait(timeout=30) == 0


@pytest.mark.parametrize("kind", ["foreign", "symlink"])
def test_unsafe_update_directory_is_refused(launcher, web, keys, work_dir, kind):
    plan = [{"op": "gate", "name": "prepared"},
            {"op": "begin", "filename": "x.deb", "total": 10}]
    page = UpdatePage(web, plan)
    prepared = page.gate("prepared")
    program = start(launcher, keys["trusted"].public_line)
    directory = program.tmp_dir / "vimel-update"
    elsewhere = pathlib.Path(tempfile.mkdtemp(dir=work_dir))
    if kind == "foreign":
        if os.geteuid() != 0:
            prepared.set()
            pytest.skip("giving a directory to another user takes root")
        directory.mkdir(mode=0o700)
        os.chown(directory, 65534, 65534)
        why = "belongs to another user"
    else:
        directory.symlink_to(elsewhere, target_is_directory=True)
        why = "is a symbolic link"
    prepared.set()
    answer = page.step(1)
    assert answer["error"] == f"update directory {directory} {why}"
    assert not (elsewhere / "x.deb").exists()
    program.close_window()
    assert program.wait(timeout=30) == 0


# ---- the way to the update directory, and the signature fetch -----------------------------------

def test_a_temporary_directory_inside_a_folder_others_may_write_is_refused(launcher, web, keys,
                                                                          work_dir):
    # Another user could rename the private directory away from such a folder after every check,
    # and put theirs in its place.
    shared = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "shared"
    shared.mkdir()
    os.chmod(shared, 0o777)
    tmpdir = shared / "tmp"
    tmpdir.mkdir(mode=0o700)
    page = UpdatePage(web, [{"op": "begin", "filename": "x.deb", "total": 10}])
    program = launcher.start(env={"VIMEL_TEST_UPDATE_PUBLIC_KEY": keys["trusted"].public_line,
                                  "TMPDIR": str(tmpdir)})
    answer = page.step(0)
    assert answer["error"] == (f"update directory {tmpdir}/vimel-update is inside {shared}, "
                               "which is writable by other users")
    assert not (tmpdir / "vimel-update").exists()
    program.close_window()
    assert program.wait(timeout=30) == 0


def redirect(location):
    return lambda request: harness.Response(b"", 302, "text/plain", {"Location": location})


def test_a_signature_redirected_through_plain_http_is_refused(launcher, web, signed, keys,
                                                             work_dir):
    scratch = pathlib.Path(tempfile.mkdtemp(dir=work_dir))
    record = scratch / "opened"
    fake_bin = recording_opener(scratch / "bin", record)
    name = "vimel_1.0.1_amd64.deb"
    content = b"!<arch>\n" + os.urandom(2000)
    plan = [{"op": "begin", "filename": name, "total": len(content)},
            {"op": "chunk", "file": name, "offset": 0},
            {"op": "install"},
            {"op": "gate", "name": "https-only"},
            {"op": "install"}]
    page = UpdatePage(web, plan)
    page.file(name, content)
    https_only = page.gate("https-only")
    real = PANEL_ORIGIN + "/real/" + name + ".minisig"
    web.serve(real, keys["trusted"].sign(content, f"file:{name} version:1.1.0"),
              content_type="text/plain")
    # https -> http -> https: the last step is https again, and the http step is the one that
    # anybody on the way could have answered.
    web.serve(SIGNATURES + name + ".minisig",
              handler=redirect("http://panel.vimel.test/plain/" + name + ".minisig"))
    web.serve("http://panel.vimel.test/plain/" + name + ".minisig", handler=redirect(real))
    program = start(launcher, keys["trusted"].public_line, fake_bin)

    assert page.step(2) == {"ok": False, "error": "installer signature unavailable", "index": 2,
                            "op": "install"}
    assert not any(r.scheme == "http" and r.path.startswith("/plain/") for r in web.requests)
    assert not record.exists()
    assert program.running()

    # A redirect that stays on https is followed.
    web.serve(SIGNATURES + name + ".minisig", handler=redirect(real))
    https_only.set()
    answer = page.step(4)
    assert answer["ok"], answer
    assert wait_for_path(record)
    assert record.read_text() == f"{program.tmp_dir / 'vimel-update' / name}\n"
    assert program.wait(timeout=30) == 0


# ---- the verification and the window ----------------------------------------------------------

def test_window_stays_responsive_while_the_signature_is_fetched(launcher, web, signed, keys,
                                                              work_dir):
    # The signature server answers only when the test says so. Meanwhile the page's other
    # calls are answered, and begin, chunk and a second install are refused without touching
    # the file being verified; then the installer is verified and started as it was received.
    marker = pathlib.Path(tempfile.mkdtemp(dir=work_dir)) / "started"
    name = "Vimel-volunteer-1.0.1.AppImage"
    content = marker_script(marker)
    fetching = threading.Event()
    release = threading.Event()
    signature = keys["trusted"].sign(content, f"file:{name} version:1.0.1")

    def slow_signature(request):
        fetching.set()
        release.wait(60)
        return harness.Response(signature, 200, "text/plain")
    web.serve(SIGNATURES + name + ".minisig", handler=slow_signature)
    script = """
      (async function () {
        var api = window.__VIMEL__;
        async function outcome(promise) {
          try { return {ok: await promise}; } catch (e) { return {error: e}; }
        }
        var data = %s;
        await api.invoke('vimel_update_begin', {filename: %s, total: %d});
        await api.invoke('vimel_update_chunk', {data: data});
        var install = outcome(api.invoke('vimel_update_install'));
        // Until the signature server answers:
        report('during', {
          version: await outcome(api.invoke('app.version')),
          chunk: await outcome(api.invoke('vimel_update_chunk', {data: 'QUJD'})),
          begin: await outcome(api.invoke('vimel_update_begin', {filename: %s})),
          other: await outcome(api.invoke('vimel_update_begin', {filename: 'other.deb'})),
          install: await outcome(api.invoke('vimel_update_install')),
        });
        report('install', await install);
      })();""" % (json.dumps(base64.b64encode(content).decode()), json.dumps(name), len(content),
                  json.dumps(name))
    web.serve(harness.PANEL_URL, "<!doctype html><meta charset=utf-8><script>" +
              harness.REPORT_JS + script + "</script>")
    program = start(launcher, keys["trusted"].public_line)
    assert fetching.wait(30), "the signature was never asked for"
    during = web.wait_report("during", timeout=20)
    path = program.tmp_dir / "vimel-update" / name
    verifying = {"error": "an installer is being verified"}
    assert during == {"version": {"ok": "1.0.0"}, "chunk": verifying, "begin": verifying,
                      "other": verifying, "install": verifying}
    assert not marker.exists() and path.read_bytes() == content
    release.set()
    assert web.wait_report("install") == {"ok": str(path)}
    assert wait_for_path(marker), "the installer did not start"
    assert program.wait(timeout=30) == 0
    assert path.read_bytes() == content
    assert not (program.tmp_dir / "vimel-update" / "other.deb").exists()
