// How fast WebAssembly kit modules start: the whole TarkelStudioCli process for --dump-vmp of the
// shipped kit module and for a 1 s processing run through "Tarkel Quad" / "Delay and Sum", and the
// time from the bytes of a generated module of about 2 MB to the end of its first call, cold, on
// both back ends. Each process of the program's engine (the compiler, starting on the interpreter
// what the code cache does not hold) runs with its code cache
//   cold:  empty, removed before each run as a user's first start finds it;
//   warm:  filled: the code of every function of the kit, made beforehand as a run long enough to
//          have the kit compiled leaves it, plus what one earlier run of the same job added (the
//          stream's small loop module); such a start compiles nothing and loads no compiler;
//   again: as one earlier run of the same job left it (a dump compiles nothing, so after a dump
//          the cache holds the kit's validation findings and no code).
// Each such process is paired with one of the same job on the interpreter, fresh processes in
// rounds whose order alternates (TARKEL_BENCH_ROUNDS pairs of each, 40 by default), so both see
// the same moment of this machine's changing speed. Prints each start's time as a ratio to the
// interpreter's and each target as met or missed: cold within 1.3x of the interpreter for the
// dump and 1.1x for the run, warm within 1.1x, the large module's first call under 0.5 s cold.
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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wasm_rt::BackendChoice;

constexpr double kWarmTarget = 1.1;
constexpr double kFirstCallTarget = 0.5;  // s

/// This run's scratch folder: the input recording, outputs, code caches. Removed at the end.
const fs::path& scratch() {
    static const tarkel::bench::TempFolder dir;
    return dir.path();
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
    double cold_target;  // x the interpreter's whole process
};

std::vector<std::string> dump_args() { return {"--dump-vmp", WASM_STARTUP_SHIPPED_KIT}; }

std::vector<std::string> process_args() {
    return {"--input",  one_second_input().string(),     "--tarkel", "Tarkel Quad", "--mode", "Delay and Sum",
            "--output", (scratch() / "out.wav").string()};
}

constexpr Job kJobs[] = {{"dump_vmp", dump_args, 1.3}, {"process_1s", process_args, 1.1}};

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

/// Each job's paired rounds for each start of the compiler, by benchmark name; they add up over
/// the program's rounds.
std::map<std::string, tarkel::bench::PairedRounds> g_paired;

std::string paired_name(const Job& job, Start start) {
    return std::string(job.name) + "/" + kRunNames[static_cast<int>(start)] + "/paired_round";
}

void run_or_throw(const std::vector<std::string>& args, Start start, const fs::path& cache_home) {
    if (run_cli(args, start, cache_home) != 0) throw std::runtime_error("TarkelStudioCli failed");
}

/// One job's whole process on the compiler with the code cache as `start` has it, each beside
/// one on the interpreter, per round.
void paired_process(benchmark::State& state, const Job* job, Start start) {
    const fs::path cache_home = scratch() / (std::string(job->name) + "_" + kRunNames[static_cast<int>(start)]);
    const fs::path interpreter_home = scratch() / (std::string(job->name) + "_interpreter");
    const std::vector<std::string> args = job->args();
    tarkel::bench::PairedRounds& rounds = g_paired[paired_name(*job, start)];
    try {
        // The caches of the warm and the repeated starts are made once, before the first round.
        if ((start == Start::warm || start == Start::again) && !fs::exists(cache_home)) {
            if (start == Start::warm && !fill_with_whole_kit(cache_home)) {
                state.SkipWithError("the kit's code did not get into the code cache");
                return;
            }
            run_or_throw(args, start, cache_home);
        }
        for (auto _ : state) {
            if (start == Start::cold) fs::remove_all(cache_home);
            rounds.round(
                state, [&] { run_or_throw(args, Start::interpreter, interpreter_home); },
                [&] { run_or_throw(args, start, cache_home); });
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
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
    // Pairs spread over the program's passes, so that the first-call lines alternate with them.
    constexpr tarkel::bench::Passes passes{};
    const int pairs_per_round = std::max(1, tarkel::bench::env_count("TARKEL_BENCH_ROUNDS", 40) / passes.least);
    for (const Job& job : kJobs) {
        for (Start start : {Start::cold, Start::warm, Start::again}) {
            benchmark::RegisterBenchmark(paired_name(job, start).c_str(), paired_process, &job, start)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(pairs_per_round);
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
    const bool ran = tarkel::bench::run_benchmarks(argc, argv, reporter, passes, [&](tarkel::bench::Summary& out) {
        using tarkel::bench::at_most;
        auto ms = [&](double s) { return format_g(s * 1e3, 4) + " ms"; };
        std::string summary = "\nengine: " + wasm_rt::Engine({.backend = BackendChoice::compiler}).version() + "\n";
        struct Line {
            Start start;
            const char* label;
            std::optional<double> target;
        };
        for (const Job& job : kJobs) {
            const Line lines[] = {
                {Start::cold, "code cache empty (cold)", job.cold_target},
                {Start::warm, "code cache holding the whole kit's code (warm)", kWarmTarget},
                {Start::again, "code cache as one earlier run of this job left it", std::nullopt},
            };
            summary += std::string(job.name) + " (whole process, paired with the interpreter's):\n";
            for (const Line& line : lines) {
                const tarkel::bench::PairedRounds& rounds = g_paired[paired_name(job, line.start)];
                summary += "  compiler, " + std::string(line.label) + ": ";
                if (rounds.empty()) {
                    summary += "not measured\n";
                    continue;
                }
                const auto per_round = [&](double total) { return ms(total / static_cast<double>(rounds.rounds())); };
                summary += rounds.spread() + "; " + per_round(rounds.measured_seconds()) + " beside " +
                           per_round(rounds.baseline_seconds()) + " a round\n";
                if (!line.target) continue;
                const std::string start = kRunNames[static_cast<int>(line.start)];
                summary += "  target: within " + format_g(*line.target, 3) + "x of the interpreter: " +
                           out.verdict({{std::string(job.name) + " " + start + " / interpreter", rounds.ratios(),
                                         at_most(*line.target)}}) +
                           "\n";
            }
        }
        const auto first_call = reporter.seconds("first_call_2mb/compiler_cold");
        const auto first_call_interpreter = reporter.seconds("first_call_2mb/interpreter");
        summary += "first call of a 2 MB module:";
        if (first_call_interpreter) summary += " interpreter " + ms(*first_call_interpreter) + ",";
        if (first_call) {
            summary += " compiler cold " + ms(*first_call) + "\n  target: under " + format_g(kFirstCallTarget, 2) +
                       " s cold: " +
                       out.verdict({{"first_call_2mb/compiler_cold", reporter.rounds("first_call_2mb/compiler_cold"),
                                     at_most(kFirstCallTarget)}}) +
                       "\n";
        } else {
            summary += " not measured on the compiler\n";
        }
        out.write(summary);
    });
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return ran ? 0 : 1;
}
