#!/usr/bin/env python3
"""Runs divbench's main in a CPU emulator and checks the work that each timed pass does.

Usage: check_workload.py TARGET OBJDUMP [--steady-clock] BINARY

The machine-code check proves what a timed loop holds; this one proves what it runs. main runs
in Unicorn from its first instruction to its return, with hooks on the instructions that matter,
found in the same disassembly and instruction tables as the machine-code check:
- the counter readings are not executed: each gets a value of the check's choosing;
- calls are stepped over with the result a successful run gets, and the report calls' labels and
  counts are recorded (32-bit x86's PC thunks alone run);
- every double division and every floating-point store is recorded: operands, address, value.
It asserts, for each pass, that exactly 1024 x 1024 divisions run between its readings, division
k dividing floor(k / 1024) by k mod 1024, each followed by exactly one store, to one address, of
the quotient rounded to nearest in the pass's precision; that no division runs outside the
passes, and the place still holds the last quotient when the pass ends; that each report line
gets its label and stop - start modulo 2^64 of the values given, for three pairs of readings
(many ticks, a borrow from the high half, stop below start); that main writes no floating-point
control state and returns 0. ELF files of every target and Windows PE files are read.
Prints one line per check and exits 1 when any fails.
"""
import array
import ctypes
import functools
import re
import sys
from dataclasses import dataclass, field
from typing import NamedTuple

import numpy as np
import unicorn
import unicorn.unicorn
from elftools.elf.elffile import ELFFile
from unicorn import arm64_const, riscv_const, x86_const

from machine_code import Verdict, callee, disassemble, symbol_at, table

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
    arguments: tuple           # integer argument registers, or () for stack slots
    returns: tuple             # the integer return value: low half first
    counter: tuple             # what a counter reading sets, low half first, where it names none
    control: dict              # register: (value at start-up, mask of its control bits)
    thread: str = ""           # the thread pointer register, pointed at a zeroed page
    setup: dict = field(default_factory=dict)  # other registers to set before the run


MACHINES = {
    "x86_64": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_64, x86_const, "UC_X86_REG_", "rip",
                      "rsp", "", 8, ("rdi", "rsi", "rdx", "rcx", "r8", "r9"), ("rax",),
                      ("rax", "rdx"), {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x037F, 0x1F3F)},
                      thread="fs_base"),
    # The Windows x64 calling convention, for PE files.
    "x86_64-windows": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_64, x86_const, "UC_X86_REG_",
                              "rip", "rsp", "", 8, ("rcx", "rdx", "r8", "r9"), ("rax",),
                              ("rax", "rdx"), {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x027F, 0x1F3F)},
                              thread="gs_base"),
    "i686": Machine(unicorn.UC_ARCH_X86, unicorn.UC_MODE_32, x86_const, "UC_X86_REG_", "eip",
                    "esp", "", 4, (), ("eax", "edx"), ("eax", "edx"),
                    {"mxcsr": (0x1F80, 0xFFC0), "fpcw": (0x037F, 0x1F3F)}),
    "aarch64": Machine(unicorn.UC_ARCH_ARM64, unicorn.UC_MODE_ARM, arm64_const, "UC_ARM64_REG_",
                       "pc", "sp", "x30", 8, tuple(f"x{i}" for i in range(8)), ("x0",), (),
                       {"fpcr": (0, 0xFFFFFFFF)}, thread="tpidr_el0"),
    # The floating-point unit is off until mstatus.FS (bits 13-14) says otherwise.
    "riscv64": Machine(unicorn.UC_ARCH_RISCV, unicorn.UC_MODE_RISCV64, riscv_const,
                       "UC_RISCV_REG_", "pc", "sp", "ra", 8, tuple(f"a{i}" for i in range(8)),
                       ("a0",), (), {"frm": (0, 0x7)}, thread="tp", setup={"mstatus": 0x6000}),
}

# What main may call, stepped over with the result of a successful run. A report call names the
# argument that holds the label (the count is the next one) and, for a format, the one that
# holds it: that format must print the count as a signed 64-bit decimal.
@dataclass
class Call:
    result: int
    label: int = -1
    format: int = -1


STEPPED_OVER = {
    "fprintf": Call(result=1, label=2, format=1),  # any non-negative count of characters
    "write_report_line": Call(result=0, label=1),  # as a Debug build calls it
    "fflush": Call(result=0),
    "ferror": Call(result=0),
    "finish_report": Call(result=0),
    "__main": Call(result=0),  # MinGW's start of main: the runtime's constructors
    "__acrt_iob_func": Call(result=0),  # Windows' stdout, only ever passed on to the above
}
SIGNED_64 = re.compile(r"%s\t%(l|ll|j|I64)[di]\n")
# Left to run: 32-bit x86 code finds its global offset table through these.
RUN = re.compile(r"__x86\.get_pc_thunk\.")

# The values the check gives each pass's start and stop readings.
MANY_TICKS = (0x1234_5678_9ABC, 0x1234_5678_9ABC + 0x3_0000_1234)  # more than 32 bits of ticks
BORROW = (0x7_FFFF_FF00, 0x8_0000_2345)  # the low half of stop is below start's: a borrow
BACKWARDS = (0x42_0000_5000, 0x42_0000_0000)  # stop below start: the count is negative
RUNS = ((MANY_TICKS, BORROW), (BACKWARDS, MANY_TICKS))  # each pass gets a count beyond 32 bits

DIVIDE, STORE4, STORE8, READ, CALL, STORE = range(6)  # kinds of events; STORE: not yet decoded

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


def load_image(path):
    with open(path, "rb") as f:
        if f.read(2) == b"MZ":
            return load_pe(path)
        f.seek(0)
        elf = ELFFile(f)
        segments = [(s["p_vaddr"], s["p_memsz"], s.data()) for s in elf.iter_segments()
                    if s["p_type"] == "PT_LOAD"]
        base = IMAGE_BASE if elf["e_type"] == "ET_DYN" else 0
    return Image(segments, base, {}, windows=False)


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


class Operand:
    """A register or memory operand of a hooked instruction. A memory operand names the
    registers to read for its address, which address() then works out from their contents."""

    def __init__(self, machine, code, text, next_address):
        found = code.match("memory", text)
        self.is_memory = bool(found)
        if not found:
            self.registers = [text]
            return
        parts = found.groupdict()
        self.offset = int(parts.get("offset") or "0", 0)
        self.scale = int(parts.get("scale") or "1") << int(parts.get("shift") or "0")
        base, index = parts.get("base"), parts.get("index")
        if base and base.lstrip("%") in ("rip", "eip"):  # relative to the next instruction
            self.offset += next_address
            base = None
        self.registers = [r for r in (base, index) if r]
        self.has_base, self.has_index = bool(base), bool(index)
        self.mask = (1 << (8 * machine.word)) - 1

    def address(self, values):
        base = values[0] if self.has_base else 0
        index = values[self.has_base] if self.has_index else 0
        return (base + index * self.scale + self.offset) & self.mask


class Emulation:
    """One run of main with the given values for its readings; with `record`, every division
    and floating-point store is recorded as well."""

    def __init__(self, target, image, code, main_code, readings, record, name_at):
        self.base, self.imports = image.base, image.imports
        self.machine = machine = MACHINES[target + "-windows" if image.windows else target]
        self.uc = unicorn.Uc(machine.arch, machine.mode)
        self.code, self.readings, self.taken = code, list(readings), 0
        self.name_at = name_at  # the function at a file address, for calls through a register
        self.events = array.array("Q")
        self.calls = []  # per CALL event: (callee name, label, format, count)
        self.stores = []  # per hooked store: (offset, address mask, width)
        self.held = []    # per reading: (address, value) that the last store's place then holds
        self.keep = []   # ctypes callbacks, alive as long as the emulator
        self.map_image(image.parts)
        for address, size in ((0, PAGE), (STACK, STACK_SIZE), (RETURN_PAGE, PAGE),
                              (THREAD_PAGE, PAGE)):
            self.uc.mem_map(address, size)  # page 0: loads through GOT entries no loader filled
        self.hook(main_code, record)
        self.start = main_code[0][0] + self.base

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

    def hook(self, main_code, record):
        code = self.code
        for i, (address, insn) in enumerate(main_code):
            following = main_code[i + 1][0] + self.base if i + 1 < len(main_code) else 0
            at = address + self.base
            if code.has("read", insn):
                self.hook_reading(at, following, code.match("read", insn))
            elif code.has("call", insn) and not RUN.search(insn):
                through = code.match("call_register", insn)
                self.hook_call(at, following, callee(insn), through and through["register"])
            elif record and code.has("divide", insn):
                self.hook_division(at, following, insn)
            elif record and (code.has("store32", insn) or code.has("store64", insn)):
                self.hook_store(at, following, insn, 4 if code.has("store32", insn) else 8)

    # Rare events, through the binding's own hooks.
    def on(self, at, callback):
        self.uc.hook_add(unicorn.UC_HOOK_CODE, callback, None, at, at)

    def hook_reading(self, at, following, found):
        machine = self.machine
        dest = found.groupdict().get("dest")
        # a counter instruction names its register or sets the target's; a clock call returns
        into = (dest,) if dest else machine.returns if self.code.has("call", found.string) \
            else machine.counter

        def reading(uc, address, size, data):
            taken = self.taken
            value = self.readings[taken] if taken < len(self.readings) else 0
            halves = (value,) if len(into) == 1 else (value & 0xFFFFFFFF, value >> 32)
            for register, half in zip(into, halves):
                uc.reg_write(self.reg(register), half)
            self.held.append(self.last_store_held())
            self.events.extend((READ, taken, value))
            self.taken += 1
            uc.reg_write(self.reg(machine.pc), following)

        self.on(at, reading)

    def last_store_held(self):
        """Where the latest store since the previous reading wrote, and what that place holds
        now: anything else that wrote there since shows as a different value."""
        events = self.events
        for i in range(len(events) - 3, -1, -3):
            kind = events[i]
            if kind == READ:
                break
            if kind & 0xFF == STORE:
                offset, mask, width = self.stores[kind >> 8]
                address = (events[i + 1] + offset) & mask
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

    def hook_call(self, at, following, named, register):
        machine = self.machine

        def call(uc, address, size, data):
            name = named
            if register:  # a call through a register names its function only when it runs
                target = uc.reg_read(self.reg(register))
                name = self.imports.get(target) or self.name_at(target - self.base)
            name = name.removeprefix("__imp_")
            known = STEPPED_OVER.get(name)
            label = form = count = None
            if known and known.label >= 0:
                label = self.string(self.argument(known.label))
                count = self.argument(known.label + 1, wide=True) & (1 << 64) - 1
            if known and known.format >= 0:
                form = self.string(self.argument(known.format))
            self.events.extend((CALL, len(self.calls), 0))
            self.calls.append((name, label, form, count))
            uc.reg_write(self.reg(machine.returns[0]), known.result if known else 0)
            uc.reg_write(self.reg(machine.pc), following)

        self.on(at, call)

    # The hot events, a million per pass, go straight into the library's hook and read their
    # registers in one batch: the binding's own wrappers would add half as much time again.
    def batch(self, registers):
        """A batch read of `registers` as (function, its arguments, buffers); after a call,
        buffers[i][0] holds the low 64 bits of register i."""
        ids = (ctypes.c_int * len(registers))(*[self.reg(r) for r in registers])
        buffers = [(ctypes.c_uint64 * 2)() for _ in registers]
        pointers = (ctypes.c_void_p * len(registers))(*[ctypes.addressof(b) for b in buffers])
        return unicorn.unicorn._uc.uc_reg_read_batch, (self.uc._uch, ids, pointers, len(ids)), buffers

    def attach(self, at, callback):
        native = HOOK_CODE(callback)
        self.keep.append(native)
        hook = unicorn.unicorn.uc_hook_h()
        status = unicorn.unicorn._uc.uc_hook_add(self.uc._uch, ctypes.byref(hook),
                                                 unicorn.UC_HOOK_CODE, native, None,
                                                 ctypes.c_uint64(at), ctypes.c_uint64(at))
        if status != unicorn.UC_ERR_OK:
            raise unicorn.UcError(status)

    def operands(self, insn, kind):
        found = self.code.match(kind, insn)
        if not found:
            raise ValueError(f"cannot read the operands of {insn}")
        return found

    def hook_division(self, at, following, insn):
        found = self.operands(insn, "divide_operands")
        divisor = Operand(self.machine, self.code, found["divisor"], following)
        read, (handle, ids, pointers, count), buffers = self.batch(
            [found["dividend"]] + divisor.registers)
        append, mem_read = self.events.append, self.uc.mem_read
        dividend, first = buffers[0], buffers[1]
        if divisor.is_memory:
            def callback(uc_handle, address, size, data):
                read(handle, ids, pointers, count)
                where = divisor.address([b[0] for b in buffers[1:]])
                append(DIVIDE)
                append(dividend[0])
                append(int.from_bytes(mem_read(where, 8), "little"))
        else:
            def callback(uc_handle, address, size, data):
                read(handle, ids, pointers, count)
                append(DIVIDE)
                append(dividend[0])
                append(first[0])
        self.attach(at, callback)

    def hook_store(self, at, following, insn, width):
        found = self.operands(insn, "store_operands")
        place = Operand(self.machine, self.code, found["address"], following)
        if not place.is_memory:
            raise ValueError(f"cannot read the address of {insn}")
        read, (handle, ids, pointers, count), buffers = self.batch(
            [found["value"]] + place.registers)
        append, value, base = self.events.append, buffers[0], buffers[-1]
        # The event holds the store's site, its base register and the raw value register:
        # recorded() adds the offset and cuts the value to the store's width.
        kind = STORE | len(self.stores) << 8
        if len(place.registers) == 1 and place.has_base:
            self.stores.append((place.offset, place.mask, width))

            def callback(uc_handle, address, size, data):
                read(handle, ids, pointers, count)
                append(kind)
                append(base[0])
                append(value[0])
        else:
            self.stores.append((0, place.mask, width))

            def callback(uc_handle, address, size, data):
                read(handle, ids, pointers, count)
                append(kind)
                append(place.address([b[0] for b in buffers[1:]]))
                append(value[0])
        self.attach(at, callback)

    def recorded(self):
        """The events as an array of rows (kind, x, y): DIVIDE (dividend, divisor bits),
        STORE4 or STORE8 (address, value), READ (number, value given), CALL (index in calls)."""
        events = np.frombuffer(self.events, dtype=np.uint64).reshape(-1, 3).copy()
        rows = np.flatnonzero(events[:, 0] & np.uint64(0xFF) == STORE)
        if len(rows):
            offset, address_mask, value_mask, width = (np.array(column, dtype=np.uint64) for column in zip(
                *((o % (1 << 64), m, (1 << 8 * w) - 1, w) for o, m, w in self.stores)))
            site = (events[rows, 0] >> np.uint64(8)).astype(np.intp)
            events[rows, 1] = (events[rows, 1] + offset[site]) & address_mask[site]
            events[rows, 2] &= value_mask[site]
            events[rows, 0] = np.where(width[site] == 4, STORE4, STORE8)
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


HOOK_CODE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint32,
                             ctypes.c_void_p)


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


def check_reports(verdict, emulation, pairs, where):
    """Both report lines: their labels in order, each after its pass, and each count the
    difference of the values given to its pass's readings."""
    events = emulation.recorded()
    kinds = events[:, 0]
    reads = np.flatnonzero(kinds == READ)
    if not verdict.expect(len(reads) == 4, f"main takes 4 counter readings{where}; took"
                          f" {len(reads)}"):
        return events, None
    reports = []
    for position in np.flatnonzero(kinds == CALL):
        name, label, form, count = emulation.calls[int(events[position, 1])]
        if label is not None:
            reports.append((position, label, form, count))
        else:
            verdict.expect(name in STEPPED_OVER, f"main calls only what the check steps over:"
                           f" {name or 'an unnamed function'}")
    labels = [label for _, label, _, _ in reports]
    verdict.expect(labels == ["float", "Double"], f"main writes the lines float and Double, in"
                   f" that order{where}; wrote {', '.join(labels) or 'none'}")
    after = ((reads[1], reads[2]), (reads[3], len(events)))
    for (position, label, form, count), pair, (low, high) in zip(reports, pairs, after):
        verdict.expect(low < position < high, f"the {label} line is written after its pass and"
                       " before the next reading")
        want = (pair[1] - pair[0]) & (1 << 64) - 1
        verdict.expect(count == want, f"the {label} line reports {signed(count)} for readings"
                       f" {pair[0]:#x} and {pair[1]:#x}; wants {signed(want)}")
        if form is not None:
            verdict.expect(bool(SIGNED_64.fullmatch(form)), f"the {label} line's format prints"
                           f" a signed 64-bit count: {form!r}")
    return events, reads


def main():
    steady_clock = "--steady-clock" in sys.argv
    target, objdump, binary = [arg for arg in sys.argv[1:] if arg != "--steady-clock"]
    code = table(target, steady_clock)
    verdict = Verdict()
    main_code = disassemble(objdump, binary)
    if not verdict.expect(bool(main_code), f"main found in {binary}"):
        return verdict.finish()
    writes = [insn for _, insn in main_code if code.has("fp_control", insn)]
    verdict.expect(not writes, "main holds no write of the floating-point control state"
                   + (f": {writes[0]}" if writes else ""))
    image = load_image(binary)
    name_at = functools.cache(lambda address: symbol_at(objdump, binary, address))

    for number_of_run, pairs in enumerate(RUNS):
        record = number_of_run == 0
        readings = [value for pair in pairs for value in pair]
        try:
            emulation = Emulation(target, image, code, main_code, readings, record, name_at)
        except ValueError as error:
            verdict.expect(False, str(error))
            return verdict.finish()
        where = "" if record else f" (readings {number_of_run + 1})"
        failure = emulation.run()
        verdict.expect(not failure, f"main runs to its return{where}" + (f": {failure}" if failure else ""))
        verdict.expect(emulation.result() == 0, f"main returns 0{where}; returned {emulation.result()}")
        changed = emulation.control_changes()
        verdict.expect(not changed, f"main leaves the floating-point control state as it found"
                       f" it{where}" + (f": {', '.join(changed)}" if changed else ""))
        events, reads = check_reports(verdict, emulation, pairs, where)
        if not record or reads is None:
            continue
        kinds = events[:, 0]
        outside = np.concatenate((kinds[:reads[0]], kinds[reads[1]:reads[2]], kinds[reads[3]:]))
        stray = int(np.count_nonzero(outside == DIVIDE))
        verdict.expect(stray == 0, f"no division runs outside the timed passes ({stray} ran)")
        dividends, divisors, single, double = expected_quotients()
        addresses = [check_pass(verdict, name, events[reads[start] + 1:reads[start + 1]], width,
                                quotient, dividends, divisors, emulation.held[start + 1])
                     for name, start, width, quotient in (("float", 0, 4, single),
                                                          ("Double", 2, 8, double))]
        if None not in addresses:
            verdict.expect(addresses[0] != addresses[1], "the two passes store to two addresses")
    return verdict.finish()


if __name__ == "__main__":
    sys.exit(main())
