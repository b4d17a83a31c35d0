#!/usr/bin/env python3
"""Faulty copies of main.cpp that the workload check must reject, one row per class of fault.

Usage: mutants.py list                      name<TAB>the failure the check must print, per row
       mutants.py make NAME SOURCE OUTPUT   writes SOURCE with row NAME's edits as OUTPUT

Each mutant builds and keeps the instruction mix of the real loops, so only running it shows
the fault. An edit replaces the first, the last or every occurrence of a text and must apply:
a main.cpp that no longer holds the text stops the build rather than testing nothing.
"""
import sys

FIRST, LAST, EVERY = "first", "last", "every"
FLOAT_STORE = "single_result =\n"
DOUBLE_STORE = "double_result = static_cast<double>(dividend) / static_cast<double>(divisor);"
STOP = "Cycles = read_cycle_counter() - Cycles;"
DIVIDEND_LOOP = "for (std::int32_t dividend = 0; dividend < 1024; ++dividend) {"
DIVISOR_LOOP = "for (std::int32_t divisor = 0; divisor < 1024; ++divisor) {"

# name, edits as (text, replacement, which occurrence), the failure message: a regular
# expression without ';' or brackets, which CMake would read as list syntax
MUTANTS = [
    ("half_grid", [("dividend < 1024", "dividend < 512", FIRST)],
     r"FAIL +float pass runs 524288 divisions between its readings"),
    ("rows_of_1000", [("divisor < 1024", "divisor < 1000", LAST)],
     r"FAIL +Double pass runs 1024000 divisions between its readings"),
    ("dividend_from_1", [("dividend = 0", "dividend = 1", FIRST)],
     r"FAIL +float pass division 0 is 1 / 0. wants 0 / 0"),
    ("stride_2", [("++divisor)", "divisor += 2)", FIRST)],
     r"FAIL +float pass division 1 is 0 / 2. wants 0 / 1"),
    ("divisor_counts_down",
     [(DIVISOR_LOOP, "for (std::int32_t divisor = 1023; divisor >= 0; --divisor) {", LAST)],
     r"FAIL +Double pass division 0 is 0 / 1023. wants 0 / 0"),
    ("loops_swapped",
     [(f"{DIVIDEND_LOOP}\n    {DIVISOR_LOOP}", f"{DIVISOR_LOOP}\n    {DIVIDEND_LOOP}", FIRST)],
     r"FAIL +float pass division 1 is 1 / 0. wants 0 / 1"),
    ("operands_swapped",
     [(DOUBLE_STORE,
       "double_result = static_cast<double>(divisor) / static_cast<double>(dividend);", EVERY)],
     r"FAIL +Double pass division 1 is 1 / 0. wants 0 / 1"),
    ("count_cut_to_32_bits",
     [(STOP, "Cycles = static_cast<std::uint32_t>(read_cycle_counter() - Cycles);", FIRST)],
     r"FAIL +the float line reports 4660 for readings 0x123456789abc and 0x12375678acf0"),
    ("difference_reversed", [(STOP, "Cycles = Cycles - read_cycle_counter();", LAST)],
     r"FAIL +the Double line reports -12884906548 for readings"),
    ("double_pass_rounds_to_single",
     [(DOUBLE_STORE, "double_result = static_cast<float>(static_cast<double>(dividend) /"
       " static_cast<double>(divisor));", EVERY)],
     r"FAIL +Double pass store 1027 writes 0.333333343. wants 0.333333333"),
    # The optimiser sinks the division into the condition with its store: both are skipped.
    ("divisor_0_skipped", [(FLOAT_STORE, "if (divisor != 0) single_result =\n", EVERY)],
     r"FAIL +float pass division 0 is 0 / 1. wants 0 / 0"),
    ("stored_twice", [(DOUBLE_STORE, "double_result = " + DOUBLE_STORE, EVERY)],
     r"FAIL +Double pass division 0 is followed by 2 stores before the next division"),
    ("result_overwritten",
     [(DOUBLE_STORE, DOUBLE_STORE +
       "\n      *reinterpret_cast<volatile std::uint64_t*>(&double_result) = 0;", EVERY)],
     r"FAIL +Double pass's result holds what its last store wrote when the pass ends: 1, not 0"),
    ("one_variable_for_both_passes", [(FLOAT_STORE, "double_result =\n", EVERY)],
     r"FAIL +the two passes store to two addresses"),
    ("labels_swapped", [('"float", Cycles', '"Double", Cycles', EVERY)],
     r"FAIL +main writes the lines float and Double, in that order. wrote Double, Double"),
    ("warm_up_before_the_first_reading",
     [("  Cycles = read_cycle_counter();\n",
       "  for (std::int32_t divisor = 0; divisor < 1024; ++divisor)\n"
       "    double_result = 1.0 / static_cast<double>(divisor);\n"
       "  Cycles = read_cycle_counter();\n", FIRST)],
     r"FAIL +no division runs outside the timed passes \(1024 ran\)"),
    ("rounding_mode_changed",
     [("#include <cstdio>\n", "#include <cfenv>\n#include <cstdio>\n", FIRST),
      ("  Cycles = read_cycle_counter();\n",
       "  std::fesetround(FE_TOWARDZERO);\n  Cycles = read_cycle_counter();\n", FIRST)],
     r"FAIL +main calls only what the check steps over: fesetround"),
]


def mutate(source, edits):
    for text, replacement, which in edits:
        if text not in source:
            raise SystemExit(f"mutants.py: main.cpp no longer holds {text!r}")
        if which == EVERY:
            source = source.replace(text, replacement)
        else:
            at = source.find(text) if which == FIRST else source.rfind(text)
            source = source[:at] + replacement + source[at + len(text):]
    return source


def main():
    if sys.argv[1:2] == ["list"]:
        for name, _, message in MUTANTS:
            assert not set(";[]") & set(message), name
            print(f"{name}\t{message}")
        return 0
    _, name, source, output = sys.argv[1:5]
    edits = {row[0]: row[1] for row in MUTANTS}[name]
    with open(source) as f:
        text = mutate(f.read(), edits)
    with open(output, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
