#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Faulty kernels of divbench-costs that check_costs.py must reject, one row per fault.

Usage: kernel_mutants.py cmake TARGET [native]        the rows of TARGET as CMake calls of
                                                      divbench_kernel_mutant(NAME MESSAGE);
                                                      native: the build runs on this system,
                                                      whose gdb can run its AVX kernels
       kernel_mutants.py make NAME TARGET SOURCE OUT  writes SOURCE (kernels.cpp) with row
                                                      NAME's edit to OUT

Each edit replaces one text of kernels.cpp, which must be there: an edit that no longer applies
stops the build rather than testing nothing. A row holds an edit for every target or one per
family of targets (x86, aarch64, riscv64) or one target (x86_64, where a fault needs its
packed forms), and the failure the check must print.
"""
import sys

X86, ARM, RISCV = "x86", "aarch64", "riscv64"
ANY = "any"
NATIVE_X86_64 = "x86_64 native"  # rows for the kernels that only run natively, under gdb

# name: ({family or ANY: (old, new)}, the check's failure)
ROWS = {
    # Seven chains: the last chain's register is the seventh's.
    "chain_too_few": ({ANY: ("insn(d, r(6)) insn(d, r(7))", "insn(d, r(6)) insn(d, r(6))")},
                      r"FAIL +kernel_[a-z0-9_]+_throughput is 7 independent chains"),
    # Half the divisions divide by another chain's value.
    "dependency_across_chains": ({ANY: ("EIGHT(insn, r(9), r)", "EIGHT(insn, r(1), r)")},
                                 r"FAIL +kernel_[a-z0-9_]+_throughput is [0-9]+ independent chains.*reads"),
    # The latency's chain split in two.
    "latency_two_chains": ({ANY: ("insn(r(9), r(0)) \".endr", "insn(r(9), r(1)) \".endr")},
                           r"FAIL +kernel_[a-z0-9_]+_latency is one chain"),
    # The double division's kernels run the single one.
    "another_form": ({X86: ("FP_KERNELS(divsd, DIVSD,", "FP_KERNELS(divsd, DIVSS,"),
                      ARM: ("FP_FORM(fdiv_d, FDIV, DR,", "FP_FORM(fdiv_d, FDIV, SR,"),
                      RISCV: ("FP_KERNELS(fdiv_d, FDIV_D,", "FP_KERNELS(fdiv_d, FDIV_S,")},
                     r"FAIL +kernel_(divsd|fdiv_d)_latency's loop holds 0 (divsd|fdiv|fdiv.d)"),
    # One more instruction in every loop.
    "extra_instruction": ({X86: ('LINE("sub $1, %[rounds]")', 'LINE("nop") LINE("sub $1, %[rounds]")'),
                           ARM: ('LINE("subs %[rounds]', 'LINE("nop") LINE("subs %[rounds]'),
                           RISCV: ('LINE("addi %[rounds]', 'LINE("nop") LINE("addi %[rounds]')},
                          r"FAIL +kernel_[a-z0-9_]+'s loop holds only 16 .*; it holds nop"),
    # Fifteen a round in the integer latency kernels, which the figures count as sixteen.
    "fifteen_a_round": ({X86: ('".rept 16\\n\\t" LINE("mov " a "," c)', '".rept 15\\n\\t" LINE("mov " a "," c)'),
                         ARM: ('".rept 16\\n\\t" LINE(op " " r(10)', '".rept 15\\n\\t" LINE(op " " r(10)'),
                         RISCV: ('".rept 16\\n\\t" LINE(op " " r(10)', '".rept 15\\n\\t" LINE(op " " r(10)')},
                        r"FAIL +kernel_[a-z0-9_]+_latency's loop holds 15 [a-z0-9_]+ of the named width; wants 16"),
    # One round more than asked.
    "rounds_off_by_one": ({ANY: ("static_cast<unsigned long>(rounds_given);",
                                 "static_cast<unsigned long>(rounds_given) + 1;")},
                          r"FAIL +kernel_[a-z0-9_]+ runs 64 of its form between its readings in 3 rounds"),
    # A divisor of 2, a power of two, which some dividers take faster.
    "divisor_a_power_of_two": ({ANY: ("d.divisor[i] = 1.1,", "d.divisor[i] = 2.0,")},
                               r"FAIL +kernel_[a-z0-9_]+'s operands are sound in every lane of every division: division 1, lane 0: divisor 2.0 is"),
    # Normal doubles that start subnormal.
    "subnormal_operands": ({ANY: ("normal_doubles = doubles(1.5)", "normal_doubles = doubles(1e-310)")},
                           r"FAIL +kernel_[a-z0-9_]+'s operands are sound in every lane of every division: division 1, lane 0: dividend 1e-310 is subnormal"),
    # Chains that drift: the second divisor a little off the first's inverse, so that every
    # round multiplies a chain by (1.1 / 1.09)^8; three rounds stay normal, 2^26 would not.
    "operands_drift": ({ANY: ("d.inverse[i] = 1 / 1.1;", "d.inverse[i] = 1 / 1.09;")},
                       r"FAIL +kernel_[a-z0-9_]+'s operands stay in their range over 2.26 rounds: a drift of"),
    # The upper lanes of the packed divisions 0 / 0: only the first lane of each holds the chain
    # and the divisors.
    # The large quotients' dividend without its upper half: RDX:RAX is 31, every quotient 0.
    "large_quotient_upper_half_zero": ({"x86_64": ("constexpr Integers large64 = {(1ULL << 61) - 1, 31, (1ULL << 58) - 4};",
                                                   "constexpr Integers large64 = {(1ULL << 61) - 1, 31, 0};")},
                                       r"FAIL +kernel_i?div64_q61_throughput's operands are sound in every lane of every division: division 1, lane 0: quotient 0 of 31"),
    # The large quotients' upper half copied from RAX, the dividend's lower half, not set apart.
    "large_quotient_upper_half_from_rax": ({X86: ('LINE("mov " s "," a) LINE("mov " h "," d) LINE(op " " c) ".endr',
                                                  'LINE("mov " s "," a) LINE("mov " a "," d) LINE(op " " c) ".endr')},
                                           r"FAIL +kernel_i?div(32|64)_q(30|61)_throughput's loop holds one move 'set RDX' per division; found 0"),
    "upper_lanes_zero": ({"x86_64": ("for (int i = 0; i < 8; ++i) d.start[i] = start,", "for (int i = 0; i < 1; ++i) d.start[i] = start,"),
                          ARM: ("for (int i = 0; i < 8; ++i) d.start[i] = start,", "for (int i = 0; i < 1; ++i) d.start[i] = start,")},
                         r"FAIL +kernel_[a-z0-9_]+'s operands are sound in every lane of every division: division 1, lane 1: dividend 0.0"),
}
# The table of the forms, which the program prints its rows from and measures by. A row that
# runs another form's kernels: the double division's row the single one's.
ROWS["row_runs_another_kernel"] = (
    {X86: ("ROW(\"divsd\", 1, 'd', false, divsd,", "ROW(\"divsd\", 1, 'd', false, divss,"),
     ARM: ("ROW(\"fdiv d\", 1, 'd', false, fdiv_d,", "ROW(\"fdiv d\", 1, 'd', false, fdiv_s,"),
     RISCV: ("ROW(\"fdiv.d\", 1, 'd', false, fdiv_d,", "ROW(\"fdiv.d\", 1, 'd', false, fdiv_s,")},
    r"FAIL +the table('s row (divsd|fdiv d|fdiv\.d) | has one row for every kernel)")
# A row that claims more elements than its kernels' registers hold.
ROWS["elements_claimed"] = (
    {X86: ("ROW(\"divss\", 1, 's'", "ROW(\"divss\", 4, 's'"),
     ARM: ("ROW(\"fdiv v.2d\", 2, 'd'", "ROW(\"fdiv v.2d\", 4, 'd'"),
     RISCV: ("ROW(\"fdiv.s\", 1, 's'", "ROW(\"fdiv.s\", 2, 's'")},
    r"FAIL +the table's row (divss|fdiv v\.2d|fdiv\.s) claims (4|2) elements")
# The passes set beside the single division, which divbench's loop does not run.
ROWS["passes_beside_another"] = (
    {X86: ('passes " DIVBENCH_PASS_DIVISION "', 'passes divss" "'),
     ARM: ('passes " DIVBENCH_PASS_DIVISION "', 'passes fdiv s" "'),
     RISCV: ('passes " DIVBENCH_PASS_DIVISION "', 'passes fdiv.s" "')},
    r"FAIL +the passes are set beside (divss|fdiv s|fdiv\.s), the row of the division")
# Thirty-two instructions a round claimed, and measured by, where the loops run sixteen.
ROWS["rounds_claimed"] = (
    {ANY: ("#define ROUND 16", "#define ROUND 32")},
    r"FAIL +kernel_[a-z0-9_]+'s loop holds 16 [a-z0-9._]+ of the named width. wants 32")
# The yardstick: half the rounds asked of its chain, so that every figure's cycles are halved.
ROWS["yardstick_rounds_halved"] = (
    {ANY: ("  run_addition_chain(rounds);\n", "  run_addition_chain(rounds / 2 + 1);\n")},
    r"FAIL +kernel_addition_chain runs 200 of its form between its readings in 3 rounds. wants 300")
# The yardstick run beside other work: a second chain between its readings.
ROWS["yardstick_beside_other_work"] = (
    {ANY: ("  run_addition_chain(rounds);\n", "  run_addition_chain(rounds);\n  run_addition_chain(rounds);\n")},
    r"FAIL +kernel_addition_chain's timed region holds one loop and nothing else that branches")
# An AVX kernel on subnormal operands, which the emulator cannot run: the native run sees them.
ROWS["avx_operands_subnormal"] = (
    {NATIVE_X86_64: ("FP_KERNELS(vdivpd_ymm, VDIVPD, VMOVUPS, YMM, normal_doubles)",
                     "FP_KERNELS(vdivpd_ymm, VDIVPD, VMOVUPS, YMM, subnormal_doubles)")},
    r"FAIL +kernel_vdivpd_ymm_latency's operands are sound in every lane of every division: division 1, lane 0: dividend 1e-310 is subnormal")
# The zmm floats' upper half 0 / 0, read as the kernel runs.
ROWS["zmm_upper_lanes_zero"] = (
    {NATIVE_X86_64: ("for (int i = 0; i < 16; ++i) f.start[i] = start,",
                     "for (int i = 0; i < 8; ++i) f.start[i] = start,")},
    r"FAIL +kernel_vdivps_zmm_latency's operands are sound in every lane of every division: division 1, lane 8: dividend 0.0 is not a finite nonzero number")
# The double division's divisor read from memory, where its row names the register form.
ROWS["divisor_from_memory"] = (
    {X86: ('#define DIVSD(s, x) TWO("divsd", s, x)', '#define DIVSD(s, x) TWO("divsd", "128(%[k])", x)')},
    r"FAIL +kernel_divsd(_subnormal)?_(latency|throughput)'s divsd take every operand from a register")
# The passes' operands: the grid's row never stepped, so that every round divides row 0.
ROWS["grid_row_not_stepped"] = (
    {X86: ('LINE("add $8,%%edx") LINE("and $0x1ff8,%%edx")', 'LINE("and $0x1ff8,%%edx")'),
     ARM: ('LINE("add x11, x11, #8") ', ''),
     RISCV: ('LINE("addi t3, t3, 8") ', '')},
    r"FAIL +kernel_(divsd|fdiv_d)_grid_throughput divides the passes' operands in their order over 3 rounds: division 1025 ")
# ...stepped past the last row into whatever lies beyond the grid.
ROWS["grid_past_the_last_row"] = (
    {X86: (' LINE("and $0x1ff8,%%edx")', ''),
     ARM: (' LINE("and x11, x11, #0x1ff8")', ''),
     RISCV: (' LINE("and t3, t3, t6")', '')},
    r"FAIL +kernel_(divsd|fdiv_d)_grid_throughput divides the passes' operands in their order over 1026 rounds: division 102[56] ")
# ...every other divisor skipped.
ROWS["grid_divisor_skipped"] = (
    {X86: ('LINE("add $8," GRID_POINTER)', 'LINE("add $16," GRID_POINTER)'),
     ARM: ('ldr d17, [x12], #8', 'ldr d17, [x12], #16'),
     RISCV: ('LINE("addi t5, t5, 8")', 'LINE("addi t5, t5, 16")')},
    r"FAIL +kernel_(divsd|fdiv_d)_grid_throughput (divides the passes' operands in their order over 3 rounds: division 2 of those watched divides 0 by 2|runs to its return: Invalid memory read)")
# ...each quotient stored, as the passes store theirs, which the kernel leaves out.
ROWS["grid_quotient_stored"] = (
    {"x86_64": ('LINE("movapd %%xmm2,%%xmm0") LINE("divsd %%xmm1,%%xmm0")',
                'LINE("movapd %%xmm2,%%xmm0") LINE("divsd %%xmm1,%%xmm0") LINE("movsd %%xmm0,-8(%%rsp)")')},
    r"FAIL +kernel_divsd_grid_throughput's loop holds only 1024 divsd, .*; it holds movsd %xmm0,-0x8\(%rsp\)")
# ...each division dividing the last one's quotient: one chain, its latency, not throughput.
ROWS["grid_divisions_chained"] = (
    {X86: ('LINE("movapd %%xmm2,%%xmm0") LINE("divsd %%xmm1,%%xmm0")', 'LINE("divsd %%xmm1,%%xmm2")'),
     ARM: ('LINE("fdiv d16, d18, d17")', 'LINE("fdiv d18, d18, d17")'),
     RISCV: ('LINE("fdiv.d ft0, ft2, ft1")', 'LINE("fdiv.d ft2, ft2, ft1")')},
    r"FAIL +kernel_(divsd|fdiv_d)_grid_throughput's divisions are independent")
# x86's integer throughput, its divisions chained through RAX: no move sets it afresh.
ROWS["integer_divisions_chained"] = (
    {X86: ('".rept 16\\n\\t" LINE("mov " s "," a) LINE(extend)', '".rept 16\\n\\t" LINE(extend)'),
     ARM: ("INT_ONE(op, r, n) LINE(op \" \" r(n) \", \" r(9)", "INT_ONE(op, r, n) LINE(op \" \" r(n) \", \" r(n)"),
     RISCV: ("INT_ONE(op, r, n) LINE(op \" \" r(n) \", \" r(9)", "INT_ONE(op, r, n) LINE(op \" \" r(n) \", \" r(n)")},
    r"FAIL +kernel_[a-z0-9_]+_throughput's divisions are independent")


def family(target):
    return X86 if target in ("x86_64", "i686") else target


def edit_of(name, target, native=True):
    edits, _ = ROWS[name]
    return (edits.get(ANY) or edits.get(target) or edits.get(family(target)) or
            (edits.get(NATIVE_X86_64) if native and target == "x86_64" else None))


def main():
    if sys.argv[1] == "cmake":
        target, native = sys.argv[2], sys.argv[3:] == ["native"]
        for name, (_, message) in ROWS.items():
            if edit_of(name, target, native):
                print(f'divbench_kernel_mutant({name} "{message}")')
        return 0
    _, _, name, target, source, out = sys.argv
    old, new = edit_of(name, target)
    with open(source) as f:
        text = f.read()
    if old not in text:
        sys.exit(f"kernel_mutants.py: row {name}: {source} no longer holds {old!r}")
    with open(out, "w") as f:
        f.write(text.replace(old, new, 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
