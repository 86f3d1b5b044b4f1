// How fast WebAssembly kit modules start: the whole TarkelStudioCli process for --dump-vmp of the
// shipped kit module and for a 1 s processing run through "Tarkel Quad" / "Delay and Sum", and the
// time from the bytes of a generated module of about 2 MB to the end of its first call, cold, on
// both back ends. Each process runs on the interpreter, or on the engine the program chooses (the
// compiler, starting on the interpreter what the code cache does not hold) with its code cache
//   cold:  empty;
//   warm:  filled: the code of every function of the kit, made beforehand as a run long enough to
//          have the kit compiled leaves it, plus what one earlier run of the same job added (the
//          stream's small loop module); such a start compiles nothing and loads no compiler;
//   again: as one earlier run of the same job left it (a dump compiles nothing, so after a dump
//          the cache holds the kit's validation findings and no code).
// Every cache is a folder of this program's own. Prints the compiler's times as ratios to the
// interpreter's from this run, and each target as met or missed: cold within 1.5x of the
// interpreter, warm within 1.1x, the large module's first call under 0.5 s cold.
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

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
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

enum class Start { interpreter, cold, warm, again };
constexpr const char* kRunNames[] = {"interpreter", "compiler_cold", "compiler_warm", "compiler_again"};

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

std::vector<std::uint8_t> file_bytes(const char* path) {
    const std::string file = tarkel::foundation::read_file(path);
    return {file.begin(), file.end()};
}

/// Whether the code cache in `folder` holds the code of every function of `bytes` for the
/// program's engine: a module whose code is all kept runs compiled from its first call, where
/// one that is not starts on the interpreter and (with compiling put off) makes no code.
bool keeps_whole_module(const fs::path& folder, const std::vector<std::uint8_t>& bytes) {
    const wasm_rt::Engine engine({.code_cache = {.folder = folder}, .compile_after = std::chrono::hours(1)});
    const auto module = wasm_rt::Module::compile(engine, bytes);
    wasm_rt::Store store(engine);
    auto instance = tarkel::bench::quiet_linker(engine, module).instantiate(store, module);
    instance.func("free").call({wasm_rt::Value::i32(0)});
    return !module.functions_with_code().empty();
}

/// Fills the code cache below `cache_home` with the code of every function of the shipped kit,
/// made in this process by the program's engine as a run long enough to have it compiled would
/// (the first call from the host starts it here). False when it is not all there within minutes.
bool fill_with_whole_kit(const fs::path& cache_home) {
    const fs::path folder = cache_home / "TarkelStudio" / "wasm-code";
    const std::vector<std::uint8_t> bytes = file_bytes(WASM_STARTUP_SHIPPED_KIT);
    const wasm_rt::Engine engine({.code_cache = {.folder = folder}, .compile_after = std::chrono::milliseconds(0)});
    const auto module = wasm_rt::Module::compile(engine, bytes);
    wasm_rt::Store store(engine);
    auto instance = tarkel::bench::quiet_linker(engine, module).instantiate(store, module);
    const wasm_rt::Func free = instance.func("free");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < give_up) {
        free.call({wasm_rt::Value::i32(0)});
        const bool all_made = module.functions_with_code().size() == module.code_counts().functions;
        if (all_made && keeps_whole_module(folder, bytes)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

/// The whole process of one job, per run.
void whole_process(benchmark::State& state, const Job* job, Start start) {
    const fs::path cache_home = scratch() / (std::string(job->name) + "_" + kRunNames[static_cast<int>(start)]);
    const std::vector<std::string> args = job->args();
    // The caches of the warm and the repeated starts are made once, before the first round.
    if ((start == Start::warm || start == Start::again) && !fs::exists(cache_home)) {
        if (start == Start::warm && !fill_with_whole_kit(cache_home)) {
            state.SkipWithError("the kit's code did not get into the code cache");
            return;
        }
        if (run_cli(args, start, cache_home) != 0) {
            state.SkipWithError("TarkelStudioCli failed");
            return;
        }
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
    const std::vector<std::uint8_t> bytes = file_bytes(WASM_STARTUP_LARGE_KIT);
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
    using tarkel::foundation::format_g;
    fs::create_directories(scratch());
    for (const Job& job : kJobs) {
        for (Start start : {Start::interpreter, Start::cold, Start::warm, Start::again}) {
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
        const auto again = seconds(base + "/compiler_again");
        summary += base + " (whole process):";
        if (!interpreter || !cold || !warm || !again) {
            summary += " not measured\n";
            continue;
        }
        const auto ratio = [&](double s) { return ms(s) + " (" + format_g(s / *interpreter, 3) + "x)"; };
        summary += " interpreter " + ms(*interpreter) + "\n";
        summary += "  compiler, code cache empty (cold): " + ratio(*cold) + "\n";
        summary += "  compiler, code cache holding the whole kit's code (warm): " + ratio(*warm) + "\n";
        summary += "  compiler, code cache as one earlier run of this job left it: " + ratio(*again) + "\n";
        summary +=
            "  target: cold within " + format_g(kColdTarget, 2) + "x of the interpreter: " +
            reporter.verdict(*cold / *interpreter <= kColdTarget, {base + "/compiler_cold", base + "/interpreter"}) +
            "\n";
        summary +=
            "  target: warm within " + format_g(kWarmTarget, 2) + "x of the interpreter: " +
            reporter.verdict(*warm / *interpreter <= kWarmTarget, {base + "/compiler_warm", base + "/interpreter"}) +
            "\n";
    }
    const auto first_call = seconds("first_call_2mb/compiler_cold");
    const auto first_call_interpreter = seconds("first_call_2mb/interpreter");
    summary += "first call of a 2 MB module:";
    if (first_call_interpreter) summary += " interpreter " + ms(*first_call_interpreter) + ",";
    if (first_call) {
        summary += " compiler cold " + ms(*first_call) + "\n  target: under " + format_g(kFirstCallTarget, 2) +
                   " s cold: " + reporter.verdict(*first_call < kFirstCallTarget, {"first_call_2mb/compiler_cold"}) +
                   "\n";
    } else {
        summary += " not measured on the compiler\n";
    }
    tarkel::foundation::write_out(summary);
    return 0;
}
