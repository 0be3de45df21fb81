"""Fixtures of the end-to-end tests (see README.md in this folder).

  display   a private Xvfb with openbox, for the whole test session
  web       the local https server and proxy, emptied before every test
  launcher  starts the program (by default the test build) and stops what is left after the test
  build_dir the CMake build folder (VIMEL_BUILD_DIR, default ../../build)
"""

import os
import pathlib
import shutil
import tempfile

import pytest

import harness

REPO = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_dir():
    path = pathlib.Path(os.environ.get("VIMEL_BUILD_DIR", REPO / "build")).resolve()
    if not (path / "vimel-volunteer-test").exists():
        pytest.fail(f"{path}/vimel-volunteer-test is missing: build the project first")
    return path


@pytest.fixture(scope="session")
def test_program(build_dir):
    return build_dir / "vimel-volunteer-test"


@pytest.fixture(scope="session")
def shipped_program(build_dir):
    return build_dir / "vimel-volunteer"


@pytest.fixture(scope="session")
def work_dir():
    # Short paths under /tmp: the web engine and the bus keep sockets in some of these folders.
    path = pathlib.Path(tempfile.mkdtemp(prefix="vimel-e2e-"))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="session")
def display():
    d = harness.Display()
    d.start_window_manager()
    yield d
    d.close()


@pytest.fixture(scope="session")
def certificates(work_dir):
    return harness.make_certificates(work_dir / "certs", harness.TEST_HOSTS)


@pytest.fixture(scope="session")
def _web_session(certificates):
    web = harness.Web(certificates)
    yield web
    web.close()


@pytest.fixture
def web(_web_session):
    _web_session.reset()
    return _web_session


@pytest.fixture
def launcher(test_program, display, web, work_dir):
    launcher = harness.Launcher(test_program, display, web, work_dir)
    yield launcher
    launcher.stop_all()
