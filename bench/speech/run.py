#!/usr/bin/env python3
"""The speech benchmark: how long tts_speak holds its caller (speech_bench: the program's own
code, three processes through the child-process helpers) against a bare C program starting the
same three processes as plainly as C allows (speech_bench_baseline), both talking to a private
speech server (speech-dispatcher with the dummy module and a null audio driver on a socket of
its own). After a warm-up of each, each round runs CALLS calls of each side, the order reversed
every other round; a side's value in a round is the median of its calls, and the figure is the
median of the per-round ratios, with min and max (bench/common/rounds.py)."""

import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "bench" / "common"))
import rounds  # noqa: E402

BUILD = pathlib.Path(os.environ.get("BUILD", REPO / "build")).resolve()
ROUNDS = int(os.environ.get("ROUNDS", "7"))
CALLS = 15
ROW = "tts_speak"
CONFIG = """LogLevel 3
LogDir "{root}/log"
AudioOutputMethod "libao"
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
"""


def calls(program, count, env):
    """Milliseconds of each of `count` calls of one side."""
    out = subprocess.run([str(program), str(count)], check=True, capture_output=True, text=True,
                         env=env, timeout=120).stdout
    values = [float(line) for line in out.split()]
    if len(values) != count:
        raise SystemExit(f"speech: {program.name} gave {len(values)} calls, not {count}")
    return values


def main():
    ours = BUILD / "bench" / "speech_bench"
    baseline = BUILD / "bench" / "speech_bench_baseline"
    for program in (ours, baseline):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"speech: missing {program} (build first)")
    for tool in ("speech-dispatcher", "spd-say", "which"):
        if shutil.which(tool) is None:
            raise SystemExit(f"speech: {tool} not installed (Debian package speech-dispatcher)")

    root = pathlib.Path(tempfile.mkdtemp(prefix="vimel-speech-bench-"))
    server = None
    try:
        for folder in ("home", "conf", "log", "run"):
            (root / folder).mkdir()
        (root / "conf" / "speechd.conf").write_text(CONFIG.format(root=root))
        (root / "home" / ".libao").write_text("default_driver=null\n")
        socket = root / "speechd.sock"
        env = dict(os.environ, HOME=str(root / "home"),
                   XDG_CONFIG_HOME=str(root / "home" / ".config"),
                   XDG_CACHE_HOME=str(root / "home" / ".cache"),
                   XDG_DATA_HOME=str(root / "home" / ".local" / "share"),
                   XDG_RUNTIME_DIR=str(root / "run"),
                   SPEECHD_ADDRESS=f"unix_socket:{socket}")
        # A session of its own, so that the server and whatever it starts end with it; its own
        # timeout ends it too if the benchmark should not.
        server = subprocess.Popen(
            ["speech-dispatcher", "-s", "-c", "unix_socket", "-S", str(socket), "-t", "300",
             "-C", str(root / "conf"), "-L", str(root / "log"), "-P", str(root / "pid")],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        for _ in range(100):
            if socket.exists():
                break
            time.sleep(0.05)
        else:
            raise SystemExit("speech: the private speech server did not start")

        # Warm-up: the page cache, the server's first clients.
        calls(ours, 5, env)
        calls(baseline, 5, env)
        results = rounds.run_rounds(ROUNDS, [
            ("ours", lambda: {ROW: statistics.median(calls(ours, CALLS, env))}),
            ("baseline", lambda: {ROW: statistics.median(calls(baseline, CALLS, env))}),
        ])
        row = rounds.rows(results["ours"], results["baseline"], [ROW])[0]
        print(f"calls per side: {ROUNDS * CALLS}")
        print(row.line("ms", digits=2, name="speech"))
    finally:
        if server is not None:
            try:
                os.killpg(server.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            server.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
