# SPDX-License-Identifier: MIT
"""The processes a test started, found through their parent: a test looks at what it started,
never at the whole machine."""
import os
import time


def children(pid):
    """The processes whose parent is PID."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            found += [int(p) for p in f.read().split()]
    return found


def alive(pids):
    """Those of PIDS that still run (not zombies), after a moment for the kernel to end them."""
    def running(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    for _ in range(50):
        if not any(map(running, pids)):
            break
        time.sleep(0.05)
    return [p for p in pids if running(p)]
