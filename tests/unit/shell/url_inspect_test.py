#!/usr/bin/env python3
"""Runs the url-inspect tool on a few lines and compares its answers byte for byte.

usage: url_inspect_test.py <path to url-inspect>
"""
import json
import subprocess
import sys

TOOL = sys.argv[1]

FIELDS = ("href", "origin", "protocol", "username", "password", "host", "hostname", "port",
          "pathname", "search", "hash")


def answer(input_text, base, **fields):
    """The expected line: input and base first, then the URL fields in their fixed order."""
    obj = {"input": input_text, "base": base}
    if "failure" in fields:
        obj["failure"] = fields["failure"]
    else:
        for key in FIELDS:
            obj[key] = fields.get(key, "")
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


def run(args, stdin):
    done = subprocess.run([TOOL, *args], input=stdin, capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


failures = []


def check(name, args, stdin, expected_lines, expected_status=0):
    status, out, err = run(args, stdin)
    expected = "".join(line + "\n" for line in expected_lines)
    if status != expected_status or out != expected:
        failures.append(f"{name}: status {status} (want {expected_status})\n"
                        f"  got:  {out!r}\n  want: {expected!r}\n  stderr: {err!r}")


panel = dict(href="https://panel.vimel.io/app/volunteer?standalone=1",
             origin="https://panel.vimel.io", protocol="https:", host="panel.vimel.io",
             hostname="panel.vimel.io", pathname="/app/volunteer", search="?standalone=1")

# Plain mode: one URL per line, no base; the last line needs no line break.
check("plain", [],
      b"https://panel.vimel.io/app/volunteer?standalone=1\n"
      b"http\n"
      b"HTTPS://User:P%61ss@[::1]:8443/./a/../b?q=1#F\n"
      b"https://exa mple.org/",
      [answer("https://panel.vimel.io/app/volunteer?standalone=1", None, **panel),
       answer("http", None, failure="missing-scheme-non-relative-URL"),
       answer("HTTPS://User:P%61ss@[::1]:8443/./a/../b?q=1#F", None,
              href="https://User:P%61ss@[::1]:8443/b?q=1#F", origin="https://[::1]:8443",
              protocol="https:", username="User", password="P%61ss", host="[::1]:8443",
              hostname="[::1]", port="8443", pathname="/b", search="?q=1", hash="#F"),
       answer("https://exa mple.org/", None, failure="domain-invalid-code-point")])

# Invalid UTF-8 becomes U+FFFD, in the echoed input and in what is parsed.
check("invalid utf-8", [], b"https://h/\xff\xc3\n",
      [answer("https://h/\ufffd\ufffd", None, href="https://h/%EF%BF%BD%EF%BF%BD",
              origin="https://h", protocol="https:", host="h", hostname="h",
              pathname="/%EF%BF%BD%EF%BF%BD")])

# JSON mode: an input with a base, tabs and line breaks inside the input (removed by the
# parser), a base that does not parse, and lines that are not arrays of strings.
check("json", ["--json"],
      b'["../c?d", "https://a.example/b/e"]\n'
      b'["ht\\ttp://x/\\ny"]\n'
      b'["x", "no base"]\n'
      b'{"input": "x"}\n',
      [answer("../c?d", "https://a.example/b/e", href="https://a.example/c?d",
              origin="https://a.example", protocol="https:", host="a.example",
              hostname="a.example", pathname="/c", search="?d"),
       answer("ht\ttp://x/\ny", None, href="http://x/y", origin="http://x", protocol="http:",
              host="x", hostname="x", pathname="/y"),
       answer("x", "no base", failure="invalid base: missing-scheme-non-relative-URL"),
       answer('{"input": "x"}', None, failure="line is not a JSON array of one or two strings")])

# A wrong argument is a usage error on standard error with status 2 and no answers.
status, out, err = run(["--frobnicate"], b"https://x/\n")
if status != 2 or out != "" or "usage" not in err:
    failures.append(f"bad argument: status {status}, out {out!r}, err {err!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("url-inspect: all answers as expected")
