"""Start-up and ending, as a user sees them: exit statuses, the fatal messages on standard error,
one process and one window per start, command-line arguments that change nothing."""

import os

import pytest

import harness

PAGE = "<!doctype html><title>panel</title><script>" + harness.REPORT_JS + \
       "report('loaded', {href: location.href});</script>"


def free_display_name():
    """A display number with no X server behind it."""
    number = 4000 + os.getpid() % 1000
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


def assert_fatal(program, message):
    assert program.wait() == 101, program.stderr()
    assert program.stderr() == message + "\n"
    assert program.stdout() == ""


@pytest.mark.parametrize("case", ["unset", "empty", "no-server", "unset-with-display-argument"])
def test_no_display_is_fatal_before_any_window(launcher, display, case):
    missing = free_display_name()
    env, args, reason = {
        "unset": ({"DISPLAY": None}, (), ""),
        "empty": ({"DISPLAY": ""}, (), ""),
        "no-server": ({"DISPLAY": missing}, (), missing),
        # The toolkit's own --display option is not handed over: still no display.
        "unset-with-display-argument": ({"DISPLAY": None}, (f"--display={display.name}",), ""),
    }[case]
    program = launcher.start(*args, env=env)
    assert_fatal(program, f"Failed to initialize gtk backend!: cannot open display: {reason}")
    assert program.windows() == []


@pytest.mark.parametrize("panel_url, reason", [
    ("http", "missing-scheme-non-relative-URL"),
    ("httpfoo", "missing-scheme-non-relative-URL"),
    ("http://", "host-missing"),
    ("https://panel.vimel.test:99999/app", "port-out-of-range"),
])
def test_invalid_http_panel_url_is_fatal_before_any_window(launcher, web, panel_url, reason):
    program = launcher.start(panel_url=panel_url)
    assert_fatal(program, f"invalid VIMEL_PANEL_URL: {reason}")
    assert web.requests == []


def test_failed_setup_step_is_fatal(launcher, web, work_dir):
    # The test build reads its extra initialisation script inside the set-up step; a missing
    # file makes the step fail before the window is built.
    missing = work_dir / "no-such-script.js"
    program = launcher.start(env={"VIMEL_TEST_INIT_SCRIPT": str(missing)})
    assert_fatal(program, "Failed to setup app: error encountered during setup hook: "
                          f"cannot read the test script {missing}: "
                          "No such file or directory (errno 2)")
    assert web.requests == []


def test_failed_application_build_is_fatal(launcher, web):
    # The test build can be given a page API global that is no identifier; installing the page
    # API then fails while the application is put together, before the toolkit starts.
    program = launcher.start(env={"VIMEL_TEST_PAGE_API_GLOBAL": "1bad"})
    assert_fatal(program, "error while running vimel desktop shell: "
                          "page API global name is not an identifier: 1bad")
    assert program.windows() == []
    assert web.requests == []


def test_closing_the_window_ends_with_status_0_and_prints_nothing(launcher, web):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start()
    window = program.wait_window()
    web.wait_report("loaded")
    program.close_window(window)
    assert program.wait() == 0
    assert program.stdout() == ""
    assert program.stderr() == ""


def test_two_starts_are_two_processes_with_two_windows(launcher, web, display):
    web.serve(harness.PANEL_URL, PAGE)
    first = launcher.start()
    first_window = first.wait_window()
    web.wait_report("loaded")
    second = launcher.start()
    second_window = second.wait_window()
    web.wait_report("loaded", count=2)
    assert first.pid != second.pid
    assert first_window != second_window
    assert first.windows() == [first_window] and second.windows() == [second_window]

    # Closing the second leaves the first running with its window.
    second.close_window(second_window)
    assert second.wait() == 0
    assert first.running()
    assert first.windows() == [first_window]
    first.close_window(first_window)
    assert first.wait() == 0


def test_command_line_arguments_change_nothing(launcher, web, display):
    web.serve(harness.PANEL_URL, PAGE)
    program = launcher.start("--display=:12345", "--help", "--help-all", "--version",
                             "--gtk-debug=all", "--g-fatal-warnings", "--name=other",
                             "--class=Other", "--gapplication-service",
                             "https://evil.test/", "index.html")
    window = program.wait_window()
    assert web.wait_report("loaded")["href"] == harness.PANEL_URL
    info = program.window_info(window)
    assert info.title == "همیاری"
    program.close_window(window)
    assert program.wait() == 0
    assert program.stdout() == ""
    assert program.stderr() == ""
    assert [r.host for r in web.page_requests()] == ["panel.vimel.test"]
