// How fast WebAssembly kit modules start: the whole TarkelStudioCli process for --dump-vmp of the
// shipped kit module and for a 1 s processing run through "Tarkel Quad" / "Delay and Sum", each
// on the compiler with its code cache empty (cold), on the compiler with the cache filled by an
// earlier run (warm) and on the interpreter; and the time from the bytes of a generated module
// of about 2 MB to the end of its first call, cold, on both back ends. Every cache is a folder of
// this program's own. Prints the compiler's times as ratios to the interpreter's from this run,
// and each target as met or missed: cold within 1.5x of the interpreter, warm within 1.1x (a warm
// start loads no compiler), the large module's first call under 0.5 s cold.
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/quiet_linker.h"
#include "bench/quiet_process.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/text.h"
#include "plugin_hosts/wasm_runtime.h"
#include "signal/audio_buffer.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wasm_rt::BackendChoice;

constexpr double kColdTarget = 1.5;  // x the interpreter's whole process
constexpr double kWarmTarget = 1.1;
constexpr double kFirstCallTarget = 0.5;  // s

/// This run's scratch folder: the input recording, outputs, code caches. Removed at the end.
const fs::path& scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("tarkel_bench_wasm_startup_" + std::to_string(::getpid()));
    return dir;
}

/// One second of four-channel noise at 48 kHz: the processing run's input.
fs::path one_second_input() {
    const fs::path path = scratch() / "one_second.wav";
    if (fs::exists(path)) return path;
    constexpr std::size_t frames = 48000, channels = 4;
    const std::vector<float> samples = tarkel::bench::lcg_noise(frames * channels, 1, 0.25f);
    tarkel::audio::write_float_sound_file(path, tarkel::signal::AudioView::matrix(samples.data(), frames, channels),
                                          48000);
    return path;
}

enum class Start { interpreter, cold, warm };
constexpr const char* kRunNames[] = {"interpreter", "compiler_cold", "compiler_warm"};

struct Job {
    const char* name;
    std::vector<std::string> (*args)();
};

std::vector<std::string> dump_args() { return {"--dump-vmp", WASM_STARTUP_SHIPPED_KIT}; }

std::vector<std::string> process_args() {
    return {"--input",  one_second_input().string(),     "--tarkel", "Tarkel Quad", "--mode", "Delay and Sum",
            "--output", (scratch() / "out.wav").string()};
}

constexpr Job kJobs[] = {{"dump_vmp", dump_args}, {"process_1s", process_args}};

/// Runs TarkelStudioCli with `args`, its output discarded, in this environment but for the
/// engine's switches and the cache folder; its exit status (-1 when it could not start).
int run_cli(const std::vector<std::string>& args, Start start, const fs::path& cache_home) {
    return tarkel::bench::run_quietly(
        WASM_STARTUP_CLI, args,
        {"XDG_CACHE_HOME=" + cache_home.string(),
         "TARKEL_WASM_CACHE=", start == Start::interpreter ? "TARKEL_WASM_ENGINE=interpreter" : "TARKEL_WASM_ENGINE="});
}

/// The whole process of one job, per run.
void whole_process(benchmark::State& state, const Job* job, Start start) {
    const fs::path cache_home = scratch() / (std::string(job->name) + "_" + kRunNames[static_cast<int>(start)]);
    const std::vector<std::string> args = job->args();
    if (start == Start::warm && run_cli(args, start, cache_home) != 0) {
        state.SkipWithError("TarkelStudioCli failed");
        return;
    }
    for (auto _ : state) {
        if (start == Start::cold) {
            state.PauseTiming();
            fs::remove_all(cache_home);
            state.ResumeTiming();
        }
        if (run_cli(args, start, cache_home) != 0) {
            state.SkipWithError("TarkelStudioCli failed");
            break;
        }
    }
}

/// From the large module's bytes to the end of its first call (one of its kernels through the
/// table, on no samples), in an engine of its own with an empty code cache.
void first_call_2mb(benchmark::State& state, BackendChoice backend) {
    const std::string file = tarkel::foundation::read_file(WASM_STARTUP_LARGE_KIT);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    const fs::path cache = scratch() / "first_call_cache";
    // What one iteration made goes in the next one's untimed part (the last one's after the
    // timed loop), as a process's would at its end.
    struct Made {
        wasm_rt::Engine engine;
        wasm_rt::Module module;
        wasm_rt::Store store;
    };
    std::optional<Made> made;
    for (auto _ : state) {
        state.PauseTiming();
        made.reset();
        fs::remove_all(cache);
        state.ResumeTiming();
        const wasm_rt::Engine engine({.backend = backend, .code_cache = {.folder = cache}});
        const auto module = wasm_rt::Module::compile(engine, bytes);
        made.emplace(Made{engine, module, wasm_rt::Store(engine)});
        auto instance = tarkel::bench::quiet_linker(engine, module).instantiate(made->store, module);
        if (instance.has_export("_initialize")) instance.func("_initialize").call({});
        benchmark::DoNotOptimize(instance.func("run_kernel")
                                     .call({wasm_rt::Value::i32(1234), wasm_rt::Value::i32(0), wasm_rt::Value::i32(0),
                                            wasm_rt::Value::f32(1.0f)}));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    using tarkel::bench::verdict;
    using tarkel::foundation::format_g;
    fs::create_directories(scratch());
    for (const Job& job : kJobs) {
        for (Start start : {Start::interpreter, Start::cold, Start::warm}) {
            benchmark::RegisterBenchmark((std::string(job.name) + "/" + kRunNames[static_cast<int>(start)]).c_str(),
                                         whole_process, &job, start)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(5);
        }
    }
    for (BackendChoice backend : {BackendChoice::interpreter, BackendChoice::compiler}) {
        benchmark::RegisterBenchmark(
            (std::string("first_call_2mb/") + (backend == BackendChoice::compiler ? "compiler_cold" : "interpreter"))
                .c_str(),
            first_call_2mb, backend)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);

    auto seconds = [&](const std::string& name) { return reporter.seconds(name); };
    auto ms = [&](double s) { return format_g(s * 1e3, 4) + " ms"; };
    std::string summary = "\nengine: " + wasm_rt::Engine({.backend = BackendChoice::compiler}).version() + "\n";
    for (const Job& job : kJobs) {
        const std::string base = job.name;
        const auto interpreter = seconds(base + "/interpreter");
        const auto cold = seconds(base + "/compiler_cold");
        const auto warm = seconds(base + "/compiler_warm");
        summary += base + " (whole process):";
        if (!interpreter || !cold || !warm) {
            summary += " not measured\n";
            continue;
        }
        const double cold_ratio = *cold / *interpreter, warm_ratio = *warm / *interpreter;
        summary += " interpreter " + ms(*interpreter) + ", compiler cold " + ms(*cold) + " (" +
                   format_g(cold_ratio, 3) + "x), compiler warm " + ms(*warm) + " (" + format_g(warm_ratio, 3) + "x)\n";
        summary += "  target: cold within " + format_g(kColdTarget, 2) +
                   "x of the interpreter: " + verdict(cold_ratio <= kColdTarget) + "\n";
        summary += "  target: warm within " + format_g(kWarmTarget, 2) +
                   "x of the interpreter: " + verdict(warm_ratio <= kWarmTarget) + "\n";
    }
    const auto first_call = seconds("first_call_2mb/compiler_cold");
    const auto first_call_interpreter = seconds("first_call_2mb/interpreter");
    summary += "first call of a 2 MB module:";
    if (first_call_interpreter) summary += " interpreter " + ms(*first_call_interpreter) + ",";
    if (first_call) {
        summary += " compiler cold " + ms(*first_call) + "\n  target: under " + format_g(kFirstCallTarget, 2) +
                   " s cold: " + verdict(*first_call < kFirstCallTarget) + "\n";
    } else {
        summary += " not measured on the compiler\n";
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
