// The WebAssembly engine's speed: a biquad and a small FFT, run natively and under the engine,
// unmetered and metered, in the same run. Prints samples per second for each and the slowdown
// against native.
#include "plugin_hosts/wasm_runtime.h"

#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
void biquad_run(float* samples, int count, const float* coef, float* state);
void fft_twiddles(float* twiddles, int log2n);
void fft_run(float* re, float* im, const float* twiddles, int log2n);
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

wasm_rt::Engine& engine(bool metered) {
    static wasm_rt::Engine plain;
    static wasm_rt::Engine counting({.consume_fuel = true});
    return metered ? counting : plain;
}

/// The kernel module instantiated in a store of its own, with its buffers allocated in guest memory.
struct Guest {
    explicit Guest(bool metered)
        : store(engine(metered)), instance(instantiate(metered)), memory(instance.memory("memory")),
          biquad(instance.func("biquad_run")), fft(instance.func("fft_run")) {
        if (instance.has_export("_initialize")) instance.func("_initialize").call({});
        auto malloc = instance.func("malloc");
        auto alloc = [&](std::size_t bytes) {
            return malloc.call({wasm_rt::Value::i32(static_cast<std::int32_t>(bytes))})[0];
        };
        samples = alloc(kBiquadBlock * sizeof(float));
        coef = alloc(sizeof kCoef);
        state = alloc(2 * sizeof(float));
        re = alloc(kFftSize * sizeof(float));
        im = alloc(kFftSize * sizeof(float));
        twiddles = alloc(kFftSize * sizeof(float));
        memory.write(coef.u32(), bytes_of(kCoef, 5));
        const float zero[2] = {0, 0};
        memory.write(state.u32(), bytes_of(zero, 2));
        instance.func("fft_twiddles").call({twiddles, wasm_rt::Value::i32(kFftLog2)});
    }

    wasm_rt::Instance instantiate(bool metered) {
        std::ifstream in(WASM_ENGINE_KIT, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto module = wasm_rt::Module::compile(engine(metered), bytes);
        wasm_rt::Linker linker(engine(metered));
        // The kernels print nothing; any WASI import the C library pulls in gets a no-op.
        for (const auto& import : module.imports()) {
            linker.define(import.module, import.name, *import.func_type,
                          [](wasm_rt::Caller&, std::span<const wasm_rt::Value>, std::span<wasm_rt::Value> results) {
                              for (auto& r : results) r = wasm_rt::Value::zero(r.type());
                          });
        }
        return linker.instantiate(store, module);
    }

    wasm_rt::Store store;
    wasm_rt::Instance instance;
    wasm_rt::Memory memory;
    wasm_rt::Func biquad;
    wasm_rt::Func fft;
    wasm_rt::Value samples = wasm_rt::Value::i32(0), coef = samples, state = samples, re = samples,
                   im = samples, twiddles = samples;
};

void biquad_native(benchmark::State& bench) {
    auto block = noise(kBiquadBlock, 1);
    float state[2] = {0, 0};
    for (auto _ : bench) {
        biquad_run(block.data(), kBiquadBlock, kCoef, state);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * kBiquadBlock);
}

void biquad_guest(benchmark::State& bench, bool metered) {
    Guest guest(metered);
    auto block = noise(kBiquadBlock, 1);
    guest.memory.write(guest.samples.u32(), bytes_of(block.data(), block.size()));
    const wasm_rt::Value count = wasm_rt::Value::i32(kBiquadBlock);
    for (auto _ : bench) {
        guest.biquad.call({guest.samples, count, guest.coef, guest.state});
    }
    bench.SetItemsProcessed(bench.iterations() * kBiquadBlock);
}

void fft_native(benchmark::State& bench) {
    const auto input = noise(kFftSize, 2);
    std::vector<float> twiddles(kFftSize), re(kFftSize), im(kFftSize);
    fft_twiddles(twiddles.data(), kFftLog2);
    for (auto _ : bench) {
        std::copy(input.begin(), input.end(), re.begin());
        std::fill(im.begin(), im.end(), 0.0f);
        fft_run(re.data(), im.data(), twiddles.data(), kFftLog2);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations() * kFftSize);
}

void fft_guest(benchmark::State& bench, bool metered) {
    Guest guest(metered);
    const auto input = bytes_of(noise(kFftSize, 2).data(), kFftSize);
    const std::vector<std::uint8_t> zeros(kFftSize * sizeof(float), 0);
    const wasm_rt::Value log2n = wasm_rt::Value::i32(kFftLog2);
    for (auto _ : bench) {
        guest.memory.write(guest.re.u32(), input);
        guest.memory.write(guest.im.u32(), zeros);
        guest.fft.call({guest.re, guest.im, guest.twiddles, log2n});
    }
    bench.SetItemsProcessed(bench.iterations() * kFftSize);
}

/// The console report plus each benchmark's samples per second, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end()) rates[run.benchmark_name()] = found->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("biquad/native", biquad_native);
    benchmark::RegisterBenchmark("biquad/wasm", biquad_guest, false);
    benchmark::RegisterBenchmark("biquad/wasm_metered", biquad_guest, true);
    benchmark::RegisterBenchmark("fft/native", fft_native);
    benchmark::RegisterBenchmark("fft/wasm", fft_guest, false);
    benchmark::RegisterBenchmark("fft/wasm_metered", fft_guest, true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    using tarkel::foundation::format_g;
    std::string summary = "\nengine: " + wasm_rt::engine_version() + "\n";
    for (const char* kernel : {"biquad", "fft"}) {
        const std::string base = kernel;
        auto native = reporter.rates.find(base + "/native");
        if (native == reporter.rates.end() || native->second <= 0) continue;
        summary += base + ": native " + format_g(native->second, 4) + " samples/s\n";
        for (const char* mode : {"wasm", "wasm_metered"}) {
            auto guest = reporter.rates.find(base + "/" + mode);
            if (guest == reporter.rates.end() || guest->second <= 0) continue;
            summary += "  " + std::string(mode) + ": " + format_g(guest->second, 4) + " samples/s, " +
                       format_g(native->second / guest->second, 4) + "x slower than native\n";
        }
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
