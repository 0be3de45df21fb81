#!/usr/bin/env python3
"""Holds the shell's path string operations to the page tooling's own `path.posix`, run by
`node`: a committed table of cases (posix_path_cases.json) and seeded random paths, every case
answered by both, compared value for value.

usage: posix_path_node_test.py <path to posix_path_probe>
Exits 77 (skipped) when node is not installed.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

PROBE = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20261231
RANDOM_CASES = 20000

# What node answers for each case line; the same line format as the probe reads.
NODE_SCRIPT = r"""
const path = require('path').posix;
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const line of lines) {
  const [op, arg, ext] = JSON.parse(line);
  let answer;
  switch (op) {
    case 'join': answer = path.join(...arg); break;
    case 'resolve': answer = path.resolve(...arg); break;
    case 'basename': answer = ext === null ? path.basename(arg) : path.basename(arg, ext); break;
    case 'is_absolute': answer = path.isAbsolute(arg); break;
    default: answer = path[op](arg);
  }
  out.push(JSON.stringify(answer));
}
process.stdout.write(out.map((l) => l + '\n').join(''));
"""

# Pieces that the operations treat differently: separators, dots, names, non-ASCII names (one
# outside the Basic Multilingual Plane, which the page counts as two code units), and bytes that
# mean nothing special here but might to a careless implementation.
PIECES = ["/", "/", "/", ".", ".", "..", "a", "b", "ab", ".a", "a.", "é", "😀", " ", "\\", "~",
          "$HOME", "\t", "\u0000", "x.tar.gz"]


def random_path(rng):
    return "".join(rng.choice(PIECES) for _ in range(rng.randint(0, 8)))


def random_case(rng):
    op = rng.choice(["join", "resolve", "normalize", "dirname", "basename", "basename",
                     "extname", "is_absolute"])
    if op in ("join", "resolve"):
        return [op, [random_path(rng) for _ in range(rng.randint(0, 4))]]
    if op == "basename":
        path = random_path(rng)
        choice = rng.random()
        if choice < 0.2:
            ext = None
        elif choice < 0.6 and path:
            ext = path[rng.randint(0, len(path) - 1):]  # a tail of the path itself
        else:
            ext = random_path(rng)
        return [op, path, ext]
    return [op, random_path(rng)]


def table_cases():
    with open(os.path.join(HERE, "posix_path_cases.json"), encoding="utf-8") as f:
        cases = json.load(f)
    out = []
    for case in cases:
        if case[0] == "basename" and len(case) == 2:
            case = case + [None]
        out.append(case)
    return out


def answers(command, lines, cwd):
    done = subprocess.run(command, input="".join(l + "\n" for l in lines).encode("utf-8"),
                          capture_output=True, cwd=cwd, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return [json.loads(l) for l in done.stdout.decode("utf-8").splitlines()]


def main():
    node = shutil.which("node")
    if node is None:
        print("node is not installed (scripts/deps.sh test installs it)")
        return 77
    rng = random.Random(SEED)
    cases = table_cases() + [random_case(rng) for _ in range(RANDOM_CASES)]
    lines = [json.dumps(c, ensure_ascii=False) for c in cases]
    # Both run in the same current directory, which resolve() starts from; one with a name
    # that the operations must treat as plain bytes.
    with tempfile.TemporaryDirectory(prefix="path é.. ") as cwd:
        ours = answers([PROBE], lines, cwd)
        theirs = answers([node, "-e", NODE_SCRIPT], lines, cwd)
    if len(ours) != len(cases) or len(theirs) != len(cases):
        sys.exit(f"answer counts differ: {len(cases)} cases, {len(ours)} ours, {len(theirs)} node")
    differences = [(c, o, t) for c, o, t in zip(lines, ours, theirs) if o != t]
    for case, mine, node_answer in differences[:30]:
        print(f"{case}: ours {json.dumps(mine, ensure_ascii=False)}, "
              f"node {json.dumps(node_answer, ensure_ascii=False)}")
    if differences:
        print(f"{len(differences)} of {len(cases)} cases differ")
        return 1
    print(f"{len(cases)} cases agree with node")
    return 0


sys.exit(main())
