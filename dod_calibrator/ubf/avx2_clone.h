#pragma once

// TARKEL_AVX2_CLONE before a function definition builds it twice, for the baseline processor and
// for one with AVX2 and FMA, and picks the clone when the program loads. x86-64 ELF builds only;
// elsewhere the one baseline build serves. The clones' roundings differ where FMA fuses a multiply
// and an add, so a result is the same on one machine, not across machines.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
#define TARKEL_AVX2_CLONE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TARKEL_AVX2_CLONE
#endif
