#pragma once

// What the processor running the program offers beyond the x86-64 baseline the tree is built for:
// code paths written for wider instructions check here once and fall back to the baseline's.
namespace tarkel::signal::detail {

/// The processor has AVX2 and FMA (and the operating system saves their registers).
[[nodiscard]] bool has_avx2_fma() noexcept;
/// The processor has AVX-512F (and the operating system saves its registers).
[[nodiscard]] bool has_avx512f() noexcept;

}  // namespace tarkel::signal::detail
