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
import subprocess
import sys

# Per target: regular expressions over "mnemonic operands" as GNU objdump prints them.
X86 = {
    "read": r"rdtsc$",
    "serialise": r"(rdtscp|lfence|mfence|cpuid)\b",
    "to_double": r"v?cvtsi2sdl?\s",
    "divide": r"v?divsd\s",
    "to_single": r"v?cvtsd2ss\s",
    "store32": r"v?movss\s+%xmm\d+,\S*\(",
    "store64": r"v?(movsd|movlpd)\s+%xmm\d+,\S*\(",
    "call": r"call",
    "branch": r"j[a-z]+\s",
    # single or packed division, any multiply or add (a reciprocal, a floating-point counter),
    # conversion to single, and x87 code, whose mnemonics alone begin with f
    "forbidden": r"v?(div|mul|add|sub)(ss|ps|pd)\s|v?(mul|add|sub)sd\s|v?rcp|v?cvtsi2ss|vf|f[a-z]+\s",
}
TARGETS = {
    "x86_64": X86,
    "i686": X86,
    "aarch64": {
        "read": r"mrs\s+x\d+, cntvct_el0$",
        "serialise": r"(isb|dsb|dmb)\b",
        "to_double": r"scvtf\s+d\d+, w\d+$",
        "divide": r"fdiv\s+d\d+,",
        "to_single": r"fcvt\s+s\d+, d\d+$",
        "store32": r"stu?r\s+s\d+,",
        "store64": r"stu?r\s+d\d+,",
        "call": r"blr?\s",
        "branch": r"(b|b\.\w+|cbn?z|tbn?z)\s",
        "forbidden": r"fdiv\s+[sv]|f(n?m(add|sub|ul|la|ls)|add|sub|recp|rsqrt)|[su]cvtf\s+[sv]|fcvt\w*\s+[hv]",
    },
    "riscv64": {
        "read": r"(rdtime\s|csrr\s+\w+,\s*time$)",
        "serialise": r"fence",
        "to_double": r"fcvt\.d\.w\s",
        "divide": r"fdiv\.d\s",
        "to_single": r"fcvt\.s\.d\s",
        "store32": r"fsw\s",
        "store64": r"fsd\s",
        "call": r"(call|tail|jal|jalr)\s",
        "branch": r"(b[a-z]*|j)\s",
        "forbidden": r"fdiv\.s|f(n?m(add|sub)|mul|add|sub)\.|fcvt\.s\.w|v[a-z]",
    },
}

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S.*?)\s*$")
TARGET_ADDRESS = re.compile(r"\b([0-9a-f]+) <main\+0x[0-9a-f]+>")


def disassemble(objdump, binary):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--disassemble=main", binary],
                          check=True, capture_output=True, text=True).stdout
    body = text.split("<main>:", 1)[1] if "<main>:" in text else ""
    code = []
    for line in body.splitlines():
        match = LINE.match(line)
        if match:
            code.append((int(match.group(1), 16), re.sub(r"\s+", " ", match.group(2))))
    return code


class Checker:
    def __init__(self, patterns):
        self.rx = {name: re.compile(p) for name, p in patterns.items()}
        self.failures = 0

    def has(self, kind, insn):
        return bool(self.rx[kind].match(insn))

    def count(self, kind, code):
        return sum(self.has(kind, insn) for _, insn in code)

    def expect(self, ok, message):
        print(("ok    " if ok else "FAIL  ") + message)
        self.failures += not ok

    def innermost_loop(self, region):
        """The shortest backward branch span of the region that holds a division."""
        start = {address: i for i, (address, _) in enumerate(region)}
        loops = []
        for i, (_, insn) in enumerate(region):
            target = TARGET_ADDRESS.search(insn)
            if self.has("branch", insn) and target and int(target.group(1), 16) in start:
                head = start[int(target.group(1), 16)]
                if head <= i and self.count("divide", region[head:i + 1]):
                    loops.append(region[head:i + 1])
        return min(loops, key=len) if loops else []

    def check_pass(self, name, region, single):
        for kind, what in (("call", "call"), ("forbidden", "instruction of a rewritten loop")):
            found = [insn for _, insn in region if self.has(kind, insn)]
            self.expect(not found, f"{name} pass holds no {what}" + (f": {found[0]}" if found else ""))
        loop = self.innermost_loop(region)
        divisions = self.count("divide", loop)
        self.expect(divisions > 0, f"{name} pass has an innermost loop of {len(loop)} instructions"
                    f" with {divisions} double division(s)")
        if not divisions:
            return
        self.expect(divisions == self.count("divide", region),
                    f"{name} pass divides only inside its innermost loop")
        wanted = (("to_double", 2 * divisions, "int->double conversions"),
                  ("to_single", divisions if single else 0, "roundings to single precision"),
                  ("store32", divisions if single else 0, "32-bit floating-point stores"),
                  ("store64", 0 if single else divisions, "64-bit floating-point stores"))
        for kind, want, what in wanted:
            got = self.count(kind, loop)
            self.expect(got == want, f"{name} pass loop holds {got} {what} for {divisions}"
                        f" division(s); wants {want}")


def main():
    target, objdump, binary = sys.argv[1:4]
    checker = Checker(TARGETS[target])
    code = disassemble(objdump, binary)
    checker.expect(bool(code), f"main found in {binary}")
    reads = [i for i, (_, insn) in enumerate(code) if checker.has("read", insn)]
    checker.expect(len(reads) == 4, f"main holds 4 counter readings; found {len(reads)}")
    fences = [insn for _, insn in code if checker.has("serialise", insn)]
    checker.expect(not fences, "main holds no serialising instruction" + (f": {fences[0]}" if fences else ""))
    if len(reads) == 4:
        checker.check_pass("float", code[reads[0]:reads[1]], single=True)
        checker.check_pass("Double", code[reads[2]:reads[3]], single=False)
        checker.expect(checker.count("call", code[reads[1]:reads[2]]) > 0,
                       "the first report line is written between the passes")
        checker.expect(checker.count("call", code[reads[3]:]) > 0,
                       "the second report line is written after the second pass")
    print(f"{checker.failures} check(s) failed" if checker.failures else "all checks passed")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
