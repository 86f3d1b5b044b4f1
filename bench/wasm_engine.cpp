// The WebAssembly engine's steady-state speed: a biquad and a small FFT, run natively and on each
// back end of the engine, unmetered and metered, in the same run (on the compiler once the
// kernels run optimised code), in scalar code and in SIMD code (four channels in the lanes of a
// 128-bit vector, native code of the same width); and the time to instantiate the kernel module.
// Native code is the same C built by clang -O2 -march=native (bench/CMakeLists.txt). Prints
// samples per second, each back end's slowdown against native, and whether the compiling back
// end meets its targets, metered, judged in rounds alternating with native code (see
// paired_ratio): the scalar biquad within 1.1x of native, the scalar FFT and both SIMD
// kernels within 1.15x. Beside each kernel's ratio stands the same ratio against native code built
// without fused multiply-adds (-ffp-contract=off), which WebAssembly's arithmetic forbids: the
// part of the gap that is the compiler's own (the targets stand against the plain build). Also
// how soon a call stopped from another thread ends on each, within 100 ms; and what the kit
// host's call bound costs a stream's batch of blocks (within 1.02x of the bare call). The
// interpreter is slow: its runs are kept short. How fast modules start is bench_wasm_startup's
// part.
#include "bench/bench_support.h"
#include "bench/quiet_linker.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/wasm_runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
void biquad_run(float* samples, int count, const float* coef, float* state);
void fft_twiddles(float* twiddles, int log2n);
void fft_run(float* re, float* im, const float* twiddles, int log2n);
void biquad4_run(float* samples, int count, const float* coef, float* state);
void fft4_run(float* re, float* im, const float* twiddles, int log2n);
void biquad_run_uncontracted(float* samples, int count, const float* coef, float* state);
void fft_twiddles_uncontracted(float* twiddles, int log2n);
void fft_run_uncontracted(float* re, float* im, const float* twiddles, int log2n);
void biquad4_run_uncontracted(float* samples, int count, const float* coef, float* state);
void fft4_run_uncontracted(float* re, float* im, const float* twiddles, int log2n);
}

namespace {

constexpr int kBiquadBlock = 4096;  // samples per call
constexpr int kFftLog2 = 10;        // 1024-point FFT per call
constexpr int kFftSize = 1 << kFftLog2;

// A second-order low-pass near fs/8, unity gain at DC, so the repeatedly filtered block settles
// on its mean and never reaches denormals.
constexpr float kCoef[5] = {0.0976f, 0.1953f, 0.0976f, -0.9428f, 0.3333f};

std::vector<float> noise(int count, std::uint32_t seed) {
    std::vector<float> out(count);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1), mean 0.5
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(const float* values, std::size_t count) {
    std::vector<std::uint8_t> out(count * sizeof(float));
    std::memcpy(out.data(), values, out.size());
    return out;
}

using wasm_rt::BackendChoice;

/// The targets, as slowdowns against native: the compiling back end on each kernel, metered.
const std::map<std::string, double> kTargetRatios = {
    {"biquad", 1.1}, {"fft", 1.15}, {"simd_biquad", 1.15}, {"simd_fft", 1.15}};
/// A stream's batch of blocks (the kit host's MAX_BATCH_FRAMES), run bounded and bare.
constexpr int kBatchFrames = tarkel::plugin_hosts::wasm::MAX_BATCH_FRAMES;
/// What the call bound may cost such a batch, as a ratio of times.
constexpr double kBoundTargetRatio = 1.02;
/// How soon a call must end once another thread interrupts its store, on every back end.
constexpr double kInterruptTargetSeconds = 0.1;
/// Rounds of each kernel's paired measurement in each pass of the program (about 2-4 ms each).
constexpr int kPairedRounds = 40;

/// Where the FFT's buffers lie in one block that starts on a page, on both sides: its real and
/// imaginary parts (four channels' worth) and its twiddles take more than the processor's first
/// cache, so how their addresses fall within a page decides how often they evict each other. Laid
/// out by each side's heap, native code ran at either of two speeds from one process to the next,
/// and the paired verdict flipped with it.
struct FftLayout {
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kPart = 4 * kFftSize * sizeof(float);
    static constexpr std::size_t kApart = kPage / 2;  // nor a store to one part at the other's index
    static constexpr std::size_t re = 0, im = kPart + kApart, twiddles = 2 * (kPart + kApart);
    static constexpr std::size_t bytes = twiddles + kFftSize * sizeof(float);
};

/// One back end, metered or not: the engine when this machine can make it.
struct Variant {
    const char* name;
    BackendChoice backend;
    bool metered;
};
constexpr Variant kVariants[] = {
    {"interpreter", BackendChoice::interpreter, false},
    {"interpreter_metered", BackendChoice::interpreter, true},
    {"compiler", BackendChoice::compiler, false},
    {"compiler_metered", BackendChoice::compiler, true},
};

/// The engine of a back end, made once; none, with the reason in `missing`, where it cannot be made.
const wasm_rt::Engine* engine(BackendChoice backend, bool metered, std::string* missing = nullptr) {
    struct Made {
        std::optional<wasm_rt::Engine> engine;
        std::string missing;
    };
    static std::map<std::pair<BackendChoice, bool>, Made> made;
    auto key = std::make_pair(backend, metered);
    auto found = made.find(key);
    if (found == made.end()) {
        Made entry;
        try {
            // Steady state needs no code cache: nothing here reaches the user's.
            wasm_rt::CodeCacheConfig no_cache;
            no_cache.enabled = false;
            entry.engine.emplace(
                wasm_rt::EngineConfig{.consume_fuel = metered, .backend = backend, .code_cache = no_cache});
        } catch (const wasm_rt::Error& error) {
            entry.missing = error.what();
        }
        found = made.emplace(key, std::move(entry)).first;
    }
    if (missing) *missing = found->second.missing;
    return found->second.engine ? &*found->second.engine : nullptr;
}

std::vector<std::uint8_t> read_file(const char* path) {
    const std::string bytes = tarkel::foundation::read_file(path);
    return {bytes.begin(), bytes.end()};
}

/// Which kernels a guest runs: the scalar ones, or the SIMD ones of their own module.
enum class Kernels { scalar, simd };

/// The kernel module instantiated in a store of its own, with its buffers allocated in guest memory
/// (four channels' worth, which the SIMD kernels use).
struct Guest {
    Guest(const wasm_rt::Engine& engine, Kernels kernels = Kernels::scalar)
        : module(wasm_rt::Module::compile(
              engine, read_file(kernels == Kernels::scalar ? WASM_ENGINE_KIT : WASM_ENGINE_SIMD_KIT))),
          store(engine),
          instance(tarkel::bench::quiet_linker(engine, module).instantiate(store, module)),
          memory(instance.memory("memory")),
          biquad(instance.func(kernels == Kernels::scalar ? "biquad_run" : "biquad4_run")),
          fft(instance.func(kernels == Kernels::scalar ? "fft_run" : "fft4_run")) {
        if (instance.has_export("_initialize")) instance.func("_initialize").call({});
        auto malloc = instance.func("malloc");
        auto alloc = [&](std::size_t bytes) {
            return malloc.call({wasm_rt::Value::i32(static_cast<std::int32_t>(bytes))})[0];
        };
        samples = alloc(4 * kBatchFrames * sizeof(float));
        coef = alloc(sizeof kCoef);
        state = alloc(8 * sizeof(float));
        // Guest memory starts on a page of the host's.
        const std::uint32_t block =
            (alloc(FftLayout::bytes + FftLayout::kPage).u32() + FftLayout::kPage - 1) & ~(FftLayout::kPage - 1);
        const auto at = [block](std::size_t offset) {
            return wasm_rt::Value::i32(static_cast<std::int32_t>(block + offset));
        };
        re = at(FftLayout::re);
        im = at(FftLayout::im);
        twiddles = at(FftLayout::twiddles);
        memory.write(coef.u32(), bytes_of(kCoef, 5));
        const float zero[8] = {};
        memory.write(state.u32(), bytes_of(zero, 8));
        instance.func("fft_twiddles").call({twiddles, wasm_rt::Value::i32(kFftLog2)});
    }

    /// Runs `step` (one call of a kernel) until the kernel has optimised code, so that what follows
    /// measures the steady state: the compiler makes quick code first and optimises a function
    /// once it has run for a while. At once on the interpreter, which makes no code.
    void settle(const std::function<void()>& step) {
        if (module.engine().backend() != BackendChoice::compiler) return;
        const std::size_t before = module.code_counts().optimised;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (module.code_counts().optimised == before && std::chrono::steady_clock::now() < deadline) step();
    }

    wasm_rt::Module module;
    wasm_rt::Store store;
    wasm_rt::Instance instance;
    wasm_rt::Memory memory;
    wasm_rt::Func biquad;
    wasm_rt::Func fft;
    wasm_rt::Value samples = wasm_rt::Value::i32(0), coef = samples, state = samples, re = samples, im = samples,
                   twiddles = samples;
};

/// The engine a guest benchmark runs on; none (the benchmark is skipped) where it cannot be made.
const wasm_rt::Engine* engine_or_skip(benchmark::State& bench, const Variant& variant) {
    std::string missing;
    const wasm_rt::Engine* made = engine(variant.backend, variant.metered, &missing);
    if (!made) bench.SkipWithError(missing.c_str());
    return made;
}

/// The kernels by name, each with the samples one call processes and the module it lives in.
struct Kernel {
    const char* name;
    int samples;
    Kernels module;
};
constexpr Kernel kKernels[] = {
    {"biquad", kBiquadBlock, Kernels::scalar},
    {"fft", kFftSize, Kernels::scalar},
    {"simd_biquad", 4 * kBiquadBlock, Kernels::simd},
    {"simd_fft", 4 * kFftSize, Kernels::simd},
};

/// One native build of the kernels (bench/CMakeLists.txt).
struct NativeBuild {
    const char* name;  // "native", or the build's variant
    void (*biquad)(float*, int, const float*, float*);
    void (*fft_twiddles)(float*, int);
    void (*fft)(float*, float*, const float*, int);
    void (*biquad4)(float*, int, const float*, float*);
    void (*fft4)(float*, float*, const float*, int);
};
constexpr NativeBuild kNative{"native", biquad_run, fft_twiddles, fft_run, biquad4_run, fft4_run};
constexpr NativeBuild kNativeUncontracted{"native_uncontracted", biquad_run_uncontracted,  fft_twiddles_uncontracted,
                                          fft_run_uncontracted,  biquad4_run_uncontracted, fft4_run_uncontracted};

/// One native call of `kernel` in `build`, with buffers of its own: the work of one guest call. The
/// biquad filters its block over and over in place; the FFT transforms a fresh copy of its input.
std::function<void()> native_call(const Kernel& kernel, const NativeBuild& build = kNative) {
    const std::string_view name = kernel.name;
    if (name == "biquad" || name == "simd_biquad") {
        auto block = std::make_shared<std::vector<float>>(noise(kernel.samples, 1));
        auto state = std::make_shared<std::array<float, 8>>();
        const bool lanes = name == "simd_biquad";
        return [block, state, lanes, &build] {
            if (lanes) {
                build.biquad4(block->data(), kBiquadBlock, kCoef, state->data());
            } else {
                build.biquad(block->data(), kBiquadBlock, kCoef, state->data());
            }
            benchmark::DoNotOptimize(block->data());
            benchmark::ClobberMemory();
        };
    }
    struct Buffers {
        std::vector<float> input;
        std::vector<std::uint8_t> storage = std::vector<std::uint8_t>(FftLayout::bytes + FftLayout::kPage);
        float* at(std::size_t offset) {
            const auto page = (reinterpret_cast<std::uintptr_t>(storage.data()) + FftLayout::kPage - 1) &
                              ~std::uintptr_t{FftLayout::kPage - 1};
            return reinterpret_cast<float*>(page + offset);
        }
    };
    auto buffers = std::make_shared<Buffers>();
    buffers->input = noise(kernel.samples, 2);
    build.fft_twiddles(buffers->at(FftLayout::twiddles), kFftLog2);
    const bool lanes = name == "simd_fft";
    return [buffers, lanes, &build] {
        Buffers& b = *buffers;
        float* re = b.at(FftLayout::re);
        float* im = b.at(FftLayout::im);
        std::copy(b.input.begin(), b.input.end(), re);
        std::fill(im, im + b.input.size(), 0.0f);
        if (lanes) {
            build.fft4(re, im, b.at(FftLayout::twiddles), kFftLog2);
        } else {
            build.fft(re, im, b.at(FftLayout::twiddles), kFftLog2);
        }
        benchmark::DoNotOptimize(re);
        benchmark::ClobberMemory();
    };
}

/// One call of `kernel` in `guest` (instantiated with the kernel's module): the same work as
/// native_call's, on buffers in guest memory.
std::function<void()> guest_call(Guest& guest, const Kernel& kernel) {
    const std::string_view name = kernel.name;
    if (name == "biquad" || name == "simd_biquad") {
        const auto block = noise(kernel.samples, 1);
        guest.memory.write(guest.samples.u32(), bytes_of(block.data(), block.size()));
        const wasm_rt::Value count = wasm_rt::Value::i32(kBiquadBlock);
        return [&guest, count] { guest.biquad.call({guest.samples, count, guest.coef, guest.state}); };
    }
    auto input = std::make_shared<const std::vector<std::uint8_t>>(
        bytes_of(noise(kernel.samples, 2).data(), static_cast<std::size_t>(kernel.samples)));
    auto zeros = std::make_shared<const std::vector<std::uint8_t>>(kernel.samples * sizeof(float), 0);
    const wasm_rt::Value log2n = wasm_rt::Value::i32(kFftLog2);
    return [&guest, input, zeros, log2n] {
        guest.memory.write(guest.re.u32(), *input);
        guest.memory.write(guest.im.u32(), *zeros);
        guest.fft.call({guest.re, guest.im, guest.twiddles, log2n});
    };
}

void kernel_native(benchmark::State& bench, const Kernel* kernel) {
    const auto call = native_call(*kernel);
    for (auto _ : bench) call();
    bench.SetItemsProcessed(bench.iterations() * kernel->samples);
}

void kernel_guest(benchmark::State& bench, const Kernel* kernel, Variant variant) {
    const wasm_rt::Engine* on = engine_or_skip(bench, variant);
    if (!on) return;
    Guest guest(*on, kernel->module);
    const auto call = guest_call(guest, *kernel);
    guest.settle(call);
    for (auto _ : bench) call();
    bench.SetItemsProcessed(bench.iterations() * kernel->samples);
}

/// Seconds that `calls` calls of `call` take.
double time_calls(const std::function<void()>& call, int calls) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// The metered compiler against a native build on each kernel, by "<kernel>/<build>".
std::map<std::string, tarkel::bench::PairedRounds> g_paired;

/// The metered compiler against native on one kernel in paired rounds (PairedRounds), each side
/// about a millisecond of calls a round.
void paired_ratio(benchmark::State& bench, const Kernel* kernel, const NativeBuild* build) {
    const wasm_rt::Engine* on = engine_or_skip(bench, {"compiler_metered", BackendChoice::compiler, true});
    if (!on) return;
    Guest guest(*on, kernel->module);
    const auto guest_step = guest_call(guest, *kernel);
    guest.settle(guest_step);
    const auto native_step = native_call(*kernel, *build);
    int calls = 1;
    while (time_calls(native_step, calls) < 0.5e-3) calls *= 2;
    tarkel::bench::PairedRounds& paired = g_paired[std::string(kernel->name) + "/" + build->name];
    for (auto _ : bench)
        paired.round(
            bench, [&] { time_calls(native_step, calls); }, [&] { time_calls(guest_step, calls); });
}

/// One stream batch's worth of the scalar biquad on the compiler, called as the kit host calls a
/// stream's blocks (under its call bound, `bounded`) or bare: what arming and disarming the
/// bound's watchdog costs a batch.
void batch_call(benchmark::State& bench, bool bounded) {
    const wasm_rt::Engine* on = engine_or_skip(bench, {"compiler", BackendChoice::compiler, false});
    if (!on) return;
    Guest guest(*on);
    auto block = noise(kBatchFrames, 1);
    guest.memory.write(guest.samples.u32(), bytes_of(block.data(), block.size()));
    const std::vector<wasm_rt::Value> args = {guest.samples, wasm_rt::Value::i32(kBatchFrames), guest.coef,
                                              guest.state};
    const std::string who = "'bench' (wasm_engine_kernels.vmp2)";
    auto step = [&] {
        if (bounded) {
            (void)tarkel::plugin_hosts::wasm::_bounded_call(guest.biquad, args, who, "process_block()");
        } else {
            (void)guest.biquad.call(args);
        }
    };
    guest.settle(step);
    for (auto _ : bench) step();
    bench.SetItemsProcessed(bench.iterations() * kBatchFrames);
}

/// A new store with an instance of the compiled kernel module, its reactor initialised: what a
/// host does for every stream it opens.
void instantiate_kernels(benchmark::State& bench, Variant variant) {
    const wasm_rt::Engine* on = engine_or_skip(bench, variant);
    if (!on) return;
    const auto module = wasm_rt::Module::compile(*on, read_file(WASM_ENGINE_KIT));
    const auto linker = tarkel::bench::quiet_linker(*on, module);
    for (auto _ : bench) {
        wasm_rt::Store store(*on);
        auto instance = linker.instantiate(store, module);
        if (instance.has_export("_initialize")) instance.func("_initialize").call({});
        benchmark::DoNotOptimize(instance);
    }
}

/// How long a call stopped from another thread takes to end: a guest loop runs, another thread
/// interrupts its store, and the time from the request to the call's end is the iteration's.
void interrupt_spin(benchmark::State& bench, Variant variant) {
    const wasm_rt::Engine* on = engine_or_skip(bench, variant);
    if (!on) return;
    const auto module = wasm_rt::Module::from_text(*on, R"(
        (module (import "env" "started" (func $started))
          (func (export "spin") (call $started) (loop $again (br $again))))
    )");
    std::atomic<bool> started{false};
    wasm_rt::Linker linker(*on);
    linker.define("env", "started", {}, [&](wasm_rt::Caller&, auto, auto) { started = true; });
    wasm_rt::Store store(*on);
    const wasm_rt::Func spin = linker.instantiate(store, module).func("spin");
    for (auto _ : bench) {
        started = false;
        std::chrono::steady_clock::time_point ended;
        auto worker = tarkel::foundation::start_thread("bench-spin", [&] {
            try {
                spin.call({});
            } catch (const wasm_rt::Interrupted&) {
            }
            ended = std::chrono::steady_clock::now();
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // well inside the loop
        const auto asked = std::chrono::steady_clock::now();
        store.interrupt();
        worker.join();
        bench.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
    }
}

bool is_interpreter(const Variant& variant) { return variant.backend == BackendChoice::interpreter; }

}  // namespace

int main(int argc, char** argv) {
    using tarkel::foundation::format_g;
    for (const Kernel& kernel : kKernels) {
        benchmark::RegisterBenchmark((std::string(kernel.name) + "/native").c_str(), kernel_native, &kernel);
        for (const auto& variant : kVariants) {
            auto* b = benchmark::RegisterBenchmark((std::string(kernel.name) + "/" + variant.name).c_str(),
                                                   kernel_guest, &kernel, variant);
            if (is_interpreter(variant)) b->MinTime(0.2);
        }
    }
    for (const Kernel& kernel : kKernels) {
        benchmark::RegisterBenchmark((std::string(kernel.name) + "/paired").c_str(), paired_ratio, &kernel, &kNative)
            ->UseManualTime()
            ->Iterations(kPairedRounds);
        benchmark::RegisterBenchmark((std::string(kernel.name) + "/paired_uncontracted").c_str(), paired_ratio, &kernel,
                                     &kNativeUncontracted)
            ->UseManualTime()
            ->Iterations(kPairedRounds);
    }
    // One of each a pass, one after the other: each pass is a round of the two side by side.
    benchmark::RegisterBenchmark("batch/compiler_bare", batch_call, false);
    benchmark::RegisterBenchmark("batch/compiler_bounded", batch_call, true);
    for (const auto& variant : kVariants) {
        if (variant.metered) continue;
        benchmark::RegisterBenchmark((std::string("instantiate/") + variant.name).c_str(), instantiate_kernels, variant)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (const auto& variant : kVariants) {
        benchmark::RegisterBenchmark((std::string("interrupt/") + variant.name).c_str(), interrupt_spin, variant)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(20);
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   std::string summary = "\nengines:";
                   for (BackendChoice backend : {BackendChoice::interpreter, BackendChoice::compiler}) {
                       std::string missing;
                       const wasm_rt::Engine* made = engine(backend, false, &missing);
                       summary += std::string("\n  ") +
                                  (backend == BackendChoice::compiler ? "compiler: " : "interpreter: ") +
                                  (made ? made->version() : "not available (" + missing + ")");
                   }
                   summary += "\n";
                   for (const Kernel& kernel : kKernels) {
                       // Samples per second: each iteration runs the kernel once over its samples.
                       auto rate = [&](const std::string& name) -> std::optional<double> {
                           const auto seconds = reporter.seconds(std::string(kernel.name) + "/" + name);
                           if (!seconds || *seconds <= 0) return std::nullopt;
                           return kernel.samples / *seconds;
                       };
                       const auto native = rate("native");
                       if (!native) continue;
                       summary += std::string(kernel.name) + ": native " + format_g(*native, 4) + " samples/s\n";
                       for (const auto& variant : kVariants) {
                           const auto guest = rate(variant.name);
                           if (!guest) continue;
                           summary += "  " + std::string(variant.name) + ": " + format_g(*guest, 4) + " samples/s, " +
                                      format_g(*native / *guest, 4) + "x slower than native\n";
                       }
                       for (const NativeBuild* build : {&kNative, &kNativeUncontracted}) {
                           const auto paired = g_paired.find(std::string(kernel.name) + "/" + build->name);
                           if (paired == g_paired.end() || paired->second.empty()) continue;
                           const std::string against = build == &kNative
                                                           ? std::string("native")
                                                           : std::string(
                                                                 "native built without fused multiply-adds "
                                                                 "(-ffp-contract=off, as WebAssembly must compute)");
                           summary += "  compiler_metered in " + std::to_string(paired->second.rounds()) +
                                      " rounds alternating with " + against + ": " + paired->second.spread() + "\n";
                       }
                   }
                   std::string line;
                   for (const auto& variant : kVariants) {
                       const auto seconds = reporter.seconds(std::string("instantiate/") + variant.name);
                       if (!seconds) continue;
                       line += std::string(line.empty() ? "" : ", ") + variant.name + " " +
                               format_g(*seconds * 1e6, 4) + " us";
                   }
                   if (!line.empty())
                       summary +=
                           "instantiation of the kernel module (new store, instance, _initialize): " + line + "\n";
                   for (const auto& variant : kVariants) {
                       const std::string name = std::string("interrupt/") + variant.name;
                       const std::vector<double> seconds = reporter.rounds(name);
                       if (seconds.empty()) continue;
                       summary += std::string("target: a runaway call on the ") + variant.name + " ends within " +
                                  format_g(kInterruptTargetSeconds * 1e3, 3) + " ms of its interruption: " +
                                  out.verdict({{name, seconds, at_most(kInterruptTargetSeconds)}}) + " (" +
                                  format_g(median_of(seconds) * 1e3, 3) + " ms)\n";
                   }
                   {
                       const std::vector<double> ratios =
                           reporter.ratio_rounds("batch/compiler_bounded", "batch/compiler_bare");
                       summary += "target: a stream batch of " + std::to_string(kBatchFrames) +
                                  " frames under the kit host's call bound within " + format_g(kBoundTargetRatio, 3) +
                                  "x of the bare call: ";
                       if (!ratios.empty()) {
                           summary += out.verdict({{"batch bounded / bare", ratios, at_most(kBoundTargetRatio)}}) +
                                      " (" + format_g(median_of(ratios), 4) + "x, the median of " +
                                      std::to_string(ratios.size()) + " rounds)\n";
                       } else {
                           summary += "not measured (the compiling back end did not run)\n";
                       }
                   }
                   for (const auto& [kernel, target] : kTargetRatios) {
                       summary += "target: the compiler, metered, within " + format_g(target, 3) + "x of native on " +
                                  kernel + ": ";
                       const auto paired = g_paired.find(kernel + "/" + kNative.name);
                       if (paired == g_paired.end() || paired->second.empty()) {
                           summary += "not measured (the compiling back end did not run)\n";
                       } else {
                           summary += out.verdict({{kernel + " compiler_metered / native", paired->second.ratios(),
                                                    at_most(target)}}) +
                                      " (" + format_g(paired->second.ratio(0.5), 3) +
                                      "x, the median of rounds alternating with native)\n";
                       }
                   }
                   out.write(summary);
               })
               ? 0
               : 1;
}
