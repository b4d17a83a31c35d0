#!/usr/bin/env python3
"""Checks the machine code of divbench's main: the two timed regions must hold exactly the loop
nest they claim to time.

Usage: check_codegen.py TARGET OBJDUMP BINARY

Disassembles main and asserts, in the manner of a codegen test:
- main holds exactly four counter readings and no serialising or fencing instruction;
- each pass region (reading 1 to 2, reading 3 to 4) holds no call and none of the instructions
  a rewritten loop would bring in (single-precision or packed division, multiplication by a
  reciprocal, floating-point addition for a counter, x87 arithmetic);
- every division of a region lies in one innermost loop that holds, per division, two
  int->double conversions, one double division and the pass's store: a rounding to single
  precision and a 32-bit store in the first pass, a 64-bit store and no rounding in the second;
- the first report line is written (a call) between the regions, the second after them.
Prints one line per check and exits 1 when any fails.
"""
import re
import sys

from machine_code import Verdict, disassemble, table

TARGET_ADDRESS = re.compile(r"\b([0-9a-f]+) <main\+0x[0-9a-f]+>")


def innermost_loop(code, region):
    """The shortest backward branch span of the region that holds a division."""
    start = {address: i for i, (address, _) in enumerate(region)}
    loops = []
    for i, (_, insn) in enumerate(region):
        target = TARGET_ADDRESS.search(insn)
        if code.has("branch", insn) and target and int(target.group(1), 16) in start:
            head = start[int(target.group(1), 16)]
            if head <= i and code.count("divide", region[head:i + 1]):
                loops.append(region[head:i + 1])
    return min(loops, key=len) if loops else []


def check_pass(code, verdict, name, region, single):
    for kind, what in (("call", "call"), ("forbidden", "instruction of a rewritten loop")):
        found = [insn for _, insn in region if code.has(kind, insn)]
        verdict.expect(not found, f"{name} pass holds no {what}" + (f": {found[0]}" if found else ""))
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


def main():
    target, objdump, binary = sys.argv[1:4]
    code, verdict = table(target), Verdict()
    main_code = disassemble(objdump, binary)
    verdict.expect(bool(main_code), f"main found in {binary}")
    reads = [i for i, (_, insn) in enumerate(main_code) if code.has("read", insn)]
    verdict.expect(len(reads) == 4, f"main holds 4 counter readings; found {len(reads)}")
    fences = [insn for _, insn in main_code if code.has("serialise", insn)]
    verdict.expect(not fences, "main holds no serialising instruction" + (f": {fences[0]}" if fences else ""))
    if len(reads) == 4:
        check_pass(code, verdict, "float", main_code[reads[0]:reads[1]], single=True)
        check_pass(code, verdict, "Double", main_code[reads[2]:reads[3]], single=False)
        verdict.expect(code.count("call", main_code[reads[1]:reads[2]]) > 0,
                       "the first report line is written between the passes")
        verdict.expect(code.count("call", main_code[reads[3]:]) > 0,
                       "the second report line is written after the second pass")
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
