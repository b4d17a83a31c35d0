#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks divbench-costs's kernels: each timed loop is the loop its name claims, and runs the
instructions it claims between its two readings.

Usage: check_costs.py TARGET OBJDUMP HOOKS [--steady-clock] [--static-only] BINARY

Every kernel this target has, kernel_FORM_latency and kernel_FORM_throughput, must be in the
binary, and on x86 the self-check's chain of multiplications, kernel_imul_latency. From each one's machine code: two counter readings and no serialising instruction;
between them no call, no instruction of any form measured outside the loop, and one innermost
loop that holds exactly 16 instructions of the named form (its mnemonic and register width),
one step of the round counter, the backward branch, and beyond those only the moves its form
requires, each named below. The data flow of the loop, run round after round, gives what each
instruction's operands come from:
- a latency kernel is one chain: each instruction reads the result of the one just before;
- a floating-point throughput kernel is eight chains or more (six for 32-bit x86's divisions,
  whose eight xmm registers also hold the divisors), of equal length, each instruction reading
  only its own chain's last result;
- every instruction of the form takes its operands from registers, unless its row names the
  form that reads one from memory ("mulsd m64"), whose every instruction then does;
- an integer throughput kernel's divisions read no division's result: RDX:RAX is set afresh.
The moves x86's integer forms may hold, one of each per division: RAX set from a register the
loop does not write; RDX zeroed by xor (div), set to RAX's sign by cltd/cqto (idiv) or, in the
forms whose dividend is two registers, set from a register the loop does not write; and in
the latency chain, the quotient copied into the divisor's register.
In the workload check's emulator, each kernel that it decodes (not AVX nor AVX-512) runs with
3 rounds and readings of the check's choosing: it executes 48 instructions of its form between
its two readings, returns the ticks between them, and at every division, in every lane, its
floating-point operands are normal numbers (subnormal in the subnormal row) with no divisor of
1 or a power of two, its integer dividends below 2^31, or above 2^62 in the wide forms, or
(RDX:RAX read whole) of quotients that take nearly the register's width in the q30 and q61
forms; and the
operands' drift from one round to the next keeps every lane within that range for the 2^26
rounds the program may give a kernel.
The yardstick that turns ticks into cycles, kernel_addition_chain, as divbench-clock's chain is
proved: two counter readings and no serialising instruction; between them no call and one
loop, a chain of dependent additions of 1 that all write one register, as many a round as the
binary's divbench-costs-yardstick text says the figures count; run in the emulator with 3
rounds, it executes 3 rounds of them between its readings and returns the ticks between them.
Prints one line per check and exits 1 when any fails.
"""
import functools
import math
import re
import struct
import sys

from emulation import Call, Emulation, Hooks
from executable import Program, load_image
from elftools.elf.elffile import ELFFile

from check_clock import check_chain, core
from machine_code import Verdict, functions, symbol_at, table
from native import run as native_run

PER_ROUND = 16
ROUNDS = 3
TICKS = 0x1_2345_6789  # beyond 32 bits
START = 2**40 + 0x777

# Per target: kernel id -> (mnemonic, what its operands must look like, kind), where kind is
# "s" or "d" (floating point, single or double), "i" (integer), "iw" (an integer form whose
# dividend must be above 2^62) or "iq32" and "iq64" (x86's forms of a dividend of two registers,
# whose quotient must take 29 or 60 bits or more); AVX forms are proved from the machine code
# alone.
X86_COMMON = {
    "divss": ("divss", r"%xmm", "s"), "divsd": ("divsd", r"%xmm", "d"),
    "divsd_subnormal": ("divsd", r"%xmm", "d"),
    "mulss": ("mulss", r"%xmm", "s"), "mulsd": ("mulsd", r"%xmm", "d"),
    "div32": ("div", r"%e", "i"), "idiv32": ("idiv", r"%e", "i"),
    "div32_q30": ("div", r"%e", "iq32"), "idiv32_q30": ("idiv", r"%e", "iq32"),
}
KERNELS = {
    "x86_64": {**X86_COMMON,
               "divps": ("divps", r"%xmm", "s"), "divpd": ("divpd", r"%xmm", "d"),
               "vdivps_ymm": ("vdivps", r"%ymm", "s"), "vdivpd_ymm": ("vdivpd", r"%ymm", "d"),
               "vdivps_zmm": ("vdivps", r"%zmm", "s"), "vdivpd_zmm": ("vdivpd", r"%zmm", "d"),
               "mulps": ("mulps", r"%xmm", "s"), "mulpd": ("mulpd", r"%xmm", "d"),
               "vmulps_ymm": ("vmulps", r"%ymm", "s"), "vmulpd_ymm": ("vmulpd", r"%ymm", "d"),
               "vmulps_zmm": ("vmulps", r"%zmm", "s"), "vmulpd_zmm": ("vmulpd", r"%zmm", "d"),
               "div64": ("div", r"%r", "i"), "div64_wide": ("div", r"%r", "iw"),
               "idiv64": ("idiv", r"%r", "i"), "idiv64_wide": ("idiv", r"%r", "iw"),
               "div64_q61": ("div", r"%r", "iq64"), "idiv64_q61": ("idiv", r"%r", "iq64")},
    "i686": X86_COMMON,
    "aarch64": {
        "fdiv_s": ("fdiv", r"s\d", "s"), "fdiv_d": ("fdiv", r"d\d", "d"),
        "fdiv_4s": ("fdiv", r"v\d+\.4s", "s"), "fdiv_2d": ("fdiv", r"v\d+\.2d", "d"),
        "fdiv_d_subnormal": ("fdiv", r"d\d", "d"),
        "sdiv_w": ("sdiv", r"w\d", "i"), "sdiv_x": ("sdiv", r"x\d", "iw"),
        "udiv_w": ("udiv", r"w\d", "i"), "udiv_x": ("udiv", r"x\d", "iw"),
        "fmul_s": ("fmul", r"s\d", "s"), "fmul_d": ("fmul", r"d\d", "d"),
        "fmul_4s": ("fmul", r"v\d+\.4s", "s"), "fmul_2d": ("fmul", r"v\d+\.2d", "d")},
    "riscv64": {
        "fdiv_s": ("fdiv.s", r"f", "s"), "fdiv_d": ("fdiv.d", r"f", "d"),
        "fdiv_d_subnormal": ("fdiv.d", r"f", "d"),
        "div": ("div", r"[at]\d", "iw"), "divu": ("divu", r"[at]\d", "iw"),
        "divw": ("divw", r"[at]\d", "i"),
        "fmul_s": ("fmul.s", r"f", "s"), "fmul_d": ("fmul.d", r"f", "d")},
}
# The self-check's chain, a latency kernel alone: kind "m", an integer multiplication whose
# operands need nothing (its latency is the same whatever they are).
CHECKS = {"x86_64": {"imul": ("imul", r"%r", "m")}, "i686": {"imul": ("imul", r"%e", "m")}}
# The passes' division on the passes' operands, a throughput kernel alone: kind "p", whose every
# round divides one row of divbench's grid of GRID x GRID, the dividend i by every divisor j in
# turn, the row stepping round by round and back to the first after the last.
X86_GRID = {"divsd_grid": ("divsd", r"%xmm", "p")}
GRIDS = {"x86_64": X86_GRID, "i686": X86_GRID,
         "aarch64": {"fdiv_d_grid": ("fdiv", r"d\d", "p")},
         "riscv64": {"fdiv_d_grid": ("fdiv.d", r"f", "p")}}
GRID = 1024
# Every mnemonic of a form measured: none may lie in the timed region outside the loop.
MEASURED = re.compile(r"v?(div|mul)(ss|sd|ps|pd)\s|i?div[lq]?\s|imul|fdiv|fmul|[su]div\s|divu?w?\s")
NOT_EMULATED = re.compile(r"^v(div|mul)")
STEPS = {"x86": r"sub[lq]?\s+\$0x1,(?P<counter>%\w+)$",
         "aarch64": r"subs\s+(?P<counter>x\d+), (?P=counter), #0x1$",
         "riscv64": r"addi?\s+(?P<counter>\w+),(?P=counter),-1$"}
BRANCHES = {"x86": r"jne\s+(?P<target>[0-9a-f]+)\b", "aarch64": r"b\.ne\s+(?P<target>[0-9a-f]+)\b",
            "riscv64": r"bnez\s+(?P<counter>\w+),(?P<target>[0-9a-f]+)\b"}

STEPPED_OVER = {}  # a kernel calls nothing but, with the monotonic clock, the clock


def family(target):
    return "x86" if target in ("x86_64", "i686") else target


def operands(text):
    """The operands of "mnemonic a,b,c", split at the commas outside parentheses."""
    parts, depth, current = [], 0, ""
    for c in text.split(" ", 1)[1] if " " in text else "":
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    return parts + ([current.strip()] if current.strip() else [])


X86_GPR = {"ax": "rax", "bx": "rbx", "cx": "rcx", "dx": "rdx", "si": "rsi", "di": "rdi",
           "bp": "rbp", "sp": "rsp"}
ARM = [False]  # whether the registers are AArch64's, set by main


def register(name):
    """One name for a register, whatever part or width of it the operand names: %eax and %rax
    are rax, %ymm3 is xmm3, w9 is x9, and d16, s16 and v16.4s are v16."""
    name = name.strip().lstrip("%")
    if found := re.fullmatch(r"[re]?([abcd]x|si|di|bp|sp)", name):
        return X86_GPR[found[1]]
    if found := re.fullmatch(r"[xyz]mm(\d+)", name):
        return "xmm" + found[1]
    if found := re.fullmatch(r"(r\d+)[dwb]?", name):
        return found[1]
    if ARM[0] and (found := re.fullmatch(r"[bhsdqv](\d+)(\.\w+)?", name)):
        return "v" + found[1]
    if ARM[0] and (found := re.fullmatch(r"[xw](\d+)", name)):
        return "x" + found[1]
    return name


def is_memory(operand):
    return bool(re.search(r"[(\[]", operand))


def is_register(operand):
    return not re.search(r"[()\[\]$#]", operand) and not re.fullmatch(r"-?(0x)?[0-9a-f]+", operand)


class Step:
    """One instruction of the loop for the data flow: what it reads and writes, and how."""

    def __init__(self, role, reads=(), writes=(), copy=None):
        self.role, self.reads, self.writes, self.copy = role, reads, writes, copy


def classify(target, insn, mnemonic, width, counter, kind=""):
    """The loop instruction's role and data flow, or None when the loop may not hold it."""
    parts = operands(insn)
    name = insn.split(" ", 1)[0]
    regs = [register(p) for p in parts if is_register(p)]
    if counter and counter in regs and name not in ("sub", "subl", "subq", "subs", "addi"):
        return None  # the round counter is the loop's own
    if name == mnemonic and all(re.match(width, p) for p in parts if is_register(p)) and \
            (family(target) != "x86" or mnemonic not in ("div", "idiv") or len(parts) == 1):
        if family(target) == "x86" and mnemonic in ("div", "idiv"):
            if not is_register(parts[0]):
                return None
            return Step("form", reads=("rax", "rdx", register(parts[0])), writes=("rax", "rdx"))
        if family(target) == "x86" and len(parts) == 2:  # op divisor,chain
            return Step("form", reads=tuple(register(p) for p in parts if is_register(p)),
                        writes=(register(parts[1]),))
        if family(target) == "x86" and len(parts) == 3:  # op divisor,dividend,result
            return Step("form", reads=tuple(register(p) for p in parts[:2] if is_register(p)),
                        writes=(register(parts[2]),))
        if len(parts) == 3 and family(target) != "x86":  # op result, dividend, divisor
            return Step("form", reads=tuple(register(p) for p in parts[1:]),
                        writes=(register(parts[0]),))
        return None
    if kind == "p":
        return classify_grid(target, insn, name, parts)
    if family(target) == "x86" and mnemonic in ("div", "idiv"):
        if name in ("mov", "movl", "movq") and len(parts) == 2 and all(map(is_register, parts)):
            source, dest = register(parts[0]), register(parts[1])
            if dest == "rax":
                return Step("set RAX", reads=(source,), writes=("rax",), copy=source)
            if source == "rax":
                return Step("copy the quotient into the divisor", reads=("rax",), writes=(dest,),
                            copy="rax")
        if name in ("mov", "movl", "movq") and len(parts) == 2 and all(map(is_register, parts)) \
                and register(parts[1]) == "rdx":  # the dividend's upper half
            return Step("set RDX", reads=(register(parts[0]),), writes=("rdx",),
                        copy=register(parts[0]))
        if mnemonic == "div" and re.fullmatch(r"xor[lq]? %[er]?dx,%[er]?dx", insn):
            return Step("set RDX", writes=("rdx",), copy="")
        if mnemonic == "idiv" and name in ("cltd", "cqto", "cdq", "cqo"):
            return Step("set RDX", reads=("rax",), writes=("rdx",), copy="rax")
    return None


FLOATING = re.compile(r"[xyz]mm\d+|[bhsdqv]\d+(\.\w+)?|f[tsa]?\d+")


def classify_grid(target, insn, name, parts):
    """The grid kernel's other instructions: a load of an operand into a floating-point register
    from memory, a copy between two of them (SSE divides in place), and the integer steps of the
    pointers into the grid; what the operands are, the emulator reads at every division."""
    floating = [p for p in parts if FLOATING.fullmatch(p.lstrip("%"))]
    memory = [p for p in parts if is_memory(p)]
    # a load, never a store: x86 names its destination last, the others first
    dest = parts[-1] if family(target) == "x86" else parts[0] if parts else ""
    if name in ("movsd", "movq", "ldr", "fld") and floating == [dest] and memory:
        return Step("load an operand", writes=(register(dest),), copy="")
    if name in ("movapd", "movaps", "fmov", "fmv.d") and len(floating) == 2 and not memory:
        source, dest = (parts[0], parts[1]) if family(target) == "x86" else (parts[1], parts[0])
        return Step("copy the dividend", reads=(register(source),), writes=(register(dest),),
                    copy=register(source))
    if not floating and name in ("mov", "add", "and", "addi", "andi", "mv", "li", "lea"):
        dest = parts[-1] if family(target) == "x86" else parts[0]
        return Step("step a pointer into the grid", writes=(register(dest),), copy="")
    return None


def dataflow(steps):
    """Per form instruction of the loop, the form instructions whose results it reads, directly
    or through the moves: the loop run twice, so that the first round's inputs are the last
    round's results."""
    origin, reads_of = {}, {}
    forms = [i for i, s in enumerate(steps) if s.role == "form"]
    for _ in range(2):
        for i, step in enumerate(steps):
            if step.role == "form":
                reads_of[i] = set().union(*(origin.get(r, set()) for r in step.reads))
                for w in step.writes:
                    origin[w] = {i}
            elif step.role != "control":
                source = origin.get(step.copy, set()) if step.copy else set()
                for w in step.writes:
                    origin[w] = set(source)
    return [{forms.index(j) for j in reads_of[i]} for i in forms]


# A row that names a memory form ("mulsd m64") reads an operand of its form from memory; every
# other row's kernels take every operand of its form from registers.
MEMORY_FORM = re.compile(r" m(8|16|32|64|128)\b")


def fewest_chains(target, mnemonic):
    """The independent chains a floating-point throughput kernel needs: eight, which covers the
    latency over the reciprocal throughput of every form measured (about 4 for divisions, up to 8
    for multiplications); six for 32-bit x86's divisions, whose eight xmm registers hold six
    chains beside the two divisors."""
    return 6 if target == "i686" and "div" in mnemonic else 8


def relaxed(target, region):
    """The region with RISC-V's branch of a loop too long for it, which the assembler writes as
    "beqz counter, past; j head", read as the "bnez counter, head" written."""
    if target != "riscv64":
        return region
    out, i = [], 0
    while i < len(region):
        address, insn = region[i]
        skip = re.fullmatch(r"beqz\s+(\w+),([0-9a-f]+)\b.*", insn)
        jump = re.fullmatch(r"j\s+([0-9a-f]+)\b.*", region[i + 1][1]) if i + 1 < len(region) else None
        past = region[i + 2][0] if i + 2 < len(region) else None
        if skip and jump and past is not None and int(skip[2], 16) == past:
            out.append((region[i + 1][0], f"bnez {skip[1]},{jump[1]}"))
            i += 2
            continue
        out.append((address, insn))
        i += 1
    return out


def check_kernel(verdict, target, code, name, insns, mnemonic, width, kind, per_round=PER_ROUND,
                 memory_form=False):
    """The machine code of one kernel; returns the addresses of its form's instructions in the
    loop, or None when the loop could not be found. `memory_form`: its row names the form that
    reads an operand from memory."""
    insns = relaxed(target, insns)
    reads = [i for i, (_, insn) in enumerate(insns) if code.has("read", insn)]
    if not verdict.expect(len(reads) == 2, f"{name} holds 2 counter readings; found {len(reads)}"):
        return None
    fences = [insn for _, insn in insns if code.has("serialise", insn)]
    verdict.expect(not fences, f"{name} holds no serialising instruction" +
                   (f": {fences[0]}" if fences else ""))
    region = insns[reads[0] + 1:reads[1]]
    verdict.expect(not code.count("call", region), f"{name}'s timed region holds no call")
    at = {address: i for i, (address, _) in enumerate(region)}
    branch = re.compile(BRANCHES[family(target)])
    loops = [(at[int(m["target"], 16)], i) for i, (_, insn) in enumerate(region)
             if (m := branch.match(insn)) and int(m["target"], 16) in at
             and at[int(m["target"], 16)] <= i]
    if not verdict.expect(len(loops) == 1, f"{name}'s timed region holds one loop; found"
                          f" {len(loops)}"):
        return None
    head, tail = loops[0]
    loop = region[head:tail + 1]
    outside = [insn for _, insn in region[:head] + region[tail + 1:] if MEASURED.match(insn)]
    verdict.expect(not outside, f"{name} times no {mnemonic} or other measured form outside its"
                   " loop" + (f": {outside[0]}" if outside else ""))
    step_rx = re.compile(STEPS[family(target)])
    stepping = [m["counter"] for _, insn in loop if (m := step_rx.match(insn))]
    ended = branch.match(loop[-1][1])
    counter = register(stepping[0]) if len(stepping) == 1 else None
    verdict.expect(counter is not None and (family(target) != "riscv64" or
                                            register(ended["counter"]) == counter),
                   f"{name}'s loop steps one round counter by 1, the one its branch tests;"
                   f" found {len(stepping)} steps")
    steps, extra = [], []
    for _, insn in loop[:-1]:
        if step_rx.match(insn):
            steps.append(Step("control"))
            continue
        step = classify(target, insn, mnemonic, width, counter, kind)
        if step is None:
            extra.append(insn)
        else:
            steps.append(step)
    verdict.expect(not extra, f"{name}'s loop holds only {per_round} {mnemonic}, the round"
                   " counter's step and branch, and the moves its form needs" +
                   (f"; it holds {extra[0]}" if extra else ""))
    forms = [s for s in steps if s.role == "form"]
    memory = [insn for _, insn in loop if insn.split(" ", 1)[0] == mnemonic and
              any(map(is_memory, operands(insn)))]
    if memory_form:
        verdict.expect(len(memory) == len(forms), f"{name}'s {mnemonic} each read an operand from"
                       " memory, as its row's name says")
    else:
        verdict.expect(not memory, f"{name}'s {mnemonic} take every operand from a register, as"
                       " its row names the register form" +
                       (f"; it holds {memory[0]}" if memory else ""))
    verdict.expect(len(forms) == per_round, f"{name}'s loop holds {len(forms)} {mnemonic} of the"
                   f" named width; wants {per_round}, as the table says")
    if extra or not forms:
        return None
    if family(target) == "x86" and kind.startswith("i"):
        for role in ("set RAX", "set RDX") + (("copy the quotient into the divisor",)
                                              if name.endswith("latency") else ()):
            count = sum(s.role == role for s in steps)
            verdict.expect(count == len(forms), f"{name}'s loop holds one move '{role}' per"
                           f" division; found {count} for {len(forms)}")
        set_from = {s.copy for s in steps if s.role == "set RAX"}
        written = {w for s in steps for w in s.writes}
        verdict.expect(not set_from & written, f"{name} sets RAX from a register the loop does"
                       " not write")
        upper = {s.copy for s in steps if s.role == "set RDX" and s.copy not in ("", "rax")}
        verdict.expect(not upper & written, f"{name} sets RDX from a register the loop does not"
                       " write")
    depends = dataflow(steps)
    n = len(depends)
    if name.endswith("latency"):
        broken = [i for i, d in enumerate(depends) if d != {(i - 1) % n}]
        verdict.expect(not broken, f"{name} is one chain: each {mnemonic} reads the result of the"
                       " one before" + (f"; number {broken[0] + 1} reads"
                                        f" {sorted(depends[broken[0]]) or 'none'}" if broken else ""))
    elif kind.startswith("i") or kind == "p":
        reading = [i for i, d in enumerate(depends) if d]
        verdict.expect(not reading, f"{name}'s divisions are independent: none reads another's"
                       " result" + (f"; number {reading[0] + 1} does" if reading else ""))
    else:
        crossing = [i for i, d in enumerate(depends) if len(d) != 1]
        chains = {i: next(iter(d)) for i, d in enumerate(depends) if len(d) == 1}
        cycles, seen = [], set()
        for i in chains:
            if i in seen:
                continue
            cycle, j = [], i
            while j in chains and j not in seen:
                seen.add(j)
                cycle.append(j)
                j = chains[j]
            cycles.append(cycle)
        lengths = {len(c) for c in cycles}
        fewest = fewest_chains(target, mnemonic)
        verdict.expect(not crossing and len(cycles) >= fewest and len(lengths) == 1,
                       f"{name} is {len(cycles)} independent chains of equal length, each"
                       f" {mnemonic} reading only its own chain's last result; wants {fewest} or"
                       " more" +
                       (f"; number {crossing[0] + 1} reads {sorted(depends[crossing[0]])}"
                        if crossing else ""))
    return [address for (address, insn), step in zip(loop[:-1], steps) if step.role == "form"]


def value_of(emulation, target, operand, kind):
    """The number an operand holds as the instruction runs: a float or double, or an integer."""
    uc, reg = emulation.uc, emulation.reg
    memory = re.fullmatch(r"(-?0x[0-9a-f]+)?\((%\w+)\)", operand)
    if memory:
        raw = int.from_bytes(uc.mem_read(int(memory[1] or "0", 16) + uc.reg_read(reg(memory[2])),
                                         8), "little")
    elif kind.startswith("i"):
        return uc.reg_read(reg(operand.lstrip("%").replace("w", "x", 1)
                               if target == "aarch64" else operand))
    elif target == "aarch64":
        raw = uc.reg_read(reg("d" + register(operand)[1:]))
    else:
        name = operand.lstrip("%")
        raw = uc.reg_read(reg(re.sub(r"^[yz]mm", "xmm", name))) & (2**64 - 1)
    if kind == "s":
        return struct.unpack("<f", (raw & 0xFFFFFFFF).to_bytes(4, "little"))[0]
    return struct.unpack("<d", raw.to_bytes(8, "little"))[0]


def sound_operands(kind, dividend, divisor, subnormal):
    """What is wrong with the operands of a division, or ""."""
    if kind.startswith("i"):
        if divisor in (0, 1) or divisor & (divisor - 1) == 0:
            return f"divisor {divisor} is 0, 1 or a power of two"
        if kind == "iw" and not dividend > 2**62:
            return f"dividend {dividend} is not above 2^62"
        if kind == "i" and not 0 < dividend < 2**31:
            return f"dividend {dividend} is not below 2^31"
        if kind.startswith("iq"):
            bits = int(kind[2:])
            quotient = dividend // divisor
            if not 2**(bits - 4) <= quotient < 2**(bits - 1):
                return (f"quotient {quotient} of {dividend} / {divisor} takes"
                        f" {quotient.bit_length()} bits, not {bits - 3} to {bits - 1}")
        return ""
    least = 2.0**-126 if kind == "s" else 2.0**-1022
    for which, value in (("dividend", dividend), ("divisor", divisor)):
        if not math.isfinite(value) or value == 0:
            return f"{which} {value} is not a finite nonzero number"
    if (abs(dividend) < least) != subnormal:
        return f"dividend {dividend} is {'not ' if subnormal else ''}subnormal"
    if abs(divisor) < least or math.frexp(abs(divisor))[0] == 0.5:
        return f"divisor {divisor} is subnormal, 1 or a power of two"
    return ""


def lanes_of(emulation, target, operand, kind, lanes):
    """The values of the first LANES lanes an operand holds as the instruction runs: floats or
    doubles from a register or memory, or one integer."""
    if kind.startswith("i") or kind == "m" or lanes == 1:
        return [value_of(emulation, target, operand, kind)]
    uc, size = emulation.uc, 4 if kind == "s" else 8
    memory = re.fullmatch(r"(-?0x[0-9a-f]+)?\((%\w+)\)", operand)
    if memory:
        raw = bytes(uc.mem_read(int(memory[1] or "0", 16) + uc.reg_read(emulation.reg(memory[2])),
                                size * lanes))
    else:
        # Unicorn 2.0.1 reads only the low 64 bits of xmm8 to xmm15, but the whole of ymm8 to
        # ymm15: the lanes are read through the ymm register, whose low half the xmm one is.
        name = register(operand)
        whole = uc.reg_read(emulation.reg("q" + name[1:] if target == "aarch64" else
                                          "y" + name[1:]))
        raw = (whole & (2**128 - 1)).to_bytes(16, "little")
    return list(struct.unpack("<" + ("f" if size == 4 else "d") * lanes, raw[:size * lanes]))


# The most rounds the program gives a kernel (measure.cpp's most_rounds): the drift that a round
# of the emulated ones shows must keep every lane within its row's range for as many.
MOST_ROUNDS = 2**26


def margin(kind, value, subnormal):
    """How far, as a logarithm, a lane's value lies from the edges of its row's range: normal
    numbers (subnormal ones in the subnormal row); integers below 2^31, or above 2^62 in the
    wide forms."""
    value = abs(value)
    if value == 0 or not math.isfinite(value):
        return -1.0
    if kind == "iw":
        return min(math.log(value / 2**62), math.log(2**64 / value))
    if kind == "i":
        return min(math.log(value), math.log(2**31 / value))
    if kind.startswith("iq"):  # the dividend of two registers, below 2^(2 bits - 1)
        return min(math.log(value), math.log(2**(2 * int(kind[2:]) - 1) / value))
    least = 2.0**-126 if kind == "s" else 2.0**-1022
    most = 3.4e38 if kind == "s" else 1.7e308
    tiny = 2.0**-149 if kind == "s" else 2.0**-1074
    if subnormal:
        return min(math.log(least / value), math.log(value / tiny))
    return min(math.log(value / least), math.log(most / value))


def emulate(verdict, target, image, program_of, name_at, hooks, name, addresses, kind, insns,
            per_round=PER_ROUND, lanes=1, rounds=ROUNDS):
    """The kernel run in the emulator with 3 rounds: what it runs and returns, and the operands
    of every division in every lane it computes, each sound, with a drift from round to round
    that keeps every lane within its row's range for MOST_ROUNDS rounds."""
    program = program_of(name)
    emulation = Emulation(target, image, program, [], [START, START + TICKS], False, name_at, hooks)
    ran, bad, seen = [], [], []  # seen: per division, its operands' lanes
    text = dict(insns)
    subnormal = "subnormal" in name

    def counted(uc, address, size, data):
        try:
            count(address)
        except Exception as error:  # an error inside a hook would only stop the emulator
            bad.append(f"{type(error).__name__}: {error}")
            uc.emu_stop()

    def count(address):
        if emulation.taken != 1:
            return
        ran.append(address)
        if kind == "m":  # any operands do
            return
        insn = text[address - emulation.base]
        parts = operands(insn)
        if kind.startswith("i") and family(target) == "x86":
            # the dividend is RDX:RAX (EDX:EAX), read whole
            bits = 64 if "%r" in insn else 32
            low = lanes_of(emulation, target, "rax" if bits == 64 else "eax", kind, 1)
            high = lanes_of(emulation, target, "rdx" if bits == 64 else "edx", kind, 1)
            dividend = [(h % 2**bits) << bits | (l % 2**bits) for h, l in zip(high, low)]
            divisor = lanes_of(emulation, target, parts[0], kind, 1)
        elif family(target) == "x86":
            dividend = lanes_of(emulation, target, parts[1], kind, lanes)
            divisor = lanes_of(emulation, target, parts[0], kind, lanes)
        else:
            dividend = lanes_of(emulation, target, parts[1], kind, lanes)
            divisor = lanes_of(emulation, target, parts[2], kind, lanes)
        seen.append((dividend, divisor))

    for address in addresses:
        emulation.on(address + emulation.base, counted)
    failure = emulation.run(argument=rounds)
    failure = failure or (bad[0] if bad else None)
    if not verdict.expect(not failure, f"{name} runs to its return" +
                          (f": {failure}" if failure else "")):
        return
    verdict.expect(emulation.taken == 2, f"{name} takes 2 readings when it runs; took"
                   f" {emulation.taken}")
    verdict.expect(emulation.wide_result() == TICKS, f"{name} returns the ticks between its"
                   f" readings: {emulation.wide_result():#x}; wants {TICKS:#x}")
    if kind == "p":
        judge_grid(verdict, name, rounds, seen, len(addresses))
    else:
        judge_operands(verdict, name, kind, len(ran), seen, per_round, subnormal)


def judge_grid(verdict, name, rounds, seen, per_round):
    """The grid kernel's divisions in `rounds` rounds, `per_round` of each watched: the passes'
    own operand pairs in the passes' order, the dividend i of row r mod GRID by every divisor j
    from 0 to GRID - 1; where only a round's first division is watched, 0 each time."""
    verdict.expect(len(seen) == per_round * rounds, f"{name} runs {len(seen)} divisions between"
                   f" its readings in {rounds} rounds; wants {per_round * rounds}")
    wrong = [f"division {n + 1} of those watched divides {a[0]:g} by {b[0]:g}; the passes divide"
             f" {n // per_round % GRID} by {n % per_round}"
             for n, (a, b) in enumerate(seen)
             if (a[0], b[0]) != (float(n // per_round % GRID), float(n % per_round))]
    verdict.expect(not wrong, f"{name} divides the passes' operands in their order over {rounds}"
                   " rounds" + (f": {wrong[0]}" if wrong else ""))


def judge_operands(verdict, name, kind, ran, seen, per_round, subnormal):
    """What a kernel ran in ROUNDS rounds: per_round of its form a round, and at each of them
    (`seen`, per division its operands' lanes) operands sound in every lane, with a drift from
    round to round that keeps every lane within its row's range for MOST_ROUNDS rounds."""
    verdict.expect(ran == per_round * ROUNDS, f"{name} runs {ran} of its form between"
                   f" its readings in {ROUNDS} rounds; wants {per_round * ROUNDS}")
    if kind == "m" or len(seen) != per_round * ROUNDS:
        return
    bad = [f"division {i + 1}, lane {lane}: {why}" for i, (dividend, divisor) in enumerate(seen)
           for lane, (a, b) in enumerate(zip(dividend, divisor))
           if (why := sound_operands(kind, a, b, subnormal))]
    verdict.expect(not bad, f"{name}'s operands are sound in every lane of every division" +
                   (f": {bad[0]}" if bad else ""))
    # The drift: each division's operands, lane by lane, against the same division's a round
    # later; the worst share, compounded over MOST_ROUNDS rounds, must stay inside the range.
    drift, worst = 0.0, math.inf
    for i in range(per_round, len(seen)):
        for before, after in zip(seen[i - per_round], seen[i]):
            for a, b in zip(before, after):
                if a and math.isfinite(a) and math.isfinite(b):
                    drift = max(drift, abs(math.log(abs(b / a))) if b else math.inf)
    for dividend, divisor in seen[-per_round:]:
        for value in dividend:
            worst = min(worst, margin(kind, value, subnormal))
    verdict.expect(drift * MOST_ROUNDS < worst, f"{name}'s operands stay in their range over"
                   f" 2^26 rounds: a drift of {drift:.3g} a round, {worst:.3g} from its edge")


# The division divbench's passes run, which the workload and codegen checks prove of its loop.
BENCHMARK_DIVISION = {"x86": "divsd", "aarch64": "fdiv d", "riscv64": "fdiv.d"}
TABLE_HEAD = b"divbench-costs-table: passes "


# The processor's feature that a register width needs, as /proc/cpuinfo names it.
FEATURE_OF_WIDTH = {"ymm": "avx", "zmm": "avx512f"}


def processor_flags():
    try:
        with open("/proc/cpuinfo") as f:
            return next((set(line.split(":", 1)[1].split()) for line in f
                         if line.startswith("flags")), set())
    except OSError:
        return set()


def run_natively(verdict, target, binary, kernels, native):
    """The kernels that the emulator cannot decode, run on this processor under gdb where it has
    their form and the binary is this system's own, their operands read at every instruction of
    their form in every lane and judged as the emulated ones are. Says which ran and which could
    not, and why."""
    if not native:
        return
    with open(binary, "rb") as f:
        elf = f.read(4) == b"\x7fELF"
    flags = processor_flags()
    why_not = {}
    for name, (form, *_rest) in native.items():
        feature = FEATURE_OF_WIDTH[form.rsplit("_", 1)[-1]]
        if target != "x86_64" or not elf:
            why_not[name] = f"a {target} binary that this system does not run under gdb"
        elif feature not in flags:
            why_not[name] = f"this processor lacks {feature}"
    for name, why in why_not.items():
        print(f"note  {name} not run: {why}; proved from its machine code alone")
    runnable = {n: k for n, k in native.items() if n not in why_not}
    if not runnable:
        return
    request = {}
    for name, (form, kind, per_round, lanes, addresses) in runnable.items():
        start = kernels[name][0][0]
        text = dict(kernels[name])
        ret = [address for address, insn in kernels[name] if insn == "ret"]
        at = []
        if form.endswith("_zmm"):  # and every lane as the kernel loads it, from the binary
            check_loaded(verdict, binary, name, kernels[name], kind, lanes)
        for address in addresses:
            parts = operands(text[address])
            # divisor, dividend, destination
            at.append([address - start, parts[1], parts[0], lanes, 4 if kind == "s" else 8])
        request[name] = {"at": at, "ret": ret[-1] - start if ret else 0}
    ran = native_run(binary, request, ROUNDS)
    if not verdict.expect(not isinstance(ran, str), f"the kernels of AVX and AVX-512 run on this"
                          f" processor under gdb" + (f": {ran}" if isinstance(ran, str) else "")):
        return
    for name, (form, kind, per_round, lanes, addresses) in runnable.items():
        seen, ticks = ran.get(name, ([], None))
        verdict.expect(ticks is not None, f"{name} runs natively to its return")
        judge_operands(verdict, name, kind, len(seen), seen, per_round, "subnormal" in name)


def check_loaded(verdict, binary, name, insns, kind, lanes):
    """Every lane of the operands a kernel loads before its loop, read from the binary's own
    constants: the dividends' registers and the divisors', as its divisions use them, sound."""
    loop_start = next((i for i, (_, insn) in enumerate(insns) if MEASURED.match(insn)), len(insns))
    base = None
    loaded = {}
    for _, insn in insns[:loop_start]:
        # the constants' address: relative to the instruction (position-independent code, whose
        # target objdump notes) or absolute
        if (lea := re.match(r"lea -?0x[0-9a-f]+\(%rip\),(%\w+)\s+# ([0-9a-f]+)", insn)):
            base = (core(lea[1]), int(lea[2], 16))
        elif (mov := re.match(r"mova?b?s?[lq]? \$0x([0-9a-f]+),(%\w+)$", insn)):
            base = (core(mov[2]), int(mov[1], 16))
        elif (load := re.match(r"vmovup[sd] (-?0x[0-9a-f]+)?\((%\w+)\),(%zmm\d+)$", insn)):
            if base and core(load[2]) == base[0]:
                loaded[load[3]] = base[1] + int(load[1] or "0", 16)
    roles = {}
    for _, insn in insns[loop_start:]:
        if MEASURED.match(insn):
            parts = operands(insn)
            roles.setdefault(parts[0], "divisor")
            roles.setdefault(parts[1], "dividend")
    size = 4 if kind == "s" else 8
    with open(binary, "rb") as f:
        elf = ELFFile(f)
        segments = [(s["p_vaddr"], s.data()) for s in elf.iter_segments() if s["p_type"] == "PT_LOAD"]
    bad = []
    for register_name, role in roles.items():
        if register_name not in loaded:
            continue  # a chain's own result, from a register loaded as a dividend
        address = loaded[register_name]
        raw = next((data[address - start:address - start + size * lanes]
                    for start, data in segments if start <= address < start + len(data)), b"")
        values = struct.unpack("<" + ("f" if size == 4 else "d") * (len(raw) // size), raw)
        for lane, value in enumerate(values):
            why = sound_operands(kind, value, 1.1, False) if role == "dividend" else \
                sound_operands(kind, 1.5, value, False)
            if why and not bad:
                bad.append(f"{register_name} lane {lane}: {why}")
    verdict.expect(loaded and not bad, f"{name}'s operands as it loads them, every lane of the"
                   f" binary's constants, are sound" + (f": {bad[0]}" if bad else
                                                       "" if loaded else ": none found"))


YARDSTICK = "kernel_addition_chain"
YARDSTICK_TEXT = re.compile(rb"divbench-costs-yardstick: (\d+) additions a round\0")


def check_yardstick(verdict, code, every, binary, emulated):
    """The chain of additions that converts every figure: its readings, its one loop of one
    dependent chain, as long as the binary says the figures count; and, where `emulated` (a
    function of the kernel's name, its addresses to count and their count a round) runs it, what
    it executes between its readings."""
    insns = every.get(YARDSTICK)
    if not verdict.expect(insns is not None, f"{binary} holds the yardstick {YARDSTICK}"):
        return
    with open(binary, "rb") as f:
        claimed = YARDSTICK_TEXT.search(f.read())
    if not verdict.expect(claimed is not None, f"{binary} says how many additions a round its"
                          " figures count (divbench-costs-yardstick)"):
        return
    per_round = int(claimed[1])
    reads = [i for i, (_, insn) in enumerate(insns) if code.has("read", insn)]
    if not verdict.expect(len(reads) == 2, f"{YARDSTICK} holds 2 counter readings; found"
                          f" {len(reads)}"):
        return
    fences = [insn for _, insn in insns if code.has("serialise", insn)]
    verdict.expect(not fences, f"{YARDSTICK} holds no serialising instruction" +
                   (f": {fences[0]}" if fences else ""))
    region = insns[reads[0] + 1:reads[1]]
    loop = check_chain(verdict, code, region)
    adds = [address for address, insn in loop if code.has("chain_add", insn)]
    branch = [insn for _, insn in region if code.has("branch", insn)]
    verdict.expect(len(branch) == 1, f"{YARDSTICK}'s timed region holds one loop and nothing"
                   f" else that branches; it holds {len(branch)} branches")
    verdict.expect(len(adds) == per_round, f"{YARDSTICK}'s loop holds {len(adds)} additions a"
                   f" round; the figures count {per_round}")
    if adds and emulated:
        emulated(YARDSTICK, adds, per_round)


def read_table(binary):
    """The table the program prints its rows from, as the binary holds it: the passes' division
    and per row (name, elements, kind, reference, kernel id, instructions a round, feature)."""
    with open(binary, "rb") as f:
        data = f.read()
    at = data.find(TABLE_HEAD)
    if at < 0:
        return None, []
    text = data[at + len(TABLE_HEAD):data.index(b"\0", at)].decode()
    passes, *lines = text.splitlines()
    rows = []
    for line in lines:
        name, elements, kind, reference, id_, per_round, feature = line.split("|")
        rows.append((name, int(elements), kind.strip("'"), reference == "true", id_,
                     int(per_round), feature))
    return passes, rows


def elements_of(mnemonic, width, kind):
    """The elements one instruction of the form computes, from its register width and its
    precision: one for a scalar or integer form."""
    if kind not in ("s", "d") or re.search(r"(ss|sd)$", mnemonic) or width in (r"s\d", r"d\d", r"f"):
        return 1
    bits = 512 if "zmm" in width else 256 if "ymm" in width else 128
    return bits // (32 if kind == "s" else 64)


def check_table(verdict, target, passes, rows):
    """Each row of the table against the kernels it names; the passes' division against the
    benchmark's. Returns each kernel id's instructions a round, as its row claims them."""
    if not verdict.expect(rows, "the binary holds the table of its forms"):
        return {}
    kernels = KERNELS[target]
    ids = [r[4] for r in rows]
    verdict.expect(sorted(ids) == sorted(kernels), "the table has one row for every kernel of"
                   f" {target}" + ("" if sorted(ids) == sorted(kernels) else
                                   f"; rows {sorted(ids)}, kernels {sorted(kernels)}"))
    for name, elements, kind, reference, id_, per_round, _ in rows:
        if id_ not in kernels:
            verdict.expect(False, f"the table's row {name} runs kernels of {id_}, which are none")
            continue
        mnemonic, width, proved_kind = kernels[id_]
        verdict.expect(name.split(" ")[0] == mnemonic, f"the table's row {name} runs the kernels"
                       f" of {mnemonic} ({id_})" + ("" if name.split(" ")[0] == mnemonic else
                                                   ", not its own form"))
        wanted = elements_of(mnemonic, width, proved_kind)
        verdict.expect(elements == wanted, f"the table's row {name} claims {elements} elements;"
                       f" its kernels' width and precision give {wanted}")
        verdict.expect(kind == proved_kind[0], f"the table's row {name} is of kind {kind}; its"
                       f" kernels are of {proved_kind[0]}")
        multiplication = bool(re.search(r"mul", mnemonic))
        verdict.expect(reference == multiplication, f"the table's row {name} is"
                       f"{'' if reference else ' not'} a yardstick; its kernels"
                       f"{' multiply' if multiplication else ' divide'}")
    division = BENCHMARK_DIVISION[family(target)]
    verdict.expect(passes == division and passes in [r[0] for r in rows],
                   f"the passes are set beside {passes}, the row of the division divbench's loop"
                   f" runs ({division})")
    return {r[4]: (r[5], bool(MEMORY_FORM.search(r[0]))) for r in rows}


def main():
    args = sys.argv[1:]
    steady_clock, static_only = "--steady-clock" in args, "--static-only" in args
    target, objdump, hooks_path, binary = [a for a in args if not a.startswith("--")]
    code, verdict = table(target, steady_clock), Verdict()
    ARM[0] = target == "aarch64"
    every = functions(objdump, binary)
    kernels = {}
    forms = {**KERNELS[target], **CHECKS.get(target, {}), **GRIDS[target]}
    for name, insns in every.items():
        found = re.fullmatch(r"kernel_(\w+)_(latency|throughput)", name)
        if found and found[1] in forms:
            kernels[name] = insns
    wanted = [f"kernel_{form}_{kind}" for form in KERNELS[target]
              for kind in ("latency", "throughput")] + \
        [f"kernel_{form}_latency" for form in CHECKS.get(target, {})] + \
        [f"kernel_{form}_throughput" for form in GRIDS[target]]
    missing = [w for w in wanted if w not in kernels]
    verdict.expect(not missing, f"{binary} holds every kernel of {target}, {len(wanted)}" +
                   (f"; not {', '.join(missing)}" if missing else ""))
    image = None if static_only else load_image(binary)
    name_at = functools.cache(lambda address: symbol_at(objdump, binary, address))
    hooks = None if static_only else Hooks(hooks_path)

    def program_of(root):
        return Program(objdump, binary, image, code, STEPPED_OVER, root=root, every=every)

    passes, rows = read_table(binary)
    claimed = check_table(verdict, target, passes, rows)
    native = {}  # the kernels the emulator cannot run: name: (form, kind, per round, lanes, addresses)
    for name in wanted:
        if name not in kernels:
            continue
        form = re.fullmatch(r"kernel_(\w+)_(latency|throughput)", name)[1]
        mnemonic, width, kind = forms[form]
        # the self-check's chain has no row: 16, from registers; the grid's a row of the grid
        per_round, memory_form = claimed.get(form, (GRID if form in GRIDS[target] else PER_ROUND,
                                                    False))
        addresses = check_kernel(verdict, target, code, name, kernels[name], mnemonic, width, kind,
                                 per_round, memory_form)
        lanes = elements_of(mnemonic, width, kind)
        if addresses and not static_only and kind == "p":
            # three rows, every division watched; and past the last row, back to the first
            emulate(verdict, target, image, program_of, name_at, hooks, name, addresses, kind,
                    kernels[name], per_round, lanes)
            emulate(verdict, target, image, program_of, name_at, hooks, name, addresses[:1], kind,
                    kernels[name], per_round, lanes, GRID + 2)
        elif addresses and not static_only and not NOT_EMULATED.match(form):
            emulate(verdict, target, image, program_of, name_at, hooks, name, addresses, kind,
                    kernels[name], per_round, lanes)
        elif addresses and not static_only:
            native[name] = (form, kind, per_round, lanes, addresses)
    run_natively(verdict, target, binary, kernels, native)
    check_yardstick(verdict, code, every, binary, None if static_only else lambda name, adds, n: emulate(
        verdict, target, image, program_of, name_at, hooks, name, adds, "m", every[name], n))
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
