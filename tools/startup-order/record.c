/* Linked into the program only in a build configured with VIMEL_STARTUP_ORDER_RECORD, whose C++
 * code is compiled with -finstrument-functions: every function entry calls
 * __cyg_profile_func_enter, which notes the function's address once. When the program ends, the
 * addresses, less the executable's load address, go to VIMEL_STARTUP_ORDER_OUT, one in hex per
 * line; tools/startup-order/update.py turns them into the list of start-up functions. */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>

#define SLOTS (1u << 17) /* the program has some 12,000 functions with their inlined copies */

static _Atomic(uintptr_t) seen[SLOTS];
static atomic_uint full;
extern const char __ehdr_start[];

__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* function,
                                                                      void* call_site) {
  (void)call_site;
  const uintptr_t address = (uintptr_t)function;
  unsigned slot = (unsigned)((address >> 4) * 2654435761u) & (SLOTS - 1);
  for (unsigned probes = 0; probes < SLOTS; ++probes) {
    uintptr_t held = atomic_load_explicit(&seen[slot], memory_order_relaxed);
    if (held == address) return;
    if (held == 0) {
      if (atomic_compare_exchange_strong(&seen[slot], &held, address) || held == address) return;
    }
    slot = (slot + 1) & (SLOTS - 1);
  }
  atomic_store(&full, 1u);
}

__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* function,
                                                                     void* call_site) {
  (void)function;
  (void)call_site;
}

__attribute__((no_instrument_function, destructor)) static void write_functions(void) {
  FILE* out = fopen(VIMEL_STARTUP_ORDER_OUT, "w");
  if (out == NULL) {
    perror(VIMEL_STARTUP_ORDER_OUT);
    return;
  }
  /* A full table means some functions went unnoted: say so rather than write a short list. */
  if (atomic_load(&full)) fputs("full\n", out);
  for (unsigned slot = 0; slot < SLOTS; ++slot) {
    const uintptr_t address = atomic_load(&seen[slot]);
    if (address != 0) fprintf(out, "%lx\n", (unsigned long)(address - (uintptr_t)__ehdr_start));
  }
  fclose(out);
}
