"""The session process of a benchmark run, for the scripts' samplers: the program started by the launch
command, found among that command's descendants (under xvfb-run the session is a grandchild)."""

import os


def session_pid(launcher, program):
    """The pid of the process running `program` below the process `launcher`, or None."""
    parents, found = {}, []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
                if os.readlink(f"/proc/{name}/exe") == program:
                    found.append(int(name))
            except OSError:
                pass
    for pid in found:
        p = pid
        while p > 1:
            if p == launcher:
                return pid
            p = parents.get(p, 1)
    return None
