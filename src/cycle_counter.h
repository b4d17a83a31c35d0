// SPDX-License-Identifier: MIT
// The tick counter: a free-running 64-bit count, read by one instruction expanded in place.
//
// Limits of every reading taken here:
// - It is not serialising: the processor may carry it out before earlier instructions have
//   finished or after later ones have started, so a few ticks at each edge are uncertain.
// - It does not count core cycles: it ticks at a constant rate, whatever the core's clock does.
// - Counters of different processors need not be synchronised: two readings are comparable
//   only when both ran on the same processor.
//
// Defining DIVBENCH_STEADY_CLOCK selects the last resort on any target. Shared by divbench,
// divbench-clock and the bench scripts' yardsticks, so that all of them read one counter alike.
#pragma once

#include <cstdint>

#if !defined(DIVBENCH_STEADY_CLOCK) && (defined(__x86_64__) || defined(__i386__))
#include <x86intrin.h>

// RDTSC: the time-stamp counter, at the processor's nominal rate.
__attribute__((always_inline)) inline std::uint64_t read_cycle_counter() { return __rdtsc(); }

#elif !defined(DIVBENCH_STEADY_CLOCK) && defined(__aarch64__)
// The generic timer's virtual count, at a fixed 24 MHz to 1 GHz. No ISB before it, so it is
// no more serialising than RDTSC.
__attribute__((always_inline)) inline std::uint64_t read_cycle_counter() {
  std::uint64_t ticks;
  asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
  return ticks;
}

#elif !defined(DIVBENCH_STEADY_CLOCK) && defined(__riscv) && __riscv_xlen == 64
// The time counter, at the platform's timebase (often 1 to 10 MHz). Not the cycle counter,
// which current Linux kernels deny to user programs.
__attribute__((always_inline)) inline std::uint64_t read_cycle_counter() {
  std::uint64_t ticks;
  asm volatile("rdtime %0" : "=r"(ticks));
  return ticks;
}

#elif __has_include(<chrono>)
#include <chrono>

// The last resort: the monotonic clock in nanoseconds. Unlike the reads above this is a
// library call, and its cost falls inside the measured interval.
__attribute__((always_inline)) inline std::uint64_t read_cycle_counter() {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

#else
#error "no tick counter is known for this target, and it has no monotonic clock"
#endif
