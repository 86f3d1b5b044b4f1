#pragma once

// What the processor running the program offers beyond the x86-64 baseline the tree is built for:
// code paths written for wider instructions check here once and fall back to the baseline's.
// TARKEL_AVX2 or TARKEL_AVX512 before such a function lets the compiler use those instructions in
// it alone, so it must run only where the matching check says yes.
#define TARKEL_AVX2 __attribute__((target("avx2,fma")))
#define TARKEL_AVX512 __attribute__((target("avx512f")))

namespace tarkel::signal::detail {

/// The processor has AVX2 and FMA (and the operating system saves their registers).
[[nodiscard]] bool has_avx2_fma() noexcept;
/// The processor has AVX-512F (and the operating system saves its registers).
[[nodiscard]] bool has_avx512f() noexcept;

}  // namespace tarkel::signal::detail
