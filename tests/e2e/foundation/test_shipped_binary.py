"""The shipped program carries none of the test build's settings: no test host names, no test
environment variables, no test-only code. The test build, built from the same sources, does,
which shows the check looks at the right things."""

import pathlib
import re

import pytest

TEST_ONLY = [b"vimel.test", b"VIMEL_TEST_", b"cannot read the test script",
             b"allow_tls_certificate", b"test build"]


def cache_value(build_dir, name):
    text = (build_dir / "CMakeCache.txt").read_text()
    m = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return m.group(1) if m else None


def test_shipped_program_has_no_test_settings(shipped_program, test_program, build_dir):
    shipped = shipped_program.read_bytes()
    test = test_program.read_bytes()
    for marker in TEST_ONLY:
        assert marker not in shipped, marker
        assert marker in test, marker
    # Its panel URL is the configured one, not the test build's.
    panel_url = cache_value(build_dir, "VIMEL_PANEL_URL")
    assert panel_url and panel_url.encode() in shipped
    assert b"https://panel.vimel.test/app/volunteer?standalone=1" in test
