# SPDX-License-Identifier: MIT
"""Starting the project's programs in the tests, under Wine as natively."""
import os
import subprocess


def run(command, windows, left=None, **options):
    """subprocess.run(command, **options), made again, twice at most, when under Wine (WINDOWS)
    the start ended with status 1 and no output at all, and left no path LEFT where one is given.
    Wine, on a loaded machine, now and then ends a start so; the project's programs never do,
    since every status 1 of theirs comes with its message."""
    for _ in range(3):
        result = subprocess.run(command, **options)
        if not (windows and result.returncode == 1 and not result.stdout and not result.stderr
                and not (left and os.path.exists(left))):
            break
    return result
