# SPDX-License-Identifier: MIT
"""Reading the executables that the checks run: ELF files of every target and Windows PE files,
what to map where, and their function symbols; and which of their code runs when main runs,
main and every function it reaches by calls and tail calls that are not the C library's."""
import re
from typing import NamedTuple

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

from machine_code import functions

IMAGE_BASE = 0x1000_0000  # where a position-independent executable is loaded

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
        imports = {base + slot: name for slot, name in imported_functions(elf)}
    word = elf.elfclass // 8
    return Image(filled(segments, base, imports, word), base, imports, windows=False,
                 aliases=aliases)


def imported_functions(elf):
    """(slot, name) of each word that the dynamic linker fills with an imported function's
    address: the global offset table's entries, which code built with -fno-plt loads and calls
    through a register. Slots of imported data (stderr, optind) are left as the file has them."""
    for section in elf.iter_sections():
        if not isinstance(section, RelocationSection) or not section["sh_link"]:
            continue
        symbols = elf.get_section(section["sh_link"])
        for relocation in section.iter_relocations():
            symbol = symbols.get_symbol(relocation["r_info_sym"])
            if symbol["st_info"]["type"] == "STT_FUNC" and symbol["st_shndx"] == "SHN_UNDEF":
                yield relocation["r_offset"], symbol.name


def filled(parts, base, imports, word):
    """The parts to map with each import's slot holding its own address, as no loader fills
    them: a call through the slot, or through a register loaded from it, then names its function
    by that address."""
    patched = []
    for address, size, data in parts:
        data = bytearray(data)
        for slot in imports:
            at = slot - base - address
            if 0 <= at and at + word <= len(data):
                data[at:at + word] = slot.to_bytes(word, "little")
        patched.append((address, size, bytes(data)))
    return patched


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
    return Image(filled(parts, 0, imports, 8), 0, imports, windows=True)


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

    def __init__(self, objdump, binary, image, code, stepped_over, root="main", every=None):
        self.every = every = every if every is not None else functions(objdump, binary)
        self.code, self.image, self.stepped_over = code, image, stepped_over
        self.root = root  # the function that runs first: main, or a kernel of divbench-costs
        self.starts = {insns[0][0]: name for name, insns in every.items() if insns}
        self.functions = {root: every.get(root, [])}
        pending = [root]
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
