// The compiler's memory against the code it compiles: generated modules of 1, 10 and 50 MB of
// code, each many functions of simple arithmetic within the 128 KiB a function body may have
// (about 75,000 operators each), loaded, called once and waited on until every function has its
// code (or none is asked for any more), each in a fresh process of this program's own, on three
// engines: the program's (the compiler, starting on the interpreter what the code cache does not
// hold; no cache here), the same making optimised code at once, and the interpreter alone. Prints,
// per size, each engine's peak resident set over the module's code and the functions it compiled.
// The compiler takes a module of at most 2,000,000 operators (the 1 MB one) and holds its compiles
// to a budget of 256 MiB, so every engine's peak is held to the interpreter's plus 512 MB; without
// the bounds the program's engine took 475 MB, 1.26 GB and 4.7 GB (and 309 MB at 1 MB making
// optimised code at once), eight 128 KiB functions compiling at a time.
#include "bench/bench_support.h"
#include "bench/side_process.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "plugin_hosts/tests/wasm_test_support.h"
#include "plugin_hosts/wasm_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using wasm_rt::testing::module_preamble;
using wasm_rt::testing::put_code;
using wasm_rt::testing::put_functions;
using wasm_rt::testing::put_section;

const std::vector<int> MEGABYTES{1, 10, 50};
const std::vector<std::string> ENGINES{"interpreter", "default", "optimised"};
constexpr std::size_t BODY_BYTES = std::size_t{128} << 10;  // the largest body a module may have
constexpr double MARGIN_BYTES = 512e6;                      // over the interpreter's peak, at any size

/// The functions of the module of `megabytes` MB of code.
std::size_t function_count(int megabytes) {
    return (static_cast<std::size_t>(megabytes) * 1000000 + BODY_BYTES - 1) / BODY_BYTES;
}

/// A module of `megabytes` MB of code: function_count functions (i32) -> i32 of BODY_BYTES each,
/// every one a run of `x = x + c` on its parameter; the first exported as "f0".
std::vector<std::uint8_t> generated_module(int megabytes) {
    const std::size_t functions = function_count(megabytes);
    std::vector<std::uint8_t> body = {0x00};  // no locals
    for (std::uint8_t c = 0; body.size() + 7 + 3 <= BODY_BYTES - 4; c = (c + 1) & 0x3f)
        body.insert(body.end(), {0x20, 0x00, 0x41, c, 0x6a, 0x21, 0x00});  // local.get 0, i32.const c, add, set
    body.insert(body.end(), {0x20, 0x00, 0x0b});
    std::vector<std::uint8_t> out = module_preamble();
    put_section(out, 1, {0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f});
    put_functions(out, functions, 0);
    put_section(out, 7, {0x01, 0x02, 'f', '0', 0x00, 0x00});
    put_code(out, functions, body);
    return out;
}

/// The side of engine `name` over the module of `megabytes`: prints "peak=" the growth of its
/// peak resident set in bytes, "code=" the module's bytes, "functions=", "compiled=" (functions
/// with code at the end) and "seconds=".
int side(const std::string& name, int megabytes) {
    const std::vector<std::uint8_t> bytes = generated_module(megabytes);
    const std::uint64_t before = tarkel::foundation::resident_set_bytes().value_or(0);
    tarkel::bench::reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    const wasm_rt::Engine engine(
        {.backend = name == "interpreter" ? wasm_rt::BackendChoice::interpreter : wasm_rt::BackendChoice::automatic,
         .quick_code = name != "optimised",
         .code_cache = {.enabled = false, .folder = {}},
         .compile_after = std::chrono::milliseconds(0)});
    const auto module = wasm_rt::Module::compile(engine, bytes);
    wasm_rt::Store store(engine);
    const wasm_rt::Instance instance = wasm_rt::Linker(engine).instantiate(store, module);
    instance.func("f0").call({wasm_rt::Value::i32(1)});  // the code is asked for as it ends
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (module.code_counts().pending > 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = tarkel::bench::peak_rss();
    std::printf("peak=%llu code=%zu functions=%zu compiled=%zu seconds=%.3f\n",
                static_cast<unsigned long long>(peak > before ? peak - before : 0), bytes.size(),
                function_count(megabytes), module.functions_with_code().size(), seconds);
    return 0;
}

/// Each engine's figures by size, one a round.
std::map<std::string, std::map<int, std::map<std::string, std::vector<double>>>> g_figures;

void round_of(benchmark::State& state, const std::string& name) {
    const auto megabytes = static_cast<int>(state.range(0));
    tarkel::bench::failing_on_error(state, [&] {
        for (auto _ : state) {
            const auto figures = tarkel::bench::side_figures({"--side", name, std::to_string(megabytes)}, "peak");
            for (const auto& [figure, value] : figures) g_figures[name][megabytes][figure].push_back(value);
            state.SetIterationTime(figures.at("seconds"));
            state.counters["peak_MB"] = figures.at("peak") / 1e6;
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--side") return side(argv[2], std::atoi(argv[3]));
    for (const int megabytes : MEGABYTES)
        for (const std::string& name : ENGINES)
            benchmark::RegisterBenchmark(("load_and_compile/" + name + "/" + std::to_string(megabytes) + "MB").c_str(),
                                         [name](benchmark::State& state) { round_of(state, name); })
                ->Arg(megabytes)
                ->Unit(benchmark::kSecond)
                ->UseManualTime()
                ->Iterations(1);
    tarkel::bench::RatioReporter reporter;
    const bool ran =
        tarkel::bench::run_benchmarks(argc, argv, reporter, {.least = 3, .most = 5}, [&](tarkel::bench::Summary& out) {
            using tarkel::bench::at_most;
            using tarkel::bench::median_of;
            using tarkel::foundation::format_g;
            out.write("\nthe peak resident set of a module's load and compile, over its code:\n");
            for (const int megabytes : MEGABYTES) {
                const auto& interpreted = g_figures["interpreter"][megabytes];
                if (interpreted.empty()) continue;
                const double floor = median_of(interpreted.at("peak"));
                for (const std::string& name : ENGINES) {
                    const auto& figures = g_figures[name][megabytes];
                    if (figures.empty()) continue;
                    const double peak = median_of(figures.at("peak")), code = median_of(figures.at("code"));
                    const std::string label = "  " + std::to_string(megabytes) + " MB, " + name + ": ";
                    std::string line = label + "peak " + format_g(peak / 1e6, 4) + " MB, " + format_g(peak / code, 3) +
                                       "x the code, " + format_g(median_of(figures.at("compiled")), 4) + " of " +
                                       format_g(median_of(figures.at("functions")), 4) + " functions compiled, " +
                                       format_g(median_of(figures.at("seconds")), 3) + " s";
                    if (name != "interpreter")
                        line += " (within the interpreter's peak and " + format_g(MARGIN_BYTES / 1e6, 3) + " MB: " +
                                out.verdict({{label + "peak", figures.at("peak"), at_most(floor + MARGIN_BYTES)}}) +
                                ")";
                    out.write(line + "\n");
                }
            }
        });
    return ran ? 0 : 1;
}
