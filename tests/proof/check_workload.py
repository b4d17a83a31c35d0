#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs divbench's main in a CPU emulator and checks the work that each timed pass does.

Usage: check_workload.py TARGET OBJDUMP HOOKS [--steady-clock] [--optimised] BINARY
HOOKS is the host library built from workload_hooks.c, which records the hot events.

The machine-code check proves what a timed loop holds; this one proves what it runs. main runs
in Unicorn from its first instruction to its return, with hooks on the instructions that matter,
found in the same disassembly and instruction tables as the machine-code check:
- the counter readings are not executed: each gets a value of the check's choosing;
- calls are stepped over with the result a successful run gets, and the report calls' labels and
  counts are recorded (32-bit x86's PC thunks alone run); fortified forms are read at their own
  argument positions;
- every double division and every floating-point store is recorded: operands, address, value;
- every block of main's code outside the two innermost loops is recorded as it runs.
It asserts, for each pass, that exactly 1024 x 1024 divisions run between its readings, division
k dividing floor(k / 1024) by k mod 1024, each followed by exactly one store, to one address, of
the quotient rounded to nearest in the pass's precision; that no division runs outside the
passes, and the place still holds the last quotient when the pass ends; that between two
divisions, and at either end of a pass, only the few instructions of the outer loop run; that
outside the passes main runs no loop and only a few instructions; that each report line gets
its label, a format that prints all 64 bits signed on this target, and stop - start modulo 2^64
of the values given, for four pairs of readings that every pass sees in turn (readings near and
beyond 2^53 and 2^64, a count that wraps past 2^64, a count too wide for a double, a borrow from
the high half, a small negative count); that main writes no floating-point control state and
returns 0; and that nothing in the executable sets that state before main, as fast-math start-up
code does. ELF files of every target and Windows PE files are read.
Prints one line per check and exits 1 when any fails.
"""
import bisect
import functools
import multiprocessing
import re
import sys

import numpy as np

from emulation import (BLOCK, CALL, DIVIDE, MACHINES, READ, STORE4, STORE8, Call, Emulation,
                       Hooks)
from executable import FP_ENVIRONMENT, FP_SETTERS, RUN, Program, load_image, plain
from machine_code import (Verdict, callee, disassemble, innermost_loop, loop_work, pass_regions,
                          symbol_at, table)

GRID = 1024
DIVISIONS = GRID * GRID

STEPPED_OVER = {
    "fprintf": Call(result=1, label=2, format=1),  # any non-negative count of characters
    # glibc's headers with _FORTIFY_SOURCE: a flag before the format, every argument one later
    "__fprintf_chk": Call(result=1, label=3, format=2),
    "fflush": Call(result=0),
    "ferror": Call(result=0),
    "__main": Call(result=0),  # MinGW's start of main: the runtime's constructors
    "__acrt_iob_func": Call(result=0),  # Windows' stdout, only ever passed on to the above
}
# x86's saves of the floating-point state, by the restore that loads each back, and where the
# control fields lie in what each saves: the x87 control word, and MXCSR in the 512-byte area
# of fxsave and xsave.
SAVES_RESTORED = {"fxsave": "fxrstor", "xsave": "xrstor", "fsave": "frstor", "fstenv": "fldenv",
                  "stmxcsr": "ldmxcsr", "fstcw": "fldcw"}
SAVES_RESTORED |= {restore: restore for restore in SAVES_RESTORED.values()}
LAST_OPERAND = re.compile(r"[^\s,]*\([^)]*\)$|[^\s,]+$")
CONTROL_FIELDS = {"fxrstor": ((0, 2), (24, 4)), "xrstor": ((0, 2), (24, 4)), "frstor": ((0, 2),),
                  "fldenv": ((0, 2),), "ldmxcsr": ((0, 4),), "fldcw": ((0, 2),)}


def operand_bytes(insn):
    """How many bytes an x86 instruction writes to memory: its source register's width, or
    its mnemonic's suffix for an immediate; as many as any when neither says."""
    mnemonic, _, operands = insn.partition(" ")
    source = operands.split(",", 1)[0].lstrip("%")
    for pattern, size in ((r"[xy]mm\d+", 16), (r"r([a-z]{2}|\d+)", 8), (r"e[a-z]{2}|r\d+d", 4),
                          (r"[a-d]l|[sd]il|[sb]pl|r\d+b", 1), (r"[a-d]x|[sd]i|[sb]p|r\d+w", 2)):
        if operands.startswith("%") and re.fullmatch(pattern, source):
            return size
    return {"b": 1, "w": 2, "l": 4, "q": 8}.get(mnemonic[-1], 16)


def signed_64(machine):
    """The report's format, "%s<TAB>%<length>d<LF>" (or i), with the length modifiers that make
    a signed 64-bit conversion on this target: ll and j everywhere, l where long has 64 bits,
    and Microsoft's I64 on Windows."""
    lengths = ["ll", "j"] + (["l"] if machine.long_bits == 64 else []) + \
        (["I64"] if machine.long_bits == 32 and machine.word == 8 else [])
    return re.compile(rf"%s\t%({'|'.join(lengths)})[di]\n")


# The values the check gives each pass's start and stop readings: each a pair that a faulty
# count gets wrong in its own way, and every one of them beyond what a double holds exactly.
WRAP = (2**64 - 0x1001, 0x2345)  # start just below 2^64, stop just past 0: a small count
WIDE = (0x1_FFFF_FFF1, 0x1_FFFF_FFF1 + 2**60 + 0x12345)  # 61 bits of ticks, a borrow
BACKWARDS = (2**62 + 0x5001, 2**62 + 0x5001 - 1001)  # stop below start: -1001, odd
AT_2_53 = (2**53, 2**53 + 2**32 + 1)  # from 2^53 itself to beyond it: more than 32 bits
# Run 1 records everything; the later runs only readings, calls and blocks. Across the runs,
# every pass sees every pair.
RUNS = ((WIDE, BACKWARDS), (BACKWARDS, WRAP), (WRAP, AT_2_53), (AT_2_53, WIDE))


# Between two divisions a pass may run this many instructions outside its innermost loop: the
# end of a row, the outer loop's step and test, the start of the next row; at either end of a
# pass, as many. Builds of every compiler, target and optimisation level here run 3 to 11.
OUTER_LOOP_INSNS = 24
# Outside the passes main may run this many instructions: its entry and exit, the report
# calls' arguments and the counts' arithmetic. Builds here run 30 to 64.
OUTSIDE_INSNS = 128


def signed(count):
    return count - (1 << 64) if count >= 1 << 63 else count


def number(bits, width):
    """The binary32 or binary64 value of the low `width` bytes of `bits`, for a message."""
    kind = np.uint32 if width == 4 else np.uint64
    value = np.array([int(bits) & (1 << 8 * width) - 1], dtype=kind).view(
        np.float32 if width == 4 else np.float64)[0]
    return f"{value:.9g}"


def expected_quotients():
    """The exact quotient of every grid division in loop order, rounded to nearest binary32 and
    binary64 (0/0 a NaN, n/0 +infinity): a single-precision division of the exactly converted
    operands rounds the exact quotient once, as the double-precision division does."""
    dividends = np.repeat(np.arange(GRID), GRID)
    divisors = np.tile(np.arange(GRID), GRID)
    with np.errstate(divide="ignore", invalid="ignore"):
        single = dividends.astype(np.float32) / divisors.astype(np.float32)
        double = dividends.astype(np.float64) / divisors.astype(np.float64)
    return dividends, divisors, single, double


def check_pass(verdict, name, events, width, quotient, dividends, divisors, held):
    """The events between one pass's readings: the grid of divisions, each with one store."""
    events = events[events[:, 0] != BLOCK]
    kinds = events[:, 0]
    calls = int(np.count_nonzero(kinds == CALL))
    verdict.expect(calls == 0, f"{name} pass makes no call ({calls} made)")
    at_division = np.flatnonzero(kinds == DIVIDE)
    done = len(at_division)
    verdict.expect(done == DIVISIONS, f"{name} pass runs {done} divisions between its readings;"
                   f" wants {DIVISIONS}")
    # Every division followed by exactly one store, and nothing else in between.
    is_store = (kinds == STORE4) | (kinds == STORE8)
    stores_after = np.diff(np.append(at_division, len(kinds))) - 1
    uneven = np.flatnonzero(stores_after != 1)
    leading = int(at_division[0]) if done else int(np.count_nonzero(is_store))
    if leading:
        verdict.expect(False, f"{name} pass stores {leading} time(s) before its first division")
    elif len(uneven):
        k = int(uneven[0])
        verdict.expect(False, f"{name} pass division {k} is followed by {int(stores_after[k])}"
                       f" stores before the next division; wants 1")
    else:
        verdict.expect(True, f"{name} pass stores exactly once after each division")
    if not done:
        return None
    # The operands: dividend from the outer counter, divisor from the inner, in loop order.
    ran = events[at_division[:DIVISIONS]]
    want_dividend = dividends[:len(ran)].astype(np.float64).view(np.uint64)
    want_divisor = divisors[:len(ran)].astype(np.float64).view(np.uint64)
    wrong = np.flatnonzero((ran[:, 1] != want_dividend) | (ran[:, 2] != want_divisor))
    if len(wrong):
        k = int(wrong[0])
        verdict.expect(False, f"{name} pass division {k} is {number(ran[k, 1], 8)} /"
                       f" {number(ran[k, 2], 8)}; wants {dividends[k]} / {divisors[k]}")
    else:
        verdict.expect(True, f"{name} pass divides the grid in loop order, dividend from the"
                       " outer counter")
    # The stores: one width, one address, the quotient rounded to the pass's precision.
    stored = events[is_store][:DIVISIONS]
    widths = {4 if k == STORE4 else 8 for k in np.unique(stored[:, 0]).tolist()}
    verdict.expect(widths == {width}, f"{name} pass stores"
                   f" {' and '.join(map(str, sorted(widths)))}-byte values; wants {width}")
    addresses = np.unique(stored[:, 1])
    verdict.expect(len(addresses) == 1, f"{name} pass stores to {len(addresses)} address(es);"
                   " wants one")
    if widths != {width}:  # the values are not the pass's precision at all
        return int(addresses[0]) if len(addresses) == 1 else None
    unsigned = np.uint32 if width == 4 else np.uint64
    want = quotient[:len(stored)]
    got = stored[:, 2].astype(unsigned).view(quotient.dtype)
    bad = np.flatnonzero(np.where(np.isnan(want), ~np.isnan(got),
                                  got.view(unsigned) != want.view(unsigned)))
    if len(bad):
        k = int(bad[0])
        verdict.expect(False, f"{name} pass store {k} writes {number(stored[k, 2], width)};"
                       f" wants {want[k]:.9g}, {dividends[k]} / {divisors[k]} rounded to"
                       f" {8 * width} bits")
    else:
        verdict.expect(True, f"{name} pass stores every quotient rounded to nearest in"
                       f" {8 * width} bits")
    if len(addresses) == 1 and len(stored):
        last = int(events[is_store][-1, 2])
        now = held[1] if held and held[0] == addresses[0] else None
        verdict.expect(now == last, f"{name} pass's result holds what its last store wrote when"
                       f" the pass ends: {number(last, width)}" + ("" if now == last else
                       f", not {'nothing readable' if now is None else number(now, width)}"))
    return int(addresses[0]) if len(addresses) == 1 else None


def check_reports(verdict, emulation, events, pairs, where):
    """Both report lines: their labels in order, each after its pass, each with a signed 64-bit
    format, and each count the difference of the values given to its pass's readings."""
    kinds = events[:, 0]
    reads = np.flatnonzero(kinds == READ)
    if not verdict.expect(len(reads) == 4, f"main takes 4 counter readings{where}; took"
                          f" {len(reads)}"):
        return None
    reports = []
    for position in np.flatnonzero(kinds == CALL):
        name, label, form, count, _, known = emulation.calls[int(events[position, 1])]
        if label is not None:
            reports.append((position, label, form, count))
        else:
            verdict.expect(known, f"main calls only its own functions and what the check steps"
                           f" over: {name or 'an unnamed function'}")
    labels = [label for _, label, _, _ in reports]
    verdict.expect(labels == ["float", "Double"], f"main writes the lines float and Double, in"
                   f" that order{where}; wrote {', '.join(labels) or 'none'}")
    after = ((reads[1], reads[2]), (reads[3], len(events)))
    form_wanted = signed_64(emulation.machine)
    for (position, label, form, count), pair, (low, high) in zip(reports, pairs, after):
        verdict.expect(low < position < high, f"the {label} line is written after its pass and"
                       " before the next reading")
        want = (pair[1] - pair[0]) & (1 << 64) - 1
        verdict.expect(count == want, f"the {label} line reports {signed(count)} for readings"
                       f" {pair[0]:#x} and {pair[1]:#x}; wants {signed(want)}")
        if form is not None:
            verdict.expect(bool(form_wanted.fullmatch(form)), f"the {label} line's format prints"
                           f" a signed 64-bit count on this target: {form!r}")
    return reads


class Blocks:
    """How many instructions of the code that runs (main and the functions it reaches) outside
    the innermost loops each recorded block ran. A block runs only up to its first reading or
    stepped-over call: the hook sends the emulator on to the next instruction, which starts a
    block of its own."""

    def __init__(self, program, loops):
        code = program.code
        every = sorted(insn for insns in program.functions.values() for insn in insns)
        self.addresses = [address for address, _ in every]
        inside = [any(loop and loop[0][0] <= a <= loop[-1][0] for loop in loops)
                  for a in self.addresses]
        self.counted = np.concatenate(([0], np.cumsum([not i for i in inside])))
        self.redirects = np.array([a for a, insn in every if code.has("read", insn) or (
            (code.has("call", insn) or code.has("tail_call", insn)) and not RUN.search(insn))]
            + [2**62], dtype=np.int64)
        self.where = program.where

    def instructions(self, blocks, base):
        """Per BLOCK row (kind, address, size): the instructions it ran outside the loops."""
        starts = blocks[:, 1].astype(np.int64) - base
        ends = starts + blocks[:, 2].astype(np.int64)
        ends = np.minimum(ends, self.redirects[np.searchsorted(self.redirects, starts)] + 1)
        low = np.searchsorted(self.addresses, starts)
        high = np.searchsorted(self.addresses, ends)
        return self.counted[high] - self.counted[low]


def check_outside(verdict, events, reads, blocks, base, where):
    """Outside the passes main runs no loop and only a few instructions in all."""
    kinds = events[:, 0]
    total = 0
    for what, low, high in (("before the float pass", 0, reads[0]),
                            ("between the passes", reads[1] + 1, reads[2]),
                            ("after the Double pass", reads[3] + 1, len(events))):
        ran = events[low:high][kinds[low:high] == BLOCK]
        addresses, times = np.unique(ran[:, 1], return_counts=True)
        again = np.flatnonzero(times > 1)
        verdict.expect(not len(again), f"main runs no loop {what}{where}" + (
            f"; the block at {blocks.where(int(addresses[again[0]]) - base)}"
            f" runs {int(times[again[0]])} times" if len(again) else ""))
        total += int(blocks.instructions(ran, base).sum())
    verdict.expect(total <= OUTSIDE_INSNS, f"main runs {total} instructions outside the timed"
                   f" passes{where}; at most {OUTSIDE_INSNS}")


def check_outer_loop(verdict, name, events, blocks, base):
    """Within a pass, outside its innermost loop, only the outer loop's few instructions run
    between two divisions, and as few before the first and after the last."""
    kinds = events[:, 0]
    divisions = np.flatnonzero(kinds == DIVIDE)
    at = np.flatnonzero(kinds == BLOCK)
    ran = blocks.instructions(events[at], base)
    gap = np.searchsorted(divisions, at)  # gap k lies before division k; the last, after all
    per_gap = np.bincount(gap, weights=ran, minlength=len(divisions) + 1)
    worst = int(np.argmax(per_gap)) if len(per_gap) else 0
    most = int(per_gap[worst]) if len(per_gap) else 0
    where = ("before its first division" if worst == 0 else "after its last division"
             if worst == len(divisions) else f"between divisions {worst - 1} and {worst}")
    verdict.expect(most <= OUTER_LOOP_INSNS, f"{name} pass runs at most {OUTER_LOOP_INSNS}"
                   f" instructions outside its innermost loop between two divisions; ran {most}"
                   f" {where}")


def check_loop_work(verdict, name, emulation, counts, loop, work, divisions):
    """The instructions that each division's iteration of the innermost loop ran, from how often
    each of the loop's blocks ran: no more than the loop's own work allows per division, and one
    more trip through it per row, where the loop tests its bound and leaves."""
    if not loop or not work.divisions:
        return
    if not verdict.expect(not counts.overflow, f"{name} pass's innermost loop runs at most"
                          f" {len(counts.blocks)} distinct blocks"):
        return
    addresses = [address for address, _ in loop]
    executed = 0
    for block in counts.blocks[:counts.used]:
        start = block.address - emulation.base
        inside = bisect.bisect_left(addresses, start + block.size) - bisect.bisect_left(addresses, start)
        executed += inside * block.runs
    allowed = work.budget * divisions + len(loop) * GRID
    verdict.expect(executed <= allowed, f"{name} pass runs {executed / max(divisions, 1):.2f}"
                   f" instructions of its innermost loop per division; its own work is"
                   f" {work.budget:.2f} per division")


def restored(code, insns, at):
    """Whether the control-state write insns[at] lies between a save of that state and its
    restore from the same place, with nothing between them writing the saved control fields:
    the dynamic linker's trampolines keep the state across a call so (fxsave ... fxrstor),
    and x87 code that converts with truncation sets the control word for a moment and then
    loads the saved one back. Set-up code that sets the state for good (fast-math's stmxcsr,
    orl, ldmxcsr) changes the saved fields before it loads them."""
    def area(i, kind):
        found = code.match(kind, insns[i][1])
        return found and (SAVES_RESTORED[found["kind"].lstrip("v").replace("fn", "f", 1)],
                          found["area"])

    def writes_control(insn, saved):
        (kind, place), last = saved, LAST_OPERAND.search(insn)  # AT&T: the destination
        written, held = last and code.match("memory", last.group(0)), code.match("memory", place)
        if not written or not held or (written["base"], written["index"]) != (held["base"], held["index"]):
            return False
        offset = int(written["offset"] or "0", 16) - int(held["offset"] or "0", 16)
        return any(offset < field + size and field < offset + operand_bytes(insn)
                   for field, size in CONTROL_FIELDS[kind])

    for save in range(at + 1):
        saved = area(save, "fp_save")
        if not saved:
            continue
        for restore in range(max(save + 1, at), len(insns)):
            if area(restore, "fp_restore") == saved and not any(
                    writes_control(insn, saved) for _, insn in insns[save + 1:restore]):
                return True
    return False


def check_startup(verdict, machine, all_code, code):
    """Nothing in the executable sets the floating-point control state: no instruction that
    writes it, but where it restores what the same function saved, and no call of the C
    library's setters, but in the runtime's own start-up."""
    found = []
    for name, insns in all_code.items():
        if plain(name) in machine.startup_writers or plain(name) in FP_ENVIRONMENT:
            continue  # the runtime's own, or the library's: a call of a setter is what counts
        for at, (_, insn) in enumerate(insns):
            if callee(insn) in FP_SETTERS or (  # a call, a tail call
                    code.has("fp_control", insn) and not restored(code, insns, at)):
                found.append(f"{name} holds {insn}")
                break
    verdict.expect(not found, "nothing in the executable sets the floating-point control state"
                   + (f": {'; '.join(found[:3])}" if found else ""))


def check_format_strings(verdict, machine, binary):
    """Every report format in the executable's data prints a signed 64-bit count here: the one
    a Debug build passes inside write_report_line as well as the one main passes."""
    with open(binary, "rb") as f:
        data = f.read()
    forms = sorted({m.group(0).decode("latin-1") for m in re.finditer(rb"%s\t%[^\0]{0,8}?\n", data)})
    wanted = signed_64(machine)
    bad = [form for form in forms if not wanted.fullmatch(form)]
    verdict.expect(forms and not bad, "the report's format in the executable prints a signed"
                   f" 64-bit count on this target: {', '.join(map(repr, bad or forms)) or 'none found'}")


RUN_CONTEXT = None  # what every run shares, set before the processes that run them start


def check_run(number_of_run):
    """One run of main with its pairs of readings: the lines of its checks. Run 1 records every
    division and store and checks the passes; every run checks the reports and the rest."""
    target, image, program, loops, works, blocks, name_at, hooks_path = RUN_CONTEXT
    verdict = Verdict(echo=False)
    pairs = RUNS[number_of_run]
    record = number_of_run == 0
    readings = [value for pair in pairs for value in pair]
    try:
        emulation = Emulation(target, image, program, loops, readings, record, name_at,
                              Hooks(hooks_path))
    except ValueError as error:
        verdict.expect(False, str(error))
        return verdict.lines
    where = "" if record else f" (readings {number_of_run + 1})"
    failure = emulation.run()
    verdict.expect(not failure, f"main runs to its return{where}" + (f": {failure}" if failure else ""))
    verdict.expect(emulation.result() == 0, f"main returns 0{where}; returned {emulation.result()}")
    changed = emulation.control_changes()
    verdict.expect(not changed, f"main leaves the floating-point control state as it found"
                   f" it{where}" + (f": {', '.join(changed)}" if changed else ""))
    events = emulation.recorded()
    reads = check_reports(verdict, emulation, events, pairs, where)
    if reads is None:
        return verdict.lines
    check_outside(verdict, events, reads, blocks, emulation.base, where)
    if not record:
        return verdict.lines
    kinds = events[:, 0]
    outside = np.concatenate((kinds[:reads[0]], kinds[reads[1]:reads[2]], kinds[reads[3]:]))
    stray = int(np.count_nonzero(outside == DIVIDE))
    verdict.expect(stray == 0, f"no division runs outside the timed passes ({stray} ran)")
    dividends, divisors, single, double = expected_quotients()
    addresses = []
    for i, (name, start, width, quotient) in enumerate((("float", 0, 4, single),
                                                        ("Double", 2, 8, double))):
        within = events[reads[start] + 1:reads[start + 1]]
        addresses.append(check_pass(verdict, name, within, width, quotient, dividends, divisors,
                                    emulation.held[start + 1]))
        check_outer_loop(verdict, name, within, blocks, emulation.base)
        check_loop_work(verdict, name, emulation, emulation.loop_runs[i], loops[i], works[i],
                        int(np.count_nonzero(within[:, 0] == DIVIDE)))
    if None not in addresses:
        verdict.expect(addresses[0] != addresses[1], "the two passes store to two addresses")
    return verdict.lines


def main():
    flags = {"--steady-clock", "--optimised"}
    steady_clock, optimised = "--steady-clock" in sys.argv, "--optimised" in sys.argv
    target, objdump, hooks_path, binary = [arg for arg in sys.argv[1:] if arg not in flags]
    code = table(target, steady_clock)
    verdict = Verdict()
    main_code = disassemble(objdump, binary)
    if not verdict.expect(bool(main_code), f"main found in {binary}"):
        return verdict.finish()
    readings = code.count("read", main_code)
    verdict.expect(readings == 4, "main holds 4 readings of " + ("the monotonic clock" if
                   steady_clock else "the processor's counter") + f"; found {readings}")
    writes = [insn for _, insn in main_code if code.has("fp_control", insn)]
    verdict.expect(not writes, "main holds no write of the floating-point control state"
                   + (f": {writes[0]}" if writes else ""))
    image = load_image(binary)
    machine = MACHINES[target + "-windows" if image.windows else target]
    program = Program(objdump, binary, image, code, STEPPED_OVER)
    check_startup(verdict, machine, program.every, code)
    check_format_strings(verdict, machine, binary)
    name_at = functools.cache(lambda address: symbol_at(objdump, binary, address))
    regions = pass_regions(code, main_code) or ([], [])
    loops = [innermost_loop(code, region) for region in regions]
    works = [loop_work(code, loop, single, optimised) for loop, single in zip(loops, (True, False))]
    blocks = Blocks(program, loops)

    # The runs are independent: each runs main afresh in its own emulator, in its own process.
    global RUN_CONTEXT
    RUN_CONTEXT = (target, image, program, loops, works, blocks, name_at, hooks_path)
    with multiprocessing.get_context("fork").Pool(len(RUNS)) as pool:
        for lines in pool.map(check_run, range(len(RUNS))):
            for ok, message in lines:
                verdict.expect(ok, message)
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
