#!/usr/bin/env python3
"""The speech commands against the real speech client and a private speech server.

Starts the system's speech-dispatcher on a socket of its own (dummy output module, libao with the
null driver, everything under a temporary HOME), speaks one text with the speech commands, and
checks in the server's log that the text, the language code and the rate reached the server.
The server runs under a hard time limit, so it can never hang the test run.

usage: speech_real_client.py SPEECH_SAY
Exit status 77 (skipped) when the speech client or server is not installed.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SERVER_LIMIT_S = 15
TEXT = "سلام، این یک آزمایش است"
LANG = "fa-IR"
RATE = "1.5"


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def main():
    say = sys.argv[1]
    for program in ("speech-dispatcher", "spd-say", "which", "timeout"):
        if shutil.which(program) is None:
            print(f"SKIP: {program} is not installed (Debian package speech-dispatcher)")
            return 77
    if not os.path.exists("/usr/lib/speech-dispatcher-modules/sd_dummy"):
        print("SKIP: the dummy output module of speech-dispatcher is missing")
        return 77

    root = tempfile.mkdtemp(prefix="vimel-speechd.")
    home = os.path.join(root, "home")
    conf = os.path.join(root, "conf")
    logs = os.path.join(root, "log")
    runtime = os.path.join(root, "run")
    for d in (home, conf, logs, runtime):
        os.makedirs(d, mode=0o700)
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write(f'LogLevel 5\nLogDir "{logs}"\nAudioOutputMethod "libao"\n'
                'AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n')
    with open(os.path.join(home, ".libao"), "w") as f:
        f.write("default_driver=null\n")
    socket = os.path.join(root, "speechd.sock")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime, SPEECHD_ADDRESS=f"unix_socket:{socket}")

    server = subprocess.Popen(
        ["timeout", "-s", "KILL", str(SERVER_LIMIT_S), "speech-dispatcher", "-s",
         "-c", "unix_socket", "-S", socket, "-t", str(SERVER_LIMIT_S), "-C", conf,
         "-L", logs, "-l", "5", "-P", os.path.join(root, "pid")],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    log_path = os.path.join(logs, "speech-dispatcher.log")

    def log():
        try:
            with open(log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    try:
        if not wait_for(lambda: os.path.exists(socket), 5):
            print("FAIL: the private speech server did not open its socket")
            return 1
        said = subprocess.run([say, TEXT, LANG, RATE], env=env, capture_output=True, text=True,
                              timeout=10)
        if said.returncode != 0 or said.stdout.strip() != "ok":
            print(f"FAIL: tts_speak answered {said.stdout.strip()!r}")
            return 1
        queued = f"Queueing message |{TEXT}|"
        if not wait_for(lambda: queued in log(), 5):
            print(f"FAIL: the server never queued the text; log tail:\n{log()[-2000:]}")
            return 1
        text = log()
        for setting in ("language=fa", "rate=50"):
            if setting not in text:
                print(f"FAIL: {setting} not in the server's log")
                return 1
        print(f"PASS: server log shows {queued!r} with language=fa and rate=50")
        return 0
    finally:
        try:
            os.killpg(server.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        server.wait(timeout=5)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
