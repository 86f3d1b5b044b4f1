// The compiling back end makes code only for what calls reach, quick code first and optimised code
// once a function runs long, with the same results and fuel either way; and it keeps that code in
// the code cache, where a later engine (a later process) finds it instead of compiling, and where
// nothing damaged or foreign is ever used. Every cache here lives in a temporary folder.
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/plugin_wasm.h"
#include "plugin_hosts/tests/wasm_test_support.h"
#include "plugin_hosts/wasm_runtime.h"
#include "plugin_hosts/wasm_runtime_code_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace host = tarkel::plugin_hosts::wasm;
using wasm_rt::Value;

using wasm_rt::testing::compiler_missing;

/// A compiling engine keeping its code in `folder` (empty: no cache).
wasm_rt::Engine compiler(const fs::path& folder, bool metered = false, bool quick_code = true) {
    return wasm_rt::Engine({.consume_fuel = metered,
                            .backend = wasm_rt::BackendChoice::compiler,
                            .quick_code = quick_code,
                            .code_cache = {.enabled = !folder.empty(), .folder = folder}});
}

using tarkel::testing::EnvGuard;
using tarkel::testing::eventually;
using wasm_rt::testing::CODE_BOUND;

/// The key an entry file of the code cache holds: its length at byte 12, the text from byte 56.
std::string entry_key(const std::string& entry) {
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(entry.at(12 + i));
    return entry.substr(56, length);
}

std::set<std::uint32_t> with_code(const wasm_rt::Module& module) {
    const auto made = module.functions_with_code();
    return {made.begin(), made.end()};
}

// Functions by index: 0 leaf, 1 middle, 2 by_table, 3 never, 4 only_from_never, 5 never_either,
// 6 top (exported), 7 dispatch (exported), 8 count (exported).
constexpr const char* kCalls = R"((module
  (type $v (func (result i32)))
  (table 3 funcref)
  (elem (i32.const 0) $by_table $never $never_either)
  (func $leaf (result i32) (i32.const 7))
  (func $middle (result i32) (i32.add (call $leaf) (i32.const 1)))
  (func $by_table (result i32) (i32.const 11))
  (func $never (result i32) (call $only_from_never))
  (func $only_from_never (result i32) (i32.const 13))
  (func $never_either (result i32) (i32.const 17))
  (func $top (export "top") (result i32) (call $middle))
  (func $dispatch (export "dispatch") (param i32) (result i32) (call_indirect (type $v) (local.get 0)))
  (func $count (export "count") (param $n i32) (result i32) (local $sum i32)
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $n)))
        (local.set $sum (i32.add (local.get $sum) (local.get $n)))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $next)))
    (local.get $sum)))
)";

/// What a run of kCalls gives: every call's result, in order.
std::vector<std::int32_t> run_calls(const wasm_rt::Engine& engine, const wasm_rt::Module& module) {
    wasm_rt::Store store(engine);
    auto instance = wasm_rt::Linker(engine).instantiate(store, module);
    std::vector<std::int32_t> out;
    out.push_back(instance.func("top").call({})[0].i32());
    out.push_back(instance.func("dispatch").call({Value::i32(0)})[0].i32());
    out.push_back(instance.func("count").call({Value::i32(1000)})[0].i32());
    return out;
}

TEST(WasmCodeOnDemand, OnlyWhatCallsReachGetsCode) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const wasm_rt::Engine engine = compiler({});
    const auto module = wasm_rt::Module::from_text(engine, kCalls);
    EXPECT_EQ(module.code_counts().functions, 9u);
    wasm_rt::Store store(engine);
    auto instance = wasm_rt::Linker(engine).instantiate(store, module);

    // What the exports call directly may be made ahead; what only a table or an unreached
    // function leads to is not.
    const std::set<std::uint32_t> never = {2, 3, 4, 5};
    EXPECT_EQ(instance.func("top").call({})[0].i32(), 8);
    for (std::uint32_t f : {0u, 1u, 6u}) EXPECT_TRUE(with_code(module).count(f)) << "function " << f;
    for (std::uint32_t f : never) EXPECT_FALSE(with_code(module).count(f)) << "function " << f;

    EXPECT_EQ(instance.func("dispatch").call({Value::i32(0)})[0].i32(), 11);
    EXPECT_TRUE(with_code(module).count(2));
    for (std::uint32_t f : {3u, 4u, 5u}) EXPECT_FALSE(with_code(module).count(f)) << "function " << f;
    instance.func("count").call({Value::i32(3)});  // the last export: nothing is being made now
    const wasm_rt::CodeCounts counts = module.code_counts();
    EXPECT_EQ(counts.cached, 0u);
    EXPECT_EQ(counts.compiled, with_code(module).size());  // quick code only, nothing ran long
    EXPECT_EQ(counts.optimised, 0u);
}

// A function that runs long gets optimised code in the background; calls go on in its quick code
// meanwhile, and both give the same results at the same fuel.
TEST(WasmCodeOnDemand, QuickCodeGivesWayToOptimisedCodeWithTheSameResultsAndFuel) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    for (bool quick_code : {true, false}) {
        SCOPED_TRACE(quick_code ? "quick code first" : "optimised code at once");
        const wasm_rt::Engine engine = compiler({}, true, quick_code);
        const auto module = wasm_rt::Module::from_text(engine, kCalls);
        wasm_rt::Store store(engine);
        auto instance = wasm_rt::Linker(engine).instantiate(store, module);
        // Every export called once: nothing made ahead of need is still being made.
        instance.func("top").call({});
        instance.func("dispatch").call({Value::i32(0)});
        const auto count = instance.func("count");
        auto run = [&](std::int32_t n) {
            const std::uint64_t before = store.fuel();
            const std::int32_t sum = count.call({Value::i32(n)})[0].i32();
            return std::make_pair(sum, before - store.fuel());
        };
        const auto first = run(300);
        EXPECT_EQ(first.first, 300 * 301 / 2);
        const wasm_rt::CodeCounts before = module.code_counts();
        EXPECT_EQ(before.compiled, with_code(module).size());
        EXPECT_EQ(before.optimised, quick_code ? 0u : before.compiled);

        run(60000);  // more loop iterations than quick code counts before it asks for better
        if (quick_code) {
            ASSERT_TRUE(eventually([&] { return module.code_counts().optimised == 1; }, CODE_BOUND));
            EXPECT_EQ(module.code_counts().compiled, before.compiled + 1);  // count, optimised
        } else {
            EXPECT_EQ(module.code_counts().compiled, before.compiled);
        }
        EXPECT_EQ(run(300), first);
    }
}

TEST(WasmCodeOnDemand, AWarmCacheGivesTheSameCodeWithoutCompilingAndNeverDamagedCode) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    const fs::path folder = dir / "wasm-code";
    const std::vector<std::int32_t> expected = {8, 11, 500500};

    // Each engine stands for a process of its own: its modules compile anew or find the cache.
    auto run = [&](bool metered) {
        const wasm_rt::Engine engine = compiler(folder, metered);
        const auto module = wasm_rt::Module::from_text(engine, kCalls);
        EXPECT_EQ(run_calls(engine, module), expected);
        return module.code_counts();
    };
    const wasm_rt::CodeCounts cold = run(false);
    EXPECT_GT(cold.compiled, 0u);
    EXPECT_EQ(cold.cached, 0u);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    // One per piece of code (kCalls has no imports to adapt), and what loading the module found.
    EXPECT_EQ(entries.size(), cold.compiled + 1);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    const wasm_rt::CodeCounts warm = run(false);
    EXPECT_EQ(warm.compiled, 0u);
    EXPECT_EQ(warm.cached, cold.compiled);

    // A metering engine's code is other code: none of it is taken from the free engine's.
    EXPECT_EQ(run(true).cached, 0u);

    // One flipped byte in every entry: each is compiled again and replaced.
    for (const fs::path& entry : entries) {
        std::string bytes = tarkel::foundation::read_file(entry);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << bytes;
    }
    const wasm_rt::CodeCounts damaged = run(false);
    EXPECT_EQ(damaged.cached, 0u);
    EXPECT_EQ(damaged.compiled, cold.compiled);
    EXPECT_EQ(run(false).cached, cold.compiled);

    // Whole entries under their own keys that hold no code the JIT can link: each is compiled
    // again and replaced as well.
    for (const fs::path& entry : entries) {
        const std::string bytes = tarkel::foundation::read_file(entry);
        wasm_rt::backend::CodeCache(folder).store(entry_key(bytes), "no object file");
    }
    const wasm_rt::CodeCounts unlinkable = run(false);
    EXPECT_EQ(unlinkable.cached, 0u);
    EXPECT_EQ(unlinkable.compiled, cold.compiled);
    EXPECT_EQ(run(false).cached, cold.compiled);
}

// An entry's key names everything its code depends on.
TEST(WasmCodeOnDemand, ACacheKeyNamesEverythingTheCodeDependsOn) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    const fs::path folder = dir / "wasm-code";
    const wasm_rt::Engine engine = compiler(folder, true);
    run_calls(engine, wasm_rt::Module::from_text(engine, kCalls));
    ASSERT_FALSE(fs::is_empty(folder));
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::istringstream key(entry_key(tarkel::foundation::read_file(entry.path())));
        std::vector<std::string> heads;
        for (std::string line; std::getline(key, line);) heads.push_back(line.substr(0, line.find(' ')));
        // A unit's code, or what loading the module found.
        ASSERT_FALSE(heads.empty());
        EXPECT_TRUE(heads.back() == "unit" || heads.back() == "checked") << key.str();
        heads.pop_back();
        EXPECT_EQ(heads, (std::vector<std::string>{"tarkel", "module", "engine", "compiler", "reader", "machine",
                                                   "fuel", "bounds"}))
            << key.str();
        EXPECT_NE(key.str().find("\nreader wabt "), std::string::npos) << key.str();
        EXPECT_NE(key.str().find("\nfuel metered\n"), std::string::npos) << key.str();
        // Code without bound checks is kept apart from code with them.
        EXPECT_NE(key.str().find(engine.guard_regions() ? "\nbounds guard regions\n" : "\nbounds checked\n"),
                  std::string::npos)
            << key.str();
    }
}

// A module found valid and compilable once is not checked again by a later load, but only by
// an engine that compiles what the first one did: one without SIMD still refuses a vector module
// that an engine with SIMD found compilable, in the same folder.
TEST(WasmCodeOnDemand, WhatALoadFoundHoldsOnlyForEnginesThatCompileTheSame) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    const fs::path folder = dir / "wasm-code";
    // The vector lives inside the body only, where just the check of what compiles sees it.
    const char* wat = "(module (func (export \"f\") (result i32) (i32x4.extract_lane 0 (v128.const i32x4 5 0 0 0))))";
    auto engine = [&](bool simd) {
        return wasm_rt::Engine({.backend = wasm_rt::BackendChoice::compiler,
                                .code_cache = {.enabled = true, .folder = folder},
                                .simd = simd});
    };
    auto first_lane = [&](const wasm_rt::Engine& with) {
        const auto module = wasm_rt::Module::from_text(with, wat);
        wasm_rt::Store store(with);
        return wasm_rt::Linker(with).instantiate(store, module).func("f").call({})[0].i32();
    };
    EXPECT_EQ(first_lane(engine(true)), 5);
    EXPECT_EQ(first_lane(engine(true)), 5);  // from what the first load found
    for (int load = 0; load < 2; ++load) {
        try {
            (void)wasm_rt::Module::from_text(engine(false), wat);
            ADD_FAILURE() << "compiled without SIMD";
        } catch (const wasm_rt::UnsupportedFeature& e) {
            EXPECT_STREQ(e.what(), "the compiling engine does not compile SIMD (v128) code");
        }
    }
}

// A cold load checks the bodies for what lowering refuses in the bytes, without decoding them
// into wabt's form: the nesting limit holds at its edge and inside an else branch, and a v128
// local without SIMD is what is refused even where an earlier body is refused for another reason.
TEST(WasmCodeOnDemand, ALoadRefusesWhatLoweringWouldWhereverItLies) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const auto nested = [](int depth, const std::string& inside) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "(block ";
        return text + inside + std::string(depth, ')');
    };
    const std::string too_deep = "the compiling engine does not compile blocks nested more than 1000 deep";
    const std::string no_simd = "the compiling engine does not compile SIMD (v128) code";
    struct Row {
        const char* name;
        std::string wat;
        bool simd;
        std::string refusal;  // empty: loads, and "f" returns 3
    };
    const std::vector<Row> rows = {
        {"1000 deep", "(module (func (export \"f\") (result i32) " + nested(1000, "") + " (i32.const 3)))", true, ""},
        {"1001 deep in an else branch",
         "(module (func (export \"f\") (result i32) (if (i32.const 0) (then) (else " + nested(1000, "") +
             ")) (i32.const 3)))",
         true, too_deep},
        {"v128 local, no SIMD", "(module (func (export \"f\") (result i32) (local v128) (i32.const 3)))", false,
         no_simd},
        {"v128 local after a body too deep",
         "(module (func " + nested(1001, "") + ") (func (export \"f\") (result i32) (local v128) (i32.const 3)))",
         false, no_simd},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const wasm_rt::Engine engine({.backend = wasm_rt::BackendChoice::compiler,
                                      .code_cache = {.enabled = false, .folder = {}},
                                      .simd = row.simd});
        if (row.refusal.empty()) {
            const auto module = wasm_rt::Module::from_text(engine, row.wat);
            wasm_rt::Store store(engine);
            EXPECT_EQ(wasm_rt::Linker(engine).instantiate(store, module).func("f").call({})[0].i32(), 3);
            continue;
        }
        try {
            (void)wasm_rt::Module::from_text(engine, row.wat);
            ADD_FAILURE() << "loaded";
        } catch (const wasm_rt::UnsupportedFeature& e) {
            EXPECT_EQ(e.what(), row.refusal);
        }
    }
}

TEST(WasmCodeOnDemand, AnUnwritableCacheFolderLeavesTheRunWorking) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    dir.write("plain file", "no folder can be made below it");
    const tarkel::testing::CapturedStderr err;
    const wasm_rt::Engine engine = compiler(dir / "plain file" / "wasm-code");
    for (int round = 0; round < 2; ++round) {
        const auto module = wasm_rt::Module::from_text(engine, kCalls);
        EXPECT_EQ(run_calls(engine, module), (std::vector<std::int32_t>{8, 11, 500500}));
    }
    const std::string logged = err.text();
    EXPECT_EQ(logged.rfind("[wasm] code cache not written: cannot make the folder ", 0), 0u) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

// The default cache is the per-user one; the developer switch turns it off for the run.
TEST(WasmCodeOnDemand, TheDefaultCacheIsPerUserAndTheSwitchTurnsItOff) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    struct Row {
        const char* name;
        std::optional<std::string> cache_switch;
        bool kept;
    };
    const std::vector<Row> rows = {{"no switch", std::nullopt, true}, {"off", "off", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const tarkel::testing::TempDir home;
        const EnvGuard xdg("XDG_CACHE_HOME", home.path().string());
        const EnvGuard off("TARKEL_WASM_CACHE", row.cache_switch);
        const wasm_rt::Engine engine({.backend = wasm_rt::BackendChoice::compiler});
        const auto module = wasm_rt::Module::from_text(engine, kCalls);
        run_calls(engine, module);
        const fs::path folder = home / "TarkelStudio" / "wasm-code";
        EXPECT_EQ(fs::exists(folder), row.kept);
        if (row.kept) {
            EXPECT_FALSE(fs::is_empty(folder));
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

// ---- the shipped kit module through the host ----

/// The names of a module's functions by index, as wabt's own dump lists them.
std::map<std::uint32_t, std::string> function_names(const fs::path& module) {
    const tarkel::testing::TempDir dir;
    const fs::path listing = dir / "objdump.txt";
    const std::string command =
        "'" + std::string(WASM_OBJDUMP) + "' -x '" + module.string() + "' > '" + listing.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The code section's lines: " - func[<index>] size=<bytes> <<name>>".
    std::map<std::uint32_t, std::string> names;
    std::istringstream text(tarkel::foundation::read_file(listing));
    for (std::string row; std::getline(text, row);) {
        if (row.rfind(" - func[", 0) != 0 || row.find("] size=") == std::string::npos) continue;
        const std::size_t open = row.find('<'), close = row.rfind('>');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        names[static_cast<std::uint32_t>(std::stoul(row.substr(8)))] = row.substr(open + 1, close - open - 1);
    }
    return names;
}

std::set<std::string> named(const std::vector<std::uint32_t>& functions,
                            const std::map<std::uint32_t, std::string>& names) {
    std::set<std::string> out;
    for (std::uint32_t f : functions) {
        auto it = names.find(f);
        out.insert(it == names.end() ? "func " + std::to_string(f) : it->second);
    }
    return out;
}

// What --dump-vmp does (loading every interface) and a one-mode run (Tarkel Quad, Delay and Sum)
// make code for the functions their calls reach, and for no other mode.
TEST(WasmCodeOnDemand, TheShippedModuleCompilesOnlyWhatADumpAndAOneModeRunReach) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    // Where the host's engine is still to be made, its cache is this test's.
    const tarkel::testing::TempDir cache_home;
    const EnvGuard xdg("XDG_CACHE_HOME", cache_home.path().string());
    // Metered, the host compiles from the first call; unmetered it would run runs this short on
    // the interpreter and compile nothing.
    try {
        host::enable_fuel_metering();
    } catch (const tarkel::plugin_hosts::PluginError&) {
        GTEST_SKIP() << "the host's engine was made unmetered before this test";
    }
    if (host::engine().backend() != wasm_rt::BackendChoice::compiler) GTEST_SKIP() << "the host runs the interpreter";
    const auto shipped = host::bundled_vmblock_wasm();
    ASSERT_TRUE(shipped) << "vmblock_tarkels.vmp2 is not built";
    const auto names = function_names(*shipped);
    ASSERT_GT(names.size(), 50u);
    // A copy of its own, so the host compiles it for this test alone.
    const tarkel::testing::TempDir dir;
    const fs::path copy = dir / "vmblock_tarkels.vmp2";
    fs::copy_file(*shipped, copy);

    const auto plugins = host::load_plugins(copy);
    const wasm_rt::Module module = host::load_module(copy).module;
    const std::set<std::string> other_modes = {"aec_process",    "doa_process",   "pellow_process",   "earbuds_process",
                                               "tolkar_process", "calib_process", "all_beams_process"};
    auto check = [&](const std::set<std::string>& needed, const std::set<std::string>& not_reached) {
        const std::set<std::string> made = named(module.functions_with_code(), names);
        for (const auto& name : needed) EXPECT_TRUE(made.count(name)) << name << " has no code";
        for (const auto& name : not_reached) EXPECT_FALSE(made.count(name)) << name << " got code";
        return made.size();
    };
    std::set<std::string> decoding = {"_initialize", "calloc", "free", "tk_version"};
    for (const auto& [index, name] : names) {
        if (name.find("get_abi_interface") != std::string::npos) decoding.insert(name);
    }
    std::set<std::string> not_for_decoding = other_modes;
    not_for_decoding.insert({"das_process", "das_create", "passthrough_process", "tk_beam_steer"});
    const std::size_t after_decoding = check(decoding, not_for_decoding);
    // Besides the accessors' reach, every export starts ahead of need with all it reaches: the
    // DoA tracker block's exports bring its tables, allocator and libm along. Still well short of
    // the whole module.
    EXPECT_LT(after_decoding, names.size() * 2 / 3);

    std::shared_ptr<host::Plugin> delay_and_sum;
    for (const auto& plugin : plugins) {
        if (plugin->_abi_symbol() == "vmblock_quad_delay_and_sum_get_abi_interface") delay_and_sum = plugin;
    }
    ASSERT_TRUE(delay_and_sum);
    auto stream = delay_and_sum->open_stream(0, std::nullopt, 48000);
    std::vector<std::vector<float>> second(delay_and_sum->n_inputs(), std::vector<float>(48000));
    for (std::size_t c = 0; c < second.size(); ++c) {
        for (std::size_t i = 0; i < second[c].size(); ++i)
            second[c][i] = static_cast<float>((i * (c + 3)) % 17) / 17.0f;
    }
    stream->chunk(second);
    stream->flush();
    stream->close();
    const std::size_t after_run = check({"das_process", "das_create"}, other_modes);
    EXPECT_GT(after_run, after_decoding);
}

}  // namespace

// ---- a warm start ----
// A start whose code all comes from the cache loads no compiler: each start is a child copy of
// this program (the disabled test below), which makes kCalls' calls with the cache in a folder the
// parent names and reports, with every call made and the module still alive, its results, its
// code counts, whether LLVM or the compiler library is mapped and how many compile threads run.
// The child runs the compiler, or with kStartEngineEnv set the engine the program uses.

constexpr const char* kStartFolderEnv = "TARKEL_TEST_START_CACHE";
constexpr const char* kStartReportEnv = "TARKEL_TEST_START_REPORT";
constexpr const char* kStartEngineEnv = "TARKEL_TEST_START_PROGRAMS_ENGINE";

/// The engine the program uses, compiling a cold module from the end of its first call.
wasm_rt::Engine programs_engine(const fs::path& folder) {
    return wasm_rt::Engine({.code_cache = {.folder = folder}, .compile_after = std::chrono::milliseconds(0)});
}

/// Runs the disabled child test `child` of this program with the cache in `folder` and the report
/// in `report`, its output in `log`; the child's wait status.
static int run_child(const std::string& child, const fs::path& folder, const fs::path& report, const fs::path& log,
                     bool on_programs_engine = false) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const std::string command = std::string("env ") + (on_programs_engine ? std::string(kStartEngineEnv) + "=1 " : "") +
                                kStartFolderEnv + "='" + folder.string() + "' " + kStartReportEnv + "='" +
                                report.string() + "' '" + self.string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=WasmCodeOnDemandChild.DISABLED_" +
                                child + " > '" + log.string() + "' 2>&1";
    return std::system(command.c_str());
}

TEST(WasmCodeOnDemandChild, DISABLED_ReportsWhatAStartMapped) {
    const char* folder = std::getenv(kStartFolderEnv);
    const char* report = std::getenv(kStartReportEnv);
    ASSERT_TRUE(folder && report) << "run by WasmCodeOnDemand.AWarmStartLoadsNoCompilerAndStartsNoCompileThread only";
    const wasm_rt::Engine engine = std::getenv(kStartEngineEnv) ? programs_engine(folder) : compiler(folder);
    const auto module = wasm_rt::Module::from_text(engine, kCalls);
    std::ostringstream out;
    for (std::int32_t result : run_calls(engine, module)) out << result << ' ';
    const wasm_rt::CodeCounts counts = module.code_counts();
    out << "\n" << counts.compiled << " compiled " << counts.cached << " cached\n";
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> mapped;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libLLVM") != std::string::npos) mapped.insert("LLVM");
        if (line.find("/libtarkel_wasm_compiler") != std::string::npos) mapped.insert("the compiler");
    }
    for (const std::string& name : mapped) out << "mapped " << name << "\n";
    std::size_t compile_threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "wasm-compile") ++compile_threads;
    }
    out << compile_threads << " compile threads\n";
    std::ofstream(report, std::ios::binary) << out.str();
}

TEST(WasmCodeOnDemand, AWarmStartLoadsNoCompilerAndStartsNoCompileThread) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    auto start = [&](const std::string& name, bool on_programs_engine = false) {
        const fs::path report = dir / (name + ".txt");
        const fs::path log = dir / (name + ".log");
        EXPECT_EQ(run_child("ReportsWhatAStartMapped", dir / "wasm-code", report, log, on_programs_engine), 0)
            << tarkel::foundation::read_file(log);
        std::vector<std::string> lines;
        std::istringstream text(fs::exists(report) ? tarkel::foundation::read_file(report) : "");
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    };
    // The first start compiles, and the report sees the compiler it loaded.
    const std::vector<std::string> cold = start("cold");
    ASSERT_EQ(cold.size(), 5u);
    EXPECT_EQ(cold[0], "8 11 500500 ");
    std::size_t compiled = 0;
    ASSERT_EQ(std::sscanf(cold[1].c_str(), "%zu compiled 0 cached", &compiled), 1) << cold[1];
    EXPECT_GT(compiled, 0u);
    EXPECT_EQ(cold[2], "mapped LLVM");
    EXPECT_EQ(cold[3], "mapped the compiler");
    EXPECT_NE(cold[4], "0 compile threads");

    // The second takes everything from the cache: the same results, nothing of the compiler.
    const std::vector<std::string> warm = start("warm");
    EXPECT_EQ(warm, (std::vector<std::string>{"8 11 500500 ", "0 compiled " + std::to_string(compiled) + " cached",
                                              "0 compile threads"}));

    // The program's engine, once a run long enough to have the module compiled has filled the
    // cache with all of its code, runs compiled from the first call with all of it from there.
    {
        const wasm_rt::Engine engine = programs_engine(dir / "wasm-code");
        const auto module = wasm_rt::Module::from_text(engine, kCalls);
        wasm_rt::Store store(engine);
        auto instance = wasm_rt::Linker(engine).instantiate(store, module);
        ASSERT_TRUE(eventually(
            [&] {
                instance.func("count").call({Value::i32(1)});
                return module.functions_with_code().size() == module.code_counts().functions;
            },
            CODE_BOUND));
    }
    const std::vector<std::string> programs = start("programs_engine", true);
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0], "8 11 500500 ");
    EXPECT_TRUE(programs[1].starts_with("0 compiled ")) << programs[1];
    EXPECT_EQ(programs[2], "0 compile threads");
}

// ---- an exit while code compiles ----
// A process may end while its compile threads still compile: the compiler library, loaded by the
// first compile after those threads started, sets up its own clean-up at exit, which must not run
// under a compile still going. The child copy below (the disabled test) loads a module of long
// functions with an empty cache, waits until the first of them is compiled, so the library is
// loaded and started and the others are compiling, and exits there.

constexpr std::size_t kLongFunctions = 16;

/// kLongFunctions exported functions, each a long run of arithmetic that takes the optimiser a
/// while.
std::string long_functions() {
    std::string wat = "(module\n";
    for (std::size_t f = 0; f < kLongFunctions; ++f) {
        wat += "  (func (export \"f" + std::to_string(f) + "\") (param f64) (result f64) (local f64 f64)\n";
        for (int i = 0; i < 600; ++i) {
            const std::string k = std::to_string(f + 1) + "." + std::to_string(i % 97 + 1);
            wat += "    (local.set 1 (f64.add (f64.mul (local.get 0) (f64.const " + k + ")) (local.get 2)))\n";
            wat += "    (local.set 2 (f64.sub (local.get 1) (f64.div (local.get 2) (f64.const " + k + "))))\n";
        }
        wat += "    (local.get 2))\n";
    }
    return wat + ")";
}

TEST(WasmCodeOnDemandChild, DISABLED_ExitsWhileCompiling) {
    const char* folder = std::getenv(kStartFolderEnv);
    const char* report = std::getenv(kStartReportEnv);
    ASSERT_TRUE(folder && report) << "run by WasmCodeOnDemand.AnExitWhileCodeCompilesEndsTheProcessCleanly only";
    // Optimised code at once, so that the compiles still running at the exit run long.
    const wasm_rt::Engine engine = compiler(folder, false, false);
    const auto module = wasm_rt::Module::from_text(engine, long_functions());
    ASSERT_TRUE(eventually([&] { return module.code_counts().compiled > 0; }, CODE_BOUND));
    std::ofstream(report, std::ios::binary) << module.code_counts().compiled << " compiled\n";
    std::exit(0);
}

// The same on the engine the program uses, whose instance runs on the interpreter meanwhile.
TEST(WasmCodeOnDemandChild, DISABLED_ExitsWhileCompilingOnTheInterpreter) {
    const char* folder = std::getenv(kStartFolderEnv);
    const char* report = std::getenv(kStartReportEnv);
    ASSERT_TRUE(folder && report) << "run by WasmCodeOnDemand.AnExitWhileCodeCompilesEndsTheProcessCleanly only";
    const wasm_rt::Engine engine(
        {.quick_code = false, .code_cache = {.folder = folder}, .compile_after = std::chrono::milliseconds(0)});
    const auto module = wasm_rt::Module::from_text(engine, long_functions());
    wasm_rt::Store store(engine);
    auto instance = wasm_rt::Linker(engine).instantiate(store, module);
    instance.func("f0").call({Value::f64(1.0)});
    ASSERT_TRUE(eventually([&] { return module.code_counts().compiled > 0; }, CODE_BOUND));
    std::ofstream(report, std::ios::binary) << module.code_counts().compiled << " compiled\n";
    std::exit(0);
}

TEST(WasmCodeOnDemand, AnExitWhileCodeCompilesEndsTheProcessCleanly) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir dir;
    for (const char* child : {"ExitsWhileCompiling", "ExitsWhileCompilingOnTheInterpreter"}) {
        SCOPED_TRACE(child);
        // A few exits, each at another point of the compiles.
        for (int run = 0; run < 3; ++run) {
            const std::string name = child + std::to_string(run);
            const fs::path report = dir / (name + ".txt");
            const fs::path log = dir / (name + ".log");
            const fs::path folder = dir / (name + "-code");
            const int status = run_child(child, folder, report, log);
            ASSERT_TRUE(fs::exists(report)) << tarkel::foundation::read_file(log);
            std::size_t compiled = 0;
            ASSERT_EQ(std::sscanf(tarkel::foundation::read_file(report).c_str(), "%zu compiled", &compiled), 1);
            // Else the exit came after every compile and shows nothing.
            ASSERT_LT(compiled, kLongFunctions);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                                       << tarkel::foundation::read_file(log);
            // What was compiled by the exit is kept for the next start (beside the module's findings).
            std::size_t entries = 0;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) entries += entry.is_regular_file();
            EXPECT_GE(entries, compiled + 1);
        }
    }
}
