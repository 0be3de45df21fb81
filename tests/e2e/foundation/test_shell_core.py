"""Runs the shell core's own test program (shell_core_test.cpp) in the harness's display, with a
private home and session bus, and shows its report when a case fails."""


def test_shell_core(launcher, build_dir):
    program = launcher.start("--gtest_brief=1", test_settings=False,
                             executable=build_dir / "tests" / "e2e" / "shell_core_test")
    status = program.wait(timeout=120)
    assert status == 0, program.stdout() + program.stderr()
