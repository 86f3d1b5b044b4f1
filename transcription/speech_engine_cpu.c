/* The one CPU backend of the speech engine that ggml's registry sees. The engine's CPU backend is
 * built twice (cmake/SpeechEngine.cmake): a baseline x86-64 archive whose symbols carry the prefix
 * tarkel_x64_, and an AVX2/FMA/F16C/BMI2 one with tarkel_avx2_. The faster one is taken only
 * where the processor (and the operating system, for the AVX state) supports all of its
 * instruction sets, so an older machine never meets an instruction it lacks. */
#include "ggml-backend.h"

ggml_backend_reg_t tarkel_x64_ggml_backend_cpu_reg(void);
ggml_backend_reg_t tarkel_avx2_ggml_backend_cpu_reg(void);

static int avx2_variant_runs_here(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("bmi2");
}

/* The name of the variant in use: "x86-64-avx2" or "x86-64". */
const char* tarkel_speech_engine_cpu_variant(void) { return avx2_variant_runs_here() ? "x86-64-avx2" : "x86-64"; }

ggml_backend_reg_t ggml_backend_cpu_reg(void) {
    return avx2_variant_runs_here() ? tarkel_avx2_ggml_backend_cpu_reg() : tarkel_x64_ggml_backend_cpu_reg();
}
