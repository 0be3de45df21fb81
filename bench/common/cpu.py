"""CPU time of a process and each of its descendants (the web engine's processes are children
of the program that starts them), from /proc/<pid>/stat: user + system time of every thread, the
exited ones included, in seconds, per process. A reader takes two readings and sums, process by
process, what each one alive at the second used since the first (a process born in between
counts whole): a sum of totals would lose all of a process that ends in between, such as the
web process the engine leaves when a cross-origin isolated page loads. The clock ticks of /proc
(10 ms) are why the page benchmarks read it around a whole row of calls, not around single
calls. bench/common/bare_view.c reads the same for the bare engine."""

import os


def _stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    # The command name is in parentheses and may hold spaces: the fields follow the last ")".
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])  # ppid, utime + stime


def tree_seconds(root):
    """{pid: user + system CPU seconds} of `root` and its descendants that are alive now."""
    parent = {}
    ticks = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            parent[int(name)], ticks[int(name)] = _stat(name)
        except (OSError, ValueError, IndexError):
            continue  # gone meanwhile
    found = {}
    for pid, used in ticks.items():
        p = pid
        while p > 1 and p != root:
            p = parent.get(p, 0)
        if p == root:
            found[pid] = used / os.sysconf("SC_CLK_TCK")
    return found
