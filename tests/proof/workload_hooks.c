// SPDX-License-Identifier: MIT
// The workload check's hot hooks: a million divisions and a million stores a pass, each
// recorded as it runs in the emulator. A Python callback per event costs microseconds; these
// cost a register read or two. Built for the host and loaded by check_workload.py, which hands
// them Unicorn's own uc_reg_read and uc_mem_read.
//
// Every event is three 64-bit words, (kind, x, y), in one log in the order they happened.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef int (*reg_read_fn)(void *uc, int regid, void *value);
typedef int (*mem_read_fn)(void *uc, uint64_t address, void *bytes, size_t size);

struct log {
  uint64_t *events;
  size_t used, size;  // in words
  reg_read_fn reg_read;
  mem_read_fn mem_read;
};

// A register's value, or a memory operand's address (base + index * scale + offset, cut to a
// pointer's width) or the eight bytes found there.
struct operand {
  int reg;          // the register, or -1 for a memory operand
  int base, index;  // a memory operand's registers, or -1
  int load;         // 1: the bytes at the address; 0: the address itself
  int64_t offset;
  uint64_t scale, mask;
};

// One hooked instruction: what it records, and from where.
struct site {
  struct log *log;
  uint64_t kind;
  struct operand x, y;
};

void divbench_append(struct log *log, uint64_t kind, uint64_t x, uint64_t y) {
  if (log->used + 3 > log->size) {
    size_t size = log->size ? 2 * log->size : 3 << 20;
    uint64_t *grown = realloc(log->events, size * sizeof *grown);
    if (!grown) abort();  // a check that lost events would prove nothing
    log->events = grown;
    log->size = size;
  }
  log->events[log->used++] = kind;
  log->events[log->used++] = x;
  log->events[log->used++] = y;
}

void divbench_free(struct log *log) {
  free(log->events);
  log->events = NULL;
  log->used = log->size = 0;
}

// The low 64 bits of a register of any width: vector registers are read whole.
static uint64_t reg(const struct log *log, void *uc, int id) {
  uint64_t value[8];
  memset(value, 0, sizeof value);
  log->reg_read(uc, id, value);
  return value[0];
}

static uint64_t value(const struct log *log, void *uc, const struct operand *o) {
  if (o->reg >= 0) return reg(log, uc, o->reg);
  uint64_t address = (uint64_t)o->offset;
  if (o->base >= 0) address += reg(log, uc, o->base);
  if (o->index >= 0) address += reg(log, uc, o->index) * o->scale;
  address &= o->mask;
  if (!o->load) return address;
  uint64_t bytes = 0;
  log->mem_read(uc, address, &bytes, sizeof bytes);
  return bytes;
}

// UC_HOOK_CODE at a division or a store: (kind, x, y) from the site's two operands.
void divbench_site(void *uc, uint64_t address, uint32_t size, void *data) {
  (void)address, (void)size;
  const struct site *site = data;
  divbench_append(site->log, site->kind, value(site->log, uc, &site->x),
                  value(site->log, uc, &site->y));
}

// UC_HOOK_BLOCK: (kind, the block's address, its size in bytes).
void divbench_block(void *uc, uint64_t address, uint32_t size, void *data) {
  (void)uc;
  const struct site *site = data;
  divbench_append(site->log, site->kind, address, size);
}

// UC_HOOK_BLOCK over an innermost loop: how many times each of its blocks ran. Nothing is
// logged: a loop runs a million blocks a pass, and a handful of distinct ones.
struct block_runs {
  uint64_t address, size, runs;
};
struct block_counts {
  struct block_runs blocks[64];
  uint64_t used, overflow;  // overflow: runs of blocks beyond the table, which a check fails
};

void divbench_count_block(void *uc, uint64_t address, uint32_t size, void *data) {
  (void)uc;
  struct block_counts *counts = data;
  for (uint64_t i = 0; i < counts->used; ++i) {
    if (counts->blocks[i].address == address && counts->blocks[i].size == size) {
      ++counts->blocks[i].runs;
      return;
    }
  }
  if (counts->used == sizeof counts->blocks / sizeof counts->blocks[0]) {
    ++counts->overflow;
    return;
  }
  counts->blocks[counts->used++] = (struct block_runs){address, size, 1};
}
