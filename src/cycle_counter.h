// The tick counter: a free-running 64-bit count, read by one instruction expanded in place.
//
// Limits of every reading taken here:
// - It is not serialising: the processor may carry it out before earlier instructions have
//   finished or after later ones have started, so a few ticks at each edge are uncertain.
// - It does not count core cycles: it ticks at a constant rate, whatever the core's clock does.
// - Counters of different processors need not be synchronised: two readings are comparable
//   only when both ran on the same processor.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>

// RDTSC: the time-stamp counter.
__attribute__((always_inline)) inline std::uint64_t read_cycle_counter() { return __rdtsc(); }

#else
#error "no tick counter is known for this target"
#endif
