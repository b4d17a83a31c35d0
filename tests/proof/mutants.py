#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Faulty builds of divbench that the checks must reject, one row per form of a fault.

Usage: mutants.py cmake                      the rows as calls of divbench_mutant(), for CMake
       mutants.py make NAME SOURCE_DIR OUT   writes the programs' sources of SOURCE_DIR into
                                             OUT, with row NAME's edits

A row edits the sources, or builds them with other flags, and names the check that must reject
the result and the failure that check must print (and maybe more checks, each with its own). Most keep the instruction mix of the real
loops, so only running them shows the fault. An edit replaces the first, the last or every
occurrence of a text and must apply: a source that no longer holds the text stops the build
rather than testing nothing.

The checks: workload (check_workload.py), codegen (check_codegen.py, --optimised where the
build is), contract (contract_test.py, which runs the program), all of divbench; and clock
(check_clock.py), of divbench-clock built from the same edited sources. A row may apply only
where
   optimised    the build is optimised: every build type but Debug;
   crtfastmath  the compiler links fast-math start-up code for -ffast-math;
   long32       a C long has 32 bits (32-bit x86, Windows).
"""
import os
import sys
from dataclasses import dataclass

FIRST, LAST, EVERY = "first", "last", "every"
MAIN, COUNTER, REPORT = "main.cpp", "cycle_counter.h", "report.h"
CLOCK, CHAIN = "clock/clock.cpp", "clock/addition_chain.h"
SOURCES = (MAIN, CLOCK, COUNTER, CHAIN, REPORT)

FLOAT_STORE = "single_result =\n"
DOUBLE_STORE = "double_result = static_cast<double>(dividend) / static_cast<double>(divisor);"
START = "  Cycles = read_cycle_counter();\n"
STOP = "Cycles = read_cycle_counter() - Cycles;"
DIVIDEND_LOOP = "for (std::int32_t dividend = 0; dividend < 1024; ++dividend) {"
DIVISOR_LOOP = "for (std::int32_t divisor = 0; divisor < 1024; ++divisor) {"
BARRIER = 'asm volatile("" : "+r"(dividend), "+r"(divisor));'
FIRST_REPORT = 'write_report_line(stdout, "float", Cycles);\n'
WORKLOAD, CODEGEN, CONTRACT, CLOCK_CHECK = "workload", "codegen", "contract", "clock"
# The chain's repetition of its additions, as addition_chain.h writes it: a shorter one is a
# chain of fewer additions than the figures count.
REPT = '".rept " DIVBENCH_QUOTED(DIVBENCH_CHAIN_ADDITIONS)'
# Each target's addition in the chain, as addition_chain.h writes it.
CHAIN_ADDS = ('"add $1, %[chain]\\n\\t"', '"add %[chain], %[chain], #1\\n\\t"',
              '"addi %[chain], %[chain], 1\\n\\t"')
# The readings the workload check gives a pass, as its messages print them.
WIDE = "readings 0x1fffffff1 and 0x1000000200012336. wants 1152921504606921541"
BACKWARDS = "readings 0x4000000000005001 and 0x4000000000004c18. wants -1001"
SPIN = "for (std::int32_t spin = 0; spin < 1000; ++spin) asm volatile(\"\");\n"
# Work of each target's own written into the innermost loops: ten multiplications, each of the
# one before, on a copy of the divisor; three additions, each to a register of its own.
EXTRA_WORK = """#include "report.h"

#if defined(__x86_64__) || defined(__i386__)
#define DEPENDENT_WORK ".rept 10\\n\\timul %0, %0\\n\\t.endr"
#define INDEPENDENT_WORK "add $1, %0\\n\\tadd $1, %1\\n\\tadd $1, %2"
#elif defined(__aarch64__)
#define DEPENDENT_WORK ".rept 10\\n\\tmul %w0, %w0, %w0\\n\\t.endr"
#define INDEPENDENT_WORK "add %w0, %w0, #1\\n\\tadd %w1, %w1, #1\\n\\tadd %w2, %w2, #1"
#else
#define DEPENDENT_WORK ".rept 10\\n\\tmulw %0, %0, %0\\n\\t.endr"
#define INDEPENDENT_WORK "addiw %0, %0, 1\\n\\taddiw %1, %1, 1\\n\\taddiw %2, %2, 1"
#endif
"""


@dataclass
class Mutant:
    name: str
    edits: list          # (file, text, replacement, which occurrence)
    check: str
    message: str         # a regular expression without ";", which CMake would split
    applies: tuple = ()  # conditions from the list above
    compile: str = ""    # flags added to the build's own
    link: str = ""
    steady_clock: bool = False  # built with DIVBENCH_STEADY_CLOCK, checked as such
    also: tuple = ()     # (check, message) of further checks that must reject the same build


def main_edit(text, replacement, which=FIRST):
    return (MAIN, text, replacement, which)


MUTANTS = [
    # The grid and its order.
    Mutant("half_grid", [main_edit("dividend < 1024", "dividend < 512")], WORKLOAD,
           r"FAIL +float pass runs 524288 divisions between its readings"),
    Mutant("rows_of_1000", [main_edit("divisor < 1024", "divisor < 1000", LAST)], WORKLOAD,
           r"FAIL +Double pass runs 1024000 divisions between its readings"),
    Mutant("dividend_from_1", [main_edit("dividend = 0", "dividend = 1")], WORKLOAD,
           r"FAIL +float pass division 0 is 1 / 0. wants 0 / 0"),
    Mutant("stride_2", [main_edit("++divisor)", "divisor += 2)")], WORKLOAD,
           r"FAIL +float pass division 1 is 0 / 2. wants 0 / 1"),
    Mutant("divisor_counts_down", [main_edit(
        DIVISOR_LOOP, "for (std::int32_t divisor = 1023; divisor >= 0; --divisor) {", LAST)],
        WORKLOAD, r"FAIL +Double pass division 0 is 0 / 1023. wants 0 / 0"),
    Mutant("loops_swapped", [main_edit(f"{DIVIDEND_LOOP}\n    {DIVISOR_LOOP}",
                                       f"{DIVISOR_LOOP}\n    {DIVIDEND_LOOP}")],
           WORKLOAD, r"FAIL +float pass division 1 is 1 / 0. wants 0 / 1"),
    Mutant("operands_swapped", [main_edit(
        DOUBLE_STORE, "double_result = static_cast<double>(divisor) / static_cast<double>(dividend);",
        EVERY)], WORKLOAD, r"FAIL +Double pass division 1 is 1 / 0. wants 0 / 1"),
    # The stores.
    Mutant("double_pass_rounds_to_single", [main_edit(
        DOUBLE_STORE, "double_result = static_cast<float>(static_cast<double>(dividend) /"
        " static_cast<double>(divisor));", EVERY)],
        WORKLOAD, r"FAIL +Double pass store 1027 writes 0.333333343. wants 0.333333333"),
    # The optimiser sinks the division into the condition with its store: both are skipped.
    Mutant("divisor_0_skipped", [main_edit(FLOAT_STORE, "if (divisor != 0) single_result =\n",
                                           EVERY)],
           WORKLOAD, r"FAIL +float pass division 0 is 0 / 1. wants 0 / 0"),
    Mutant("stored_twice", [main_edit(DOUBLE_STORE, "double_result = " + DOUBLE_STORE, EVERY)],
           WORKLOAD, r"FAIL +Double pass division 0 is followed by 2 stores before the next division"),
    Mutant("result_overwritten", [main_edit(DOUBLE_STORE, DOUBLE_STORE + "\n      *reinterpret_cast"
                                            "<volatile std::uint64_t*>(&double_result) = 0;", EVERY)],
           WORKLOAD, r"FAIL +Double pass's result holds what its last store wrote when the pass"
           r" ends: 1, not 0"),
    Mutant("one_variable_for_both_passes", [main_edit(FLOAT_STORE, "double_result =\n", EVERY)],
           WORKLOAD, r"FAIL +the two passes store to two addresses"),
    # The counts and the report.
    Mutant("count_cut_to_32_bits", [main_edit(
        STOP, "Cycles = static_cast<std::uint32_t>(read_cycle_counter() - Cycles);")],
        WORKLOAD, r"FAIL +the float line reports 74565 for " + WIDE),
    Mutant("difference_reversed", [main_edit(STOP, "Cycles = Cycles - read_cycle_counter();", LAST)],
           WORKLOAD, r"FAIL +the Double line reports 1001 for " + BACKWARDS),
    Mutant("readings_through_double", [main_edit(
        STOP, "Cycles = static_cast<std::uint64_t>(static_cast<double>(read_cycle_counter()) -"
        " static_cast<double>(Cycles));")],
        WORKLOAD, r"FAIL +the float line reports -?[0-9]+ for " + WIDE),
    Mutant("count_through_double", [main_edit(
        STOP, "Cycles = static_cast<std::uint64_t>(static_cast<double>(read_cycle_counter() -"
        " Cycles));", LAST)],
        WORKLOAD, r"FAIL +the Double line reports -?[0-9]+ for " + BACKWARDS),
    Mutant("report_through_double", [
        (REPORT, '"%s\\t%" PRId64 "\\n", label, static_cast<std::int64_t>(count)',
         '"%s\\t%.0f\\n", label, static_cast<double>(static_cast<std::int64_t>(count))', FIRST)],
        WORKLOAD, r"FAIL +the report's format in the executable prints a signed 64-bit count on"
        r" this target: '%s.t%.0f.n'"),
    Mutant("long_count", [
        (REPORT, '"%s\\t%" PRId64 "\\n", label, static_cast<std::int64_t>(count)',
         '"%s\\t%ld\\n", label, static_cast<long>(count)', FIRST)],
        WORKLOAD, r"FAIL +the report's format in the executable prints a signed 64-bit count on"
        r" this target: '%s.t%ld.n'", applies=("long32",)),
    Mutant("labels_swapped", [main_edit('"float", Cycles', '"Double", Cycles', EVERY)],
           WORKLOAD, r"FAIL +main writes the lines float and Double, in that order. wrote Double,"
           r" Double"),
    # A lost report that looks like success: on a terminal, or with line buffering, the write
    # fails inside fprintf and only the stream's error flag tells.
    Mutant("finish_report_without_ferror", [
        (REPORT, "if (std::fflush(out) == 0 && !std::ferror(out)) return 0;",
         "if (std::fflush(out) == 0) return 0;", FIRST)],
        CONTRACT, r"FAIL: .*stdout (line-buffered|written a call at a time)"),
    # The counters' type: the conversions must be from 32-bit signed integers.
    Mutant("counters_64_bit", [main_edit("std::int32_t d", "std::int64_t d", EVERY)], CODEGEN,
           r"FAIL +float pass converts only 32-bit signed counters. converts a 64-bit or"
           r" unsigned one"),
    # 32-bit x86 converts an unsigned counter as a signed one less 2^31, then adds 2^31 back.
    Mutant("counters_unsigned", [main_edit("std::int32_t d", "std::uint32_t d", EVERY)], CODEGEN,
           r"FAIL +Double pass (converts only 32-bit signed counters. converts a 64-bit or"
           r" unsigned one|holds no instruction of a rewritten loop: addsd)"),
    # Work in the timed loop of an optimised build beyond the loop's own.
    Mutant("counters_in_memory", [main_edit(BARRIER, BARRIER.replace('"+r"', '"+m"'), EVERY)],
           CODEGEN, r"FAIL +float pass loop touches memory only to store the result. also [0-9]+"
           r" other access", applies=("optimised",)),
    Mutant("bookkeeping_store", [
        main_edit("  Cycles = read_cycle_counter();\n",
                  "  volatile std::int32_t divisions_done = 0;\n  Cycles = read_cycle_counter();\n"),
        main_edit(DOUBLE_STORE, DOUBLE_STORE + "\n      divisions_done = divisor;", EVERY)],
        CODEGEN, r"FAIL +Double pass loop touches memory only to store the result. also 1 other"
        r" access", applies=("optimised",)),
    Mutant("benchmark_at_O0", [], CODEGEN,
           r"FAIL +float pass loop touches memory only to store the result",
           applies=("optimised",), compile="-O0"),
    # Work that is not the loop nest, in the passes or outside them.
    Mutant("warm_up_before_the_first_reading", [main_edit(
        START, "  for (std::int32_t divisor = 0; divisor < 1024; ++divisor)\n"
        "    double_result = 1.0 / static_cast<double>(divisor);\n" + START)],
        WORKLOAD, r"FAIL +no division runs outside the timed passes \(1024 ran\)"),
    Mutant("spin_before_the_first_reading", [main_edit(
        START, "  for (volatile std::int32_t spin = 0; spin < 1000; spin = spin + 1) {\n  }\n"
        + START)],
        WORKLOAD, r"FAIL +main runs no loop before the float pass. the block at main.0x[0-9a-f]+"
        r" runs [0-9]+ times"),
    Mutant("pause_between_the_passes", [main_edit(FIRST_REPORT, FIRST_REPORT + "  " + SPIN)],
           WORKLOAD, r"FAIL +main runs no loop between the passes"),
    Mutant("spin_in_the_float_pass", [main_edit(START, START + "  " + SPIN)],
           WORKLOAD, r"FAIL +float pass runs at most [0-9]+ instructions outside its innermost"
           r" loop between two divisions. ran [0-9]+ before its first division"),
    # Work in the innermost loops beyond their own: each pass then costs several times its
    # divisions, though every division, store and count is right.
    Mutant("extra_dependent_work_in_the_loop", [
        main_edit('#include "report.h"\n', EXTRA_WORK),
        main_edit(BARRIER, BARRIER + "\n      std::int32_t work = divisor;\n"
                  '      asm volatile(DEPENDENT_WORK : "+r"(work));', EVERY)],
        CODEGEN, r"FAIL +float pass loop holds nothing but its own work. also 10 other"
        r" instruction.s.: (imul|mul)", also=((WORKLOAD, r"FAIL +Double pass runs [0-9.]+"
                                              r" instructions of its innermost loop per division"),)),
    Mutant("extra_independent_work_in_the_loop", [
        main_edit('#include "report.h"\n', EXTRA_WORK),
        main_edit(START, "  std::int32_t first = 0, second = 0, third = 0;\n" + START),
        main_edit(BARRIER, BARRIER + '\n      asm volatile(INDEPENDENT_WORK : "+r"(first),'
                  ' "+r"(second), "+r"(third));', EVERY)],
        CODEGEN, r"FAIL +float pass loop holds 4 counter steps for 1 division.s.. at most 1",
        also=((WORKLOAD, r"FAIL +float pass runs [0-9.]+ instructions of its innermost loop per"
                         r" division"),)),
    # The floating-point environment that the runtime's start-up leaves.
    Mutant("rounding_mode_changed", [
        main_edit("#include <cstdio>\n", "#include <cfenv>\n#include <cstdio>\n"),
        main_edit(START, "  std::fesetround(FE_TOWARDZERO);\n" + START)],
        WORKLOAD, r"FAIL +main calls only its own functions and what the check steps over:"
        r" fesetround"),
    Mutant("rounding_set_before_main", [
        main_edit("#include <cstdio>\n", "#include <cfenv>\n#include <cstdio>\n"),
        main_edit("int main() {", "__attribute__((constructor)) static void round_toward_zero() {\n"
                  "  std::fesetround(FE_TOWARDZERO);\n}\n\nint main() {")],
        WORKLOAD, r"FAIL +nothing in the executable sets the floating-point control state:"
        r" round_toward_zero"),
    Mutant("fast_math_start_up", [], WORKLOAD,
           r"FAIL +nothing in the executable sets the floating-point control state: set_fast_math",
           applies=("crtfastmath",), link="-ffast-math"),
    # The clock the build asked for.
    Mutant("steady_clock_ignored", [
        (COUNTER, "!defined(DIVBENCH_STEADY_CLOCK) && ", "", EVERY)],
        WORKLOAD, r"FAIL +main holds 4 readings of the monotonic clock. found 0",
        steady_clock=True),
    Mutant("steady_reading_through_double", [
        (COUNTER, "std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()",
         "std::chrono::duration<double, std::nano>(since_epoch).count()", FIRST)],
        # 32-bit x86 keeps the value in the x87 unit, wide enough for these readings, and
        # converts it back with the rounding mode switched to truncation in between.
        WORKLOAD, r"FAIL +(the Double line reports -?[0-9]+ for " + BACKWARDS +
        "|main holds no write of the floating-point control state: fldcw)", steady_clock=True),
    # divbench-clock: the chain and the count's arithmetic.
    Mutant("chain_not_dependent", [
        (CHAIN, "unsigned long chain = 0,", "unsigned long chain = 0, other = 0,", EVERY),
        (CHAIN, '[chain] "+r"(chain), [rounds] "+r"(rounds)',
         '[chain] "+r"(chain), [rounds] "+r"(rounds), [other] "+r"(other)', EVERY),
        (CHAIN, REPT, '".rept 50"', EVERY)] +
        [(CHAIN, add, add + "\n      " + add.replace("%[chain]", "%[other]"), EVERY)
         for add in CHAIN_ADDS],
        CLOCK_CHECK, r"FAIL +the chain's additions all write one register. they write"),
    Mutant("chain_shorter", [(CHAIN, REPT, '".rept 50"', EVERY)], CLOCK_CHECK,
           r"FAIL +divbench-clock prints 1.0547 cycles per tick \(9 runs kept\). the additions it"
           r" ran and the ticks given make 0.5273"),
    # A run whose count went backwards kept as a figure of 0; the lower of two middle figures.
    Mutant("backwards_clock_run_kept", [
        (CLOCK, "if (static_cast<std::int64_t>(Cycles) > 0)", "if (Cycles != 0)", FIRST)],
        CLOCK_CHECK, r"FAIL +divbench-clock prints [0-9.]+ cycles per tick \(8 runs kept\)"),
    Mutant("clock_lower_middle_figure", [
        (CLOCK, "figures[kept / 2]", "figures[(kept - 1) / 2]", EVERY)],
        CLOCK_CHECK, r"FAIL +divbench-clock prints [0-9.]+ cycles per tick \(8 runs kept\)"),
    # --serve times its short chain but works out the figure of the long one; answers with the
    # first chain's figure every time.
    Mutant("served_figure_of_the_long_chain", [
        (CLOCK, "(serve_rounds * chain_additions_per_round * 10'000 +",
         "(rounds * chain_additions_per_round * 10'000 +", FIRST)],
        CLOCK_CHECK, r"FAIL +divbench-clock --serve prints 6.1625 cycles per tick for request 1."
        r" the additions it ran and the ticks given make 1.2325"),
    Mutant("served_first_figure_again", [
        (CLOCK, "  if (asked == serve) {\n", "  if (asked == serve) {\n    std::int64_t first = 0;\n",
         FIRST),
        (CLOCK, "      write_figure(stdout, static_cast<std::int64_t>(Cycles) > 0",
         "      if (!first) first = static_cast<std::int64_t>(Cycles);\n"
         "      Cycles = static_cast<std::uint64_t>(first);\n"
         "      write_figure(stdout, static_cast<std::int64_t>(Cycles) > 0", FIRST)],
        CLOCK_CHECK, r"FAIL +divbench-clock --serve prints 1.2325 cycles per tick for request 2."),
    Mutant("count_divided_by_the_rounds", [
        (CLOCK, "(rounds * chain_additions_per_round * 10'000", "(rounds * 10'000", FIRST)],
        CLOCK_CHECK, r"FAIL +divbench-clock prints 0.0105 cycles per tick \(9 runs kept\). the"
        r" additions it ran and the ticks given make 1.0547"),
]


def mutate(sources, edits):
    for name, text, replacement, which in edits:
        source = sources[name]
        if text not in source:
            raise SystemExit(f"mutants.py: {name} no longer holds {text!r}")
        if which == EVERY:
            source = source.replace(text, replacement)
        else:
            at = source.find(text) if which == FIRST else source.rfind(text)
            source = source[:at] + replacement + source[at + len(text):]
        sources[name] = source
    return sources


def cmake_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if sys.argv[1:2] == ["cmake"]:
        for m in MUTANTS:
            checks = ((m.check, m.message),) + m.also
            assert not any(";" in message for _, message in checks), m.name
            print(f"divbench_mutant({m.name} {'clock' if m.check == CLOCK_CHECK else 'divbench'}"
                  f" APPLIES {' '.join(m.applies) or 'always'}"
                  f" COMPILE {cmake_string(m.compile)} LINK {cmake_string(m.link)}"
                  f" STEADY_CLOCK {'ON' if m.steady_clock else 'OFF'}"
                  f" CHECKS {' '.join(f'{check} {cmake_string(message)}' for check, message in checks)})")
        return 0
    _, name, source_dir, output = sys.argv[1:5]
    mutant = {m.name: m for m in MUTANTS}[name]
    sources = {}
    for file in SOURCES:
        with open(f"{source_dir}/{file}") as f:
            sources[file] = f.read()
    for file, text in mutate(sources, mutant.edits).items():
        os.makedirs(os.path.dirname(f"{output}/{file}"), exist_ok=True)
        with open(f"{output}/{file}", "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
