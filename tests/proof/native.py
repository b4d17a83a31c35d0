# SPDX-License-Identifier: MIT
"""Kernels run on this processor under gdb, for the forms the emulator cannot decode (AVX and
AVX-512): the program stopped at main, each kernel called with a few rounds, stopping at each of
its form's instructions to read the lanes of their operands, and at its return to read the
ticks it returns. zmm registers' upper halves are read from the XSAVE area by ptrace itself.

run(binary, kernels, rounds) with kernels {name: [(offset from the kernel's start, dividend,
divisor, lanes, size)]}, operands as objdump writes them (%ymm8) and size 4 or 8 bytes a lane,
returns {name: ([(dividend lanes, divisor lanes)] in the order they ran, returned ticks)}, or a
string that says why nothing ran.
"""
import json
import os
import shutil
import subprocess
import tempfile

# The script gdb runs: its input and output are JSON files named in the environment.
GDB_SCRIPT = r'''
import ctypes, gdb, json, mmap, os, struct
with open(os.environ["NATIVE_IN"]) as f:
    request = json.load(f)

# The upper halves of zmm0 to zmm15 are read from the XSAVE area that ptrace gives, at the offset
# that CPUID leaf 0xD reports: gdb 13 reads them at the offset of Intel's processors (1152),
# where AMD's Zen 4 keeps others (896), and shows 0 there.
def cpuid_ebx(subleaf):
    code = bytes.fromhex("53b80d00000089f90fa289d85bc3")  # push rbx; cpuid(0xd, edi); ebx; ret
    page = mmap.mmap(-1, 4096, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    page.write(code)
    at = ctypes.addressof(ctypes.c_char.from_buffer(page))
    return ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_uint32)(at)(subleaf)

ZMM_HI256 = cpuid_ebx(6)
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

class Iovec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("len", ctypes.c_size_t)]

def xsave():
    buffer = ctypes.create_string_buffer(16384)
    iov = Iovec(ctypes.cast(buffer, ctypes.c_void_p), 16384)
    pid = gdb.selected_thread().ptid[1]
    if libc.ptrace(0x4204, pid, ctypes.c_void_p(0x202), ctypes.byref(iov)) != 0:  # NT_X86_XSTATE
        raise RuntimeError("ptrace cannot read the XSAVE area: errno %d" % ctypes.get_errno())
    return buffer.raw[:iov.len]

def zmm_upper(number):
    area = xsave()
    if not struct.unpack_from("<Q", area, 512)[0] >> 6 & 1:
        return bytes(32)  # the component in its initial state: zeros
    return area[ZMM_HI256 + 32 * number:ZMM_HI256 + 32 * number + 32]
gdb.execute("set pagination off")
gdb.execute("set confirm off")
gdb.execute("break main")
gdb.execute("run > /dev/null 2>&1 < /dev/null")
gdb.execute("delete")
inferior = gdb.selected_inferior()

def lanes(operand, count, size):
    """An operand's first lanes: a register's, or memory's at a (%reg) address."""
    if operand.startswith("%"):
        name = operand[1:]
        kind = "float" if size == 4 else "double"
        if count * size == 64:  # zmm: its lower half through ymm, its upper from XSAVE
            low = gdb.parse_and_eval(f"$y{name[1:]}.v{32 // size}_{kind}")
            values = [float(low[i]) for i in range(32 // size)]
            upper = zmm_upper(int(name[3:]))
            return values + list(struct.unpack("<" + ("f" if size == 4 else "d") * (32 // size), upper))
        if name.startswith("xmm") and count * size == 32:
            name = "y" + name[1:]
        value = gdb.parse_and_eval(f"${name}.v{(32 if name[0] == 'y' else 16) // size}_{kind}")
        return [float(value[i]) for i in range(count)]
    else:
        offset, _, rest = operand.partition("(")
        address = int(gdb.parse_and_eval(f"(long)${rest.rstrip(')').lstrip('%')}")) + int(offset or "0", 16)
        whole = bytes(inferior.read_memory(address, count * size))
    return list(struct.unpack("<" + ("f" if size == 4 else "d") * count, whole))

result = {}
for name, kernel in request["kernels"].items():
    start = int(gdb.parse_and_eval(f"(long)&{name}"))
    stops = {start + offset: rest for offset, *rest in kernel["at"]}
    ret = start + kernel["ret"]
    points = [gdb.Breakpoint(f"*{address}", internal=True) for address in list(stops) + [ret]]
    seen, ticks = [], None
    try:
        gdb.execute(f"call (unsigned long) {name}({request['rounds']})", to_string=True)
    except gdb.error:
        pass  # stopped at a breakpoint inside the call
    while True:
        pc = int(gdb.parse_and_eval("(long)$pc"))
        if pc == ret:
            ticks = int(gdb.parse_and_eval("(unsigned long)$rax"))
            break
        if pc not in stops:
            break
        dividend, divisor, count, size = stops[pc]
        seen.append((lanes(dividend, count, size), lanes(divisor, count, size)))
        gdb.execute("continue", to_string=True)
    for point in points:
        point.delete()
    result[name] = [seen, ticks]
    gdb.execute("finish", to_string=True)  # back to the call's frame
with open(os.environ["NATIVE_OUT"], "w") as f:
    json.dump(result, f)
gdb.execute("kill")
'''


def run(binary, kernels, rounds):
    gdb = shutil.which("gdb")
    if not gdb:
        return "gdb is not installed"
    with tempfile.TemporaryDirectory() as scratch:
        script, request, answer = (os.path.join(scratch, n) for n in ("run.py", "in.json", "out.json"))
        with open(script, "w") as f:
            f.write(GDB_SCRIPT)
        with open(request, "w") as f:
            json.dump({"kernels": kernels, "rounds": rounds}, f)
        done = subprocess.run([gdb, "-nx", "-batch", "-x", script, binary], capture_output=True,
                              text=True, timeout=120,
                              env=dict(os.environ, NATIVE_IN=request, NATIVE_OUT=answer))
        if not os.path.exists(answer):
            return "gdb ran nothing: " + (done.stderr.strip().splitlines() or ["no message"])[-1]
        with open(answer) as f:
            return {name: (seen, ticks) for name, (seen, ticks) in json.load(f).items()}
