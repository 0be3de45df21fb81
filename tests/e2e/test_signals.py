"""SIGTERM, SIGINT and SIGHUP end the program through its event loop: exit status 0, what the
page stored just before kept for the next run, and the web engine's processes ended with it."""

import os
import signal

import pytest

import harness

PAGE = """<!doctype html><script>""" + harness.REPORT_JS + """
const before = {cookie: document.cookie, stored: localStorage.getItem('kept')};
document.cookie = 'signal=' + new URLSearchParams(location.search).get('sig') +
    '; max-age=86400; secure';
localStorage.setItem('kept', 'yes');
report('stored', before);
</script>"""


def children_of(pid):
    """Process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                         ids=lambda s: s.name)
def test_signal_ends_the_program_cleanly(launcher, web, sig):
    web.serve(harness.PANEL_URL, PAGE)
    first = launcher.start(panel_url=harness.PANEL_URL + "&sig=" + sig.name)
    assert web.wait_report("stored") == {"cookie": "", "stored": None}
    first.wait_window()
    engine = children_of(first.pid)
    assert engine, "the web engine's processes should be children of the program"

    os.kill(first.pid, sig)
    assert first.wait() == 0
    # The engine's processes end with the program; none is left behind.
    harness.wait_for(lambda: not any(alive(p) for p in engine), 30,
                     message="the web engine's processes to end")

    # What the page wrote just before the signal is there on the next start.
    second = launcher.start(same_home_as=first)
    assert web.wait_report("stored", count=2) == {"cookie": "signal=" + sig.name,
                                                  "stored": "yes"}
    second.close_window()
    assert second.wait() == 0
