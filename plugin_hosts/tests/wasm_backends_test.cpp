// The two back ends against each other: every test kit and the shipped module, driven through the
// real WebAssembly host with fixed inputs, give the same bytes on the compiler as on the
// interpreter, metered or not, with the compiler's code cache empty and again with it filled.
//
// The host makes its one engine per process from the environment (TARKEL_WASM_ENGINE, and the
// cache folder below XDG_CACHE_HOME), so each engine runs in a child copy of this program: the
// disabled test WasmBackendsChild writes a transcript of everything the host made of the kits
// (interfaces, outputs as float bits, console text, errors), and the parent compares the
// transcripts byte for byte. A metered child also writes the fuel of every stream apart: its
// unit is the back end's own, so the compiler's is compared between its own runs. The engine
// layer's own test kit is not a kit-ABI module; it is compared in one process through wasm_rt
// directly.
//
// A trap's message is the engine's own text and may differ between back ends; a transcript
// therefore records a trap by its kind, and a host error raised from an engine error by its
// cause.
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/tests/wasm_test_support.h"

#include "calibration/tests/calibration_builder.h"
#include "foundation/file_io.h"

#include "foundation/tests/private_user_folders.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace host = tarkel::plugin_hosts::wasm;
using wasm_rt::BackendChoice;
using wasm_rt::Value;

// The child's instructions, from the parent.
constexpr const char* TRANSCRIPT_ENV = "TARKEL_TEST_TRANSCRIPT";                  // the file to write
constexpr const char* TRANSCRIPT_BACKEND_ENV = "TARKEL_TEST_TRANSCRIPT_BACKEND";  // the back end expected
constexpr const char* TRANSCRIPT_METERED_ENV = "TARKEL_TEST_TRANSCRIPT_METERED";  // "1": meter fuel

std::string backend_text(BackendChoice backend) {
    return backend == BackendChoice::compiler ? "compiler" : "interpreter";
}

using wasm_rt::testing::compiler_missing;

/// An error as a transcript line: an engine's trap by its kind, a host error raised from an
/// engine error by that cause, anything else by its type and message.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const wasm_rt::OutOfFuel&) {
        return "out of fuel";
    } catch (const wasm_rt::Trap& trap) {
        return "trap, kind " + std::to_string(static_cast<int>(trap.kind()));
    } catch (const wasm_rt::InstantiationTrap& trap) {
        return "instantiation trap, kind " + std::to_string(static_cast<int>(trap.kind()));
    } catch (const wasm_rt::CompileError&) {
        return "compile error";
    } catch (const host::PluginError& e) {
        if (e.cause()) return std::string(typeid(e).name()) + " from " + describe(e.cause());
        return std::string(typeid(e).name()) + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    }
}

/// Deterministic noise in [-1, 1), one seed per channel.
std::vector<std::vector<float>> noise(int channels, std::size_t frames, std::uint32_t seed) {
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (auto& channel : out) {
        for (auto& v : channel) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
    }
    return out;
}

// ---- the child: a transcript of every kit through the host ----

class Transcript {
public:
    void line(const std::string& text) { out_ << text << '\n'; }
    void fuel(const std::string& text) { fuel_ << text << '\n'; }
    void samples(const std::string& label, const tarkel::plugin_hosts::StreamOutput& output) {
        out_ << label << ": " << output.samples.size() << " values\n";
        char cell[12];
        for (std::size_t i = 0; i < output.samples.size(); ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &output.samples[i], sizeof bits);
            std::snprintf(cell, sizeof cell, "%08x", bits);
            out_ << cell << ((i + 1) % 16 == 0 || i + 1 == output.samples.size() ? '\n' : ' ');
        }
    }
    std::string text() const { return out_.str(); }
    std::string fuel_text() const { return fuel_.str(); }

private:
    std::ostringstream out_;
    std::ostringstream fuel_;
};

/// A calibration for `channels` capsules, with arrays of the sizes its block implies and a gain.
tarkel::calibration::Calibration calibration_for(int channels) {
    std::vector<std::int64_t> capsules;
    for (int c = 0; c < channels; ++c) capsules.push_back(c);
    tarkel::calibration::Calibration cal = tarkel::calibration::testing::minimal_calibration(
        "differential", capsules, 48000, [](std::size_t i) { return 0.5f / static_cast<float>(1 + i % 7); },
        [](std::size_t i) { return -0.25f * static_cast<float>(i % 3); },
        [](std::size_t i) { return 0.125f * static_cast<float>(1 + i % 4); });
    cal.description = "fixed values";
    cal.ref_channel = channels > 1 ? 1 : 0;
    cal.tuning["gain_db"] = 6.0;
    return cal;
}

host::Bytes float_bytes(const std::vector<float>& values) {
    host::Bytes out(values.size() * sizeof(float));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

/// A byte block for a blob parameter: a capsule layout for a mic array (n, then position, facing
/// and pattern per capsule: a ring of 30 mm), one biquad section (b0 b1 b2 a1 a2) for an EQ,
/// opaque bytes otherwise.
host::Bytes blob_for(const host::ParamRecord& p, int channels) {
    if (p.name == "Mic Array") {
        std::vector<float> layout;
        for (int k = 0; k < channels; ++k) {
            const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(channels);
            const float x = std::cos(angle), z = std::sin(angle);
            layout.insert(layout.end(), {0.03f * x, 0.0f, 0.03f * z, x, 0.0f, z, 1.0f});
        }
        host::Bytes out(4);
        const auto n = static_cast<std::uint32_t>(channels);
        std::memcpy(out.data(), &n, 4);
        const auto rest = float_bytes(layout);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    if (p.blob_type == 2) return float_bytes({1.05f, -1.7f, 0.75f, -1.65f, 0.72f});
    return {3, 1, 4, 1, 5};
}

/// The configurations a kit is run with: its defaults, then one value changed at a time: each
/// option of an enum, each value of a small integer range, the ends of any other numeric range,
/// and a fixed value for each blob.
std::vector<std::pair<std::string, host::Config>> configurations(const host::Plugin& plugin) {
    std::vector<std::pair<std::string, host::Config>> out = {{"defaults", {}}};
    for (const auto& p : plugin.params()) {
        if (p.kind == "blob") {
            host::Config config;
            if (p.blob_type == 1) {
                config[p.name] = calibration_for(plugin.n_inputs());
            } else {
                config[p.name] = blob_for(p, plugin.n_inputs());
            }
            out.emplace_back(p.name + "=fixed", std::move(config));
            continue;
        }
        std::vector<double> values;
        if (p.kind == "enum") {
            for (const auto& option : p.options) values.push_back(option.value);
        } else if (p.min && p.max && std::isfinite(*p.min) && std::isfinite(*p.max)) {
            const bool integral = p.kind == "int" || p.kind == "uint";
            if (integral && *p.max - *p.min <= 16) {
                for (double v = *p.min; v <= *p.max; ++v) values.push_back(v);
            } else {
                values = {*p.min, *p.max};
            }
        }
        for (double v : values) {
            if (p.default_value && v == *p.default_value) continue;
            host::Config config;
            if (p.kind == "float") {
                config[p.name] = v;
            } else {
                config[p.name] = static_cast<std::int64_t>(v);
            }
            std::ostringstream label;
            label << p.name << "=" << v;
            out.emplace_back(label.str(), std::move(config));
        }
    }
    return out;
}

void run_stream(Transcript& transcript, const std::shared_ptr<host::Plugin>& plugin, int output_channel,
                const std::string& label, const host::Config& config) {
    const std::string run = "run " + label + " output " + std::to_string(output_channel);
    try {
        auto stream = plugin->open_stream(output_channel, config);
        // Two slices of odd lengths, so whole blocks, a partial block and the flush all occur.
        const auto input = noise(plugin->n_inputs(), 700, 17u + static_cast<std::uint32_t>(output_channel));
        std::vector<std::vector<float>> first(input.size()), second(input.size());
        for (std::size_t c = 0; c < input.size(); ++c) {
            first[c].assign(input[c].begin(), input[c].begin() + 333);
            second[c].assign(input[c].begin() + 333, input[c].end());
        }
        transcript.samples(run + " first", stream->chunk(first));
        transcript.samples(run + " second", stream->chunk(second));
        transcript.samples(run + " flush", stream->flush());
        if (auto consumed = stream->fuel_consumed()) {
            transcript.fuel(run + ": set-up " + std::to_string(stream->fuel_setup().value_or(0)) + ", processing " +
                            std::to_string(*consumed));
        }
        stream->close();
    } catch (...) {
        transcript.line(run + ": " + describe(std::current_exception()));
    }
}

/// A module that is no kit, through the host's runtime: instantiation (with "_initialize"), then
/// every function export called with fixed arguments, in export order.
void transcribe_module(Transcript& transcript, const fs::path& path) {
    try {
        const host::LoadedModule loaded = host::load_module(path);
        const host::InstancePair pair = host::instantiate(loaded.module, *loaded.linker);
        transcript.line("instantiated");
        for (const auto& exp : loaded.module.exports()) {
            if (exp.kind != wasm_rt::ExternKind::func || exp.name == "_initialize") continue;
            const auto func = pair.exports.func(exp.name);
            std::vector<Value> args;
            for (auto type : func.type().params) {
                args.push_back(type == wasm_rt::ValType::i32
                                   ? Value::i32(static_cast<std::int32_t>(16 + 8 * args.size()))
                                   : Value::zero(type));
            }
            std::string results;
            try {
                for (const auto& v : func.call(args)) results += " " + std::to_string(v.bits());
            } catch (...) {
                results = " " + describe(std::current_exception());
            }
            transcript.line("  " + exp.name + ":" + results);
        }
    } catch (...) {
        transcript.line("instantiate: " + describe(std::current_exception()));
    }
}

void transcribe_kit(Transcript& transcript, const fs::path& path) {
    transcript.line("== " + path.filename().string());
    std::vector<std::shared_ptr<host::Plugin>> plugins;
    try {
        plugins = host::load_plugins(path);
    } catch (...) {
        transcript.line("load: " + describe(std::current_exception()));
        transcribe_module(transcript, path);
        return;
    }
    for (const auto& plugin : plugins) {
        transcript.line("interface " + plugin->_abi_symbol() + " " + plugin->repr());
        for (const auto& p : plugin->params()) {
            transcript.line("  param " + p.name + " " + p.kind + " " + p.applied + " default " +
                            (p.default_value ? std::to_string(*p.default_value) : "none"));
        }
        const int outputs = plugin->polyphonic() ? 1 : plugin->nb_algo_outputs();
        for (const auto& [label, config] : configurations(*plugin)) {
            for (int oc = 0; oc < outputs; ++oc) run_stream(transcript, plugin, oc, label, config);
        }
    }
}

/// Every kit module the tests build, in name order, then the shipped one.
std::vector<fs::path> kit_modules() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(WASM_KIT_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".vmp2") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(WasmBackendsChild, DISABLED_WritesTheTranscript) {
    const char* out_path = std::getenv(TRANSCRIPT_ENV);
    const char* expected = std::getenv(TRANSCRIPT_BACKEND_ENV);
    const char* metered = std::getenv(TRANSCRIPT_METERED_ENV);
    ASSERT_TRUE(out_path && expected) << "run by WasmBackends.KitsGiveTheSameOutputsOnBothBackEnds only";
    if (metered && std::string_view(metered) == "1") host::enable_fuel_metering();
    ASSERT_EQ(backend_text(host::engine().backend()), expected) << "the developer switch chose another engine";

    Transcript transcript;
    std::vector<fs::path> modules = kit_modules();
    auto bundled = host::bundled_vmblock_wasm();
    ASSERT_TRUE(bundled) << "vmblock_tarkels.vmp2 is not built";
    modules.push_back(*bundled);
    // Each module held from before its transcript on, so that the code its runs made stays with
    // it: the host lets a module go with the last interface of it.
    std::vector<host::LoadedModule> loaded;
    for (const auto& path : modules) {
        try {
            loaded.push_back(host::load_module(path));
        } catch (...) {  // a module the host refuses has no code
        }
        tarkel::testing::ConsoleCapture console;
        transcribe_kit(transcript, path);
        transcript.line("stdout: " + console.out());
        transcript.line("stderr: " + console.err());
    }
    // The compiler makes the callees of a function and its optimised code in the background, and
    // what is still pending when the process ends never reaches the code cache: the counts are
    // taken once nothing is pending, so that the cold process leaves all it asked for, however
    // long a busy machine keeps the compile threads waiting.
    wasm_rt::CodeCounts code;
    const bool settled = tarkel::testing::eventually(
        [&] {
            code = {};
            for (const host::LoadedModule& module : loaded) {
                const wasm_rt::CodeCounts counts = module.module.code_counts();
                code.compiled += counts.compiled;
                code.cached += counts.cached;
                code.pending += counts.pending;
            }
            return code.pending == 0;
        },
        std::chrono::minutes(5), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    ASSERT_TRUE(settled) << code.pending << " pieces of code still pending";
    std::ofstream(out_path, std::ios::binary) << transcript.text();
    std::ofstream(std::string(out_path) + ".code", std::ios::binary)
        << code.compiled << " compiled, " << code.cached << " cached\n";
    std::ofstream(std::string(out_path) + ".fuel", std::ios::binary) << transcript.fuel_text();
}

// ---- the parent ----

struct ChildRun {
    std::string transcript;
    std::string fuel;                      // one line per stream when metered
    std::size_t compiled = 0, cached = 0;  // pieces of code, over all modules
};

/// Runs the child test with the engine chosen by the developer switch and the compiler's code
/// cache below `cache_home`; what it wrote. `label` names its files.
ChildRun child_transcript(const tarkel::testing::TempDir& dir, BackendChoice backend, bool metered,
                          const fs::path& cache_home, const std::string& label) {
    const std::string name = backend_text(backend) + (metered ? "_metered" : "") + label;
    const fs::path transcript = dir / (name + ".txt");
    const fs::path log = dir / (name + ".log");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string command = "env -u TARKEL_WASM_ENGINE -u TARKEL_WASM_CACHE XDG_CACHE_HOME='" + cache_home.string() + "'";
    if (backend == BackendChoice::interpreter) command += " TARKEL_WASM_ENGINE=interpreter";
    command += std::string(" ") + TRANSCRIPT_ENV + "='" + transcript.string() + "' " + TRANSCRIPT_BACKEND_ENV + "=" +
               backend_text(backend) + " " + TRANSCRIPT_METERED_ENV + "=" + (metered ? "1" : "0") + " '" +
               self.string() +
               "' --gtest_also_run_disabled_tests --gtest_filter=WasmBackendsChild.DISABLED_WritesTheTranscript > '" +
               log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << name << " child failed; the start of its output:\n"
                         << tarkel::foundation::read_file(log).substr(0, 6000);
    ChildRun out{tarkel::foundation::read_file(transcript),
                 tarkel::foundation::read_file(transcript.string() + ".fuel")};
    std::istringstream(tarkel::foundation::read_file(transcript.string() + ".code")) >> out.compiled;
    const std::string code = tarkel::foundation::read_file(transcript.string() + ".code");
    out.cached = std::stoul(code.substr(code.find(", ") + 2));
    return out;
}

/// The first line where two transcripts differ, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream left(a), right(b);
    std::string l, r;
    for (int number = 1;; ++number) {
        const bool more_left = static_cast<bool>(std::getline(left, l));
        const bool more_right = static_cast<bool>(std::getline(right, r));
        if (!more_left && !more_right) return "none";
        if (!more_left || !more_right || l != r) {
            return "line " + std::to_string(number) + ":\n  " + (more_left ? l : "<end>") + "\n  " +
                   (more_right ? r : "<end>");
        }
    }
}

TEST(WasmBackends, KitsGiveTheSameOutputsOnBothBackEnds) {
    const tarkel::testing::TempDir dir;
    // Inside the folders this process hands its children, where a child keeps a cache folder given.
    const tarkel::testing::TempDir caches = tarkel::testing::PrivateUserFolders::for_a_child();
    const ChildRun reference = child_transcript(dir, BackendChoice::interpreter, false, caches / "no cache", "");
    ASSERT_FALSE(reference.transcript.empty());
    // The transcript covers what it should: the shipped module's interfaces ran.
    EXPECT_NE(reference.transcript.find("== vmblock_tarkels.vmp2\ninterface "), std::string::npos);

    const ChildRun metered = child_transcript(dir, BackendChoice::interpreter, true, caches / "no cache", "");
    EXPECT_TRUE(metered.transcript == reference.transcript)
        << "the interpreter metered differs at " << first_difference(reference.transcript, metered.transcript);
    EXPECT_FALSE(metered.fuel.empty());

    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    for (bool metering : {false, true}) {
        // The first child fills an empty cache; the second finds the code there.
        const fs::path cache_home = caches / (metering ? "cache metered" : "cache");
        std::optional<ChildRun> cold;
        for (const char* label : {"_cold", "_warm"}) {
            SCOPED_TRACE(std::string(metering ? "compiler, metered" : "compiler") + label);
            const ChildRun compiled = child_transcript(dir, BackendChoice::compiler, metering, cache_home, label);
            EXPECT_TRUE(compiled.transcript == reference.transcript)
                << "differs from the interpreter at " << first_difference(reference.transcript, compiled.transcript);
            EXPECT_EQ(compiled.fuel.empty(), !metering);
            if (cold) {
                EXPECT_TRUE(compiled.fuel == cold->fuel)
                    << "fuel differs at " << first_difference(cold->fuel, compiled.fuel);
                // The later process took its code from the cache: at most what got hot only
                // there (its optimised code) was compiled again. Metered, every call runs compiled
                // code, made at its first call; unmetered, a store moves to compiled code only
                // after a time on the interpreter, which a busy machine stretches, so which code
                // either process makes rests on the machine's speed then.
                if (metering) {
                    EXPECT_GE(compiled.cached, cold->compiled / 2);
                    EXPECT_LT(compiled.compiled, cold->compiled / 4);
                }
            } else {
                EXPECT_GT(compiled.compiled, 0u);
                EXPECT_FALSE(fs::is_empty(cache_home / "TarkelStudio" / "wasm-code"));
                cold = compiled;
            }
        }
    }
}

// ---- the engine layer's test kit, in one process ----

/// What the layer's C test kit does with fixed inputs, on one engine: every export's results as
/// bits, the text it logs and the fuel-independent state it leaves.
std::string runtime_kit_transcript(const wasm_rt::Engine& engine, wasm_rt::CodeCounts* counts = nullptr) {
    const std::string file = tarkel::foundation::read_file(WASM_RUNTIME_KIT);
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    const auto module = wasm_rt::Module::compile(engine, bytes);
    wasm_rt::Linker linker(engine);
    std::string logged;
    linker.define("env", "log", {{wasm_rt::ValType::i32, wasm_rt::ValType::i32}, {}},
                  [&logged](wasm_rt::Caller& caller, std::span<const Value> params, std::span<Value>) {
                      auto text = caller.memory().read(params[0].u32(), params[1].u32());
                      logged.append(text.begin(), text.end());
                  });
    wasm_rt::Store store(engine);
    auto instance = linker.instantiate(store, module);
    std::ostringstream out;
    auto bits = [&out](const std::vector<Value>& values) {
        for (const auto& v : values)
            out << wasm_rt::type_name(v.type()) << ":" << std::hex << v.bits() << std::dec << " ";
        out << '\n';
    };
    bits(instance.func("initialized").call({}));
    instance.func("_initialize").call({});
    bits(instance.func("initialized").call({}));
    instance.func("greet").call({});
    out << "logged " << logged << '\n';

    const std::uint32_t buffer = instance.func("calloc").call({Value::i32(64), Value::i32(4)})[0].u32();
    out << "buffer " << buffer << '\n';
    auto memory = instance.memory("memory");
    const auto values = noise(1, 64, 5)[0];
    std::vector<std::uint8_t> raw(values.size() * sizeof(float));
    std::memcpy(raw.data(), values.data(), raw.size());
    memory.write(buffer, raw);
    for (int count : {0, 1, 7, 64}) bits(instance.func("sum").call({Value::u32(buffer), Value::i32(count)}));
    for (int count : {0, 1, 100, 4000}) bits(instance.func("workload").call({Value::i32(count)}));

    auto table = instance.table("__indirect_function_table");
    for (int which : {0, 1}) {
        const auto index = instance.func("op_index").call({Value::i32(which)})[0].u32();
        out << "op " << which << " at " << index << ": ";
        for (int x : {-3, 0, 7, 46341}) bits(table.get(index)->call({Value::i32(x)}));
    }
    instance.func("free").call({Value::u32(buffer)});
    const auto image = memory.read(0, memory.size());
    out << "memory " << memory.size() << " bytes, fnv-1a ";
    std::uint64_t hash = 14695981039346656037ull;
    for (auto byte : image) hash = (hash ^ byte) * 1099511628211ull;
    out << std::hex << hash << '\n';
    if (counts) *counts = module.code_counts();
    return out.str();
}

TEST(WasmBackends, TheLayersTestKitGivesTheSameResultsOnBothBackEnds) {
    const std::string reference = runtime_kit_transcript(wasm_rt::Engine({.backend = BackendChoice::interpreter}));
    EXPECT_NE(reference.find("logged hello from the guest"), std::string::npos) << reference;
    EXPECT_EQ(runtime_kit_transcript(wasm_rt::Engine({.consume_fuel = true, .backend = BackendChoice::interpreter})),
              reference);
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir cache;
    for (bool metered : {false, true}) {
        for (bool quick_code : {true, false}) {
            // Each engine as a process of its own: the first compiles into the empty cache, the
            // second finds its code there.
            for (const char* run : {"cold", "warm"}) {
                SCOPED_TRACE(std::string(metered ? "compiler, metered, " : "compiler, ") +
                             (quick_code ? "quick code first, " : "optimised at once, ") + run);
                wasm_rt::CodeCounts counts;
                const wasm_rt::Engine engine({.consume_fuel = metered,
                                              .backend = BackendChoice::compiler,
                                              .quick_code = quick_code,
                                              .code_cache = {.folder = cache.path()}});
                EXPECT_EQ(runtime_kit_transcript(engine, &counts), reference);
                if (std::string_view(run) == "warm") {
                    EXPECT_GT(counts.cached, 0u);
                    // Without quick code nothing is made twice: all of it was kept.
                    if (!quick_code) {
                        EXPECT_EQ(counts.compiled, 0u);
                    }
                }
            }
        }
    }
}

}  // namespace
