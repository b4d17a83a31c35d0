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
import ctypes
import functools
import multiprocessing
import re
import sys
from dataclasses import dataclass, field
from typing import NamedTuple

import numpy as np
import unicorn
import unicorn.unicorn
from elftools.elf.elffile import ELFFile
from unicorn import arm64_const, riscv_const, x86_const

from machine_code import (Verdict, callee, disassemble, functions, innermost_loop, loop_work,
                          pass_regions, symbol_at, table)

GRID = 1024
DIVISIONS = GRID * GRID


@dataclass
class Machine:
    """How to run one target's code: the emulator, the calling convention's registers and the
    floating-point control state that the runtime's start-up leaves."""
    arch: int
    mode: int
    consts: object             # the module of Unicorn's register numbers
    prefix: str                # their common prefix
    pc: str
    sp: str
    link: str                  # the return-address register, or "" to push it on the stack
    word: int                  # bytes in a pointer
    long_bits: int             # bits in a C long, which %ld prints
    arguments: tuple           # integer argument registers, or () for stack slots
    returns: tuple             # the integer return value: low half first
    counter: tuple             # what a counter reading sets, low half first, where it names none
    control: dict              # register: (value at start-up, mask of its control bits)
    thread: str = ""           # the thread pointer register, pointed at a zeroed page
    setup: dict = field(default_factory=dict)  # other registers to set before the run
    startup_writers: frozenset = frozenset()  # the runtime's own functions that set the state
    # The clock's time_point comes back through a hidden pointer, the first argument, which the
    # callee pops (32-bit x86's System V ABI returns every class in memory).
    time_point_in_memory: bool = False


MACHINES = {
    "x86_64": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_64, x86_const, "UC_X86_REG_", "rip",
                      "rsp", "", 8, 64, ("rdi", "rsi", "rdx", "rcx", "r8", "r9"), ("rax",),
                      ("rax", "rdx"), {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x037F, 0x1F3F)},
                      thread="fs_base"),
    # The Windows x64 calling convention, for PE files; long is 32 bits. MinGW's start-up resets
    # the x87 unit with _fpreset before it calls main.
    "x86_64-windows": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_64, x86_const, "UC_X86_REG_",
                              "rip", "rsp", "", 8, 32, ("rcx", "rdx", "r8", "r9"), ("rax",),
                              ("rax", "rdx"), {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x027F, 0x1F3F)},
                              thread="gs_base", startup_writers=frozenset({"_fpreset"})),
    "i686": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_32, x86_const, "UC_X86_REG_", "eip",
                    "esp", "", 4, 32, (), ("eax", "edx"), ("eax", "edx"),
                    {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x037F, 0x1F3F)},
                    time_point_in_memory=True),
    "aarch64": Machine(unicorn.UC_ARCH_ARM64, unicorn.UC_MODE_ARM, arm64_const, "UC_ARM64_REG_",
                       "pc", "sp", "x30", 8, 64, tuple(f"x{i}" for i in range(8)), ("x0",), (),
                       {"fpcr": (0, 0xFFFFFFFF)}, thread="tpidr_el0"),
    # The floating-point unit is off until mstatus.FS (bits 13-14) says otherwise.
    "riscv64": Machine(unicorn.UC_ARCH_RISCV, unicorn.UC_MODE_RISCV64, riscv_const,
                       "UC_RISCV_REG_", "pc", "sp", "ra", 8, 64, tuple(f"a{i}" for i in range(8)),
                       ("a0",), (), {"frm": (0, 0x7)}, thread="tp", setup={"mstatus": 0x6000}),
}

# What the program may call in the C library, stepped over with the result of a successful run;
# the program's own functions run. A report call names the argument that holds the label (the
# count is the next one) and, for a format, the one that holds it: that format must print the
# count as a signed 64-bit decimal.
@dataclass
class Call:
    result: int
    label: int = -1
    format: int = -1
    values: tuple = ()  # arguments that hold integers to record, int-sized
    divides: bool = False  # a 64-bit unsigned division helper: returns argument 0 / argument 1


STEPPED_OVER = {
    "fprintf": Call(result=1, label=2, format=1),  # any non-negative count of characters
    # glibc's headers with _FORTIFY_SOURCE: a flag before the format, every argument one later
    "__fprintf_chk": Call(result=1, label=3, format=2),
    "fflush": Call(result=0),
    "ferror": Call(result=0),
    "__main": Call(result=0),  # MinGW's start of main: the runtime's constructors
    "__acrt_iob_func": Call(result=0),  # Windows' stdout, only ever passed on to the above
}
# Left to run: 32-bit x86 code finds its global offset table through these.
RUN = re.compile(r"__x86\.get_pc_thunk\.")
# The C library's functions that set the floating-point control state, which nothing may call,
# and the rest of its environment functions: their own bodies write the state (x87's fldenv
# restores the control word with the flags), but calling them changes no control bit.
FP_SETTERS = {"fesetround", "fesetenv", "feupdateenv", "feholdexcept", "fesetexceptflag",
              "feenableexcept", "fedisableexcept", "fesetmode", "_controlfp", "_control87",
              "_controlfp_s", "__control87_2"}
FP_ENVIRONMENT = FP_SETTERS | {"feclearexcept", "feraiseexcept", "fegetenv", "fegetexceptflag",
                               "fetestexcept", "fegetround", "fegetmode", "fesetexcept"}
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

DIVIDE, STORE4, STORE8, READ, CALL, BLOCK = range(6)  # kinds of events

# Between two divisions a pass may run this many instructions outside its innermost loop: the
# end of a row, the outer loop's step and test, the start of the next row; at either end of a
# pass, as many. Builds of every compiler, target and optimisation level here run 3 to 11.
OUTER_LOOP_INSNS = 24
# Outside the passes main may run this many instructions: its entry and exit, the report
# calls' arguments and the counts' arithmetic. Builds here run 30 to 64.
OUTSIDE_INSNS = 128

IMAGE_BASE = 0x1000_0000  # where a position-independent executable is loaded
STACK, STACK_SIZE = 0x7FE0_0000, 0x10_0000
RETURN_PAGE = 0x7FF0_0000  # main returns here, which ends the run
THREAD_PAGE = 0x7FF1_0000
PAGE = 0x1000


class Image(NamedTuple):
    parts: list    # what to map: (address, memory size, file bytes)
    base: int      # the offset to add to the file's addresses
    imports: dict  # the imported functions' names, by the address a call through them finds
    windows: bool  # a PE file, whose code follows the Windows calling convention
    aliases: dict = {}  # every function symbol's name, by its file address


def load_image(path):
    with open(path, "rb") as f:
        if f.read(2) == b"MZ":
            return load_pe(path)
        f.seek(0)
        elf = ELFFile(f)
        segments = [(s["p_vaddr"], s["p_memsz"], s.data()) for s in elf.iter_segments()
                    if s["p_type"] == "PT_LOAD"]
        base = IMAGE_BASE if elf["e_type"] == "ET_DYN" else 0
        aliases = {}
        symbols = elf.get_section_by_name(".symtab")
        for symbol in symbols.iter_symbols() if symbols else ():
            if symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_value"]:
                aliases.setdefault(symbol["st_value"], set()).add(symbol.name)
    return Image(segments, base, {}, windows=False, aliases=aliases)


def load_pe(path):
    """A PE file at its own image base. No loader fills the import address table: each of its
    slots gets its own address, which then names the function a call through it means."""
    import pefile  # Debian's python3-pefile, needed for the Windows build alone

    pe = pefile.PE(path)
    image = pe.OPTIONAL_HEADER.ImageBase
    parts = [(image, pe.OPTIONAL_HEADER.SizeOfHeaders, pe.header)]
    for section in pe.sections:
        size = max(section.Misc_VirtualSize, section.SizeOfRawData)
        parts.append((image + section.VirtualAddress, size, section.get_data()[:size]))
    imports = {}
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for function in library.imports:
            if function.name:
                imports[function.address] = function.name.decode()
    patched = []
    for address, size, data in parts:
        data = bytearray(data)
        for slot in imports:
            if address <= slot and slot + 8 <= address + len(data):
                data[slot - address:slot - address + 8] = slot.to_bytes(8, "little")
        patched.append((address, size, bytes(data)))
    return Image(patched, 0, imports, windows=True)


CALL_TARGET = re.compile(r"\s([0-9a-f]+) <")


def plain(name):
    """A function's name without its parameters, clone suffix or PLT suffix."""
    return name.split("(", 1)[0].split("@", 1)[0].split(" [", 1)[0]


class Program:
    """What the emulator runs of the executable: main and every function that it reaches by
    calls and tail calls that are not stepped over, each hooked as main is (a -fno-inline build
    calls the report's functions, and tail-calls the last). A function has the names of every
    symbol at its address, so that the fprintf of a static C library is fprintf under any of its
    aliases (__fprintf, _IO_fprintf)."""

    def __init__(self, objdump, binary, image, code, stepped_over):
        self.every = every = functions(objdump, binary)
        self.code, self.image, self.stepped_over = code, image, stepped_over
        self.starts = {insns[0][0]: name for name, insns in every.items() if insns}
        self.functions = {"main": every.get("main", [])}
        pending = ["main"]
        while pending:
            for _, insn in self.functions[pending.pop()]:
                target = self.target(insn)
                name = self.starts.get(target)
                if name and name not in self.functions and self.follows(target) and \
                        not RUN.search(name):
                    self.functions[name] = every[name]
                    pending.append(name)

    def target(self, insn):
        """The file address that a direct call or tail call goes to, or None."""
        if not (self.code.has("call", insn) or self.code.has("tail_call", insn)):
            return None
        found = CALL_TARGET.search(insn)
        return int(found.group(1), 16) if found else None

    def names(self, address):
        names = {plain(name) for name in self.image.aliases.get(address, ())}
        if address in self.starts:
            names.add(plain(self.starts[address]))
        return names

    def stepped(self, address):
        """(name, Call) of the library function at `address` that the check steps over, or None."""
        for name in sorted(self.names(address)):
            if name.removeprefix("__imp_") in self.stepped_over:
                return name.removeprefix("__imp_"), self.stepped_over[name.removeprefix("__imp_")]
        return None

    def follows(self, address):
        """Whether the function at `address` runs: code in the executable, not a stub of the
        dynamic linker's, not stepped over, and not one of the C library's floating-point
        environment functions, whose call is reported by name even in a static executable."""
        name = self.starts.get(address, "")
        return bool(name) and "@plt" not in name and not self.stepped(address) and \
            not self.names(address) & FP_ENVIRONMENT

    def where(self, address):
        """"function+offset" of a file address in the code that runs."""
        for name, insns in self.functions.items():
            if insns and insns[0][0] <= address <= insns[-1][0]:
                return f"{plain(name)}+{address - insns[0][0]:#x}"
        return f"{address:#x}"


# The C side of workload_hooks.c.
class Log(ctypes.Structure):
    _fields_ = [("events", ctypes.POINTER(ctypes.c_uint64)), ("used", ctypes.c_size_t),
                ("size", ctypes.c_size_t), ("reg_read", ctypes.c_void_p),
                ("mem_read", ctypes.c_void_p)]


class OperandSource(ctypes.Structure):
    _fields_ = [("reg", ctypes.c_int), ("base", ctypes.c_int), ("index", ctypes.c_int),
                ("load", ctypes.c_int), ("offset", ctypes.c_int64), ("scale", ctypes.c_uint64),
                ("mask", ctypes.c_uint64)]


class Site(ctypes.Structure):
    _fields_ = [("log", ctypes.POINTER(Log)), ("kind", ctypes.c_uint64), ("x", OperandSource),
                ("y", OperandSource)]


class BlockRuns(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint64), ("size", ctypes.c_uint64), ("runs", ctypes.c_uint64)]


class BlockCounts(ctypes.Structure):
    _fields_ = [("blocks", BlockRuns * 64), ("used", ctypes.c_uint64),
                ("overflow", ctypes.c_uint64)]


class Hooks:
    """The host library of hot hooks, loaded once."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.divbench_append.argtypes = [ctypes.POINTER(Log)] + [ctypes.c_uint64] * 3
        self.lib.divbench_append.restype = None
        self.lib.divbench_free.argtypes = [ctypes.POINTER(Log)]
        self.site = ctypes.cast(self.lib.divbench_site, ctypes.c_void_p)
        self.block = ctypes.cast(self.lib.divbench_block, ctypes.c_void_p)
        self.count_block = ctypes.cast(self.lib.divbench_count_block, ctypes.c_void_p)


class Operand:
    """A register or memory operand of a hooked instruction, as the C hook reads it: a
    register's value, or a memory operand's address or the bytes found there."""

    def __init__(self, emulation, text, next_address, load=False):
        found = emulation.code.match("memory", text)
        self.is_memory = bool(found)
        if not found:
            self.source = OperandSource(emulation.reg(text), -1, -1, 0, 0, 1, 0)
            return
        parts = found.groupdict()
        offset = int(parts.get("offset") or "0", 0)
        scale = int(parts.get("scale") or "1") << int(parts.get("shift") or "0")
        base, index = parts.get("base"), parts.get("index")
        if base and base.lstrip("%") in ("rip", "eip"):  # relative to the next instruction
            offset += next_address
            base = None
        self.source = OperandSource(-1, emulation.reg(base) if base else -1,
                                    emulation.reg(index) if index else -1, int(load), offset,
                                    scale, (1 << (8 * emulation.machine.word)) - 1)


class CallMade(NamedTuple):
    name: str
    label: object   # the report line's label and count, for a report call
    form: object    # the format it passes, for a call with one
    count: object
    values: tuple   # the integer arguments its Call names
    known: bool     # the program's own function, which runs, or one the check steps over


class Emulation:
    """One run of main with the given values for its readings; with `record`, every division
    and floating-point store is recorded as well, and how often each block of the innermost
    loops ran."""

    def __init__(self, target, image, program, loops, readings, record, name_at, hooks):
        self.base, self.imports = image.base, image.imports
        self.machine = machine = MACHINES[target + "-windows" if image.windows else target]
        self.uc = unicorn.Uc(machine.arch, machine.mode)
        self.code, self.readings, self.taken = program.code, list(readings), 0
        self.program = program
        self.name_at = name_at  # the function at a file address, for calls through a register
        self.hooks = hooks
        self.log = Log(None, 0, 0, ctypes.cast(unicorn.unicorn._uc.uc_reg_read, ctypes.c_void_p),
                       ctypes.cast(unicorn.unicorn._uc.uc_mem_read, ctypes.c_void_p))
        self.calls = []  # per CALL event, a CallMade
        self.held = []   # per reading: (address, value) that the last store's place then holds
        self.keep = []   # sites and callbacks, alive as long as the emulator
        self.loop_runs = []  # per innermost loop, when recording: a BlockCounts
        self.map_image(image.parts)
        for address, size in ((0, PAGE), (STACK, STACK_SIZE), (RETURN_PAGE, PAGE),
                              (THREAD_PAGE, PAGE)):
            self.uc.mem_map(address, size)  # page 0: loads through GOT entries no loader filled
        self.hook(program, record)
        self.hook_blocks(program, loops, record)
        self.start = program.functions["main"][0][0] + self.base

    def __del__(self):
        self.hooks.lib.divbench_free(ctypes.byref(self.log))

    def reg(self, name):
        return getattr(self.machine.consts, self.machine.prefix + name.lstrip("%").upper())

    def map_image(self, segments):
        pages = sorted({p for address, size, _ in segments
                        for p in range((address + self.base) // PAGE,
                                       (address + self.base + size + PAGE - 1) // PAGE)})
        run_start = None
        for i, page in enumerate(pages):  # map each run of consecutive pages at once
            run_start = page if run_start is None else run_start
            if i + 1 == len(pages) or pages[i + 1] != page + 1:
                self.uc.mem_map(run_start * PAGE, (page + 1 - run_start) * PAGE)
                run_start = None
        for address, _, data in segments:
            self.uc.mem_write(address + self.base, data)

    def hook(self, program, record):
        for name, insns in program.functions.items():
            self.hook_function(program, insns, record and name == "main")

    def hook_function(self, program, insns, record):
        code = self.code
        for i, (address, insn) in enumerate(insns):
            following = insns[i + 1][0] + self.base if i + 1 < len(insns) else 0
            at = address + self.base
            if code.has("read", insn):
                self.hook_reading(at, following, code.match("read", insn))
            elif (code.has("call", insn) or code.has("tail_call", insn)) and not RUN.search(insn):
                through = code.match("call_register", insn)
                self.hook_call(at, following, program.target(insn), callee(insn),
                               through and through["register"], code.has("tail_call", insn))
            elif record and code.has("divide", insn):
                found = self.operands(insn, "divide_operands")
                self.attach(at, DIVIDE, Operand(self, found["dividend"], following),
                            Operand(self, found["divisor"], following, load=True))
            elif record and (code.has("store32", insn) or code.has("store64", insn)):
                found = self.operands(insn, "store_operands")
                place = Operand(self, found["address"], following)
                if not place.is_memory:
                    raise ValueError(f"cannot read the address of {insn}")
                self.attach(at, STORE4 if code.has("store32", insn) else STORE8, place,
                            Operand(self, found["value"], following))

    def operands(self, insn, kind):
        found = self.code.match(kind, insn)
        if not found:
            raise ValueError(f"cannot read the operands of {insn}")
        return found

    def append(self, kind, x, y):
        self.hooks.lib.divbench_append(ctypes.byref(self.log), kind, x, y)

    # The hot events, a million per pass, and the blocks go straight to the C hooks.
    def native_hook(self, kind, callback, begin, end, data):
        if isinstance(data, Site):
            data.log = ctypes.pointer(self.log)
        self.keep.append(data)
        hook = unicorn.unicorn.uc_hook_h()
        status = unicorn.unicorn._uc.uc_hook_add(self.uc._uch, ctypes.byref(hook), kind, callback,
                                                 ctypes.cast(ctypes.pointer(data), ctypes.c_void_p),
                                                 ctypes.c_uint64(begin), ctypes.c_uint64(end))
        if status != unicorn.UC_ERR_OK:
            raise unicorn.UcError(status)

    def attach(self, at, kind, x, y):
        self.native_hook(unicorn.UC_HOOK_CODE, self.hooks.site, at, at,
                         Site(None, kind, x.source, y.source))

    def hook_blocks(self, program, loops, record):
        """Every block that starts outside the innermost loops in the code that runs, as it
        runs; with `record`, how often each block of each innermost loop ran."""
        for name, insns in program.functions.items():
            begin = insns[0][0]
            spans = sorted((loop[0][0], loop[-1][0]) for loop in loops if loop) \
                if name == "main" else []
            for low, high in spans + [(insns[-1][0] + 1, None)]:
                if low > begin:
                    self.native_hook(unicorn.UC_HOOK_BLOCK, self.hooks.block, begin + self.base,
                                     low - 1 + self.base, Site(None, BLOCK))
                if high is not None:
                    begin = high + 1
        for loop in loops if record else ():
            counts = BlockCounts()
            if loop:
                self.native_hook(unicorn.UC_HOOK_BLOCK, self.hooks.count_block,
                                 loop[0][0] + self.base, loop[-1][0] + self.base, counts)
            self.loop_runs.append(counts)

    # Rare events, through the binding's own hooks.
    def on(self, at, callback):
        self.uc.hook_add(unicorn.UC_HOOK_CODE, callback, None, at, at)

    def hook_reading(self, at, following, found):
        machine = self.machine
        dest = found.groupdict().get("dest")
        # a counter instruction names its register or sets the target's; a clock call returns
        clock = self.code.has("call", found.string)
        into = (dest,) if dest else machine.returns if clock else machine.counter

        def reading(uc, address, size, data):
            taken = self.taken
            value = self.readings[taken] if taken < len(self.readings) else 0
            if clock and machine.time_point_in_memory:
                pointer = self.argument(0)
                uc.mem_write(pointer, value.to_bytes(8, "little"))
                uc.reg_write(self.reg(machine.returns[0]), pointer)
                uc.reg_write(self.reg(machine.sp), uc.reg_read(self.reg(machine.sp)) + machine.word)
            else:
                halves = (value,) if len(into) == 1 else (value & 0xFFFFFFFF, value >> 32)
                for register, half in zip(into, halves):
                    uc.reg_write(self.reg(register), half)
            self.held.append(self.last_store_held())
            self.append(READ, taken, value)
            self.taken += 1
            uc.reg_write(self.reg(machine.pc), following)

        self.on(at, reading)

    def events(self):
        """The log so far, as an array of rows (kind, x, y); a view, valid until the next event."""
        if not self.log.used:
            return np.zeros((0, 3), dtype=np.uint64)
        return np.ctypeslib.as_array(self.log.events, shape=(self.log.used,)).reshape(-1, 3)

    def last_store_held(self):
        """Where the latest store since the previous reading wrote, and what that place holds
        now: anything else that wrote there since shows as a different value."""
        events = self.events()
        for i in range(len(events) - 1, -1, -1):
            kind = int(events[i, 0])
            if kind == READ:
                break
            if kind in (STORE4, STORE8):
                address = int(events[i, 1])
                width = 4 if kind == STORE4 else 8
                return address, int.from_bytes(self.uc.mem_read(address, width), "little")
        return None

    def argument(self, n, wide=False):
        machine = self.machine
        if machine.arguments:
            return self.uc.reg_read(self.reg(machine.arguments[n]))
        sp = self.uc.reg_read(self.reg(machine.sp))
        slots = self.uc.mem_read(sp + machine.word * n, machine.word * (2 if wide else 1))
        return int.from_bytes(slots, "little")

    def string(self, pointer):
        try:
            return bytes(self.uc.mem_read(pointer, 64)).split(b"\0", 1)[0].decode("latin-1")
        except unicorn.UcError:
            return f"<unreadable at {pointer:#x}>"

    def hook_call(self, at, following, target, named, register, tail):
        """A call, or a tail call: the program's own function runs; a library function is
        stepped over, and a tail call then returns to the caller's caller."""
        machine, program = self.machine, self.program
        name, known = named.removeprefix("__imp_"), None
        if target is not None and program.follows(target):
            name = plain(program.starts[target])
        elif target is not None and program.stepped(target):
            name, known = program.stepped(target)
        else:
            known = program.stepped_over.get(name)

        def call(uc, address, size, data):
            name_now, known_now = name, known
            if register:  # a call through a register names its function only when it runs
                at_target = uc.reg_read(self.reg(register))
                name_now = (self.imports.get(at_target) or
                            self.name_at(at_target - self.base)).removeprefix("__imp_")
                known_now = program.stepped_over.get(name_now)
            self.step_over(name_now, known_now, following, tail,
                           target is not None and program.follows(target))

        self.on(at, call)

    def step_over(self, name, known, following, tail, runs):
        """Records the call; unless its function runs, sets the result a successful call gives
        and goes on after it, or, for a tail call, to where the caller would have returned."""
        machine, uc = self.machine, self.uc
        label = form = count = None
        if known and known.label >= 0:
            label = self.string(self.argument(known.label))
            count = self.argument(known.label + 1, wide=True) & (1 << 64) - 1
        if known and known.format >= 0:
            form = self.string(self.argument(known.format))
        values = tuple(self.argument(n) & 0xFFFFFFFF for n in known.values) if known else ()
        self.append(CALL, len(self.calls), 0)
        self.calls.append(CallMade(name, label, form, count, values, runs or known is not None))
        if runs:
            return
        result = known.result if known else 0
        if known and known.divides:  # 32-bit x86: each operand in two stack slots
            dividend, divisor = self.argument(0, wide=True), self.argument(2, wide=True)
            result = dividend // divisor if divisor else 0
        for into, half in zip(machine.returns, (result & 0xFFFFFFFF, result >> 32)
                              if len(machine.returns) == 2 else (result,)):
            uc.reg_write(self.reg(into), half)
        if not tail:
            uc.reg_write(self.reg(machine.pc), following)
        elif machine.link:
            uc.reg_write(self.reg(machine.pc), uc.reg_read(self.reg(machine.link)))
        else:  # the return address on top of the stack
            sp = uc.reg_read(self.reg(machine.sp))
            uc.reg_write(self.reg(machine.pc),
                         int.from_bytes(uc.mem_read(sp, machine.word), "little"))
            uc.reg_write(self.reg(machine.sp), sp + machine.word)

    def recorded(self):
        """The events as an array of rows (kind, x, y): DIVIDE (dividend, divisor bits),
        STORE4 or STORE8 (address, value), READ (number, value given), CALL (index in calls),
        BLOCK (address, size in bytes); a store's value cut to its width."""
        events = self.events().copy()
        events[events[:, 0] == STORE4, 2] &= np.uint64(0xFFFFFFFF)
        return events

    def run(self):
        """Runs main to its return; returns what went wrong, or "" when it returned."""
        machine, uc = self.machine, self.uc
        sp = STACK + STACK_SIZE - 16
        if machine.link:
            uc.reg_write(self.reg(machine.link), RETURN_PAGE)
        else:  # the return address on the stack, which then sits as on entry to any function
            sp -= machine.word
            uc.mem_write(sp, RETURN_PAGE.to_bytes(machine.word, "little"))
        uc.reg_write(self.reg(machine.sp), sp)
        if machine.thread:
            uc.reg_write(self.reg(machine.thread), THREAD_PAGE + PAGE // 2)
        for register, value in machine.setup.items():
            uc.reg_write(self.reg(register), uc.reg_read(self.reg(register)) | value)
        for register, (value, _) in machine.control.items():
            uc.reg_write(self.reg(register), value)
        try:
            uc.emu_start(self.start, RETURN_PAGE, timeout=300 * 1000 * 1000)
        except unicorn.UcError as error:
            return f"{error} at {uc.reg_read(self.reg(machine.pc)):#x}"
        if uc.reg_read(self.reg(machine.pc)) != RETURN_PAGE:
            return "it ran for 300 s"
        return ""

    def result(self):
        return self.uc.reg_read(self.reg(self.machine.returns[0])) & 0xFFFFFFFF

    def control_changes(self):
        """The floating-point control registers whose control bits differ from start-up's."""
        changed = []
        for register, (value, mask) in self.machine.control.items():
            now = self.uc.reg_read(self.reg(register))
            if (now ^ value) & mask:
                changed.append(f"{register} {value:#x} -> {now:#x}")
        return changed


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
