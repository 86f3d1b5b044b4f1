/*
 * Each check queries the processor on its first call and keeps the answer in a thread-safe
 * function-local static.
 */
#include "signal/cpu_features.h"

namespace tarkel::signal::detail {

bool has_avx2_fma() noexcept {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

bool has_avx512f() noexcept {
    static const bool yes = __builtin_cpu_supports("avx512f");
    return yes;
}

}  // namespace tarkel::signal::detail
