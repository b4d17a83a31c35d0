# SPDX-License-Identifier: MIT
"""The machine code of divbench's main as both checks read it: one disassembly by the target's
GNU objdump, and one table per target of the instructions that matter, as regular expressions
over "mnemonic operands" the way objdump prints them (demangled, white space collapsed).

check_codegen.py reads what the timed loops hold; check_workload.py runs main in an emulator and
takes from the same tables the addresses to hook and how to read each instruction's operands.
"""
import re
import subprocess
from typing import NamedTuple

# A memory operand's parts, per target: base register, offset and an optional scaled index.
X86_MEMORY = r"(?P<offset>-?(0x)?[0-9a-f]+)?\((?P<base>%\w+)?(,(?P<index>%\w+),(?P<scale>\d))?\)"

X86 = {
    "read": r"rdtsc$",
    "serialise": r"(rdtscp|lfence|mfence|cpuid)\b",
    "to_double": r"v?cvtsi2sdl?\s",
    # from a 64-bit register or memory operand, or unsigned: the counters are 32-bit signed
    # (32-bit x86 converts a 64-bit integer with the x87 unit's fildll)
    "wide_to_double": r"v?cvtsi2sd(q\s|\s+%r([a-z]{2}|\d+),)|v?cvtusi2sd|fild(ll|q)\s",
    "divide": r"v?divsd\s",
    # AT&T order: the divisor first; vdivsd names the destination last.
    "divide_operands": r"v?divsd\s+(?P<divisor>\S+?),(?P<dividend>%xmm\d+)",
    "to_single": r"v?cvtsd2ss\s",
    "store32": r"v?movss\s+%xmm\d+,\S*\(",
    "store64": r"v?(movsd|movlpd)\s+%xmm\d+,\S*\(",
    "store_operands": r"v?mov\w+\s+(?P<value>%xmm\d+),(?P<address>\S+)",
    "memory": X86_MEMORY + "$",
    "call": r"call",
    # divbench-clock's chain: an addition of 1 to a register, which reads what it writes
    "chain_add": r"add\s+\$0x1,(?P<dest>%\w+)$",
    "call_register": r"call\s+\*(?P<register>%\w+)$",  # the function is the register's value
    "branch": r"j[a-z]+\s",
    # The rest of an innermost loop's own work: an idiom that zeroes a register before a
    # conversion writes part of it (breaking a false dependency), the counters' step by an
    # immediate, their copies between registers (and, in a Debug build, to and from the stack
    # frame) and their comparison with the bound.
    "zero": r"v?(pxor|xorps|xorpd)\s+(%xmm\d+),\2(,\2)?$",
    "step": r"(add|sub)l?\s+\$-?0x[0-9a-f]+,[^,]+$|(inc|dec)l?\s+[^,]+$|lea\s+-?0x[0-9a-f]+\(%\w+\),%\w+$",
    "move": r"movl?\s+[^$,]+,[^,]+$",
    "compare": r"(cmp|test)l?\s+[^,]+,[^,]+$",
    # a jump to another function's first instruction, or through the slot that a -fno-plt build
    # reads an imported function's address from: a tail call
    "tail_call": r"jmp\s+[0-9a-f]+ <[^+>]*>$|jmp\s+\*0x[0-9a-f]+\(%rip\)\s+# [0-9a-f]+ <[^+>]*>$",
    # what reads or writes memory: any operand in parentheses, but for lea and the nop padding
    "memory_access": r"(?!lea\s|(\w+ )*nop)\S+\s.*\(|push|pop",
    # single or packed division, any multiply or add (a reciprocal, a floating-point counter),
    # conversion to single, and x87 code, whose mnemonics alone begin with f
    "forbidden": r"v?(div|mul|add|sub)(ss|ps|pd)\s|v?(mul|add|sub)sd\s|v?rcp|v?cvtsi2ss|vf|f[a-z]+\s",
    # what loads the SSE control and status register or the x87 control word
    "fp_control": r"(v?ldmxcsr|fldcw|fn?ldenv|f(n)?init|frstor|fxrstor\w*|xrstor\w*)\b",
    # what saves that state to memory, and what loads it back: a restore of what was saved
    "fp_save": r"(?P<kind>fxsave|xsave|fn?save|fn?stenv|v?stmxcsr|fn?stcw)\w*\s+(?P<area>\S+)$",
    "fp_restore": r"(?P<kind>fxrstor|xrstor|frstor|fn?ldenv|v?ldmxcsr|fldcw)\w*\s+(?P<area>\S+)$",
}
TARGETS = {
    "x86_64": X86,
    "i686": X86,
    "aarch64": {
        "read": r"mrs\s+(?P<dest>x\d+), cntvct_el0$",
        "serialise": r"(isb|dsb|dmb)\b",
        "to_double": r"scvtf\s+d\d+, w\d+$",
        "wide_to_double": r"(scvtf\s+d\d+, x|ucvtf\s+d)",
        "divide": r"fdiv\s+d\d+,",
        "divide_operands": r"fdiv\s+d\d+, (?P<dividend>d\d+), (?P<divisor>d\d+)$",
        "to_single": r"fcvt\s+s\d+, d\d+$",
        "store32": r"stu?r\s+s\d+,",
        "store64": r"stu?r\s+d\d+,",
        "store_operands": r"stu?r\s+(?P<value>[sd]\d+), (?P<address>.+)",
        # [base], [base, #offset], [base, #offset]! and [base, index, lsl #shift]
        "memory": r"\[(?P<base>\w+)(, #(?P<offset>-?(0x)?[0-9a-f]+))?"
                  r"(, (?P<index>x\d+)(, lsl #(?P<shift>\d))?)?\]!?$",
        "call": r"blr?\s",
        "chain_add": r"add\s+(?P<dest>[xw]\d+), (?P<src>[xw]\d+), #0x1$",
        "call_register": r"blr\s+(?P<register>x\d+)$",
        "branch": r"(b|b\.\w+|cbn?z|tbn?z)\s",
        "zero": r"(?!)",  # a conversion writes its whole register
        "step": r"(add|sub)\s+[wx]\d+, [wx]\d+, #0x[0-9a-f]+$",
        "move": r"mov\s+w\d+, w\d+$|(ldr|str)\s+w\d+, \[",
        "compare": r"cmp\s+w\d+, (#0x[0-9a-f]+|w\d+)$",
        "tail_call": r"b\s+[0-9a-f]+ <[^+>]*>$",
        "memory_access": r"(?!prfm)\S+\s.*\[",
        "forbidden": r"fdiv\s+[sv]|f(n?m(add|sub|ul|la|ls)|add|sub|recp|rsqrt)|[su]cvtf\s+[sv]|fcvt\w*\s+[hv]",
        "fp_control": r"msr\s+fpcr,",
        "fp_save": r"(?!)",  # no pairs of save and restore are told apart here
        "fp_restore": r"(?!)",
    },
    "riscv64": {
        "read": r"(rdtime|csrr)\s+(?P<dest>\w+)(,\s*time)?$",
        "serialise": r"fence",
        "to_double": r"fcvt\.d\.w\s",
        "wide_to_double": r"fcvt\.d\.(wu|lu?)\s",
        "divide": r"fdiv\.d\s",
        "divide_operands": r"fdiv\.d\s+\w+,(?P<dividend>\w+),(?P<divisor>\w+)",
        "to_single": r"fcvt\.s\.d\s",
        "store32": r"fsw\s",
        "store64": r"fsd\s",
        "store_operands": r"fs[wd]\s+(?P<value>\w+),(?P<address>\S+)",
        "memory": r"(?P<offset>-?\d+)\((?P<base>\w+)\)$",
        "call": r"(call|tail|jal|jalr)\s",
        "chain_add": r"addi?\s+(?P<dest>\w+),(?P<src>\w+),1$",  # objdump: add a4,a4,1
        "call_register": r"jalr\s+(?P<register>\w+)$",
        "branch": r"(b[a-z]*|j)\s",
        "zero": r"(?!)",
        "step": r"addi?w?\s+\w+,\w+,-?\d+$",
        "move": r"(mv|sext\.w)\s+\w+,\w+$|[ls]w\s+\w+,-?\d+\(\w+\)$|li\s+\w+,-?\d+$",
        "compare": r"(?!)",  # the branches compare
        "tail_call": r"(j|tail)\s+[0-9a-f]+ <[^+>]*>$",
        "memory_access": r"\S+\s.*\(\w+\)$",
        "forbidden": r"fdiv\.s|f(n?m(add|sub)|mul|add|sub)\.|fcvt\.s\.w|v[a-z]",
        "fp_control": r"(fscsr|fsrmi?|csrr?[wsc]i?\s+(\w+,)?(fcsr|frm))\b",
        "fp_save": r"(?!)",
        "fp_restore": r"(?!)",
    },
}

# With the monotonic clock a reading is a call of the library's clock; its value comes back
# in the return register.
STEADY_CLOCK_READ = r"{call}.*<std::chrono::_V2::steady_clock::now\(\)"


def table(target, steady_clock=False):
    """The instruction table of `target`, with the monotonic clock's reading if asked."""
    patterns = dict(TARGETS[target])
    if steady_clock:
        patterns["read"] = STEADY_CLOCK_READ.format(call=patterns["call"])
    return Table(patterns)


class Table:
    """A target's patterns, compiled; each matches at the start of an instruction's text."""

    def __init__(self, patterns):
        self.rx = {name: re.compile(p) for name, p in patterns.items()}

    def has(self, kind, insn):
        return bool(self.rx[kind].match(insn))

    def match(self, kind, text):
        return self.rx[kind].match(text)

    def count(self, kind, code):
        return sum(self.has(kind, insn) for _, insn in code)


LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S.*?)\s*$")
CALLEE = re.compile(r"<([^>]*)>")


FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")


def functions(objdump, binary, only=None):
    """{function name: [(address, "mnemonic operands")]} of every function objdump finds in the
    executable's code, or of the one named `only`; addresses as the file gives them."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", binary]
                          + ([f"--disassemble={only}"] if only else []),
                          check=True, capture_output=True, text=True).stdout
    found, code = {}, None
    for line in text.splitlines():
        header = FUNCTION.match(line)
        if header and header.group(1).startswith(".L"):
            continue  # a local label that objdump shows as a symbol: the function goes on
        if header:
            code = found.setdefault(header.group(1), [])
        elif line.startswith("Disassembly of section"):
            code = None
        elif code is not None and (match := LINE.match(line)):
            code.append((int(match.group(1), 16), re.sub(r"\s+", " ", match.group(2))))
    return found


def disassemble(objdump, binary):
    """main as a list of (address, "mnemonic operands"), addresses as the file gives them."""
    return functions(objdump, binary, "main").get("main", [])


TARGET_ADDRESS = re.compile(r"\b([0-9a-f]+) <[^<>]+\+0x[0-9a-f]+>")  # within a function


def innermost_loop(code, region, kind="divide"):
    """The shortest span of the region from a backward branch's target to the branch that
    holds an instruction of `kind`: for a division, the loop that runs every division of a
    pass."""
    start = {address: i for i, (address, _) in enumerate(region)}
    loops = []
    for i, (_, insn) in enumerate(region):
        target = TARGET_ADDRESS.search(insn)
        if code.has("branch", insn) and target and int(target.group(1), 16) in start:
            head = start[int(target.group(1), 16)]
            if head <= i and code.count(kind, region[head:i + 1]):
                loops.append(region[head:i + 1])
    return min(loops, key=len) if loops else []


# The kinds of an innermost loop's own work, and how many of each it may hold per division:
# the conversions, the division, the rounding (float pass only) and the store exactly; the
# zeroing idioms, one per register a conversion writes; and the loop's control, which varies
# with the compiler: the counter's step, the counters' copies (many more in a Debug build, which
# keeps them in the stack frame), the comparison and the branch. An unrolled loop repeats them.
LOOP_WORK = ("divide", "to_double", "to_single", "store", "zero", "step", "move", "compare",
             "branch")


def loop_limits(single, optimised):
    """Per division: the most instructions of each kind of its own work a loop may hold."""
    return {"divide": 1, "to_double": 2, "to_single": 1 if single else 0, "store": 1, "zero": 3,
            "step": 1, "move": 3 if optimised else 16, "compare": 1 if optimised else 2,
            "branch": 1 if optimised else 2}


class LoopWork(NamedTuple):
    counts: dict    # kind: instructions of that kind in the loop
    others: list    # the instructions that are none of the loop's own work
    divisions: int
    budget: float   # the most instructions of its own work the loop may run per division


def loop_work(code, loop, single, optimised):
    """The innermost loop's instructions sorted into the kinds of its own work, first match
    first; the pass's store is a 32-bit one in the float pass, a 64-bit one in the Double pass."""
    store = "store32" if single else "store64"
    limits = loop_limits(single, optimised)
    counts, others = dict.fromkeys(LOOP_WORK, 0), []
    for _, insn in loop:
        kind = next((k for k in LOOP_WORK if limits[k] and
                     code.has(store if k == "store" else k, insn)), None)
        if kind is None:
            others.append(insn)
        else:
            counts[kind] += 1
    divisions = counts["divide"]
    budget = sum(min(counts[k], limits[k] * divisions) for k in LOOP_WORK)
    return LoopWork(counts, others, divisions, budget / divisions if divisions else 0.0)


def pass_regions(code, main_code):
    """main's two timed regions, each the instructions after a start reading up to its stop
    reading, or None when main does not hold exactly four readings."""
    reads = [i for i, (_, insn) in enumerate(main_code) if code.has("read", insn)]
    if len(reads) != 4:
        return None
    return main_code[reads[0] + 1:reads[1]], main_code[reads[2] + 1:reads[3]]


def symbol_at(objdump, binary, address):
    """The name of the function that starts at `address` (a file address), or "" if none does:
    for a call through a register, whose function is known only when it runs."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn",
                           f"--start-address={address:#x}", f"--stop-address={address + 1:#x}",
                           binary], capture_output=True, text=True).stdout
    found = re.search(rf"^0*{address:x} <([^>]*)>:$", text, re.MULTILINE)
    return found.group(1).split("(", 1)[0] if found else ""


def callee(insn):
    """The name of the function a call instruction calls, without its parameters and PLT
    suffix ("fprintf", "write_report_line"), or "" when objdump names none."""
    names = CALLEE.findall(insn)
    if not names:
        return ""
    name = names[-1].split("@", 1)[0]
    return name.split("(", 1)[0] if not name.startswith("(") else name


class Verdict:
    """One line per check, "ok" or "FAIL", and the exit status: 1 when any check failed. With
    `echo` off the lines are kept in `lines`, as (ok, message), for another verdict to take."""

    def __init__(self, echo=True):
        self.failures, self.echo, self.lines = 0, echo, []

    def expect(self, ok, message):
        if self.echo:
            print(("ok    " if ok else "FAIL  ") + message, flush=True)
        else:
            self.lines.append((ok, message))
        self.failures += not ok
        return ok

    def finish(self):
        print(f"{self.failures} check(s) failed" if self.failures else "all checks passed")
        return 1 if self.failures else 0
