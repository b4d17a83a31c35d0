#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the machine code of divbench's main: the two timed regions must hold exactly the loop
nest they claim to time.

Usage: check_codegen.py TARGET OBJDUMP [--steady-clock] [--optimised] BINARY

Disassembles main and asserts, in the manner of a codegen test:
- main holds exactly four counter readings and no serialising or fencing instruction;
- each pass region (after reading 1 up to reading 2, after reading 3 up to reading 4) holds no
  call and none of the instructions a rewritten loop would bring in (single-precision or packed
  division, multiplication by a reciprocal, floating-point addition for a counter, x87
  arithmetic), and converts only from 32-bit signed integers, as its counters are;
- every division of a region lies in one innermost loop that holds, per division, two
  int->double conversions, one double division and the pass's store: a rounding to single
  precision and a 32-bit store in the first pass, a 64-bit store and no rounding in the second;
- that loop holds nothing but its own work: besides those, zeroing idioms and the counters'
  step, copies, comparison and branch, each at most a few times per division, whatever the
  unrolling; any other instruction fails with its text;
- with --optimised (every build but Debug), that innermost loop touches memory only to store
  the result: the counters stay in registers and nothing else is written;
- the first report line is written (a call) between the regions, the second after them.
With --steady-clock a reading is the call of the monotonic clock.
Prints one line per check and exits 1 when any fails.
"""
import sys

from machine_code import (Verdict, disassemble, innermost_loop, loop_limits, loop_work,
                          pass_regions, table)


def check_pass(code, verdict, name, region, single, optimised):
    for kind, what in (("call", "call"), ("forbidden", "instruction of a rewritten loop")):
        found = [insn for _, insn in region if code.has(kind, insn)]
        verdict.expect(not found, f"{name} pass holds no {what}" + (f": {found[0]}" if found else ""))
    wide = [insn for _, insn in region if code.has("wide_to_double", insn)]
    verdict.expect(not wide, f"{name} pass converts only 32-bit signed counters" +
                   (f"; converts a 64-bit or unsigned one: {wide[0]}" if wide else ""))
    loop = innermost_loop(code, region)
    divisions = code.count("divide", loop)
    verdict.expect(divisions > 0, f"{name} pass has an innermost loop of {len(loop)} instructions"
                   f" with {divisions} double division(s)")
    if not divisions:
        return
    verdict.expect(divisions == code.count("divide", region),
                   f"{name} pass divides only inside its innermost loop")
    wanted = (("to_double", 2 * divisions, "int->double conversions"),
              ("to_single", divisions if single else 0, "roundings to single precision"),
              ("store32", divisions if single else 0, "32-bit floating-point stores"),
              ("store64", 0 if single else divisions, "64-bit floating-point stores"))
    for kind, want, what in wanted:
        got = code.count(kind, loop)
        verdict.expect(got == want, f"{name} pass loop holds {got} {what} for {divisions}"
                       f" division(s); wants {want}")
    work = loop_work(code, loop, single, optimised)
    verdict.expect(not work.others, f"{name} pass loop holds nothing but its own work" +
                   (f"; also {len(work.others)} other instruction(s): {work.others[0]}"
                    if work.others else ""))
    limits = loop_limits(single, optimised)
    for kind, what in (("zero", "zeroing idioms"), ("step", "counter steps"),
                       ("move", "counter copies"), ("compare", "comparisons"),
                       ("branch", "branches")):
        most = limits[kind] * divisions
        verdict.expect(work.counts[kind] <= most, f"{name} pass loop holds {work.counts[kind]}"
                       f" {what} for {divisions} division(s); at most {most}")
    if optimised:
        store = "store32" if single else "store64"
        other = [insn for _, insn in loop if code.has("memory_access", insn)
                 and not code.has(store, insn)]
        verdict.expect(not other, f"{name} pass loop touches memory only to store the result" +
                       (f"; also {len(other)} other access(es): {other[0]}" if other else ""))


def main():
    flags = {"--steady-clock", "--optimised"}
    target, objdump, binary = [arg for arg in sys.argv[1:] if arg not in flags]
    code, verdict = table(target, "--steady-clock" in sys.argv), Verdict()
    optimised = "--optimised" in sys.argv
    main_code = disassemble(objdump, binary)
    verdict.expect(bool(main_code), f"main found in {binary}")
    reads = [i for i, (_, insn) in enumerate(main_code) if code.has("read", insn)]
    verdict.expect(len(reads) == 4, f"main holds 4 counter readings; found {len(reads)}")
    fences = [insn for _, insn in main_code if code.has("serialise", insn)]
    verdict.expect(not fences, "main holds no serialising instruction" + (f": {fences[0]}" if fences else ""))
    regions = pass_regions(code, main_code)
    if regions:
        check_pass(code, verdict, "float", regions[0], True, optimised)
        check_pass(code, verdict, "Double", regions[1], False, optimised)
        verdict.expect(code.count("call", main_code[reads[1] + 1:reads[2]]) > 0,
                       "the first report line is written between the passes")
        verdict.expect(code.count("call", main_code[reads[3] + 1:]) > 0,
                       "the second report line is written after the second pass")
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
