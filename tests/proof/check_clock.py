#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks divbench-clock: its timed region holds the chain of dependent additions and nothing
else, and the figure it prints is the arithmetic of what ran.

Usage: check_clock.py TARGET OBJDUMP HOOKS [--steady-clock] BINARY

From the machine code of main: counter readings in pairs, the start and the stop of a run (one
pair, or one for each run where the compiler unrolled the runs), and no serialising
instruction; between the readings of a pair no call and one innermost loop whose additions of 1
all write one register, each reading the one before (so they run one a cycle), at least 16 of
them, and nothing else in the loop touches that register.
In the workload check's emulator, twice: main runs every run with readings of the check's
choosing (counts beyond 32 bits, runs backwards and runs of no ticks, which measure nothing),
every block of main is recorded, and so the additions of the chain that each run executed are
counted. Each run must execute a million additions or more, about as long as a pass of
divbench, and the printed figure must be the median over the runs that measured something of
additions x 10^4 / ticks, rounded, written as "%d.%04d". The first scenario keeps an odd number
of runs, the second an even number, whose median is the upper of the middle two: there a kept
backwards run, a kept run of no ticks, or the lower middle value each print another figure.
Prints one line per check and exits 1 when any fails.
"""
import functools
import re
import sys

import numpy as np

from emulation import BLOCK, READ, Call, Emulation, Hooks
from executable import Program, load_image
from machine_code import Verdict, disassemble, innermost_loop, symbol_at, table

RUNS = 11


def scenario(backwards, empty):
    """Ticks for each run, all different, so that only the median picks the printed figure;
    the runs `backwards` go backwards and the runs `empty` take no ticks at all."""
    ticks = [4_000_000 + 123_457 * ((5 * i) % RUNS) for i in range(RUNS)]
    for run, by in zip(backwards, (70_000, 1)):
        ticks[run] = -by
    for run in empty:
        ticks[run] = 0
    return ticks


# 9 runs kept, and 8: a figure kept below the others moves the upper middle of an even number.
# Then --serve, as divbench-run keeps it: three lines read, three chains, each figure its own
# chain's at once (0 for one that measured nothing), then the end of the input.
SERVE = 5  # the value getopt_long returns for --serve
SCENARIOS = ((scenario(backwards=(3,), empty=(7,)), ()), (scenario(backwards=(1, 6), empty=(9,)), ()),
             ([811_357, -5, 790_001], (SERVE,)))
STARTS = [2**40 + 2**33 * i + 0x1234 for i in range(RUNS)]
LEAST_ADDITIONS = 1_000_000
FIGURE = re.compile(r"%[du]\.%04[du]\n")

STEPPED_OVER = {
    "fprintf": Call(result=7, format=1, values=(2, 3)),
    "__fprintf_chk": Call(result=7, format=2, values=(3, 4)),
    "fflush": Call(result=0),
    "ferror": Call(result=0),
    "__main": Call(result=0),
    "__acrt_iob_func": Call(result=0),
    "__udivdi3": Call(result=0, divides=True),  # 32-bit x86's 64-bit division, from libgcc
    "getopt_long": Call(result=2**64 - 1),  # no options given: -1, sign-extended
    "fgetc": Call(result=2**64 - 1, results=(10, 10, 10)),  # --serve's three lines, then EOF
    "getc": Call(result=2**64 - 1, results=(10, 10, 10)),
}


def core(register):
    """A register's name without its width: %rax and %eax, x3 and w3, are one register."""
    name = register.lstrip("%")
    if re.fullmatch(r"[re][a-z]{2}", name):
        return name[1:]
    return re.sub(r"^(r\d+)[dwb]$", r"\1", re.sub(r"^[xw](\d+)$", r"\1", name))


def check_chain(verdict, code, region):
    """The innermost loop of the timed region: one chain of dependent additions."""
    verdict.expect(not code.count("call", region), "the timed region holds no call")
    loop = innermost_loop(code, region, "chain_add")
    adds = [code.match("chain_add", insn) for _, insn in loop if code.has("chain_add", insn)]
    verdict.expect(len(adds) >= 16, f"the timed loop holds a chain of {len(adds)} additions; wants"
                   " 16 or more")
    if not adds:
        return loop
    registers = {core(a["dest"]) for a in adds}
    verdict.expect(len(registers) == 1, "the chain's additions all write one register; they write"
                   f" {', '.join(sorted(registers))}")
    apart = [a.string for a in adds if a.groupdict().get("src") and core(a["src"]) != core(a["dest"])]
    verdict.expect(not apart, "each addition reads the one before" + (f"; {apart[0]} does not"
                                                                      if apart else ""))
    chain = next(iter(registers))
    others = [insn for _, insn in loop if not code.has("chain_add", insn)
              and chain in {core(r) for r in re.findall(r"%?\b[a-z]+\d*\b", insn.split(" ", 1)[-1])}]
    verdict.expect(not others, f"nothing else in the loop touches the chain's register {chain}" +
                   (f": {others[0]}" if others else ""))
    return loop


def check_figure(verdict, target, image, program, name_at, hooks_path, loop, ticks, options):
    """One run of main with the scenario's ticks and options (the values getopt_long returns
    before -1): the additions each run ran, and the figure."""
    kept = sum(t > 0 for t in ticks)
    runs = len(ticks)
    serving = SERVE in options
    where = f" ({kept} runs kept)" if not serving else f" (--serve, {runs} requests)"
    STEPPED_OVER["getopt_long"].results = options
    readings = [v for start, t in zip(STARTS, ticks) for v in (start, (start + t) % 2**64)]
    emulation = Emulation(target, image, program, [], readings, False, name_at, Hooks(hooks_path))
    failure = emulation.run()
    verdict.expect(not failure, f"main runs to its return{where}" + (f": {failure}" if failure else ""))
    verdict.expect(emulation.result() == 0, f"main returns 0{where}; returned {emulation.result()}")
    events = emulation.recorded()
    kinds = events[:, 0]
    at_read = np.flatnonzero(kinds == READ)
    if not verdict.expect(len(at_read) == 2 * runs, f"main takes {2 * runs} readings, two a"
                          f" run{where}; took {len(at_read)}"):
        return
    # The chain's additions each block ran: its instructions that are the loop's additions.
    main_code = program.functions["main"]
    addresses = [address for address, _ in main_code]
    in_chain = {address for address, insn in loop if program.code.has("chain_add", insn)}
    counted = np.concatenate(([0], np.cumsum([a in in_chain for a in addresses])))
    blocks = events[kinds == BLOCK]
    starts = blocks[:, 1].astype(np.int64) - emulation.base
    ran = counted[np.searchsorted(addresses, starts + blocks[:, 2].astype(np.int64))] - \
        counted[np.searchsorted(addresses, starts)]
    block_at = np.flatnonzero(kinds == BLOCK)
    figures = []
    for run in range(runs):
        low, high = at_read[2 * run], at_read[2 * run + 1]
        additions = int(ran[(block_at > low) & (block_at < high)].sum())
        verdict.expect(additions >= LEAST_ADDITIONS, f"run {run + 1} runs {additions} additions of"
                       f" the chain{where}; wants {LEAST_ADDITIONS} or more")
        if ticks[run] > 0:
            figures.append((additions * 10_000 + ticks[run] // 2) // ticks[run])
        elif serving:
            figures.append(0)
    wants = figures if serving else [sorted(figures)[len(figures) // 2]]
    printed = [call for call in emulation.calls if call.name in ("fprintf", "__fprintf_chk")]
    unknown = [call.name for call in emulation.calls if not call.known]
    verdict.expect(not unknown, "main calls only its own functions and what the check steps"
                   " over" + (f": {unknown[0]}" if unknown else ""))
    if not verdict.expect(len(printed) == len(wants), f"main prints {len(wants)} figure(s){where};"
                          f" printed {len(printed)}"):
        return
    for request, (call, want) in enumerate(zip(printed, wants), 1):
        if call.form is not None:
            verdict.expect(bool(FIGURE.fullmatch(call.form)),
                           f"the figure's format is whole.dddd: {call.form!r}")
        got = call.values[0] * 10_000 + call.values[1]
        said = (f"divbench-clock --serve prints {got // 10_000}.{got % 10_000:04d} cycles per tick"
                f" for request {request}" if serving else
                f"divbench-clock prints {got // 10_000}.{got % 10_000:04d} cycles per tick{where}")
        verdict.expect(got == want, f"{said}; the additions it ran and the ticks given make"
                       f" {want // 10_000}.{want % 10_000:04d}")


def main():
    steady_clock = "--steady-clock" in sys.argv
    target, objdump, hooks_path, binary = [arg for arg in sys.argv[1:] if arg != "--steady-clock"]
    code, verdict = table(target, steady_clock), Verdict()
    main_code = disassemble(objdump, binary)
    if not verdict.expect(bool(main_code), f"main found in {binary}"):
        return verdict.finish()
    reads = [i for i, (_, insn) in enumerate(main_code) if code.has("read", insn)]
    # Two for the runs (or two for each of them, unrolled), two for --serve's chain.
    verdict.expect(len(reads) in (4, 2 * RUNS + 2), f"main holds 4 counter readings, or 2 for"
                   f" each of {RUNS} runs and 2 more; found {len(reads)}")
    fences = [insn for _, insn in main_code if code.has("serialise", insn)]
    verdict.expect(not fences, "main holds no serialising instruction" +
                   (f": {fences[0]}" if fences else ""))
    if len(reads) not in (4, 2 * RUNS + 2):
        return verdict.finish()
    loop = [insn for start, stop in zip(reads[::2], reads[1::2])
            for insn in check_chain(verdict, code, main_code[start + 1:stop])]

    image = load_image(binary)
    program = Program(objdump, binary, image, code, STEPPED_OVER)
    name_at = functools.cache(lambda address: symbol_at(objdump, binary, address))
    for ticks, options in SCENARIOS:
        check_figure(verdict, target, image, program, name_at, hooks_path, loop, ticks, options)
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
