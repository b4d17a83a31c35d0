#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rules that the machine-code checks apply to instructions, on code as objdump prints it:
what an innermost loop's own work is, and which writes of the floating-point control state
restore what the same function saved. Each case is a few instructions taken from a real build
(or a faulty one); the checks' tests on whole programs show the same rules at work.

Usage: machine_code_test.py
"""
import sys
import unittest

from check_workload import restored
from machine_code import loop_work, table


def listing(*insns):
    return [(0x1000 + 4 * i, insn) for i, insn in enumerate(insns)]


GCC_O2 = ("pxor %xmm0,%xmm0", "pxor %xmm1,%xmm1", "cvtsi2sd %eax,%xmm1", "add $0x1,%eax",
          "cvtsi2sd %edx,%xmm0", "divsd %xmm1,%xmm0", "cvtsd2ss %xmm0,%xmm0",
          "movss %xmm0,0x4(%rsp)", "cmp $0x3ff,%eax", "jle 10b0 <main+0x30>")
CLANG_O2 = ("xorps %xmm0,%xmm0", "cvtsi2sd %eax,%xmm0", "xorps %xmm1,%xmm1",
            "cvtsi2sd %ecx,%xmm1", "divsd %xmm1,%xmm0", "movsd %xmm0,0x10(%rsp)",
            "lea 0x1(%rcx),%edx", "cmp $0x3ff,%ecx", "mov %edx,%ecx", "jl 11a0 <main+0x40>")
GCC_O0 = ("mov -0x4(%rbp),%edx", "mov -0x8(%rbp),%eax", "mov %edx,-0x4(%rbp)",
          "mov %eax,-0x8(%rbp)", "pxor %xmm0,%xmm0", "cvtsi2sdl -0x4(%rbp),%xmm0",
          "pxor %xmm1,%xmm1", "cvtsi2sdl -0x8(%rbp),%xmm1", "divsd %xmm1,%xmm0",
          "cvtsd2ss %xmm0,%xmm0", "movss %xmm0,-0x1c(%rbp)", "addl $0x1,-0x8(%rbp)",
          "cmpl $0x3ff,-0x8(%rbp)", "jle 11a2 <main+0x59>")
AARCH64_O2 = ("scvtf d1, w0", "scvtf d0, w1", "add w0, w0, #0x1", "fdiv d0, d0, d1",
              "str d0, [sp, #40]", "cmp w0, #0x3ff", "b.le 888 <main+0x88>")
RISCV64_O2 = ("mv a4,a2", "fcvt.d.w fa4,a5", "fcvt.d.w fa5,a4", "addw a5,a5,1", "sext.w a2,a4",
              "fdiv.d fa5,fa5,fa4", "fcvt.s.d fa5,fa5", "fsw fa5,4(sp)", "bge a1,a5,772 <main+0x52>")


class LoopWork(unittest.TestCase):
    def test_loops_of_real_builds_hold_their_own_work_alone(self):
        cases = [  # target, loop, float pass, optimised, budget per division
            ("x86_64", GCC_O2, True, True, 10), ("x86_64", CLANG_O2, False, True, 10),
            ("x86_64", GCC_O0, True, False, 14), ("x86_64", GCC_O2 * 4, True, True, 10),
            ("aarch64", AARCH64_O2, False, True, 7), ("riscv64", RISCV64_O2, True, True, 9),
        ]
        for target, loop, single, optimised, budget in cases:
            with self.subTest(target=target, loop=loop[0]):
                work = loop_work(table(target), listing(*loop), single, optimised)
                self.assertEqual(work.others, [])
                self.assertEqual(work.budget, budget)

    def test_work_of_another_kind_or_beyond_its_limit_is_not_the_loops_own(self):
        imul = GCC_O2[:4] + ("imul %ecx,%ecx",) * 10 + GCC_O2[4:]
        cases = [  # loop, float pass, the instructions that are not its own work, budget
            (imul, True, ["imul %ecx,%ecx"] * 10, 10),
            # an addition of two registers is not a counter's step
            (GCC_O2[:3] + ("add %ecx,%eax",) + GCC_O2[3:], True, ["add %ecx,%eax"], 10),
            # the Double pass neither rounds to single precision nor stores 32 bits
            (GCC_O2, False, ["cvtsd2ss %xmm0,%xmm0", "movss %xmm0,0x4(%rsp)"], 8),
            # steps beyond one per division count once in the budget
            (GCC_O2[:3] + ("add $0x1,%r8d",) * 3 + GCC_O2[3:], True, [], 10),
            # in an optimised build, no more than three copies of the counters per division
            (("mov %eax,%ecx",) * 6 + CLANG_O2, False, [], 12),
        ]
        for loop, single, others, budget in cases:
            with self.subTest(loop=loop):
                work = loop_work(table("x86_64"), listing(*loop), single, True)
                self.assertEqual(work.others, others)
                self.assertEqual(work.budget, budget)


# Functions of the C library and of its start-up code that write the control state.
TRAMPOLINE = ("mov %rax,(%rsp)", "fxsave 0x40(%rsp)", "mov 0x10(%rbx),%rsi",
              "call 46f300 <_dl_fixup>", "mov %rax,%r11", "fxrstor 0x40(%rsp)", "jmp *%r11")
XSAVE_TRAMPOLINE = ("xsavec 0x40(%rsp)", "call 46f300 <_dl_fixup>", "xor %edx,%edx",
                    "xrstor 0x40(%rsp)")
RAISE_OVERFLOW = ("fnstenv -0x28(%rsp)", "orw $0x8,-0x24(%rsp)", "fldenv -0x28(%rsp)", "fwait")
TRUNCATE = ("fnstcw 0xe(%esp)", "movzwl 0xe(%esp),%eax", "or $0xc,%ah", "mov %ax,0xc(%esp)",
            "fldcw 0xc(%esp)", "fistpll (%esp)", "fldcw 0xe(%esp)")
FAST_MATH = ("stmxcsr -0x4(%rsp)", "orl $0x8040,-0x4(%rsp)", "ldmxcsr -0x4(%rsp)")
FXSAVE_FLUSH_TO_ZERO = ("fxsave (%rsp)", "orl $0x8040,0x18(%rsp)", "fxrstor (%rsp)")
SET_CONTROL_WORD = ("movw $0x7f,-0x2(%rsp)", "fldcw -0x2(%rsp)")
RESTORE_ELSEWHERE = ("fnstcw 0xe(%esp)", "fldcw 0xc(%esp)")


class ControlState(unittest.TestCase):
    def test_writes_that_restore_what_was_saved(self):
        code = table("x86_64")
        cases = [  # name, code, whether each write restores what the function saved
            ("the dynamic linker's trampoline", TRAMPOLINE, True),
            ("its xsave form", XSAVE_TRAMPOLINE, True),
            ("raising a flag: the status word changes, not the control word", RAISE_OVERFLOW, True),
            ("x87 truncation for a moment, then the saved control word", TRUNCATE, True),
            ("fast-math start-up: MXCSR saved, changed, loaded", FAST_MATH, False),
            ("MXCSR changed inside an fxsave area", FXSAVE_FLUSH_TO_ZERO, False),
            ("a control word that nothing saved", SET_CONTROL_WORD, False),
            ("a load from another place than the save's", RESTORE_ELSEWHERE, False),
        ]
        for name, insns, want in cases:
            with self.subTest(name):
                code_of = listing(*insns)
                writes = [at for at, (_, insn) in enumerate(code_of) if code.has("fp_control", insn)]
                self.assertTrue(writes)
                self.assertEqual(all(restored(code, code_of, at) for at in writes), want)

    def test_other_targets_tell_no_pairs_apart(self):
        code = table("aarch64")
        insns = listing("mrs x1, fpcr", "msr fpcr, x1")
        self.assertFalse(restored(code, insns, 1))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
