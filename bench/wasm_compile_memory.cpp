// The compiler's memory against the code it compiles: generated modules of 1, 3, 10 and 50 MB of
// code, each many functions within the 128 KiB a function body may have, written as kit code is:
// run after run of a filter loop over a block in the module's memory (a load, a multiply-add on a
// state, a store, an energy sum, the index's step and its exit branch), about 65,000 operators a
// function. Each is loaded, called once and waited on until every function has its code (or none
// is asked for any more), each in a fresh process of this program's own, on three engines: the
// program's (the compiler, starting on the interpreter what the code cache does not hold; no cache
// here), the same making optimised code at once, and the interpreter alone. Prints, per size, each
// engine's peak resident set over the module's code and the functions it compiled. The compiler
// takes a module of at most 2,000,000 operators (the 1 and 3 MB ones; 3 MB is near that bound,
// where what the compiler keeps is largest) and holds its compiles to a budget of 256 MiB, so every
// engine's peak is held to the interpreter's plus 512 MB; without the bounds the program's engine
// took 475 MB, 1.26 GB and 4.7 GB of runs of one add (and 309 MB at 1 MB making optimised code at
// once), eight 128 KiB functions compiling at a time.
#include "bench/bench_support.h"
#include "bench/side_process.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/text.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "plugin_hosts/wasm_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<int> MEGABYTES{1, 3, 10, 50};
const std::vector<std::string> ENGINES{"interpreter", "default", "optimised"};
constexpr std::size_t BODY_BYTES = std::size_t{128} << 10;  // the largest body a module may have
constexpr double MARGIN_BYTES = 512e6;                      // over the interpreter's peak, at any size

/// The functions of the module of `megabytes` MB of code.
std::size_t function_count(int megabytes) {
    return (static_cast<std::size_t>(megabytes) * 1000000 + BODY_BYTES - 1) / BODY_BYTES;
}

/// One filter loop over the first `n` floats of the memory, `n` the function's parameter, with
/// the gain `gain`: for i below n, z = x[i] * gain + z; x[i] = z; energy += z * z.
std::string filter_loop(float gain) {
    using namespace std::string_literals;  // the operators hold zero bytes
    char gain_bytes[4];
    std::memcpy(gain_bytes, &gain, 4);
    std::string loop =
        "\x41\x00\x21\x01"                        // i = 0
        "\x02\x40\x03\x40"                        // block, loop
        "\x20\x01\x20\x00\x4e\x0d\x01"            // i >= n: out
        "\x20\x01\x41\x02\x74"                    // the address x + 4i, for the store
        "\x20\x01\x41\x02\x74\x2a\x02\x00\x43"s;  // x[i], then the gain's f32.const
    loop.append(gain_bytes, 4);
    loop +=
        "\x94\x20\x03\x92\x22\x03"                        // * gain + z, kept as z
        "\x38\x02\x00"                                    // x[i] = z
        "\x20\x03\x20\x03\x94\x20\x02\x92\x21\x02"        // energy += z * z
        "\x20\x01\x41\x01\x6a\x21\x01\x0c\x00\x0b\x0b"s;  // ++i, again; the ends
    return loop;
}

/// A module of `megabytes` MB of code: function_count functions (i32) -> i32 of BODY_BYTES each,
/// filter loops with gains of their own, over a memory of one page; the first exported as "f0".
std::vector<std::uint8_t> generated_module(int megabytes) {
    using namespace wasm_rt::testing;
    using namespace std::string_literals;
    const std::size_t functions = function_count(megabytes);
    std::string body = leb(2) + leb(1) + "\x7f" + leb(2) + "\x7d";  // locals: i (i32); energy, z (f32)
    const std::string end = "\x20\x00\x0b"s;                        // n, the result
    for (int k = 0;; ++k) {
        const std::string loop = filter_loop(0.5f + 0.001f * static_cast<float>(k % 997));
        if (body.size() + loop.size() + end.size() > BODY_BYTES - 4) break;  // room for the body's size
        body += loop;
    }
    body += end;
    const std::string out = std::string(MODULE_HEADER) + section(1, leb(1) + "\x60\x01\x7f\x01\x7f") +
                            function_section(functions, 0) + section(5, leb(1) + leb(0) + leb(1)) +
                            section(7, leb(1) + name("f0") + '\0' + leb(0)) + code_section(functions, body);
    return {out.begin(), out.end()};
}

/// The side of engine `name` over the module of `megabytes`: prints "peak=" the growth of its
/// peak resident set in bytes, "code=" the module's bytes, "functions=", "compiled=" (functions
/// with code at the end) and "seconds=".
int side(const std::string& name, int megabytes) {
    const std::vector<std::uint8_t> bytes = generated_module(megabytes);
    const std::uint64_t before = tarkel::foundation::resident_set_bytes().value_or(0);
    tarkel::foundation::reset_peak_resident_set();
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
    const std::uint64_t peak = tarkel::foundation::peak_resident_set_bytes().value_or(0);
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
