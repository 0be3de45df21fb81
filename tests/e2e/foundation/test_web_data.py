"""Where the web view keeps its data: folders named after the identifier under the XDG data and
cache folders of the (temporary) home, kept from one run to the next; nothing named after the
binary."""

import harness

IDENTIFIER = "io.vimel.desktop.volunteer"

PAGE = """<!doctype html><script>""" + harness.REPORT_JS + """
const before = {stored: localStorage.getItem('kept'), cookie: document.cookie};
localStorage.setItem('kept', 'yes');
document.cookie = 'visit=1; max-age=86400; secure; samesite=strict';
report('data', before);
</script>"""


def names_under(root):
    return [p.relative_to(root).as_posix() for p in root.rglob("*")]


def test_web_data_is_kept_in_folders_named_after_the_identifier(launcher, web):
    web.serve(harness.PANEL_URL, PAGE)
    first = launcher.start()
    assert web.wait_report("data") == {"stored": None, "cookie": ""}
    first.close_window()
    assert first.wait() == 0

    data = first.data_home / IDENTIFIER
    cache = first.cache_home / IDENTIFIER
    assert data.is_dir() and cache.is_dir()
    assert (data / "cookies.sqlite").is_file()
    assert any(p.is_file() for p in (data / "localstorage").rglob("*"))
    # Nothing of the web engine anywhere else, and nothing named after the binary.
    assert sorted(p.name for p in first.data_home.iterdir()) == [IDENTIFIER]
    assert IDENTIFIER in [p.name for p in first.cache_home.iterdir()]
    everything = names_under(first.root)
    assert not [n for n in everything if "vimel-volunteer" in n]
    assert not [n for n in names_under(first.home) if "webkit" in n.lower()]

    # A second run of the same user finds what the first one stored.
    second = launcher.start(same_home_as=first)
    assert web.wait_report("data", count=2) == {"stored": "yes", "cookie": "visit=1"}
    second.close_window()
    assert second.wait() == 0
