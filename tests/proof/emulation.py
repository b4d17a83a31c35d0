# SPDX-License-Identifier: MIT
"""main run in the Unicorn CPU emulator (Debian's python3-unicorn), as the checks need it: the
counter readings given values of the checks' choosing, the C library's calls stepped over with
the result of a successful run, and every division, floating-point store, call and block of the
code that runs recorded, the hot events by hooks in C (workload_hooks.c, built for the host)."""
import ctypes
from dataclasses import dataclass, field
from typing import NamedTuple

import numpy as np
import unicorn
import unicorn.unicorn
from unicorn import arm64_const, riscv_const, x86_const

from executable import RUN, plain
from machine_code import callee

DIVIDE, STORE4, STORE8, READ, CALL, BLOCK = range(6)  # kinds of events

STACK, STACK_SIZE = 0x7FE0_0000, 0x10_0000
RETURN_PAGE = 0x7FF0_0000  # main returns here, which ends the run
THREAD_PAGE = 0x7FF1_0000
PAGE = 0x1000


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
    results: tuple = ()  # the results of its first calls, in turn; `result` after them
    label: int = -1
    format: int = -1
    values: tuple = ()  # arguments that hold integers to record, int-sized
    divides: bool = False  # a 64-bit unsigned division helper: returns argument 0 / argument 1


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
        self.start = program.functions[program.root][0][0] + self.base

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
            elif (code.has("call", insn) or code.has("tail_call", insn)) and not RUN.search(insn) \
                    and not (following and program.target(insn) == following - self.base):
                # (a call of the next instruction is 32-bit x86's way to read its own address:
                # it runs as it is)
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
        program = self.program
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
        made = sum(call.name == name for call in self.calls)
        self.append(CALL, len(self.calls), 0)
        self.calls.append(CallMade(name, label, form, count, values, runs or known is not None))
        if runs:
            return
        result = (known.results[made] if made < len(known.results) else known.result) if known else 0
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

    def run(self, argument=None):
        """Runs the program's first function to its return, given one 64-bit integer argument if
        asked; returns what went wrong, or "" when it returned."""
        machine, uc = self.machine, self.uc
        sp = STACK + STACK_SIZE - 64
        if machine.link:
            uc.reg_write(self.reg(machine.link), RETURN_PAGE)
        else:  # the return address on the stack, which then sits as on entry to any function
            sp -= machine.word
            uc.mem_write(sp, RETURN_PAGE.to_bytes(machine.word, "little"))
        if argument is not None and machine.arguments:
            uc.reg_write(self.reg(machine.arguments[0]), argument)
        elif argument is not None:  # in the stack slots above the return address
            uc.mem_write(sp + machine.word, argument.to_bytes(8, "little"))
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

    def wide_result(self):
        """The 64-bit integer the function returned: in two registers on 32-bit x86."""
        halves = [self.uc.reg_read(self.reg(r)) for r in self.machine.returns]
        return halves[0] if len(halves) == 1 else (halves[0] & 0xFFFFFFFF) | (halves[1] & 0xFFFFFFFF) << 32

    def control_changes(self):
        """The floating-point control registers whose control bits differ from start-up's."""
        changed = []
        for register, (value, mask) in self.machine.control.items():
            now = self.uc.reg_read(self.reg(register))
            if (now ^ value) & mask:
                changed.append(f"{register} {value:#x} -> {now:#x}")
        return changed
