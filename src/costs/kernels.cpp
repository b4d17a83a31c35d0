// SPDX-License-Identifier: MIT
// The kernels, in inline asm so that each loop is exactly the one named: the compiler chooses
// only the registers of the round counter and of the pointer to the operands. Each kernel is a
// function of its own, kernel_FORM_latency or kernel_FORM_throughput, which the check of the
// machine code finds by name; each target's table of forms, at its end, is the one list the
// program's rows and the text the check reads both come from.
//
// - Latency: one chain, each instruction reading the result of the one before.
// - Throughput: eight chains, each instruction reading only its own chain's last result, which
//   covers latency over throughput for every form measured (about 3 for divisions, 6 for
//   multiplications). The integer forms, whose registers are fixed, set their dividend afresh
//   before each division instead.
// - Operands stay normal numbers: a floating-point chain divides by 1.1 and then by the number
//   nearest 1/1.1, so its value stays within rounding errors of where it started. Neither
//   divisor is 1 or a power of two. The subnormal row starts its chains at 1e-310.
// - An integer chain divides A = p * q by the quotient before, so it alternates between q and
//   p: the wide forms take A above 2^62 (p and q near 2^31.5), the others A below 2^31 (p and q
//   near 2^15.5). On x86, whose dividend is two registers, the q30 and q61 forms take A of twice
//   the register's width, p and q near 2^30 and 2^61: quotients of 30 and 61 bits.
//
// The loads that set the registers up lie inside the timed interval, before the loop: ten
// instructions beside many thousands of the form's.
#include "costs/kernels.h"

#include <string_view>

#include "clock/addition_chain.h"
#include "cycle_counter.h"

namespace {

// The operands: the chains' start at byte 0, the two divisors at 64 and 128, so that any
// vector width loads all its lanes; the integer kernels' p at 0 and A at 8.
struct alignas(64) Floats {
  float start[16], divisor[16], inverse[16];
};
struct alignas(64) Doubles {
  double start[8], divisor[8], inverse[8];
};
struct alignas(64) Integers {
  std::uint64_t p, dividend, high = 0;  // high: the dividend's upper half, where it has one
};

constexpr Floats floats(float start) {
  Floats f{};
  for (int i = 0; i < 16; ++i) f.start[i] = start, f.divisor[i] = 1.1f, f.inverse[i] = 1 / 1.1f;
  return f;
}
constexpr Doubles doubles(double start) {
  Doubles d{};
  for (int i = 0; i < 8; ++i) d.start[i] = start, d.divisor[i] = 1.1, d.inverse[i] = 1 / 1.1;
  return d;
}
constexpr Floats normal_floats = floats(1.5f);
constexpr Doubles normal_doubles = doubles(1.5);
constexpr Doubles subnormal_doubles = doubles(1e-310);
constexpr Integers narrow = {46'327, 46'327ULL * 46'337};  // below 2^31
[[maybe_unused]] constexpr Integers wide = {3'037'000'453,
                                            3'037'000'453ULL * 3'037'000'493};  // above 2^62
// Large quotients, x86's dividend of two registers: p and q near 2^30, A = p * q near 2^60 in
// EDX:EAX (its halves at 16 and 8); p and q near 2^61, A near 2^122 in RDX:RAX.
[[maybe_unused]] constexpr Integers large32 = {1'073'741'789,
                                               (1'073'741'789ULL * 1'073'741'783) & 0xFFFF'FFFF,
                                               (1'073'741'789ULL * 1'073'741'783) >> 32};
// The passes' grid: its dividends and its divisors, 0 to 1023 as doubles.
struct alignas(64) Grid {
  double value[grid_size];
};
constexpr Grid grid = [] {
  Grid g{};
  for (std::size_t i = 0; i < grid_size; ++i) g.value[i] = static_cast<double>(i);
  return g;
}();
#if defined(__x86_64__)
// (2^61 - 1) * (2^61 - 31) = 2^122 - 2^66 + 31: upper half 2^58 - 4, lower half 31.
constexpr Integers large64 = {(1ULL << 61) - 1, 31, (1ULL << 58) - 4};
#endif

}  // namespace

// What every kernel shares: the readings around one asm statement of setup and loop. The
// registers the kernel names are clobbered.
#define KERNEL(name, operands, setup, body, ...)                                      \
  [[maybe_unused]] constexpr const char text_##name[] = body; /* for the model */     \
  extern "C" __attribute__((noinline, used))                                          \
  std::uint64_t kernel_##name(std::uint64_t rounds_given) {                           \
    unsigned long rounds = static_cast<unsigned long>(rounds_given); /* a register */ \
    std::uint64_t Cycles = read_cycle_counter();                                      \
    asm volatile(setup ALIGN "1:\n\t" body LOOP_STEP                                  \
                 : [rounds] "+r"(rounds)                                              \
                 : [k] "r"(&(operands))                                               \
                 : "cc", "memory", __VA_ARGS__);                                      \
    Cycles = read_cycle_counter() - Cycles;                                           \
    AFTER_KERNEL                                                                      \
    return Cycles;                                                                    \
  }

// The yardstick: divbench-clock's chain of dependent additions, 100 a round, one a cycle.
extern "C" __attribute__((noinline, used)) std::uint64_t kernel_addition_chain(
    std::uint64_t rounds) {
  std::uint64_t Cycles = read_cycle_counter();
  run_addition_chain(rounds);
  Cycles = read_cycle_counter() - Cycles;
  return Cycles;
}
const Kernel addition_chain = kernel_addition_chain;
// The additions a round that the figures count, for the proof to hold against the chain's loop.
extern "C" __attribute__((used)) const char divbench_costs_yardstick[] =
    "divbench-costs-yardstick: " DIVBENCH_QUOTED(DIVBENCH_CHAIN_ADDITIONS) " additions a round";

#define LINE(text) text "\n\t"
#define ALIGN ".p2align 5\n\t"  // the loop starts a fetch block of its own
// A round of sixteen: the latency's chain, by each divisor in turn...
#define CHAIN(insn, r) ".rept 8\n\t" insn(r(8), r(0)) insn(r(9), r(0)) ".endr\n\t"
// ...and eight chains, r(0) to r(7), each by one divisor and then by the other.
#define EIGHT(insn, d, r)                                                             \
  insn(d, r(0)) insn(d, r(1)) insn(d, r(2)) insn(d, r(3)) insn(d, r(4)) insn(d, r(5)) \
      insn(d, r(6)) insn(d, r(7))
#define CHAINS(insn, r) EIGHT(insn, r(8), r) EIGHT(insn, r(9), r)
// The chains' registers loaded with the start (byte 0), the divisors' with theirs (64, 128);
// r(8) and r(9) name the divisors.
#define SETUP(load, r) CHAIN_LOADS(load, r) DIVISORS(load, r)
#define CHAIN_LOADS(load, r)                                                                      \
  load(r(0), "0") load(r(1), "0") load(r(2), "0") load(r(3), "0") load(r(4), "0") load(r(5), "0") \
      load(r(6), "0") load(r(7), "0")
#define DIVISORS(load, r) load(r(8), "64") load(r(9), "128")
#define FP_KERNELS(form, insn, load, r, operands)                               \
  KERNEL(form##_latency, operands, SETUP(load, r), CHAIN(insn, r), FP_CLOBBERS) \
  KERNEL(form##_throughput, operands, SETUP(load, r), CHAINS(insn, r), FP_CLOBBERS)
// The integer forms on targets with three-operand division, "op quotient, dividend, divisor":
// p in one register, A in another; the latency's chain divides A by its own last quotient, the
// throughput's eight divisions each A by p into a register of their own.
#define INT_KERNELS(form, op, r, operands)                                                      \
  KERNEL(form##_latency, operands, INT_SETUP(r),                                                \
         ".rept 16\n\t" LINE(op " " r(10) ", " r(9) ", " r(10)) ".endr\n\t", INT_CLOBBERS)      \
  KERNEL(form##_throughput, operands, INT_SETUP(r), ".rept 2\n\t" INT_EIGHT(op, r) ".endr\n\t", \
         INT_CLOBBERS)
#define INT_ONE(op, r, n) LINE(op " " r(n) ", " r(9) ", " r(8))
#define INT_FOUR(op, r, a, b, c, d) \
  INT_ONE(op, r, a) INT_ONE(op, r, b) INT_ONE(op, r, c) INT_ONE(op, r, d)
#define INT_EIGHT(op, r) INT_FOUR(op, r, 0, 1, 2, 3) INT_FOUR(op, r, 4, 5, 6, 7)

// The table of a target's forms, one ROW(name, elements, kind, reference, id, round, feature)
// a row, in the table's order: what it prints, which kernels it runs, the instructions a round of
// them, and the processor feature it needs ("" for none). The program's rows come from it, and
// so does the text divbench_costs_table, which the proof of the kernels reads from the binary
// and checks each row of against its kernels' machine code.
#define ROUND 16  // the instructions a round of a kernel's loop, as the table claims, on most rows
#define FORM_OF(name, elements, kind, reference, id, round, feature) \
  Form{name,                                                         \
       elements,                                                     \
       kind,                                                         \
       reference,                                                    \
       kernel_##id##_latency,                                        \
       kernel_##id##_throughput,                                     \
       text_##id##_latency,                                          \
       text_##id##_throughput,                                       \
       round,                                                        \
       feature},
#define TEXT_OF(name, elements, kind, reference, id, round, feature) \
  name "|" #elements "|" #kind "|" #reference "|" #id "|" QUOTED(round) "|" feature "\n"
#define QUOTED(n) QUOTED_TEXT(n)
#define QUOTED_TEXT(n) #n
#define TABLE(FORMS)                                                              \
  extern "C" __attribute__((used)) const char divbench_costs_table[] =            \
      "divbench-costs-table: passes " DIVBENCH_PASS_DIVISION "\n" FORMS(TEXT_OF); \
  std::vector<Form> all_forms() { return {FORMS(FORM_OF)}; }                      \
  std::string passes_division() {                                                 \
    const std::string_view table = divbench_costs_table, head = "passes ";        \
    const std::size_t at = table.find(head) + head.size();                        \
    return std::string(table.substr(at, table.find('\n') - at));                  \
  }

// The passes' division on the passes' operands: a round is a row of the grid, its dividend
// loaded from the offset OFFSET into the grid and every divisor in turn through POINTER; then
// the offset steps to the next row, and back to the first after the last (an AND with
// 1023 * 8), so that no number of rounds reads outside the grid. The divisions read no
// division's result: each divides the row's dividend afresh.
#define GRID_KERNEL(row, divide, step, ...)                                                \
  EXPANDED_KERNEL(GRID_ID, grid, GRID_SETUP, row ".rept 1024\n\t" divide ".endr\n\t" step, \
                  __VA_ARGS__)
#define EXPANDED_KERNEL(...) KERNEL(__VA_ARGS__)  // GRID_ID expanded before it is pasted
#define GRID_ID divsd_grid_throughput

#if defined(__x86_64__) || defined(__i386__)
#define LOOP_STEP LINE("sub $1, %[rounds]") LINE("jnz 1b")
#define AFTER_KERNEL
#define MOVUPS(reg, at) LINE("movups " at "(%[k])," reg)
#define VMOVUPS(reg, at) LINE("vmovups " at "(%[k])," reg)
#define XMM(n) XMM_##n
#define YMM(n) "%%ymm" #n
#define ZMM(n) "%%zmm" #n
#define X8 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#if defined(__x86_64__)
#define FP_CLOBBERS X8, "xmm8", "xmm9"
#else
#define FP_CLOBBERS X8
#endif
#define XMM_0 "%%xmm0"
#define XMM_1 "%%xmm1"
#define XMM_2 "%%xmm2"
#define XMM_3 "%%xmm3"
#define XMM_4 "%%xmm4"
#define XMM_5 "%%xmm5"
#define XMM_6 "%%xmm6"
#define XMM_7 "%%xmm7"
#define XMM_8 "%%xmm8"
#define XMM_9 "%%xmm9"
// AT&T order, the divisor first: SSE "op divisor,chain", AVX "op divisor,chain,chain".
#define TWO(op, s, x) LINE(op " " s "," x)
#define THREE(op, s, x) LINE(op " " s "," x "," x)
#define DIVSS(s, x) TWO("divss", s, x)
#define DIVSD(s, x) TWO("divsd", s, x)
#define DIVPS(s, x) TWO("divps", s, x)
#define DIVPD(s, x) TWO("divpd", s, x)
#define MULSS(s, x) TWO("mulss", s, x)
#define MULSD(s, x) TWO("mulsd", s, x)
#define MULPS(s, x) TWO("mulps", s, x)
#define MULPD(s, x) TWO("mulpd", s, x)
#define VDIVPS(s, x) THREE("vdivps", s, x)
#define VDIVPD(s, x) THREE("vdivpd", s, x)
#define VMULPS(s, x) THREE("vmulps", s, x)
#define VMULPD(s, x) THREE("vmulpd", s, x)

#if defined(__x86_64__)
#define DIVISION_ROUND ROUND
#define DIVISION_REGISTERS XMM
#define MULTIPLICATION_REGISTERS XMM
#define MULTIPLICATIONS FP_KERNELS
#define FACTOR_32 ""
#define FACTOR_64 ""
#else
// 32-bit x86 has eight xmm registers. Its divisions run six chains, with the divisors in xmm6
// and xmm7: enough for the latency over the reciprocal throughput of every x86 divider, at most
// about 4, though not for a multiplication's, up to 8. Their rounds are of 24, each chain by
// each divisor twice. The multiplications keep eight chains and read their factors from memory,
// and their rows name that form: "mulsd m64".
#undef FP_KERNELS
#define FP_KERNELS(form, insn, load, r, operands)                                   \
  KERNEL(form##_latency, operands, SIX_SETUP(load, r),                              \
         ".rept 12\n\t" insn(r(8), r(0)) insn(r(9), r(0)) ".endr\n\t", FP_CLOBBERS) \
  KERNEL(form##_throughput, operands, SIX_SETUP(load, r),                           \
         ".rept 2\n\t" SIX(insn, r(8), r) SIX(insn, r(9), r) ".endr\n\t", FP_CLOBBERS)
#define SIX(insn, d, r) \
  insn(d, r(0)) insn(d, r(1)) insn(d, r(2)) insn(d, r(3)) insn(d, r(4)) insn(d, r(5))
#define SIX_SETUP(load, r)                                                                        \
  load(r(0), "0") load(r(1), "0") load(r(2), "0") load(r(3), "0") load(r(4), "0") load(r(5), "0") \
      DIVISORS(load, r)
#define X6(n) X6_##n  // the chains in xmm0 to xmm5, the divisors in xmm6 and xmm7
#define X6_0 "%%xmm0"
#define X6_1 "%%xmm1"
#define X6_2 "%%xmm2"
#define X6_3 "%%xmm3"
#define X6_4 "%%xmm4"
#define X6_5 "%%xmm5"
#define X6_8 "%%xmm6"
#define X6_9 "%%xmm7"
#define DIVISION_ROUND 24
#define MULTIPLICATIONS(form, insn, load, r, operands)                                \
  KERNEL(form##_latency, operands, CHAIN_LOADS(load, r), CHAIN(insn, r), FP_CLOBBERS) \
  KERNEL(form##_throughput, operands, CHAIN_LOADS(load, r), CHAINS(insn, r), FP_CLOBBERS)
#define XM(n) XM_##n  // the chains in xmm0 to xmm7, the factors in memory
#define XM_0 "%%xmm0"
#define XM_1 "%%xmm1"
#define XM_2 "%%xmm2"
#define XM_3 "%%xmm3"
#define XM_4 "%%xmm4"
#define XM_5 "%%xmm5"
#define XM_6 "%%xmm6"
#define XM_7 "%%xmm7"
#define XM_8 "64(%[k])"
#define XM_9 "128(%[k])"
#define DIVISION_REGISTERS X6
#define MULTIPLICATION_REGISTERS XM
#define FACTOR_32 " m32"
#define FACTOR_64 " m64"
#endif
FP_KERNELS(divss, DIVSS, MOVUPS, DIVISION_REGISTERS, normal_floats)
FP_KERNELS(divsd, DIVSD, MOVUPS, DIVISION_REGISTERS, normal_doubles)
FP_KERNELS(divsd_subnormal, DIVSD, MOVUPS, DIVISION_REGISTERS, subnormal_doubles)
MULTIPLICATIONS(mulss, MULSS, MOVUPS, MULTIPLICATION_REGISTERS, normal_floats)
MULTIPLICATIONS(mulsd, MULSD, MOVUPS, MULTIPLICATION_REGISTERS, normal_doubles)
#if defined(__x86_64__)
FP_KERNELS(divps, DIVPS, MOVUPS, XMM, normal_floats)
FP_KERNELS(divpd, DIVPD, MOVUPS, XMM, normal_doubles)
FP_KERNELS(mulps, MULPS, MOVUPS, XMM, normal_floats)
FP_KERNELS(mulpd, MULPD, MOVUPS, XMM, normal_doubles)
// After a kernel that wrote ymm or zmm registers, their upper halves are cleared, so that the
// SSE code after it pays no penalty for them.
#undef AFTER_KERNEL
#define AFTER_KERNEL asm volatile("vzeroupper");
FP_KERNELS(vdivps_ymm, VDIVPS, VMOVUPS, YMM, normal_floats)
FP_KERNELS(vdivpd_ymm, VDIVPD, VMOVUPS, YMM, normal_doubles)
FP_KERNELS(vdivps_zmm, VDIVPS, VMOVUPS, ZMM, normal_floats)
FP_KERNELS(vdivpd_zmm, VDIVPD, VMOVUPS, ZMM, normal_doubles)
FP_KERNELS(vmulps_ymm, VMULPS, VMOVUPS, YMM, normal_floats)
FP_KERNELS(vmulpd_ymm, VMULPD, VMOVUPS, YMM, normal_doubles)
FP_KERNELS(vmulps_zmm, VMULPS, VMOVUPS, ZMM, normal_floats)
FP_KERNELS(vmulpd_zmm, VMULPD, VMOVUPS, ZMM, normal_doubles)
#undef AFTER_KERNEL
#define AFTER_KERNEL
#endif

// Integer division divides RDX:RAX (EDX:EAX) by its operand. The latency's chain copies the
// quotient into the divisor's register, sets RAX to A and RDX to 0 (div) or to RAX's sign
// (idiv), and divides: A by the quotient before. The throughput's divisions each set RDX:RAX
// afresh to A and divide by p, so none reads another's result.
#define X86_INT(...) X86_INT_KERNELS(__VA_ARGS__)  // R32 and R64 expanded into three
#define X86_INT_KERNELS(form, a, c, s, extend, op, operands, ...)                   \
  KERNEL(form##_latency, operands, LINE("mov (%[k])," a) LINE("mov 8(%[k])," s),    \
         ".rept 16\n\t" LINE("mov " a "," c) LINE("mov " s "," a) LINE(extend)      \
             LINE(op " " c) ".endr\n\t",                                            \
         __VA_ARGS__)                                                               \
  KERNEL(form##_throughput, operands, LINE("mov (%[k])," c) LINE("mov 8(%[k])," s), \
         ".rept 16\n\t" LINE("mov " s "," a) LINE(extend) LINE(op " " c) ".endr\n\t", __VA_ARGS__)
// The large quotients' forms: the dividend's upper half set from RDI (EDI) before each
// division, where the others zero it or extend RAX's sign, so that A / q = p and A / p = q take
// nearly the register's width.
#define X86_INT_LARGE(...) X86_INT_LARGE_KERNELS(__VA_ARGS__)
#define X86_INT_LARGE_KERNELS(form, a, c, s, h, d, op, operands, ...)                         \
  KERNEL(form##_latency, operands,                                                            \
         LINE("mov (%[k])," a) LINE("mov 8(%[k])," s) LINE("mov 16(%[k])," h),                \
         ".rept 16\n\t" LINE("mov " a "," c) LINE("mov " s "," a) LINE("mov " h "," d)        \
             LINE(op " " c) ".endr\n\t",                                                      \
         __VA_ARGS__)                                                                         \
  KERNEL(form##_throughput, operands,                                                         \
         LINE("mov (%[k])," c) LINE("mov 8(%[k])," s) LINE("mov 16(%[k])," h),                \
         ".rept 16\n\t" LINE("mov " s "," a) LINE("mov " h "," d) LINE(op " " c) ".endr\n\t", \
         __VA_ARGS__)
#if defined(__x86_64__)
#define R32 "%%eax", "%%ecx", "%%esi"
#define R64 "%%rax", "%%rcx", "%%rsi"
#define R32_LARGE R32, "%%edi", "%%edx"
#define R64_LARGE R64, "%%rdi", "%%rdx"
#define LARGE_REGISTERS "rax", "rcx", "rdx", "rsi", "rdi"
X86_INT_LARGE(div64_q61, R64_LARGE, "div", large64, LARGE_REGISTERS)
X86_INT_LARGE(idiv64_q61, R64_LARGE, "idiv", large64, LARGE_REGISTERS)
#define INT_REGISTERS "rax", "rcx", "rdx", "rsi"
X86_INT(div64, R64, "xor %%edx,%%edx", "div", narrow, INT_REGISTERS)
X86_INT(div64_wide, R64, "xor %%edx,%%edx", "div", wide, INT_REGISTERS)
X86_INT(idiv64, R64, "cqo", "idiv", narrow, INT_REGISTERS)
X86_INT(idiv64_wide, R64, "cqo", "idiv", wide, INT_REGISTERS)
#else
#define R32 "%%eax", "%%ecx", "%%esi"
#define R32_LARGE R32, "%%edi", "%%edx"
#define INT_REGISTERS "eax", "ecx", "edx", "esi"
#define LARGE_REGISTERS "eax", "ecx", "edx", "esi", "edi"
#endif
X86_INT(div32, R32, "xor %%edx,%%edx", "div", narrow, INT_REGISTERS)
X86_INT(idiv32, R32, "cdq", "idiv", narrow, INT_REGISTERS)
X86_INT_LARGE(div32_q30, R32_LARGE, "div", large32, LARGE_REGISTERS)
X86_INT_LARGE(idiv32_q30, R32_LARGE, "idiv", large32, LARGE_REGISTERS)

// The self-check: a chain of dependent integer multiplications, each squaring the result of the
// one before (an odd number stays odd), 3 cycles each on every x86 core of the last fifteen
// years: 64-bit on x86-64, 32-bit on 32-bit x86.
#if defined(__x86_64__)
KERNEL(imul_latency, narrow, LINE("mov (%[k]),%%rax"),
       ".rept 16\n\t" LINE("imul %%rax,%%rax") ".endr\n\t", "rax")
constexpr SelfCheck self_check{"imul r64", 3, kernel_imul_latency, text_imul_latency};
#else
KERNEL(imul_latency, narrow, LINE("mov (%[k]),%%eax"),
       ".rept 16\n\t" LINE("imul %%eax,%%eax") ".endr\n\t", "eax")
constexpr SelfCheck self_check{"imul r32", 3, kernel_imul_latency, text_imul_latency};
#endif
const SelfCheck* self_check_here() { return &self_check; }

// The grid's row offset in EDX, the divisors' pointer in RSI (ESI); SSE divides in place, so
// the row's dividend in xmm2 is copied into xmm0 before each division.
#define GRID_SETUP LINE("xor %%edx,%%edx")
#if defined(__x86_64__)
#define GRID_POINTER "%%rsi"
#define GRID_REGISTERS "rdx", "rsi", "xmm0", "xmm1", "xmm2"
#define GRID_ROW LINE("movsd (%[k],%%rdx),%%xmm2") LINE("mov %[k],%%rsi")
#else
#define GRID_POINTER "%%esi"
#define GRID_REGISTERS "edx", "esi", "xmm0", "xmm1", "xmm2"
#define GRID_ROW LINE("movsd (%[k],%%edx),%%xmm2") LINE("mov %[k],%%esi")
#endif
GRID_KERNEL(GRID_ROW,
            LINE("movsd (" GRID_POINTER "),%%xmm1") LINE("add $8," GRID_POINTER)
                LINE("movapd %%xmm2,%%xmm0") LINE("divsd %%xmm1,%%xmm0"),
            LINE("add $8,%%edx") LINE("and $0x1ff8,%%edx"), GRID_REGISTERS)

#define X86_SCALAR(ROW)                                  \
  ROW("divss", 1, 's', false, divss, DIVISION_ROUND, "") \
  ROW("divsd", 1, 'd', false, divsd, DIVISION_ROUND, "")
#define X86_INTEGER(ROW)                                  \
  ROW("div r32", 1, 'i', false, div32, ROUND, "")         \
  ROW("idiv r32", 1, 'i', false, idiv32, ROUND, "")       \
  ROW("div r32 q30", 1, 'i', false, div32_q30, ROUND, "") \
  ROW("idiv r32 q30", 1, 'i', false, idiv32_q30, ROUND, "")
#define X86_LAST(ROW)                                                        \
  ROW("divsd subnormal", 1, 'd', false, divsd_subnormal, DIVISION_ROUND, "") \
  ROW("mulss" FACTOR_32, 1, 's', true, mulss, ROUND, "")                     \
  ROW("mulsd" FACTOR_64, 1, 'd', true, mulsd, ROUND, "")
#if defined(__x86_64__)
// The rows one a line, as the table prints them.
// clang-format off
#define X86_64_FORMS(ROW)                                          \
  X86_SCALAR(ROW)                                                  \
  ROW("divps", 4, 's', false, divps, ROUND, "")                    \
  ROW("divpd", 2, 'd', false, divpd, ROUND, "")                    \
  ROW("vdivps ymm", 8, 's', false, vdivps_ymm, ROUND, "avx")       \
  ROW("vdivpd ymm", 4, 'd', false, vdivpd_ymm, ROUND, "avx")       \
  ROW("vdivps zmm", 16, 's', false, vdivps_zmm, ROUND, "avx512f")  \
  ROW("vdivpd zmm", 8, 'd', false, vdivpd_zmm, ROUND, "avx512f")   \
  X86_INTEGER(ROW)                                                 \
  ROW("div r64", 1, 'i', false, div64, ROUND, "")                  \
  ROW("div r64 wide", 1, 'i', false, div64_wide, ROUND, "")        \
  ROW("idiv r64", 1, 'i', false, idiv64, ROUND, "")                \
  ROW("idiv r64 wide", 1, 'i', false, idiv64_wide, ROUND, "")      \
  ROW("div r64 q61", 1, 'i', false, div64_q61, ROUND, "")          \
  ROW("idiv r64 q61", 1, 'i', false, idiv64_q61, ROUND, "")        \
  X86_LAST(ROW)                                                    \
  ROW("mulps", 4, 's', true, mulps, ROUND, "")                     \
  ROW("mulpd", 2, 'd', true, mulpd, ROUND, "")                     \
  ROW("vmulps ymm", 8, 's', true, vmulps_ymm, ROUND, "avx")        \
  ROW("vmulpd ymm", 4, 'd', true, vmulpd_ymm, ROUND, "avx")        \
  ROW("vmulps zmm", 16, 's', true, vmulps_zmm, ROUND, "avx512f")   \
  ROW("vmulpd zmm", 8, 'd', true, vmulpd_zmm, ROUND, "avx512f")
// clang-format on
TABLE(X86_64_FORMS)
#else
#define I686_FORMS(ROW) X86_SCALAR(ROW) X86_INTEGER(ROW) X86_LAST(ROW)
TABLE(I686_FORMS)
#endif

std::vector<Form> forms_here() {
  __builtin_cpu_init();
  const bool avx = __builtin_cpu_supports("avx"), avx512f = __builtin_cpu_supports("avx512f");
  std::vector<Form> forms = all_forms();
  std::erase_if(forms, [&](const Form& form) {
    const std::string_view needs = form.feature;
    return (needs == "avx" && !avx) || (needs == "avx512f" && !avx512f);
  });
  return forms;
}

#elif defined(__aarch64__)
#define LOOP_STEP LINE("subs %[rounds], %[rounds], #1") LINE("b.ne 1b")
#define AFTER_KERNEL
// Chains in v16 to v23, divisors in v24 and v25: registers no call needs preserved.
#define V_0 "16"
#define V_1 "17"
#define V_2 "18"
#define V_3 "19"
#define V_4 "20"
#define V_5 "21"
#define V_6 "22"
#define V_7 "23"
#define V_8 "24"
#define V_9 "25"
#define QR(n) "q" V_##n
#define SR(n) "s" V_##n
#define DR(n) "d" V_##n
#define V4S(n) "v" V_##n ".4s"
#define V2D(n) "v" V_##n ".2d"
#define FP_CLOBBERS "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25"
// Each register's whole 128 bits loaded, whatever width the form reads.
#define LDR(reg, at) LINE("ldr " reg ", [%[k], #" at "]")
#define LOAD_Q(reg, at) LDR(reg, at)
// "op chain, chain, divisor"
#define FDIV(s, x) LINE("fdiv " x ", " x ", " s)
#define FMUL(s, x) LINE("fmul " x ", " x ", " s)
#define FP_FORM(form, insn, r, operands)                                 \
  KERNEL(form##_latency, operands, SETUP_Q, CHAIN(insn, r), FP_CLOBBERS) \
  KERNEL(form##_throughput, operands, SETUP_Q, CHAINS(insn, r), FP_CLOBBERS)
#define SETUP_Q SETUP(LOAD_Q, QR)
FP_FORM(fdiv_s, FDIV, SR, normal_floats)
FP_FORM(fdiv_d, FDIV, DR, normal_doubles)
FP_FORM(fdiv_4s, FDIV, V4S, normal_floats)
FP_FORM(fdiv_2d, FDIV, V2D, normal_doubles)
FP_FORM(fdiv_d_subnormal, FDIV, DR, subnormal_doubles)
FP_FORM(fmul_s, FMUL, SR, normal_floats)
FP_FORM(fmul_d, FMUL, DR, normal_doubles)
FP_FORM(fmul_4s, FMUL, V4S, normal_floats)
FP_FORM(fmul_2d, FMUL, V2D, normal_doubles)

// Integer registers: quotients in x0 to x7, p in x8, A in x9, the latency's chain in x10.
#define XR(n) "x" #n
#define WR(n) "w" #n
#define INT_SETUP(r) LINE("ldr x8, [%[k]]") LINE("ldr x9, [%[k], #8]") LINE("mov x10, x8")
#define INT_CLOBBERS "x0", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10"
INT_KERNELS(sdiv_w, "sdiv", WR, narrow)
INT_KERNELS(sdiv_x, "sdiv", XR, wide)
INT_KERNELS(udiv_w, "udiv", WR, narrow)
INT_KERNELS(udiv_x, "udiv", XR, wide)

const SelfCheck* self_check_here() { return nullptr; }  // no chain takes the same on every core

// The grid's row offset in x11, the divisors' pointer in x12, post-indexed; the row's dividend in
// d18, the divisor in d17, the quotient in d16.
#undef GRID_ID
#define GRID_ID fdiv_d_grid_throughput
#define GRID_SETUP LINE("mov x11, #0")
GRID_KERNEL(LINE("ldr d18, [%[k], x11]") LINE("mov x12, %[k]"),
            LINE("ldr d17, [x12], #8") LINE("fdiv d16, d18, d17"),
            LINE("add x11, x11, #8") LINE("and x11, x11, #0x1ff8"), "x11", "x12", "v16", "v17",
            "v18")

#define AARCH64_FORMS(ROW)                                            \
  ROW("fdiv s", 1, 's', false, fdiv_s, ROUND, "")                     \
  ROW("fdiv d", 1, 'd', false, fdiv_d, ROUND, "")                     \
  ROW("fdiv v.4s", 4, 's', false, fdiv_4s, ROUND, "")                 \
  ROW("fdiv v.2d", 2, 'd', false, fdiv_2d, ROUND, "")                 \
  ROW("sdiv w", 1, 'i', false, sdiv_w, ROUND, "")                     \
  ROW("sdiv x", 1, 'i', false, sdiv_x, ROUND, "")                     \
  ROW("udiv w", 1, 'i', false, udiv_w, ROUND, "")                     \
  ROW("udiv x", 1, 'i', false, udiv_x, ROUND, "")                     \
  ROW("fdiv d subnormal", 1, 'd', false, fdiv_d_subnormal, ROUND, "") \
  ROW("fmul s", 1, 's', true, fmul_s, ROUND, "")                      \
  ROW("fmul d", 1, 'd', true, fmul_d, ROUND, "")                      \
  ROW("fmul v.4s", 4, 's', true, fmul_4s, ROUND, "")                  \
  ROW("fmul v.2d", 2, 'd', true, fmul_2d, ROUND, "")
TABLE(AARCH64_FORMS)

std::vector<Form> forms_here() { return all_forms(); }

#elif defined(__riscv) && __riscv_xlen == 64
#define LOOP_STEP LINE("addi %[rounds], %[rounds], -1") LINE("bnez %[rounds], 1b")
#define AFTER_KERNEL
// Chains in ft0 to ft7, divisors in ft8 and ft9: temporaries no call needs preserved.
#define FR(n) "ft" #n
#define FP_CLOBBERS "ft0", "ft1", "ft2", "ft3", "ft4", "ft5", "ft6", "ft7", "ft8", "ft9"
#define FLW(reg, at) LINE("flw " reg ", " at "(%[k])")
#define FLD(reg, at) LINE("fld " reg ", " at "(%[k])")
// "op chain, chain, divisor"
#define THREE(op, s, x) LINE(op " " x ", " x ", " s)
#define FDIV_S(s, x) THREE("fdiv.s", s, x)
#define FDIV_D(s, x) THREE("fdiv.d", s, x)
#define FMUL_S(s, x) THREE("fmul.s", s, x)
#define FMUL_D(s, x) THREE("fmul.d", s, x)
FP_KERNELS(fdiv_s, FDIV_S, FLW, FR, normal_floats)
FP_KERNELS(fdiv_d, FDIV_D, FLD, FR, normal_doubles)
FP_KERNELS(fdiv_d_subnormal, FDIV_D, FLD, FR, subnormal_doubles)
FP_KERNELS(fmul_s, FMUL_S, FLW, FR, normal_floats)
FP_KERNELS(fmul_d, FMUL_D, FLD, FR, normal_doubles)

// Integer registers: quotients in a0 to a7, p in t0, A in t1, the latency's chain in t2.
#define IR_0 "a0"
#define IR_1 "a1"
#define IR_2 "a2"
#define IR_3 "a3"
#define IR_4 "a4"
#define IR_5 "a5"
#define IR_6 "a6"
#define IR_7 "a7"
#define IR_8 "t0"
#define IR_9 "t1"
#define IR_10 "t2"
#define IR(n) IR_##n
#define INT_SETUP(r) LINE("ld t0, 0(%[k])") LINE("ld t1, 8(%[k])") LINE("mv t2, t0")
#define INT_CLOBBERS "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "t0", "t1", "t2"
INT_KERNELS(div, "div", IR, wide)
INT_KERNELS(divu, "divu", IR, wide)
INT_KERNELS(divw, "divw", IR, narrow)

const SelfCheck* self_check_here() { return nullptr; }  // no chain takes the same on every core

// The grid's row offset in t3 and its mask, 1023 * 8, in t6 (beyond an immediate's reach), the
// divisors' pointer in t5; the row's dividend in ft2, the divisor in ft1, the quotient in ft0.
#undef GRID_ID
#define GRID_ID fdiv_d_grid_throughput
#define GRID_SETUP LINE("li t3, 0") LINE("li t6, 0x1ff8")
GRID_KERNEL(LINE("add t4, %[k], t3") LINE("fld ft2, 0(t4)") LINE("mv t5, %[k]"),
            LINE("fld ft1, 0(t5)") LINE("addi t5, t5, 8") LINE("fdiv.d ft0, ft2, ft1"),
            LINE("addi t3, t3, 8") LINE("and t3, t3, t6"), "t3", "t4", "t5", "t6", "ft0", "ft1",
            "ft2")

#define RISCV64_FORMS(ROW)                                            \
  ROW("fdiv.s", 1, 's', false, fdiv_s, ROUND, "")                     \
  ROW("fdiv.d", 1, 'd', false, fdiv_d, ROUND, "")                     \
  ROW("div", 1, 'i', false, div, ROUND, "")                           \
  ROW("divu", 1, 'i', false, divu, ROUND, "")                         \
  ROW("divw", 1, 'i', false, divw, ROUND, "")                         \
  ROW("fdiv.d subnormal", 1, 'd', false, fdiv_d_subnormal, ROUND, "") \
  ROW("fmul.s", 1, 's', true, fmul_s, ROUND, "")                      \
  ROW("fmul.d", 1, 'd', true, fmul_d, ROUND, "")
TABLE(RISCV64_FORMS)

std::vector<Form> forms_here() { return all_forms(); }

#else
#error "no division kernels are written for this target"
#endif

#define GRID_KERNEL_OF(id) GRID_KERNEL_NAMED(id)
#define GRID_KERNEL_NAMED(id) kernel_##id
const Kernel passes_operands = GRID_KERNEL_OF(GRID_ID);
