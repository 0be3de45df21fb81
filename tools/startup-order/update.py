#!/usr/bin/env python3
"""Writes src/startup-order.txt, the functions that the program runs from its start to the panel
page's load and the second after it, which the link lays side by side
(cmake/StartupOrder.cmake).

    tools/startup-order/update.py [BUILD]

BUILD (default: build) is a build folder of the program as usual; the names in the list are the
ones its test build defines. Beside it the script configures and builds a recording build
(BUILD-startup-order, VIMEL_STARTUP_ORDER_RECORD on), starts that build's test program once on
the start-up benchmark's page and servers (bench/startup/run.py), and reads the functions it
noted. It needs what the benchmarks need (scripts/deps.sh bench). Run it when the start-up path
has changed much, and commit the list with the change."""

import pathlib
import re
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parents[2]
LIST = REPO / "src" / "startup-order.txt"
PROGRAM = "vimel-volunteer-test"
# Copies that the compiler makes of one function, under the function's name with a suffix.
CLONE = re.compile(r"(\.(isra|part|constprop|cold|lto_priv)\.?\d*)+$")
# Thunks that adjust `this` before a virtual function (not instrumented themselves).
THUNK = re.compile(r"^_ZT[hv][n\d_]*?_(?=N|\d)")
HEADER = """\
# The functions that the program runs from its start to the panel page's load, laid side by side
# in its executable (cmake/StartupOrder.cmake). Written by tools/startup-order/update.py; a name
# that no longer exists is passed over.
"""


def run(*command, **kwargs):
    subprocess.run(command, check=True, **kwargs)


def functions(executable):
    """{address: [names]} of the functions that `executable` defines."""
    listing = subprocess.run(["nm", "--defined-only", str(executable)], check=True,
                             capture_output=True, text=True).stdout
    found = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            found.setdefault(int(fields[0], 16), []).append(fields[2])
    return found


def base_name(name):
    return THUNK.sub("_Z", CLONE.sub("", name))


def record(recording_build):
    """The names of the functions that one start of the recording build's program entered."""
    sys.path.insert(0, str(REPO / "bench" / "startup"))
    import run as startup  # noqa: E402 (the benchmark's servers, page and start)
    out = recording_build / "startup-functions.txt"
    out.unlink(missing_ok=True)
    with startup.servers() as (work, display, web, reports):
        startup.run_one(recording_build / PROGRAM, work, display, web, reports)
    lines = out.read_text().split()
    if "full" in lines:
        raise SystemExit("startup-order: the recorder's table was full; enlarge SLOTS in record.c")
    named = functions(recording_build / PROGRAM)
    return {name for line in lines for name in named.get(int(line, 16), [])}


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build").resolve()
    recording_build = pathlib.Path(str(build) + "-startup-order")
    if not (build / "CMakeCache.txt").exists():
        run("cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja")
    run("cmake", "--build", str(build), "--target", PROGRAM)
    run("cmake", "-S", str(REPO), "-B", str(recording_build), "-G", "Ninja",
        "-DVIMEL_STARTUP_ORDER_RECORD=ON")
    run("cmake", "--build", str(recording_build), "--target", PROGRAM, "shell_web_extension")
    entered = {base_name(name) for name in record(recording_build)}
    # The names as the usual build has them: the compiler's copies of an entered function are
    # taken with it, its cold parts (never run at start) are not.
    names = sorted({name for names in functions(build / PROGRAM).values() for name in names
                    if not name.endswith(".cold") and base_name(name) in entered})
    LIST.write_text(HEADER + "".join(name + "\n" for name in names))
    print(f"startup-order: {len(names)} functions in {LIST.relative_to(REPO)}")


if __name__ == "__main__":
    main()
