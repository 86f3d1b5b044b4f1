// The engine layer's promises, held on each back end: most tests run once on the interpreter and
// twice on the compiler, once as it runs by default (quick code first, optimised code once a
// function runs long) and once with optimised code from the first call (the compiler's runs skip
// where this machine cannot make a compiling engine). Tests that pin one back end's own
// behaviour, the interpreter's fuel unit or the compiler's refusal of SIMD, say so.
#include "plugin_hosts/wasm_runtime.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "plugin_hosts/tests/wasm_test_support.h"
#include "plugin_hosts/wasm_runtime_backend.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using wasm_rt::Value;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    const std::string bytes = tarkel::foundation::read_file(path);
    return {bytes.begin(), bytes.end()};
}

using wasm_rt::BackendChoice;

std::string backend_text(BackendChoice backend) {
    return backend == BackendChoice::compiler ? "compiler" : "interpreter";
}

/// A back end, and for the compiler whether it makes quick code first.
struct Flavour {
    BackendChoice backend;
    bool quick_code = true;
    bool operator<(const Flavour& other) const {
        return std::tie(backend, quick_code) < std::tie(other.backend, other.quick_code);
    }
};

/// A flavour's two engines, made once per process; none, with the reason, where this machine
/// cannot make them. The compiler keeps no code between runs here: every run compiles.
struct Engines {
    std::optional<wasm_rt::Engine> plain;
    std::optional<wasm_rt::Engine> metered;
    std::string missing;
};

/// No code cache: nothing here reaches the user's, and every compile is this process's own.
wasm_rt::CodeCacheConfig no_code_cache() {
    wasm_rt::CodeCacheConfig none;
    none.enabled = false;
    return none;
}

Engines& engines(Flavour flavour) {
    static std::map<Flavour, Engines> made;
    auto found = made.find(flavour);
    if (found != made.end()) return found->second;
    Engines& e = made[flavour];
    const wasm_rt::CodeCacheConfig no_cache = no_code_cache();
    try {
        e.plain.emplace(wasm_rt::EngineConfig{
            .backend = flavour.backend, .quick_code = flavour.quick_code, .code_cache = no_cache});
        e.metered.emplace(wasm_rt::EngineConfig{.consume_fuel = true,
                                                .backend = flavour.backend,
                                                .quick_code = flavour.quick_code,
                                                .code_cache = no_cache});
    } catch (const wasm_rt::Error& error) {
        e.plain.reset();
        e.missing = "no " + backend_text(flavour.backend) + " back end here: " + error.what();
    }
    return e;
}

Engines& engines(BackendChoice backend) { return engines(Flavour{backend}); }

wasm_rt::Engine& interpreter(bool metered) {
    Engines& e = engines(BackendChoice::interpreter);
    return metered ? *e.metered : *e.plain;
}

/// A test of the layer's promise, run once per flavour.
class OnEachBackEnd : public ::testing::TestWithParam<Flavour> {
protected:
    void SetUp() override {
        if (!engines(GetParam()).plain) GTEST_SKIP() << engines(GetParam()).missing;
    }
    bool on_compiler() const { return GetParam().backend == BackendChoice::compiler; }
    wasm_rt::Engine& plain_engine() const { return *engines(GetParam()).plain; }
    wasm_rt::Engine& metered_engine() const { return *engines(GetParam()).metered; }
};

std::string flavour_name(const ::testing::TestParamInfo<Flavour>& info) {
    return backend_text(info.param.backend) + (info.param.quick_code ? "" : "_optimised");
}

#define TARKEL_ON_EACH_BACK_END(suite)                                                                                \
    class suite : public OnEachBackEnd {};                                                                            \
    INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                                         \
                             ::testing::Values(Flavour{BackendChoice::interpreter}, Flavour{BackendChoice::compiler}, \
                                               Flavour{BackendChoice::compiler, false}),                              \
                             flavour_name)

TARKEL_ON_EACH_BACK_END(WasmModule);
TARKEL_ON_EACH_BACK_END(WasmLinker);
TARKEL_ON_EACH_BACK_END(WasmKit);
TARKEL_ON_EACH_BACK_END(WasmHost);
TARKEL_ON_EACH_BACK_END(WasmTrap);
TARKEL_ON_EACH_BACK_END(WasmFunc);
TARKEL_ON_EACH_BACK_END(WasmMemory);
TARKEL_ON_EACH_BACK_END(WasmFuel);
TARKEL_ON_EACH_BACK_END(WasmStore);
TARKEL_ON_EACH_BACK_END(WasmInterrupt);
TARKEL_ON_EACH_BACK_END(WasmLimits);

/// Instantiates module text with no imports.
struct Loaded {
    Loaded(std::string_view wat, wasm_rt::Engine& engine)
        : module(wasm_rt::Module::from_text(engine, wat)),
          linker(engine),
          store(engine),
          instance(linker.instantiate(store, module)) {}
    wasm_rt::Module module;
    wasm_rt::Linker linker;
    wasm_rt::Store store;
    wasm_rt::Instance instance;
};

/// A memory of one page and its memory.grow.
constexpr const char* ONE_PAGE_THAT_GROWS = R"(
    (module (memory 1)
      (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0))))
)";

std::vector<std::uint8_t> kit_bytes() { return read_file(WASM_RUNTIME_KIT); }

/// Links the C test kit's one import, env.log, to a host function that keeps what it was given.
void define_log(wasm_rt::Linker& linker, std::string* logged) {
    linker.define("env", "log", {{wasm_rt::ValType::i32, wasm_rt::ValType::i32}, {}},
                  [logged](wasm_rt::Caller& caller, std::span<const Value> params, std::span<Value>) {
                      auto bytes = caller.memory().read(params[0].u32(), params[1].u32());
                      logged->assign(bytes.begin(), bytes.end());
                  });
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    const std::string bytes = tarkel::testing::from_hex(hex);
    return {bytes.begin(), bytes.end()};
}

// ---- compiling ----

// Modules a fuzzer found where one back end's reader aborted or the two disagreed, and others
// malformed in the same places: every back end gives the same verdict, through one validation.
TEST(WasmValidation, BothBackEndsRefuseAndAcceptTheSameModules) {
    struct Row {
        const char* name;
        std::string hex;
        bool valid;
    };
    const std::vector<Row> rows = {
        // A constant expression wabt's IR reader asserted on (exit 134) where its validating
        // reader refuses.
        {"reader assertion", "0061736d010000000609017f0141419b84040b090c010041010b14800103002141", false},
        {"body left open", "0061736d010000000105016000017f03020100070501016600000a0c010a00027f037f41120c010b", false},
        {"operators after the final end", "0061736d0100000001060160017d017d030201000a0d010b00430000843f0b0095910b",
         false},
        {"an end too many", "0061736d01000000010401600000030201000a07010500010b0b0b", false},
        {"a body ending at its end", "0061736d01000000010401600000030201000a05010300010b", true},
        {"truncated code section", "0061736d01000000010401600000030201000a0501030001", false},
        {"function without a body", "0061736d0100000001040160000003020100", false},
        {"no header", "6e6f74207761736d", false},
        // SIMD: both back ends validate vector code alike, refusing with a finding, never aborting.
        {"a lane index past the vector",
         "0061736d010000000105016000017f030201000a19011700fd0c00000000000000000000000000000000fd15100b", false},
        {"a shuffle lane past both vectors",
         "0061736d010000000105016000017b030201000a3a013800fd0c00000000000000000000000000000000fd0c000000000000000000000"
         "00000000000fd0d000000000000000000000000000000200b",
         false},
        {"an operator of no SIMD opcode",
         "0061736d010000000105016000017b030201000a19011700fd0c00000000000000000000000000000000fde2010b", false},
        {"a vector where a number is due",
         "0061736d010000000105016000017f030201000a16011400fd0c000000000000000000000000000000000b", false},
        {"a vector body", "0061736d010000000105016000017b030201000a16011400fd0c010101010101010101010101010101010b",
         true},
    };
    std::vector<std::pair<std::string, wasm_rt::Engine*>> tried;
    for (Flavour flavour : {Flavour{BackendChoice::interpreter}, Flavour{BackendChoice::compiler}}) {
        if (engines(flavour).plain) tried.emplace_back(backend_text(flavour.backend), &*engines(flavour).plain);
    }
    for (const auto& row : rows) {
        for (const auto& [name, engine] : tried) {
            SCOPED_TRACE(std::string(row.name) + " on the " + name);
            if (row.valid) {
                EXPECT_NO_THROW(wasm_rt::Module::compile(*engine, from_hex(row.hex)));
            } else {
                EXPECT_THROW(wasm_rt::Module::compile(*engine, from_hex(row.hex)), wasm_rt::CompileError);
            }
        }
    }
}

// A 124-byte module whose DataCount section announces 113,649,854 segments: the interpreter's
// reader set 17 GB aside for them before reading one. It is refused for its count, which no
// module of its size can hold, before either reader sees it.
TEST(WasmValidation, ADataCountAboveTheModulesSizeIsRefusedBeforeTheReaders) {
    const std::string hostile =
        "0061736d0100000001070160027b7f017b030201000503010001070501017b00000c14bed198365600000b0061736d0100000001070160027b7d017c030201000503010001070501017b00000a260124000049440061736d01000000011b056063616c6c00000000ffffffffffffffffffffffffffffffffff00000b";
    for (Flavour flavour : {Flavour{BackendChoice::interpreter}, Flavour{BackendChoice::compiler}}) {
        if (!engines(flavour).plain) continue;
        SCOPED_TRACE(backend_text(flavour.backend));
        try {
            wasm_rt::Module::compile(*engines(flavour).plain, from_hex(hostile));
            ADD_FAILURE() << "compiled";
        } catch (const wasm_rt::CompileError& e) {
            EXPECT_STREQ(e.what(),
                         "the data count section announces 113649854 data segments, more than a module of 124 "
                         "bytes holds");
        }
    }
}

/// The compiling and the interpreting engines this machine has, by name.
std::vector<std::pair<std::string, wasm_rt::Engine*>> both_back_ends() {
    std::vector<std::pair<std::string, wasm_rt::Engine*>> out;
    for (Flavour flavour : {Flavour{BackendChoice::interpreter}, Flavour{BackendChoice::compiler}}) {
        if (engines(flavour).plain) out.emplace_back(backend_text(flavour.backend), &*engines(flavour).plain);
    }
    return out;
}

std::vector<std::uint8_t> to_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The module limits (those of a widely used engine's validator) hold on both back ends alike, as
// the sections are first walked, before a reader sets room aside for what a count announces: a
// section may declare the count and hold nothing more. At each limit a module is as valid as ever.
TEST(WasmValidation, AModulePastALimitIsRefusedWhenReadInItsLine) {
    using wasm_rt::testing::count_only;
    using wasm_rt::testing::leb;
    using wasm_rt::testing::module_bytes;
    using wasm_rt::testing::ModuleParts;
    using wasm_rt::testing::section;
    const auto type_of_params = [](std::uint64_t params) {
        std::string type = std::string("\x60", 1) + leb(params);
        type.append(params, '\x7f');
        return std::string(wasm_rt::testing::MODULE_HEADER) + section(1, leb(1) + type + leb(0));
    };
    struct Row {
        const char* name;
        std::string bytes;
        std::string refusal;  // empty: valid
    };
    const std::vector<Row> rows = {
        {"types", count_only(1, 1'000'001),
         "at byte 10: the module declares 1000001 types, more than the limit of 1000000"},
        {"imports", count_only(2, 100'001),
         "at byte 10: the module declares 100001 imports, more than the limit of 100000"},
        {"functions", module_bytes({.functions = 1'000'000}),
         "at byte 22: the module declares 1000001 functions, more than the limit of 1000000"},
        {"tables", module_bytes({.tables = 101}),
         "at byte 25: the module declares 101 tables, more than the limit of 100"},
        {"a hundred tables", module_bytes({.tables = 100}), ""},
        {"memories", count_only(5, 101), "at byte 10: the module declares 101 memories, more than the limit of 100"},
        {"globals", count_only(6, 1'000'001),
         "at byte 10: the module declares 1000001 globals, more than the limit of 1000000"},
        {"exports", count_only(7, 100'001),
         "at byte 10: the module declares 100001 exports, more than the limit of 100000"},
        {"element segments", count_only(9, 100'001),
         "at byte 10: the module declares 100001 element segments, more than the limit of 100000"},
        {"data segments", count_only(11, 100'001),
         "at byte 10: the module declares 100001 data segments, more than the limit of 100000"},
        {"parameters", type_of_params(1'001), "at byte 13: type 0 takes 1001 parameters, more than the limit of 1000"},
        {"a thousand parameters", type_of_params(1'000) + section(3, leb(0)), ""},
        {"table elements", module_bytes({.tables = 1, .table_elements = 10'000'001}),
         "at byte 26: table 0 starts with 10000001 elements, more than the limit of 10000000"},
        {"ten million table elements", module_bytes({.tables = 1, .table_elements = 10'000'000}), ""},
        {"locals", module_bytes({.locals = 50'001}),
         "at byte 70: function 0 has 50001 locals, more than the limit of 50000"},
        {"fifty thousand locals", module_bytes({.locals = 50'000}), ""},
        {"body", module_bytes({.body_bytes = (128 << 10) + 1}),
         "at byte 72: function 0 has a body of 131073 bytes, more than the limit of 131072"},
        {"a body of 128 KiB", module_bytes({.body_bytes = 128 << 10}), ""},
    };
    for (const auto& [back_end, engine] : both_back_ends()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " on the " + back_end);
            try {
                (void)wasm_rt::Module::compile(*engine, to_bytes(row.bytes));
                EXPECT_EQ(row.refusal, "") << "compiled";
            } catch (const wasm_rt::CompileError& e) {
                EXPECT_EQ(e.what(), row.refusal);
            }
        }
    }
}

// A module of two million empty functions (8 MB) took 1.4 GB on the interpreter, 4.2 GB on the
// compiler with its start on the interpreter; it is refused for its count before either reader
// sets aside a record for any of them. The compiler library, which the first module read on the
// compiler starts loading beside it, is loaded before: its heap is no record of the module's.
TEST(WasmValidation, AModuleOfTwoMillionFunctionsIsRefusedBeforeAnyIsRecorded) {
    const std::vector<std::uint8_t> bytes = to_bytes(wasm_rt::testing::module_bytes({.functions = 1'999'999}));
    wasm_rt::testing::load_the_compiler();
    for (const auto& [back_end, engine] : both_back_ends()) {
        SCOPED_TRACE(back_end);
        const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&, engine = engine] {
            try {
                (void)wasm_rt::Module::compile(*engine, bytes);
            } catch (const wasm_rt::CompileError&) {
                return;
            }
            throw std::runtime_error("compiled");
        });
        ASSERT_TRUE(growth) << "compiled, or the child failed";
        EXPECT_LT(*growth, std::uint64_t{32} << 20) << *growth / 1048576 << " MiB";
    }
}

// What a module and an instance of it hold for each function while they live, on the interpreter
// and on the default engine (the compiler with its start on the interpreter): the interpreter's
// records of it (its description in the module and the function it makes in a store, which wabt
// copies the description into) and the compiler's code cells; not wabt's form of the whole module,
// which the default engine's modules kept beside them (1,280 bytes a function in all, 735 on the
// interpreter), nor a store's second copy of every description. Counted in the heap's bytes in
// use, which no freed block the allocator keeps counts in. (Once the compiler compiles a function
// it reads wabt's form of the module with its bodies, and keeps it.)
TEST(WasmModuleMemory, AModuleAndItsInstanceHoldLittleForEachFunction) {
    constexpr std::uint64_t FUNCTIONS = 200'000;
    const std::vector<std::uint8_t> bytes = to_bytes(wasm_rt::testing::module_bytes({.functions = FUNCTIONS}));
    struct Case {
        const char* name;
        wasm_rt::EngineConfig config;
        std::uint64_t most;  // bytes a function: some 550 and 610 here
    };
    for (const Case& c :
         {Case{"interpreter", {.backend = BackendChoice::interpreter, .code_cache = no_code_cache()}, 640},
          Case{"default", {.code_cache = no_code_cache()}, 720}}) {
        SCOPED_TRACE(c.name);
        const wasm_rt::Engine engine(c.config);
        const std::uint64_t before = tarkel::testing::heap_in_use_bytes();
        auto module = wasm_rt::Module::compile(engine, bytes);
        wasm_rt::Store store(engine);
        (void)wasm_rt::Linker(engine).instantiate(store, module);  // held by the store
        const std::uint64_t held = tarkel::testing::heap_in_use_bytes() - before;
        EXPECT_LT(held, c.most * FUNCTIONS) << held / FUNCTIONS << " bytes a function";
    }
}

TEST_P(WasmModule, RefusesInvalidInputWithTheEnginesFinding) {
    struct Row {
        const char* name;
        std::string wat;  // used when bytes is empty
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Row> rows = {
        {"not wasm at all", "", {'n', 'o', 't', ' ', 'w', 'a', 's', 'm'}},
        {"truncated header", "", {0x00, 'a', 's', 'm', 0x01}},
        {"text syntax error", "(module (func (result i32) (i32.const)))", {}},
        {"text type error", "(module (func (result i32) (f32.const 1)))", {}},
        {"unknown identifier", "(module (func (call $nowhere)))", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            if (row.bytes.empty()) {
                wasm_rt::Module::from_text(plain_engine(), row.wat);
            } else {
                wasm_rt::Module::compile(plain_engine(), row.bytes);
            }
            ADD_FAILURE() << "compiled";
        } catch (const wasm_rt::CompileError& e) {
            const std::string message = e.what();
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    // A type error inside a function body of a binary module is found at compile time too.
    // (module (func (result i32) (f32.const 0))) encoded by hand.
    const std::vector<std::uint8_t> invalid_body = {
        0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,                    // magic, version
        0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f,                          // type: () -> i32
        0x03, 0x02, 0x01, 0x00,                                            // function 0 has type 0
        0x0a, 0x09, 0x01, 0x07, 0x00, 0x43, 0x00, 0x00, 0x00, 0x00, 0x0b,  // f32.const 0; end
    };
    EXPECT_THROW(wasm_rt::Module::compile(plain_engine(), invalid_body), wasm_rt::CompileError);
}

TEST_P(WasmModule, ListsImportsInSectionOrderAndExportsWithoutInstantiating) {
    auto module = wasm_rt::Module::from_text(plain_engine(), R"(
        (module
          (import "b" "first" (func (param i32 f64) (result i64)))
          (import "a" "mem" (memory 1))
          (import "a" "second" (func))
          (func (export "run"))
          (global (export "limit") i32 (i32.const 1)))
    )");
    const auto& imports = module.imports();
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(imports[0].module, "b");
    EXPECT_EQ(imports[0].name, "first");
    ASSERT_TRUE(imports[0].func_type);
    EXPECT_EQ(imports[0].func_type->text(), "(i32, f64) -> (i64)");
    EXPECT_EQ(imports[1].kind, wasm_rt::ExternKind::memory);
    EXPECT_FALSE(imports[1].func_type);
    EXPECT_EQ(imports[2].name, "second");
    EXPECT_EQ(imports[2].func_type->text(), "() -> ()");

    ASSERT_EQ(module.exports().size(), 2u);
    EXPECT_EQ(module.exports()[0].name, "run");
    EXPECT_EQ(module.exports()[1].kind, wasm_rt::ExternKind::global);
    EXPECT_TRUE(module.has_export("limit"));
    EXPECT_FALSE(module.has_export("_initialize"));

    auto copy = module;
    EXPECT_TRUE(copy == module);
    EXPECT_FALSE(wasm_rt::Module::from_text(plain_engine(), "(module)") == module);
}

TEST_P(WasmModule, TheEngineNamesItsBackEnd) {
    EXPECT_EQ(plain_engine().backend(), GetParam().backend);
    EXPECT_EQ(metered_engine().backend(), GetParam().backend);
    EXPECT_FALSE(plain_engine().consume_fuel());
    EXPECT_TRUE(metered_engine().consume_fuel());
    const std::string version = plain_engine().version();
    EXPECT_EQ(version.find('\n'), std::string::npos) << version;
    if (on_compiler()) {
        EXPECT_NE(version, interpreter(false).version());
    } else {
        EXPECT_EQ(version.rfind("wabt-interp ", 0), 0u) << version;
    }
}

// `automatic` is the compiler wherever it can be made, unless the developer switch asks for the
// interpreter; the default engine's version text is that engine's.
TEST(WasmEngine, AutomaticIsTheCompilerUnlessTheSwitchSaysOtherwise) {
    const wasm_rt::Engine automatic;
    const char* asked = std::getenv("TARKEL_WASM_ENGINE");
    const bool wants_interpreter = asked && std::string_view(asked) == "interpreter";
    const bool compiler_here = engines(BackendChoice::compiler).plain.has_value();
    EXPECT_EQ(automatic.backend(),
              compiler_here && !wants_interpreter ? BackendChoice::compiler : BackendChoice::interpreter);
    EXPECT_EQ(wasm_rt::engine_version(), automatic.version());
}

// A module compiled by one back end is code for that back end only.
TEST(WasmEngine, ModulesAndStoresOfTheTwoBackEndsDoNotMix) {
    Engines& compiler = engines(BackendChoice::compiler);
    if (!compiler.plain) GTEST_SKIP() << compiler.missing;
    const char* wat = R"((module (func (export "one") (result i32) (i32.const 1))))";
    const auto interpreted = wasm_rt::Module::from_text(interpreter(false), wat);
    const auto compiled = wasm_rt::Module::from_text(*compiler.plain, wat);
    wasm_rt::Store interpreter_store(interpreter(false));
    wasm_rt::Store compiler_store(*compiler.plain);
    EXPECT_THROW(wasm_rt::Linker(*compiler.plain).instantiate(compiler_store, interpreted), wasm_rt::LinkError);
    EXPECT_THROW(wasm_rt::Linker(interpreter(false)).instantiate(interpreter_store, compiled), wasm_rt::LinkError);
    EXPECT_THROW(wasm_rt::Linker(interpreter(false)).instantiate(compiler_store, interpreted), wasm_rt::LinkError);
    EXPECT_EQ(wasm_rt::Linker(*compiler.plain).instantiate(compiler_store, compiled).func("one").call({})[0].i32(), 1);
}

// ---- linking and instantiation ----

TEST_P(WasmLinker, ChecksEveryImportBeforeAnyCodeRuns) {
    const char* wat = R"(
        (module
          (import "env" "f" (func (param i32) (result i32)))
          (global $ran (mut i32) (i32.const 0))
          (func $start (global.set $ran (i32.const 1)))
          (start $start))
    )";
    auto module = wasm_rt::Module::from_text(plain_engine(), wat);
    auto noop = [](wasm_rt::Caller&, std::span<const Value>, std::span<Value>) {};
    using wasm_rt::ValType;

    struct Row {
        const char* name;
        std::function<void(wasm_rt::Linker&)> define;
        const char* message_part;
    };
    const std::vector<Row> rows = {
        {"missing", [](wasm_rt::Linker&) {}, "is not defined"},
        {"other module name",
         [&](wasm_rt::Linker& l) {
             l.define("wasi", "f", {{ValType::i32}, {ValType::i32}}, noop);
         },
         "is not defined"},
        {"wrong parameters",
         [&](wasm_rt::Linker& l) {
             l.define("env", "f", {{ValType::i64}, {ValType::i32}}, noop);
         },
         "(i32) -> (i32)"},
        {"wrong results",
         [&](wasm_rt::Linker& l) {
             l.define("env", "f", {{ValType::i32}, {}}, noop);
         },
         "(i32) -> ()"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wasm_rt::Linker linker(plain_engine());
        row.define(linker);
        wasm_rt::Store store(plain_engine());
        try {
            linker.instantiate(store, module);
            ADD_FAILURE() << "linked";
        } catch (const wasm_rt::LinkError& e) {
            EXPECT_NE(std::string(e.what()).find(row.message_part), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("'env'.'f'"), std::string::npos) << e.what();
        }
    }

    // Non-function imports and engines that do not match are link errors as well.
    auto with_memory = wasm_rt::Module::from_text(plain_engine(), R"((module (import "env" "mem" (memory 1))))");
    wasm_rt::Linker linker(plain_engine());
    wasm_rt::Store store(plain_engine());
    EXPECT_THROW(linker.instantiate(store, with_memory), wasm_rt::LinkError);
    wasm_rt::Store metered_store(metered_engine());
    EXPECT_THROW(linker.instantiate(metered_store, wasm_rt::Module::from_text(plain_engine(), "(module)")),
                 wasm_rt::LinkError);

    // A name defined twice is refused when it is defined.
    linker.define("env", "f", {{ValType::i32}, {ValType::i32}}, noop);
    EXPECT_THROW(linker.define("env", "f", {{ValType::i32}, {ValType::i32}}, noop), wasm_rt::LinkError);
    auto instance = linker.instantiate(store, module);  // now complete
    (void)instance;
}

TEST_P(WasmLinker, BindsAFunctionOfAnotherInstanceInTheSameStoreOnly) {
    auto doubler = wasm_rt::Module::from_text(plain_engine(), R"(
        (module (func (export "double") (param i32) (result i32) (i32.mul (local.get 0) (i32.const 2)))))");
    auto user = wasm_rt::Module::from_text(plain_engine(), R"(
        (module
          (import "abi" "f" (func $f (param i32) (result i32)))
          (func (export "quad") (param i32) (result i32) (call $f (call $f (local.get 0)))))
    )");
    wasm_rt::Linker empty(plain_engine());
    wasm_rt::Store store(plain_engine());
    auto first = empty.instantiate(store, doubler);

    wasm_rt::Linker linker(plain_engine());
    linker.define("abi", "f", first.func("double"));
    auto second = linker.instantiate(store, user);
    EXPECT_EQ(second.func("quad").call({Value::i32(5)})[0].i32(), 20);

    wasm_rt::Store other(plain_engine());
    EXPECT_THROW(linker.instantiate(other, user), wasm_rt::LinkError);
}

TEST_P(WasmLinker, InstantiationTrapsAreTheirOwnError) {
    struct Row {
        const char* name;
        const char* wat;
        wasm_rt::TrapKind kind;
    };
    const std::vector<Row> rows = {
        {"data segment out of bounds", R"((module (memory 1) (data (i32.const 65530) "0123456789")))",
         wasm_rt::TrapKind::memory_out_of_bounds},
        {"element segment out of bounds", R"((module (table 1 funcref) (func $f) (elem (i32.const 1) $f)))",
         wasm_rt::TrapKind::table_out_of_bounds},
        {"trap in start", R"((module (func $start unreachable) (start $start)))", wasm_rt::TrapKind::unreachable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto module = wasm_rt::Module::from_text(plain_engine(), row.wat);
        wasm_rt::Linker linker(plain_engine());
        wasm_rt::Store store(plain_engine());
        try {
            linker.instantiate(store, module);
            ADD_FAILURE() << "instantiated";
        } catch (const wasm_rt::InstantiationTrap& e) {
            EXPECT_EQ(e.kind(), row.kind) << e.what();
        }
    }
}

TEST_P(WasmLinker, StartFunctionRunsMeteredAndBeforeAnyExport) {
    const char* wat = R"(
        (module
          (global $g (mut i32) (i32.const 0))
          (func $start (global.set $g (i32.const 5)))
          (start $start)
          (func (export "g") (result i32) (global.get $g)))
    )";
    auto module = wasm_rt::Module::from_text(metered_engine(), wat);
    wasm_rt::Linker linker(metered_engine());

    wasm_rt::Store store(metered_engine());
    EXPECT_EQ(store.fuel(), wasm_rt::FUEL_TANK);
    auto instance = linker.instantiate(store, module);
    const std::uint64_t start_cost = wasm_rt::FUEL_TANK - store.fuel();
    EXPECT_GT(start_cost, 0u);
    EXPECT_EQ(instance.func("g").call({})[0].i32(), 5);

    wasm_rt::Store starved(metered_engine());
    starved.set_fuel(start_cost - 1);
    try {
        linker.instantiate(starved, module);
        ADD_FAILURE() << "instantiated";
    } catch (const wasm_rt::InstantiationTrap& e) {
        EXPECT_EQ(e.kind(), wasm_rt::TrapKind::out_of_fuel);
    }
    wasm_rt::Store exact(metered_engine());
    exact.set_fuel(start_cost);
    EXPECT_NO_THROW(linker.instantiate(exact, module));
    EXPECT_EQ(exact.fuel(), 0u);
}

// ---- the C test kit: reactor initialisation, caller memory, tables ----

TEST_P(WasmKit, RunsTheReactorAndReadsTheCallersMemory) {
    auto module = wasm_rt::Module::compile(plain_engine(), kit_bytes());
    for (const char* name : {"memory", "__indirect_function_table", "_initialize", "calloc", "free", "malloc"}) {
        EXPECT_TRUE(module.has_export(name)) << name;
    }
    wasm_rt::Linker linker(plain_engine());
    std::string logged;
    define_log(linker, &logged);
    wasm_rt::Store store(plain_engine());
    auto instance = linker.instantiate(store, module);

    EXPECT_EQ(instance.func("initialized").call({})[0].i32(), 0);  // instantiating runs no constructor
    instance.func("_initialize").call({});
    EXPECT_EQ(instance.func("initialized").call({})[0].i32(), 42);

    instance.func("greet").call({});
    EXPECT_EQ(logged, "hello from the guest");

    // Host-written floats summed by the guest: 0.5 + 1.5 + 2.5 + 3.5 = 8 exactly.
    const std::uint32_t buffer = instance.func("calloc").call({Value::i32(4), Value::i32(4)})[0].u32();
    ASSERT_NE(buffer, 0u);
    const std::array<float, 4> values = {0.5f, 1.5f, 2.5f, 3.5f};
    auto memory = instance.memory("memory");
    std::vector<std::uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    memory.write(buffer, bytes);
    EXPECT_EQ(instance.func("sum").call({Value::i32(static_cast<std::int32_t>(buffer)), Value::i32(4)})[0].f32(), 8.0f);
    instance.func("free").call({Value::i32(static_cast<std::int32_t>(buffer))});
}

TEST_P(WasmKit, TableEntriesAreCallableFunctions) {
    auto module = wasm_rt::Module::compile(plain_engine(), kit_bytes());
    wasm_rt::Linker linker(plain_engine());
    std::string logged;
    define_log(linker, &logged);
    wasm_rt::Store store(plain_engine());
    auto instance = linker.instantiate(store, module);
    auto table = instance.table("__indirect_function_table");

    const auto twice = instance.func("op_index").call({Value::i32(0)})[0].u32();
    const auto square = instance.func("op_index").call({Value::i32(1)})[0].u32();
    ASSERT_NE(twice, square);
    auto twice_fn = table.get(twice);
    auto square_fn = table.get(square);
    ASSERT_TRUE(twice_fn && square_fn);
    EXPECT_EQ(twice_fn->type().text(), "(i32) -> (i32)");
    EXPECT_EQ(twice_fn->call({Value::i32(7)})[0].i32(), 14);
    EXPECT_EQ(square_fn->call({Value::i32(7)})[0].i32(), 49);
    EXPECT_FALSE(table.get(0));  // clang leaves slot 0 empty: it is the null function pointer
    EXPECT_THROW(table.get(table.size()), wasm_rt::LookupError);
}

// ---- host functions ----

struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST_P(WasmHost, ExceptionsKeepTheirTypeThroughNestedGuestFrames) {
    const char* wat = R"(
        (module
          (import "env" "reenter" (func $reenter (param i32) (result i32)))
          (func (export "nest") (param $n i32) (result i32)
            (i32.add (call $reenter (local.get $n)) (i32.const 1)))
          (func (export "trap") (result i32) unreachable))
    )";
    enum class Mode { plain, throw_at_bottom, catch_a_trap };
    Mode mode = Mode::plain;
    std::optional<wasm_rt::Instance> instance;
    int deepest = -1;

    auto module = wasm_rt::Module::from_text(plain_engine(), wat);
    wasm_rt::Linker linker(plain_engine());
    linker.define("env", "reenter", {{wasm_rt::ValType::i32}, {wasm_rt::ValType::i32}},
                  [&](wasm_rt::Caller&, std::span<const Value> params, std::span<Value> results) {
                      const int n = params[0].i32();
                      deepest = n;
                      if (n == 2 && mode == Mode::catch_a_trap) {
                          try {
                              instance->func("trap").call({});
                          } catch (const wasm_rt::Trap& trap) {
                              EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::unreachable);
                              results[0] = Value::i32(100);
                              return;
                          }
                      }
                      if (n == 0) {
                          if (mode == Mode::throw_at_bottom) throw HostFailure("from the deepest host frame");
                          results[0] = Value::i32(0);
                          return;
                      }
                      results[0] = instance->func("nest").call({Value::i32(n - 1)})[0];
                  });
    wasm_rt::Store store(plain_engine());
    instance = linker.instantiate(store, module);
    auto nest = instance->func("nest");

    EXPECT_EQ(nest.call({Value::i32(3)})[0].i32(), 4);  // one per guest frame

    mode = Mode::throw_at_bottom;
    try {
        nest.call({Value::i32(3)});
        ADD_FAILURE() << "returned";
    } catch (const HostFailure& e) {
        EXPECT_STREQ(e.what(), "from the deepest host frame");
        EXPECT_EQ(deepest, 0);
    }

    // A trap caught by a host function leaves the outer guest frames running normally.
    mode = Mode::catch_a_trap;
    EXPECT_EQ(nest.call({Value::i32(3)})[0].i32(), 102);

    mode = Mode::plain;
    EXPECT_EQ(nest.call({Value::i32(5)})[0].i32(), 6);
}

TEST_P(WasmHost, EndlessHostGuestRecursionExhaustsTheCallStack) {
    auto module = wasm_rt::Module::from_text(plain_engine(), R"(
        (module
          (import "env" "down" (func $down))
          (func (export "down") (call $down)))
    )");
    std::optional<wasm_rt::Instance> instance;
    int depth = 0;
    wasm_rt::Linker linker(plain_engine());
    linker.define("env", "down", {}, [&](wasm_rt::Caller&, std::span<const Value>, std::span<Value>) {
        ++depth;
        instance->func("down").call({});
    });
    wasm_rt::Store store(plain_engine());
    instance = linker.instantiate(store, module);
    try {
        instance->func("down").call({});
        ADD_FAILURE() << "returned";
    } catch (const wasm_rt::Trap& trap) {
        EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::call_stack_exhausted) << trap.what();
    }
    EXPECT_GT(depth, 10);
    depth = 0;
    EXPECT_THROW(instance->func("down").call({}), wasm_rt::Trap);  // and again, from a clean state
}

TEST_P(WasmHost, ErrorsInHostCodePassUnchanged) {
    const char* speaking = R"(
        (module
          (import "env" "log" (func $log (param i32 i32)))
          (memory (export "memory") 1)
          (data (i32.const 16) "hello, host")
          (func (export "speak") (call $log (i32.const 16) (i32.const 11)))
          (func (export "overrun") (call $log (i32.const 65530) (i32.const 11))))
    )";
    const char* mute = R"(
        (module
          (import "env" "log" (func $log (param i32 i32)))
          (func (export "speak") (call $log (i32.const 16) (i32.const 11))))
    )";
    std::string logged;
    wasm_rt::Linker linker(plain_engine());
    define_log(linker, &logged);

    wasm_rt::Store store(plain_engine());
    auto speaker = linker.instantiate(store, wasm_rt::Module::from_text(plain_engine(), speaking));
    speaker.func("speak").call({});
    EXPECT_EQ(logged, "hello, host");
    EXPECT_THROW(speaker.func("overrun").call({}), wasm_rt::MemoryError);

    wasm_rt::Store other(plain_engine());
    auto silent = linker.instantiate(other, wasm_rt::Module::from_text(plain_engine(), mute));
    EXPECT_THROW(silent.func("speak").call({}), wasm_rt::LookupError);

    // A host function that returns a value of the wrong type is caught, not passed on.
    auto answering = wasm_rt::Module::from_text(plain_engine(), R"(
        (module (import "env" "answer" (func $a (result i32))) (func (export "ask") (result i32) (call $a))))");
    wasm_rt::Linker careless(plain_engine());
    careless.define(
        "env", "answer", {{}, {wasm_rt::ValType::i32}},
        [](wasm_rt::Caller&, std::span<const Value>, std::span<Value> results) { results[0] = Value::f64(1.0); });
    wasm_rt::Store third(plain_engine());
    EXPECT_THROW(careless.instantiate(third, answering).func("ask").call({}), wasm_rt::CallError);

    // An exception thrown while the start function runs is not turned into an InstantiationTrap.
    auto starting = wasm_rt::Module::from_text(plain_engine(), R"(
        (module (import "env" "boom" (func $boom)) (start $boom)))");
    wasm_rt::Linker booming(plain_engine());
    booming.define("env", "boom", {},
                   [](wasm_rt::Caller&, std::span<const Value>, std::span<Value>) { throw HostFailure("boom"); });
    wasm_rt::Store fourth(plain_engine());
    EXPECT_THROW(booming.instantiate(fourth, starting), HostFailure);
}

// ---- traps and call checks ----

constexpr const char* kTrapsWat = R"(
    (module
      (memory 1)
      (table 3 funcref)
      (type $unary (func (param i32) (result i32)))
      (type $nullary (func))
      (func $id (param i32) (result i32) (local.get 0))
      (elem (i32.const 0) $id)
      (func (export "unreachable") unreachable)
      (func (export "divide_by_zero") (drop (i32.div_s (i32.const 1) (i32.const 0))))
      (func (export "overflow") (drop (i32.div_s (i32.const 0x80000000) (i32.const -1))))
      (func (export "bad_conversion") (drop (i32.trunc_f32_s (f32.const nan))))
      (func (export "memory_oob") (drop (i32.load (i32.const 65535))))
      (func $recurse (export "recurse") (call $recurse))
      (func $recurse_indirect (export "recurse_indirect") (call_indirect (type $nullary) (i32.const 2)))
      (elem (i32.const 2) $recurse_indirect)
      (func (export "empty_slot") (drop (call_indirect (type $unary) (i32.const 5) (i32.const 1))))
      (func (export "table_oob") (drop (call_indirect (type $unary) (i32.const 5) (i32.const 7))))
      (func (export "type_mismatch") (call_indirect (type $nullary) (i32.const 0)))
      (func (export "ok") (result i32) (i32.const 7)))
)";

TEST_P(WasmTrap, KindsAreToldApartAndTheStoreStaysUsable) {
    for (wasm_rt::Engine* engine : {&plain_engine(), &metered_engine()}) {
        SCOPED_TRACE(engine->consume_fuel() ? "metered" : "unmetered");
        Loaded loaded(kTrapsWat, *engine);
        using wasm_rt::TrapKind;
        const std::vector<std::pair<const char*, TrapKind>> rows = {
            {"unreachable", TrapKind::unreachable},
            {"divide_by_zero", TrapKind::integer_divide_by_zero},
            {"overflow", TrapKind::integer_overflow},
            {"bad_conversion", TrapKind::bad_conversion_to_integer},
            {"memory_oob", TrapKind::memory_out_of_bounds},
            {"recurse", TrapKind::call_stack_exhausted},
            {"recurse_indirect", TrapKind::call_stack_exhausted},
            {"empty_slot", TrapKind::empty_table_slot},
            {"table_oob", TrapKind::table_out_of_bounds},
            {"type_mismatch", TrapKind::indirect_call_type_mismatch},
        };
        auto ok = loaded.instance.func("ok");
        for (const auto& [name, kind] : rows) {
            SCOPED_TRACE(name);
            try {
                loaded.instance.func(name).call({});
                ADD_FAILURE() << "returned";
            } catch (const wasm_rt::Trap& trap) {
                EXPECT_EQ(trap.kind(), kind) << trap.what();
            }
            EXPECT_EQ(ok.call({})[0].i32(), 7);
        }
        try {
            loaded.instance.func("unreachable").call({});
        } catch (const wasm_rt::Trap& trap) {
            EXPECT_STREQ(trap.what(), "unreachable executed");
        }
    }
}

// The interpreter keeps no native frame per guest call: it goes as deep as compiled code goes with
// small frames (a kit recursing 2,000 levels stopped at about 1,600 there), and holds wide frames
// to the room compiled code has, so both end a runaway recursion the same way.
TEST_P(WasmTrap, RecursionRunsAsDeepOnEveryBackEndAndWideFramesStopAlike) {
    std::string wide_locals;
    for (int i = 0; i < 1000; ++i) wide_locals += " i64";
    Loaded loaded(R"(
        (module
          (func $down (export "down") (param i32) (result i32)
            (if (result i32) (i32.eqz (local.get 0))
              (then (i32.const 0))
              (else (i32.add (i32.const 1) (call $down (i32.sub (local.get 0) (i32.const 1)))))))
          (func $wide (export "wide") (param i32) (result i32) (local)" +
                      wide_locals + R"()
            (i32.add (i32.const 1) (call $wide (local.get 0)))))
    )",
                  plain_engine());
    for (const std::int32_t depth : {2'000, 20'000}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(loaded.instance.func("down").call({Value::i32(depth)})[0].i32(), depth);
    }
    try {
        loaded.instance.func("wide").call({Value::i32(0)});
        ADD_FAILURE() << "returned";
    } catch (const wasm_rt::Trap& trap) {
        EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::call_stack_exhausted) << trap.what();
    }
    EXPECT_EQ(loaded.instance.func("down").call({Value::i32(3)})[0].i32(), 3) << "the store goes on";
}

/// `work` on a thread of its own whose whole stack is `stack_bytes`, less than the launcher's
/// workers get: a kit may be called on any thread, and the thread of one may have a stack smaller
/// than a single frame of its code. Rethrows what `work` threw.
void on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job{&work, nullptr};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* job = static_cast<Job*>(argument);
            try {
                (*job->work)();
            } catch (...) {
                job->failure = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

/// A declaration of `count` locals of `type`.
std::string locals_of(const char* type, int count) {
    std::string out = "(local";
    for (int i = 0; i < count; ++i) out += std::string(" ") + type;
    return out + ")";
}

// A frame is held to the stack's limit before anything is written into it: recursion through
// frames of 0.5 and 0.8 MB ends "call stack exhausted" on the main thread and on a thread whose
// whole stack is smaller than one such frame, and the store goes on. One call of a frame of 0.8 MB
// runs where the stack holds it, and traps where it does not: quick code keeps every local in
// its frame, where the interpreter keeps no native frame and optimised code drops locals unused.
TEST_P(WasmTrap, WideFramesStopAtTheStackLimitBeforeTheyAreWritten) {
    const std::string wat = "(module (func $half (export \"half\") (result i32) " + locals_of("v128", 32768) +
                            " (i32.add (i32.const 1) (call $half)))"
                            " (func $wide (export \"wide\") (result i32) " +
                            locals_of("v128", 50000) +
                            " (i32.add (i32.const 1) (call $wide)))"
                            " (func (export \"once\") (result i32) " +
                            locals_of("v128", 50000) +
                            " (i32.const 7)) (func (export \"ok\") (result i32) (i32.const 7)))";
    const auto module = wasm_rt::Module::from_text(plain_engine(), wat);
    const bool quick_code = on_compiler() && GetParam().quick_code;
    const auto run = [&](bool small_stack) {
        wasm_rt::Linker linker(plain_engine());
        wasm_rt::Store store(plain_engine());
        const wasm_rt::Instance instance = linker.instantiate(store, module);
        const std::vector<std::pair<const char*, bool>> rows = {
            {"half", true}, {"wide", true}, {"once", small_stack && quick_code}};
        for (const auto& [name, traps] : rows) {
            SCOPED_TRACE(name);
            try {
                const std::vector<Value> results = instance.func(name).call({});
                EXPECT_FALSE(traps) << "returned";
                EXPECT_EQ(results[0].i32(), 7);
            } catch (const wasm_rt::Trap& trap) {
                EXPECT_TRUE(traps) << trap.what();
                EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::call_stack_exhausted);
                EXPECT_STREQ(trap.what(), "call stack exhausted");
            }
            EXPECT_EQ(instance.func("ok").call({})[0].i32(), 7) << "the store goes on";
        }
    };
    {
        SCOPED_TRACE("main thread");
        run(false);
    }
    {
        SCOPED_TRACE("a thread of a 256 KiB stack");
        on_small_stack(std::size_t{256} << 10, [&] { run(true); });
    }
}

// Frames are counted as they are pushed: a recursion through functions of 50,000 locals ends
// "call stack exhausted" where the next frame's locals would take the interpreter's slots past
// their cap, and what it held stays near the cap, on the interpreter and on the default engine,
// which starts there every module whose code its cache lacks.
TEST(WasmInterpreterFrames, WideFramesEndAtTheValueCapAsTheyArePushed) {
    constexpr std::size_t LOCALS = 50000;
    constexpr std::size_t SLOT_BYTES = 16;  // wabt keeps every value, an i64 too, in a slot of 16 bytes
    const std::string wat = "(module (global $depth (mut i32) (i32.const 0)) (func $down (export \"down\") " +
                            locals_of("i64", LOCALS) +
                            " (global.set $depth (i32.add (global.get $depth) (i32.const 1))) (call $down))"
                            " (func (export \"depth\") (result i32) (global.get $depth)))";
    const tarkel::testing::TempDir cache;
    const std::vector<std::pair<const char*, wasm_rt::EngineConfig>> configs = {
        {"interpreter", {.backend = BackendChoice::interpreter}},
        {"default engine", {.code_cache = {.folder = cache.path()}, .compile_after = std::chrono::hours(1)}},
    };
    for (const auto& [name, config] : configs) {
        SCOPED_TRACE(name);
        const wasm_rt::Engine engine(config);
        const auto module = wasm_rt::Module::from_text(engine, wat);
        const auto recurse = [&] {
            wasm_rt::Linker linker(engine);
            wasm_rt::Store store(engine);
            const wasm_rt::Instance instance = linker.instantiate(store, module);
            try {
                instance.func("down").call({});
            } catch (const wasm_rt::Trap& trap) {
                if (trap.kind() != wasm_rt::TrapKind::call_stack_exhausted) throw;
                return static_cast<std::size_t>(instance.func("depth").call({})[0].i32());
            }
            throw std::runtime_error("the recursion returned");
        };
        const std::size_t depth = recurse();
        EXPECT_LE(depth * LOCALS * SLOT_BYTES, wasm_rt::backend::INTERPRETER_VALUE_BYTES);
        EXPECT_GT((depth + 1) * LOCALS * SLOT_BYTES, wasm_rt::backend::INTERPRETER_VALUE_BYTES) << depth;
        // The slots lie in one vector that doubles as it grows, the old block beside the new one
        // while it moves; the sanitizer keeps the blocks it freed, the sum of the halvings below.
        const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] { (void)recurse(); });
        ASSERT_TRUE(growth);
        const std::uint64_t cap = wasm_rt::backend::INTERPRETER_VALUE_BYTES;
        EXPECT_LT(*growth, (tarkel::testing::ADDRESS_SANITIZED ? 4 : 2) * cap + (std::uint64_t{32} << 20))
            << *growth / 1048576 << " MiB";
    }
}

TEST_P(WasmFunc, CallsAreCheckedBeforeAnythingRuns) {
    Loaded loaded(R"(
        (module
          (global $calls (mut i32) (i32.const 0))
          (func (export "add") (param i32 i64) (result i64)
            (global.set $calls (i32.add (global.get $calls) (i32.const 1)))
            (i64.add (i64.extend_i32_s (local.get 0)) (local.get 1)))
          (func (export "calls") (result i32) (global.get $calls)))
    )",
                  plain_engine());
    auto add = loaded.instance.func("add");
    const std::vector<std::pair<const char*, std::vector<Value>>> bad = {
        {"no arguments", {}},
        {"too few", {Value::i32(1)}},
        {"too many", {Value::i32(1), Value::i64(2), Value::i32(3)}},
        {"kinds swapped", {Value::i64(1), Value::i32(2)}},
        {"float for int", {Value::f32(1), Value::i64(2)}},
    };
    for (const auto& [name, args] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(add.call(args), wasm_rt::CallError);
    }
    EXPECT_EQ(loaded.instance.func("calls").call({})[0].i32(), 0);
    EXPECT_EQ(add.call({Value::i32(-2), Value::i64(44)})[0].i64(), 42);
    EXPECT_EQ(loaded.instance.func("calls").call({})[0].i32(), 1);

    EXPECT_THROW(add.call({Value::i32(1), Value::i64(2)})[0].i32(), wasm_rt::CallError);

    EXPECT_THROW(loaded.instance.func("missing"), wasm_rt::LookupError);
    EXPECT_THROW(loaded.instance.memory("add"), wasm_rt::LookupError);
    EXPECT_TRUE(loaded.instance.has_export("calls"));
    EXPECT_FALSE(loaded.instance.has_export("memory"));
}

// A v128 crosses between host and guest whole, lane 0 in the low bytes, on both back ends; a host
// function still takes and gives numbers only.
TEST_P(WasmFunc, VectorsCrossTheBoundaryWholeAndHostFunctionsTakeNone) {
    Loaded loaded(R"(
        (module
          (func (export "swap") (param v128) (result v128)
            (i8x16.shuffle 8 9 10 11 12 13 14 15 0 1 2 3 4 5 6 7 (local.get 0) (local.get 0)))
          (func (export "lanes") (param v128 i32) (result i32 v128 i64)
            (i32x4.extract_lane 3 (local.get 0))
            (i32x4.replace_lane 0 (local.get 0) (local.get 1))
            (i64x2.extract_lane 0 (local.get 0))))
    )",
                  plain_engine());
    const auto swapped = loaded.instance.func("swap").call({Value::v128(0x0706050403020100, 0x0f0e0d0c0b0a0908)});
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped[0].v128_low(), 0x0f0e0d0c0b0a0908u);
    EXPECT_EQ(swapped[0].v128_high(), 0x0706050403020100u);
    const auto lanes =
        loaded.instance.func("lanes").call({Value::v128(0x2222222211111111, 0x4444444433333333), Value::i32(9)});
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[0].u32(), 0x44444444u);
    EXPECT_EQ(lanes[1].v128_low(), 0x2222222200000009u);
    EXPECT_EQ(lanes[1].v128_high(), 0x4444444433333333u);
    EXPECT_EQ(lanes[2].i64(), 0x2222222211111111);
    EXPECT_THROW(lanes[2].v128_low(), wasm_rt::CallError);
    EXPECT_THROW(loaded.instance.func("swap").call({Value::i64(1)}), wasm_rt::CallError);

    wasm_rt::Linker linker(plain_engine());
    EXPECT_THROW(linker.define("env", "vec", {{wasm_rt::ValType::v128}, {}}, [](auto&, auto, auto) {}),
                 wasm_rt::LinkError);
}

// An engine made without SIMD refuses a vector module as one it does not compile, in one line;
// the interpreter runs it all the same.
TEST_P(WasmFunc, AnEngineWithoutSimdRefusesVectorModules) {
    wasm_rt::Engine engine({.backend = GetParam().backend, .code_cache = no_code_cache(), .simd = false});
    const char* wat = "(module (func (export \"f\") (result v128) (v128.const i32x4 0 0 0 0)))";
    if (!on_compiler()) {
        Loaded loaded(wat, engine);
        EXPECT_EQ(loaded.instance.func("f").call({})[0].v128_high(), 0u);
        return;
    }
    try {
        (void)wasm_rt::Module::from_text(engine, wat);
        ADD_FAILURE() << "compiled";
    } catch (const wasm_rt::UnsupportedFeature& e) {
        EXPECT_STREQ(e.what(), "the compiling engine does not compile SIMD (v128) code");
    }
}

TEST_P(WasmMemory, AccessesAreBoundsChecked) {
    Loaded loaded(R"((module (memory (export "memory") 1) (table (export "table") 3 funcref)))", plain_engine());
    auto memory = loaded.instance.memory("memory");
    const std::uint64_t size = memory.size();
    ASSERT_EQ(size, 65536u);

    const std::vector<std::uint8_t> four = {1, 2, 3, 4};
    memory.write(size - 4, four);
    EXPECT_EQ(memory.read(size - 4, 4), four);
    EXPECT_THROW(memory.read(size - 3, 4), wasm_rt::MemoryError);
    EXPECT_THROW(memory.read(UINT64_MAX - 1, 4), wasm_rt::MemoryError);  // offset + length wraps
    EXPECT_THROW(memory.write(size - 2, four), wasm_rt::MemoryError);
    EXPECT_EQ(memory.read(size - 2, 2), (std::vector<std::uint8_t>{3, 4}));  // nothing written

    EXPECT_EQ(memory.read_clipped(size - 2, 10), (std::vector<std::uint8_t>{3, 4}));
    EXPECT_TRUE(memory.read_clipped(size, 10).empty());
    EXPECT_TRUE(memory.read_clipped(UINT64_MAX, 10).empty());
    EXPECT_TRUE(memory.read(size, 0).empty());

    // Bytes built in place land where a write would put them; a range past the end is refused.
    const std::span<std::uint8_t> in_place = memory.bytes(size - 8, 4);
    ASSERT_EQ(in_place.size(), 4u);
    std::copy(four.rbegin(), four.rend(), in_place.begin());
    EXPECT_EQ(memory.read(size - 8, 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    EXPECT_THROW((void)memory.bytes(size - 3, 4), wasm_rt::MemoryError);
    EXPECT_THROW((void)memory.bytes(UINT64_MAX - 1, 4), wasm_rt::MemoryError);
    EXPECT_TRUE(memory.bytes(size, 0).empty());

    auto table = loaded.instance.table("table");
    EXPECT_EQ(table.size(), 3u);
    EXPECT_FALSE(table.get(2));
    EXPECT_THROW(table.get(3), wasm_rt::LookupError);
}

// Out-of-bounds accesses trap the same with guard regions (the compiler's default here: the fault
// becomes the trap) as with a check on every access: one byte past the end, far past it through
// the offset, a vector reaching over it, a float whose arithmetic optimised code reads it into
// (the read then being the arithmetic's own operand) or whose arithmetic goes unused, floats a
// loop only moves (swaps, which optimised code keeps in float registers: every bit of a NaN must
// survive, and a swap reaching past the end traps before it writes); a grown memory's new pages
// are there at once.
TEST_P(WasmMemory, AccessesPastTheEndTrapWithGuardRegionsAsWithChecks) {
    const char* wat = R"(
        (module (memory (export "memory") 1 4)
          (func (export "load") (param i32) (result i32) (i32.load (local.get 0)))
          (func (export "load_far") (param i32) (result i32) (i32.load offset=4294967295 (local.get 0)))
          (func (export "vload") (param i32) (result v128) (v128.load (local.get 0)))
          (func (export "fscale") (param i32 f32) (result f32) (f32.mul (f32.load (local.get 0)) (local.get 1)))
          (func (export "fscale_unused") (param i32 f32) (drop (f32.mul (f32.load (local.get 0)) (local.get 1))))
          (func (export "store") (param i32 i32) (i32.store (local.get 0) (local.get 1)))
          ;; Swaps the floats at p, p + 4, ... with those at q, q + 4, ... (n of them).
          (func (export "fswap") (param $p i32) (param $q i32) (param $n i32) (local $t f32)
            (block $done
              (loop $next
                (br_if $done (i32.eqz (local.get $n)))
                (local.set $t (f32.load (local.get $p)))
                (f32.store (local.get $p) (f32.load (local.get $q)))
                (f32.store (local.get $q) (local.get $t))
                (local.set $p (i32.add (local.get $p) (i32.const 4)))
                (local.set $q (i32.add (local.get $q) (i32.const 4)))
                (local.set $n (i32.sub (local.get $n) (i32.const 1)))
                (br $next))))
          (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0))))
    )";
    // Signalling and quiet NaNs with payloads of both signs, the smallest denormal, -0, -inf.
    const std::vector<std::uint32_t> left = {0x7fa00001, 0xffc12345, 0x7f800001, 0x00000001};
    const std::vector<std::uint32_t> right = {0xff812345, 0x80000000, 0xff800000, 0x7fffffff};
    const auto bytes_of = [](const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    };
    wasm_rt::Engine checked({.backend = GetParam().backend,
                             .quick_code = GetParam().quick_code,
                             .code_cache = no_code_cache(),
                             .bounds_checks = wasm_rt::BoundsChecks::explicit_checks});
    EXPECT_FALSE(checked.guard_regions());
    EXPECT_EQ(plain_engine().guard_regions(), on_compiler()) << "64-bit Linux reserves them";
    for (wasm_rt::Engine* engine : {&plain_engine(), &checked}) {
        SCOPED_TRACE(engine->guard_regions() ? "guard regions" : "explicit checks");
        Loaded loaded(wat, *engine);
        const auto call = [&](const char* name, std::vector<Value> args) {
            return loaded.instance.func(name).call(args);
        };
        const auto traps = [&](const char* name, std::vector<Value> args) {
            try {
                call(name, std::move(args));
            } catch (const wasm_rt::Trap& trap) {
                return trap.kind() == wasm_rt::TrapKind::memory_out_of_bounds &&
                       std::string_view(trap.what()).starts_with("out of bounds memory access");
            }
            return false;
        };
        call("store", {Value::i32(65532), Value::i32(7)});
        EXPECT_EQ(call("load", {Value::i32(65532)})[0].i32(), 7);
        EXPECT_TRUE(traps("load", {Value::i32(65533)}));
        EXPECT_TRUE(traps("store", {Value::i32(65533), Value::i32(1)}));
        EXPECT_TRUE(traps("vload", {Value::i32(65521)}));
        EXPECT_EQ(call("vload", {Value::i32(65520)})[0].v128_high(), std::uint64_t{7} << 32);
        EXPECT_EQ(call("fscale", {Value::i32(65532), Value::f32(2.0f)})[0].f32(),
                  std::bit_cast<float>(std::uint32_t{14}));
        EXPECT_TRUE(traps("fscale", {Value::i32(65533), Value::f32(2.0f)}));
        EXPECT_TRUE(traps("fscale_unused", {Value::i32(65533), Value::f32(2.0f)}));
        auto memory = loaded.instance.memory("memory");
        memory.write(256, bytes_of(left));
        memory.write(512, bytes_of(right));
        call("fswap", {Value::i32(256), Value::i32(512), Value::i32(4)});
        EXPECT_EQ(memory.read(256, 16), bytes_of(right));
        EXPECT_EQ(memory.read(512, 16), bytes_of(left));
        EXPECT_TRUE(traps("fswap", {Value::i32(256), Value::i32(65533), Value::i32(1)}));
        EXPECT_EQ(memory.read(256, 16), bytes_of(right)) << "nothing written before the trap";
        EXPECT_TRUE(traps("load_far", {Value::i32(0)}));
        EXPECT_TRUE(traps("load", {Value::i32(-1)}));
        EXPECT_EQ(call("load", {Value::i32(0)})[0].i32(), 0) << "the store goes on after a trap";

        EXPECT_EQ(call("grow", {Value::i32(1)})[0].i32(), 1);
        EXPECT_EQ(call("load", {Value::i32(65536 + 65532)})[0].i32(), 0);
        call("store", {Value::i32(65536 + 65532), Value::i32(9)});
        EXPECT_EQ(call("load", {Value::i32(65536 + 65532)})[0].i32(), 9);
        EXPECT_TRUE(traps("load", {Value::i32(65536 + 65533)}));
        EXPECT_EQ(loaded.instance.memory("memory").read(65536 + 65532, 4), (std::vector<std::uint8_t>{9, 0, 0, 0}));
    }
}

// ---- fuel ----

std::string counting_loop(int n) {
    return R"(
        (module
          (func $count (param $n i32) (result i32)
            (local $i i32)
            (block $done
              (loop $again
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $again)))
            (local.get $i))
          (func (export "count") (param i32) (result i32) (call $count (local.get 0)))
          (func (export "run") (result i32) (call $count (i32.const )" +
           std::to_string(n) + "))))";
}

std::uint64_t cost_of(wasm_rt::Store& store, const wasm_rt::Func& func, std::vector<Value> args) {
    const std::uint64_t before = store.fuel();
    func.call(args);
    return before - store.fuel();
}

/// The number of instructions wabt's own command-line interpreter traces for the export "run".
std::optional<std::uint64_t> traced_instructions(const std::string& wat) {
    const tarkel::testing::TempDir temp;
    const auto dir = temp.path();
    const auto wat_path = dir / "loop.wat";
    const auto wasm_path = dir / "loop.wasm";
    std::ofstream(wat_path) << wat;
    const std::string compile = "wat2wasm '" + wat_path.string() + "' -o '" + wasm_path.string() + "'";
    if (std::system(compile.c_str()) != 0) return std::nullopt;
    const std::string run = "wasm-interp --trace --run-all-exports '" + wasm_path.string() + "'";
    FILE* pipe = ::popen(run.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::uint64_t lines = 0;
    char buffer[512];
    bool at_line_start = true;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        if (at_line_start && buffer[0] == '#') ++lines;
        at_line_start = std::string_view(buffer).ends_with('\n');
    }
    const int status = ::pclose(pipe);
    if (status != 0) return std::nullopt;
    return lines;
}

TEST_P(WasmFuel, ALoopCostsAnAffineFunctionOfItsLengthExactly) {
    Loaded loaded(counting_loop(10), metered_engine());
    auto count = loaded.instance.func("count");
    auto& store = loaded.store;

    const std::uint64_t c0 = cost_of(store, count, {Value::i32(0)});
    const std::uint64_t c1 = cost_of(store, count, {Value::i32(1)});
    ASSERT_GT(c1, c0);
    const std::uint64_t a = c1 - c0;  // per iteration
    const std::uint64_t b = c0;
    for (int n : {0, 1, 2, 10, 1000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cost_of(store, count, {Value::i32(n)}), a * static_cast<std::uint64_t>(n) + b);
        EXPECT_EQ(cost_of(store, count, {Value::i32(n)}), a * static_cast<std::uint64_t>(n) + b);  // again
    }
    if (on_compiler()) {
        // The compiler's unit is the WebAssembly operator ("else" and "end" free), counted by hand
        // in the text: an iteration is the test (local.get, local.get, i32.ge_u, br_if) and the
        // step (local.get, i32.const, i32.add, local.set, br); around the loop the export's
        // local.get and call, block, loop, the last test and the closing local.get.
        EXPECT_EQ(a, 9u);
        EXPECT_EQ(b, 9u);
    }

    // A budget of exactly the cost passes and leaves nothing; one unit less runs out.
    const std::uint64_t cost = a * 1000 + b;
    store.set_fuel(cost);
    EXPECT_EQ(count.call({Value::i32(1000)})[0].i32(), 1000);
    EXPECT_EQ(store.fuel(), 0u);
    store.set_fuel(cost - 1);
    EXPECT_THROW(count.call({Value::i32(1000)}), wasm_rt::OutOfFuel);
    EXPECT_EQ(store.fuel(), 0u);

    // The store is usable afterwards, and costs are unchanged.
    store.set_fuel(wasm_rt::FUEL_TANK);
    EXPECT_EQ(cost_of(store, count, {Value::i32(1000)}), cost);
    EXPECT_EQ(count.call({Value::i32(3)})[0].i32(), 3);
    store.set_fuel(cost);
    EXPECT_EQ(count.call({Value::i32(1000)})[0].i32(), 1000);
    EXPECT_EQ(store.fuel(), 0u);
}

// The compiler counts fuel in slices of about a million operators cut from the store's tank: a loop
// that runs through several of them costs what the short loops' figures say, and a budget ends
// it exactly where it runs out, with what is left over exact too.
TEST_P(WasmFuel, LoopsRunningThroughManySlicesCostTheSameExactly) {
    Loaded loaded(counting_loop(10), metered_engine());
    auto count = loaded.instance.func("count");
    auto& store = loaded.store;
    const std::uint64_t b = cost_of(store, count, {Value::i32(0)});
    const std::uint64_t a = cost_of(store, count, {Value::i32(1)}) - b;
    for (int n : {300000, 1000000}) {  // 2.7 and 9 million operators on the compiler
        SCOPED_TRACE(n);
        const std::uint64_t cost = a * static_cast<std::uint64_t>(n) + b;
        EXPECT_EQ(cost_of(store, count, {Value::i32(n)}), cost);
        store.set_fuel(cost + 12345);
        EXPECT_EQ(count.call({Value::i32(n)})[0].i32(), n);
        EXPECT_EQ(store.fuel(), 12345u);
        store.set_fuel(cost);
        EXPECT_EQ(count.call({Value::i32(n)})[0].i32(), n);
        EXPECT_EQ(store.fuel(), 0u);
        store.set_fuel(cost - 1);
        EXPECT_THROW(count.call({Value::i32(n)}), wasm_rt::OutOfFuel);
        EXPECT_EQ(store.fuel(), 0u);
        store.set_fuel(wasm_rt::FUEL_TANK);
    }
}

// The interpreter's unit is its own instruction, the one wabt's command-line interpreter traces.
TEST(WasmInterpreterFuel, CountsWhatWabtsOwnToolTraces) {
    Loaded loaded(counting_loop(10), interpreter(true));
    const std::uint64_t run_cost = cost_of(loaded.store, loaded.instance.func("run"), {});
    auto traced = traced_instructions(counting_loop(10));
    ASSERT_TRUE(traced) << "wat2wasm and wasm-interp (package wabt) are needed";
    EXPECT_EQ(run_cost, *traced);
}

TEST_P(WasmFuel, NestedCallsDrawFromTheSameTankAndUnmeteredStoresHaveNone) {
    auto module = wasm_rt::Module::from_text(metered_engine(), R"(
        (module
          (import "env" "again" (func $again (param i32) (result i32)))
          (func (export "spin") (param $n i32) (result i32)
            (local $i i32)
            (block $done
              (loop $l
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $l)))
            (local.get $i))
          (func (export "outer") (param i32) (result i32) (call $again (local.get 0))))
    )");
    std::optional<wasm_rt::Instance> instance;
    wasm_rt::Linker linker(metered_engine());
    linker.define("env", "again", {{wasm_rt::ValType::i32}, {wasm_rt::ValType::i32}},
                  [&](wasm_rt::Caller&, std::span<const Value> params, std::span<Value> results) {
                      results[0] = instance->func("spin").call({params[0]})[0];
                  });
    wasm_rt::Store store(metered_engine());
    instance = linker.instantiate(store, module);
    auto outer = instance->func("outer");
    auto spin = instance->func("spin");

    const std::uint64_t spin_cost = cost_of(store, spin, {Value::i32(500)});
    const std::uint64_t outer_cost = cost_of(store, outer, {Value::i32(500)});
    EXPECT_GT(outer_cost, spin_cost);        // the nested guest instructions are counted too
    EXPECT_LT(outer_cost - spin_cost, 20u);  // plus the few of "outer" itself

    // Running dry inside the nested call ends the outer call with OutOfFuel.
    store.set_fuel(outer_cost - 1);
    EXPECT_THROW(outer.call({Value::i32(500)}), wasm_rt::OutOfFuel);
    store.set_fuel(outer_cost);
    EXPECT_EQ(outer.call({Value::i32(500)})[0].i32(), 500);

    wasm_rt::Store plain(plain_engine());
    EXPECT_FALSE(plain.metered());
    EXPECT_THROW((void)plain.fuel(), wasm_rt::Error);
    EXPECT_THROW(plain.set_fuel(5), wasm_rt::Error);
}

struct MeteredForm {
    std::string label;
    wasm_rt::Engine engine;
};

/// Metered engines: the interpreter ("interpreter"), then every form of the compiler's code, quick
/// or optimised at once, with guard regions or checked accesses, where this machine runs it.
std::vector<MeteredForm> metered_forms() {
    std::vector<MeteredForm> forms;
    forms.push_back({"interpreter", wasm_rt::Engine({.consume_fuel = true, .backend = BackendChoice::interpreter})});
    if (!engines(BackendChoice::compiler).plain) return forms;
    for (bool quick_code : {true, false}) {
        for (auto checks : {wasm_rt::BoundsChecks::guard_regions, wasm_rt::BoundsChecks::explicit_checks}) {
            forms.push_back({std::string("compiler, ") + (quick_code ? "quick code first" : "optimised at once") +
                                 (checks == wasm_rt::BoundsChecks::guard_regions ? ", guard regions" : ", checked"),
                             wasm_rt::Engine({.consume_fuel = true,
                                              .backend = BackendChoice::compiler,
                                              .quick_code = quick_code,
                                              .code_cache = no_code_cache(),
                                              .bounds_checks = checks})});
        }
    }
    return forms;
}

// Where generated code may leave a run (a trap raised by a check or by a guard-region fault, a
// call into the guest or the host that spends fuel of its own, a tank running dry) the store's
// fuel is what each back end's unit says, the same for every form of the compiler's code: what a
// call spends, what a budget of exactly that leaves, and that one unit less runs out. The
// compiler's figures are counted by hand: a loop's iteration is charged whole at its header, the
// trapping one included.
TEST(WasmFuelAtExits, TheStoresFigureIsExactOnEveryEngineAndCodeForm) {
    const char* wat = R"(
        (module
          (import "env" "count_in_guest" (func $count_in_guest (param i32)))
          (memory 20)
          (func $count (export "count") (param $n i32) (result i32)
            (local $i i32)
            (block $done
              (loop $again
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $again)))
            (local.get $i))
          ;; Reads every step-th word until it reads past the end of the memory.
          (func (export "walk") (param $step i32) (result i32)
            (local $at i32) (local $sum i32)
            (loop $next
              (local.set $sum (i32.add (local.get $sum) (i32.load (local.get $at))))
              (local.set $at (i32.add (local.get $at) (local.get $step)))
              (br $next))
            (local.get $sum))
          ;; Divides by k - i for i = 0, 1, ...: the division by zero in iteration k traps.
          (func (export "divide") (param $k i32) (result i32)
            (local $i i32) (local $sum i32)
            (loop $next
              (local.set $sum
                (i32.add (local.get $sum) (i32.div_u (i32.const 1000) (i32.sub (local.get $k) (local.get $i)))))
              (local.set $i (i32.add (local.get $i) (i32.const 1)))
              (br $next))
            (local.get $sum))
          ;; n calls of $count, each followed by work of the caller's own.
          (func (export "calls") (param $n i32) (result i32)
            (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.eqz (local.get $n)))
                (local.set $sum (i32.add (local.get $sum) (call $count (i32.const 20))))
                (local.set $n (i32.sub (local.get $n) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; n calls of the host, which runs $count in the guest each time.
          (func (export "host_calls") (param $n i32) (result i32)
            (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.eqz (local.get $n)))
                (call $count_in_guest (i32.const 20))
                (local.set $sum (i32.add (local.get $sum) (local.get $n)))
                (local.set $n (i32.sub (local.get $n) (i32.const 1)))
                (br $next)))
            (local.get $sum)))
    )";
    struct Case {
        const char* label;
        const char* name;
        std::int32_t arg;
        std::optional<wasm_rt::TrapKind> trap;  // none: the call returns
        std::uint64_t interpreter_cost;
        std::uint64_t compiler_cost;
    };
    // The compiler's: walk, the loop op and 21 iterations of 10, the last reading at 1310720 (past
    // the 20 pages), or by steps of a word 327681 iterations, which run through four slices; divide, the loop op and 38 iterations of 13; calls, 3000 iterations of 13 and a call of
    // $count (187: 20 steps of 9, 7 around them), 6 around the loop (on the way $count gets hot
    // and its optimised code replaces the quick code); host_calls, 300 iterations of 14 and the
    // host's call of $count, 6 around the loop.
    const std::vector<Case> cases = {
        {"a guard-region trap inside a loop", "walk", 65536, wasm_rt::TrapKind::memory_out_of_bounds, 204, 211},
        {"a guard-region trap after slices were cut", "walk", 4, wasm_rt::TrapKind::memory_out_of_bounds, 3276804,
         3276811},
        {"a checked trap inside a loop", "divide", 37, wasm_rt::TrapKind::integer_divide_by_zero, 488, 495},
        {"guest calls inside a loop", "calls", 3000, std::nullopt, 606008, 600006},
        {"host calls into the guest inside a loop", "host_calls", 300, std::nullopt, 60908, 60306},
    };

    for (MeteredForm& form : metered_forms()) {
        SCOPED_TRACE(form.label);
        auto module = wasm_rt::Module::from_text(form.engine, wat);
        wasm_rt::Linker linker(form.engine);
        std::optional<wasm_rt::Instance> instance;
        linker.define("env", "count_in_guest", {{wasm_rt::ValType::i32}, {}},
                      [&](wasm_rt::Caller&, std::span<const Value> params, std::span<Value>) {
                          instance->func("count").call({params[0]});
                      });
        wasm_rt::Store store(form.engine);
        instance = linker.instantiate(store, module);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            auto func = instance->func(c.name);
            // The way a call ends: "returned", or the kind of its trap.
            const auto outcome = [&]() -> std::optional<wasm_rt::TrapKind> {
                try {
                    func.call({Value::i32(c.arg)});
                } catch (const wasm_rt::Trap& trap) {
                    return trap.kind();
                }
                return std::nullopt;
            };
            const std::uint64_t cost = form.label == "interpreter" ? c.interpreter_cost : c.compiler_cost;

            store.set_fuel(wasm_rt::FUEL_TANK);
            EXPECT_EQ(outcome(), c.trap);
            EXPECT_EQ(wasm_rt::FUEL_TANK - store.fuel(), cost);

            store.set_fuel(cost);
            EXPECT_EQ(outcome(), c.trap) << "an exact budget";
            EXPECT_EQ(store.fuel(), 0u);

            store.set_fuel(cost - 1);
            EXPECT_EQ(outcome(), wasm_rt::TrapKind::out_of_fuel) << "one unit short";
            EXPECT_EQ(store.fuel(), 0u);
        }
    }
}

// Each instance's code finds the store's fuel where its own memory's code looks for it: a guest
// that calls another instance's guest, each with a memory of its own, spends one tank, and the
// figure is exact when the calls return and when the tank runs dry in the callee.
TEST(WasmFuelAtExits, InstancesWithMemoriesOfTheirOwnDrawFromOneTank) {
    const char* callee_wat = R"(
        (module
          (memory 1)
          (func (export "sum") (param $n i32) (result i32)
            (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $sum (i32.add (local.get $sum) (i32.load (i32.shl (local.get $i) (i32.const 2)))))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum)))
    )";
    const char* caller_wat = R"(
        (module
          (import "callee" "sum" (func $sum (param i32) (result i32)))
          (memory 1)
          (func (export "calls") (param $k i32) (result i32)
            (block $done
              (loop $next
                (br_if $done (i32.eqz (local.get $k)))
                (i32.store (i32.const 0) (i32.add (i32.load (i32.const 0)) (call $sum (i32.const 100))))
                (local.set $k (i32.sub (local.get $k) (i32.const 1)))
                (br $next)))
            (i32.load (i32.const 0))))
    )";
    for (MeteredForm& form : metered_forms()) {
        SCOPED_TRACE(form.label);
        const auto callee_module = wasm_rt::Module::from_text(form.engine, callee_wat);
        const auto caller_module = wasm_rt::Module::from_text(form.engine, caller_wat);
        wasm_rt::Store store(form.engine);
        const wasm_rt::Instance callee = wasm_rt::Linker(form.engine).instantiate(store, callee_module);
        wasm_rt::Linker linker(form.engine);
        linker.define("callee", "sum", callee.func("sum"));
        const wasm_rt::Instance caller = linker.instantiate(store, caller_module);
        auto calls = caller.func("calls");

        const std::uint64_t sum_cost = cost_of(store, callee.func("sum"), {Value::i32(100)});
        const std::uint64_t b = cost_of(store, calls, {Value::i32(0)});
        const std::uint64_t a = cost_of(store, calls, {Value::i32(1)}) - b;
        EXPECT_GT(a, sum_cost);                   // the callee's spending reached the caller's figure
        const std::uint64_t cost = a * 3000 + b;  // some 4 million operators
        EXPECT_EQ(cost_of(store, calls, {Value::i32(3000)}), cost);
        store.set_fuel(cost);
        EXPECT_EQ(calls.call({Value::i32(3000)})[0].i32(), 0);
        EXPECT_EQ(store.fuel(), 0u);
        store.set_fuel(cost - 1);
        EXPECT_THROW(calls.call({Value::i32(3000)}), wasm_rt::OutOfFuel);
        EXPECT_EQ(store.fuel(), 0u);
    }
}

/// "fill": writes each word of a memory of one page with its own address.
constexpr const char* FILL_WITH_ADDRESSES = R"(
          (func (export "fill")
            (local $at i32)
            (loop $next
              (i32.store (local.get $at) (local.get $at))
              (local.set $at (i32.add (local.get $at) (i32.const 4)))
              (br_if $next (i32.lt_u (local.get $at) (i32.const 65536)))))
)";

// Optimised code carries a loop's indices widened to 64 bits, from the 32-bit sums that make them.
// An index that wraps must still wrap as 32-bit arithmetic does (reaching the memory's first words
// again, or its last address), and one that runs off the end must trap where it does; so must an
// index made anew each turn from the turn's count times a step, which optimised code steps by
// addition instead, and an address a few bytes from one accessed just before it, which optimised
// code with guard regions reaches from that one. So must an address a small negative constant
// below an index, which optimised code with guard regions reaches as a displacement below the
// memory's base: one that wraps traps, reading and writing, and a write that wraps neither touches
// the fuel and interruption request kept below the base nor keeps the store from going on. Every
// word of the memory holds its own address, so a sum of words is a sum of addresses; each form of
// the compiler's code spends the same fuel as its quick code.
TEST(WasmLoopIndices, WrapAndTrapAsThirtyTwoBitArithmeticSays) {
    const std::string wat = std::string(R"(
        (module
          (memory 1))") + FILL_WITH_ADDRESSES +
                            R"(
          ;; The sum of the words at p, p + step, ... (n of them); an address past the memory
          ;; traps.
          (func (export "sum") (param $p i32) (param $step i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $sum (i32.add (local.get $sum) (i32.load offset=4 (local.get $p))))
                (local.set $p (i32.add (local.get $p) (local.get $step)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; The same, skipping the addresses past the memory.
          (func (export "sum_inside") (param $p i32) (param $step i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (if (i32.lt_u (local.get $p) (i32.const 65536))
                  (then (local.set $sum (i32.add (local.get $sum) (i32.load (local.get $p))))))
                (local.set $p (i32.add (local.get $p) (local.get $step)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; The same, each address made anew from the turn's count: p + i * step.
          (func (export "sum_products_inside") (param $p i32) (param $step i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32) (local $at i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $at (i32.add (local.get $p) (i32.mul (local.get $i) (local.get $step))))
                (if (i32.lt_u (local.get $at) (i32.const 65536))
                  (then (local.set $sum (i32.add (local.get $sum) (i32.load (local.get $at))))))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; The sum of the words 8 bytes below p, p + step, ...
          (func (export "sum_below") (param $p i32) (param $step i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $sum (i32.add (local.get $sum) (i32.load (i32.add (local.get $p) (i32.const -8)))))
                (local.set $p (i32.add (local.get $p) (local.get $step)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; Writes -1 to the words 61440 and 65520 bytes below the address the word at $at
          ;; holds (its own): the second lies where the interruption request would, were it
          ;; reached below the base. The address is read in the guest: one the host passes in
          ;; reaches the code as the low half of a 64-bit argument, which the fold leaves alone.
          (func (export "poke_below") (param $at i32)
            (i32.store (i32.add (i32.load (local.get $at)) (i32.const -61440)) (i32.const -1)))
          (func (export "poke_far_below") (param $at i32)
            (i32.store (i32.add (i32.load (local.get $at)) (i32.const -65520)) (i32.const -1)))
          ;; The sum of the words at p and p + 4, p + step and p + step + 4, ...: an address four
          ;; bytes above one read just before it.
          (func (export "sum_pairs") (param $p i32) (param $step i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $sum (i32.add (local.get $sum)
                  (i32.add (i32.load (local.get $p)) (i32.load (i32.add (local.get $p) (i32.const 4))))))
                (local.set $p (i32.add (local.get $p) (local.get $step)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum))
          ;; Writes 7 to the word 8 bytes above $p, then reads the word at $p: an address 8 bytes
          ;; below one written just before it.
          (func (export "poke_above_then_read") (param $p i32) (result i32)
            (i32.store (i32.add (local.get $p) (i32.const 8)) (i32.const 7))
            (i32.load (local.get $p))))
    )";
    struct Case {
        const char* label;
        const char* name;
        std::int32_t p, step, n;
        std::optional<std::int32_t> sum;  // none: the call traps, past the memory
    };
    // Sums of 4k over k = 0 ... m - 1: 2m(m - 1); "sum" reads 4 bytes past p.
    const std::vector<Case> cases = {
        {"no index wraps", "sum", 0, 4, 100, 2 * 100 * 99 + 4 * 100},
        {"the index wraps up to the memory's start", "sum_inside", -8, 4, 40, 2 * 38 * 37},
        {"the index wraps down past zero", "sum_inside", 60, -4, 40, 2 * 16 * 15},
        {"a step of a quarter of 32 bits comes round every fourth time", "sum_inside", 16, 1 << 30, 64, 16 * 16},
        {"a product index wraps up to the memory's start", "sum_products_inside", -8, 4, 40, 2 * 38 * 37},
        {"a product index wraps down past zero", "sum_products_inside", 60, -4, 40, 2 * 16 * 15},
        {"a product index of a quarter of 32 bits comes round every fourth time", "sum_products_inside", 16, 1 << 30,
         64, 16 * 16},
        {"the index runs off the end", "sum", 65536 - 400, 4, 200, std::nullopt},
        {"the index runs below zero", "sum", 200, -4, 100, std::nullopt},
        {"the index starts near the top of 32 bits", "sum", -4 * 80, 4, 100, std::nullopt},
        {"a negative displacement stays inside", "sum_below", 8, 4, 100, 2 * 100 * 99},
        {"a negative displacement wraps below zero", "sum_below", 40, -4, 20, std::nullopt},
        {"a negative displacement wraps by a byte", "sum_below", 7, 4, 1, std::nullopt},
        {"neighbouring words stay inside", "sum_pairs", 0, 8, 100, 16 * 4950 + 4 * 100},
        {"the first of two neighbours wraps", "sum_pairs", -4, 8, 1, std::nullopt},
        {"the second of two neighbours runs off the end", "sum_pairs", 65536 - 4, 8, 1, std::nullopt},
    };

    std::map<std::string, std::uint64_t> compiler_fuel;  // by case, from the first compiler form
    for (MeteredForm& form : metered_forms()) {
        SCOPED_TRACE(form.label);
        auto module = wasm_rt::Module::from_text(form.engine, wat);
        wasm_rt::Store store(form.engine);
        wasm_rt::Linker linker(form.engine);
        auto instance = linker.instantiate(store, module);
        store.set_fuel(wasm_rt::FUEL_TANK);
        instance.func("fill").call({});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            store.set_fuel(wasm_rt::FUEL_TANK);
            std::optional<std::int32_t> sum;
            try {
                sum = instance.func(c.name).call({Value::i32(c.p), Value::i32(c.step), Value::i32(c.n)})[0].i32();
            } catch (const wasm_rt::Trap& trap) {
                EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::memory_out_of_bounds);
            }
            EXPECT_EQ(sum, c.sum);
            if (form.label == "interpreter") continue;
            const std::uint64_t spent = wasm_rt::FUEL_TANK - store.fuel();
            const auto first = compiler_fuel.emplace(c.label, spent).first;
            EXPECT_EQ(spent, first->second);
        }
        for (const char* poke : {"poke_below", "poke_far_below"}) {
            SCOPED_TRACE(poke);
            store.set_fuel(wasm_rt::FUEL_TANK);
            try {
                instance.func(poke).call({Value::i32(0)});
                ADD_FAILURE() << "wrote below the memory";
            } catch (const wasm_rt::Trap& trap) {
                EXPECT_EQ(trap.kind(), wasm_rt::TrapKind::memory_out_of_bounds);
            }
            EXPECT_GT(store.fuel(), wasm_rt::FUEL_TANK - 1000);
            EXPECT_EQ(instance.func("sum").call({Value::i32(0), Value::i32(4), Value::i32(100)})[0].i32(),
                      2 * 100 * 99 + 4 * 100);
        }
        instance.func("poke_below").call({Value::i32(61440)});
        EXPECT_EQ(instance.func("sum_below").call({Value::i32(8), Value::i32(4), Value::i32(1)})[0].i32(), -1);
        // The write wraps to the word at 4 and lands; the read below it traps.
        EXPECT_THROW(instance.func("poke_above_then_read").call({Value::i32(-4)}), wasm_rt::Trap);
        EXPECT_EQ(instance.func("sum_below").call({Value::i32(12), Value::i32(4), Value::i32(1)})[0].i32(), 7);
    }
}

// Optimised code with guard regions reaches the arrays a loop steps through together, by the
// same constant each turn, from one 64-bit cursor plus each array's start, in place of a 32-bit
// index per array. An address that runs off the end, below zero or starts near the top of 32 bits
// must still trap at the same access as 32-bit arithmetic says, with the words copied before it
// written and none after, upward and downward, with an access's own offset and without.
TEST(WasmLoopIndices, ArraysSteppedTogetherTrapAtTheSameWord) {
    // Copies n words from q to p, both stepping by `step` bytes each turn, and sums them; the
    // accesses' own offsets as "offset=8 ".
    const auto copy = [](const char* name, const char* read_offset, const char* write_offset, int step) {
        const std::string by = "(i32.const " + std::to_string(step) + ")";
        return std::string(R"(
          (func (export ")") +
               name + R"(") (param $p i32) (param $q i32) (param $n i32) (result i32)
            (local $i i32) (local $sum i32) (local $word i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (local.set $word (i32.load )" +
               read_offset + R"((local.get $q)))
                (i32.store )" +
               write_offset + R"((local.get $p) (local.get $word))
                (local.set $sum (i32.add (local.get $sum) (local.get $word)))
                (local.set $p (i32.add (local.get $p) )" +
               by + R"())
                (local.set $q (i32.add (local.get $q) )" +
               by + R"())
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum)))";
    };
    const std::string wat = std::string(R"(
        (module
          (memory (export "memory") 1))") +
                            FILL_WITH_ADDRESSES + copy("copy_up", "", "", 4) +
                            copy("copy_up_offsets", "offset=8 ", "offset=4 ", 4) + copy("copy_down", "", "", -4) + ")";
    struct Case {
        const char* label;
        const char* name;
        std::int32_t p, q, n;
    };
    const std::vector<Case> cases = {
        {"both stay inside", "copy_up", 32768, 0, 100},
        {"the source runs off the end", "copy_up", 0, 65536 - 400, 200},
        {"the destination runs off the end", "copy_up", 65536 - 40, 0, 20},
        {"the source starts near the top of 32 bits", "copy_up", 0, -400, 200},
        {"offsets stay inside", "copy_up_offsets", 32768, 0, 100},
        {"an offset reaches past the end", "copy_up_offsets", 0, 65536 - 48, 20},
        {"going down, both stay inside", "copy_down", 40000, 400, 100},
        {"going down, the destination runs below zero", "copy_down", 40, 1000, 20},
        {"going down, the source runs below zero", "copy_down", 2000, 20, 10},
    };
    // Per case: what the call returned or that it trapped, and the memory after it.
    const auto transcript = [&](const wasm_rt::Engine& engine, std::vector<std::uint64_t>* fuel) {
        auto module = wasm_rt::Module::from_text(engine, wat);
        wasm_rt::Store store(engine);
        wasm_rt::Linker linker(engine);
        auto instance = linker.instantiate(store, module);
        auto memory = instance.memory("memory");
        std::ostringstream out;
        for (const Case& c : cases) {
            if (store.metered()) store.set_fuel(wasm_rt::FUEL_TANK);
            instance.func("fill").call({});
            const std::uint64_t before = store.metered() ? store.fuel() : 0;
            out << c.label << ": ";
            try {
                out << instance.func(c.name).call({Value::i32(c.p), Value::i32(c.q), Value::i32(c.n)})[0].i32();
            } catch (const wasm_rt::Trap& trap) {
                out << (trap.kind() == wasm_rt::TrapKind::memory_out_of_bounds ? "out of bounds" : "other trap");
            }
            if (fuel) fuel->push_back(before - store.fuel());
            std::uint64_t hash = 14695981039346656037ull;
            for (auto byte : memory.read(0, memory.size())) hash = (hash ^ byte) * 1099511628211ull;
            out << ", memory " << std::hex << hash << std::dec << "\n";
        }
        return out.str();
    };
    const std::string reference = transcript(wasm_rt::Engine({.backend = BackendChoice::interpreter}), nullptr);
    EXPECT_NE(reference.find("both stay inside: 19800,"), std::string::npos) << reference;
    EXPECT_NE(reference.find("the source runs off the end: out of bounds"), std::string::npos) << reference;
    if (!engines(BackendChoice::compiler).plain) GTEST_SKIP() << "no compiler on this machine";
    EXPECT_EQ(transcript(wasm_rt::Engine(
                             {.backend = BackendChoice::compiler, .quick_code = false, .code_cache = no_code_cache()}),
                         nullptr),
              reference);
    std::optional<std::vector<std::uint64_t>> first_fuel;
    for (MeteredForm& form : metered_forms()) {
        if (form.label == "interpreter") continue;
        SCOPED_TRACE(form.label);
        std::vector<std::uint64_t> fuel;
        EXPECT_EQ(transcript(form.engine, &fuel), reference);
        if (!first_fuel) first_fuel = fuel;
        EXPECT_EQ(fuel, *first_fuel);
    }
}

// ---- isolation and threads ----

TEST_P(WasmStore, TwoStoresShareNothingButTheModule) {
    auto module = wasm_rt::Module::from_text(plain_engine(), R"(
        (module
          (memory (export "memory") 1)
          (global $n (mut i32) (i32.const 0))
          (func (export "bump") (result i32)
            (global.set $n (i32.add (global.get $n) (i32.const 1))) (global.get $n)))
    )");
    wasm_rt::Linker linker(plain_engine());
    wasm_rt::Store first(plain_engine());
    wasm_rt::Store second(plain_engine());
    auto a = linker.instantiate(first, module);
    auto b = linker.instantiate(second, module);

    a.func("bump").call({});
    a.func("bump").call({});
    EXPECT_EQ(a.func("bump").call({})[0].i32(), 3);
    EXPECT_EQ(b.func("bump").call({})[0].i32(), 1);

    const std::vector<std::uint8_t> mark = {7};
    a.memory("memory").write(100, mark);
    EXPECT_EQ(a.memory("memory").read(100, 1), mark);
    EXPECT_EQ(b.memory("memory").read(100, 1), std::vector<std::uint8_t>{0});
}

TEST_P(WasmStore, FourThreadsWithTheirOwnStoresAgree) {
    auto module = wasm_rt::Module::compile(metered_engine(), kit_bytes());
    wasm_rt::Linker linker(metered_engine());
    std::string unused;
    define_log(linker, &unused);

    struct Outcome {
        float value = 0;
        std::uint64_t fuel = 0;
        std::string error;
    };
    auto run = [&](Outcome& out) {
        try {
            wasm_rt::Store store(metered_engine());
            auto instance = linker.instantiate(store, module);
            instance.func("_initialize").call({});
            const std::uint64_t before = store.fuel();
            out.value = instance.func("workload").call({Value::i32(4000)})[0].f32();
            out.fuel = before - store.fuel();
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    };
    Outcome reference;
    run(reference);
    ASSERT_EQ(reference.error, "");
    ASSERT_GT(reference.value, 0.0f);

    std::array<Outcome, 4> outcomes;
    {
        std::vector<tarkel::foundation::WorkerThread> threads;
        for (auto& outcome : outcomes) {
            threads.push_back(tarkel::foundation::start_thread("wasm-test", [&run, &outcome] { run(outcome); }));
        }
    }
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.value, reference.value);  // bit-identical: the same instructions ran
        EXPECT_EQ(outcome.fuel, reference.fuel);
    }
}

// ---- interruption ----

// Seven runaway loops: a bare one; one round an inner loop the optimiser vectorises (a sum over a
// page of memory), whose code it reshapes before the interruption checks are placed; a counted
// loop of 2^32 - 1 turns that calls nothing, which a request must stop inside, not after it: it
// writes each count to the word its low bits name (the last to 65532), then spins; and rounds
// without end of such a loop, whose turns are known only on its entry: 1,000 of them, a run short
// enough to go without a check of its own, or 2^32 - 1, which a request must again stop inside;
// and rounds without end of a loop that halves a number until it is zero, short from a positive
// start, but endless from a negative one, which a request must stop inside.
constexpr const char* kSpinWat = R"(
    (module
      (import "env" "started" (func $started))
      (memory (export "memory") 1)
      (func $spin (export "spin") (loop $again (br $again)))
      (func (export "spin_after_start") (call $started) (call $spin))
      (func $sum_forever (result i32) (local $i i32) (local $sum i32)
        (loop $again
          (local.set $i (i32.const 0))
          (loop $page
            (local.set $sum (i32.add (local.get $sum) (i32.load (local.get $i))))
            (local.set $i (i32.add (local.get $i) (i32.const 4)))
            (br_if $page (i32.lt_u (local.get $i) (i32.const 65536))))
          (br $again))
        (local.get $sum))
      (func (export "sum_after_start") (call $started) (drop (call $sum_forever)))
      (func (export "count_after_start") (local $i i32)
        (call $started)
        (loop $count
          (i32.store (i32.and (local.get $i) (i32.const 65532)) (local.get $i))
          (local.set $i (i32.add (local.get $i) (i32.const 1)))
          (br_if $count (i32.ne (local.get $i) (i32.const -1))))
        (call $spin))
      (global $short_run (mut i32) (i32.const 1000))
      (global $long_run (mut i32) (i32.const -1))
      (func $rounds (param $turns i32) (local $i i32)
        (call $started)
        (loop $round
          (local.set $i (i32.const 0))
          (loop $turn
            (i32.store (i32.and (local.get $i) (i32.const 65532)) (local.get $i))
            (local.set $i (i32.add (local.get $i) (i32.const 1)))
            (br_if $turn (i32.lt_u (local.get $i) (local.get $turns))))
          (br $round)))
      (func (export "short_rounds_after_start") (call $rounds (global.get $short_run)))
      (func (export "long_rounds_after_start") (call $rounds (global.get $long_run)))
      ;; Rounds of a loop that halves $bit until it has no bit of $mask: at most 32 turns from a
      ;; positive start, and never ending from a negative one, whose sign the shift keeps.
      (global $positive (mut i32) (i32.const 0x40000000))
      (global $negative (mut i32) (i32.const 0x80000000))
      (global $mask (mut i32) (i32.const -1))
      (func $halvings (param $start i32) (local $bit i32) (local $sum i32)
        (call $started)
        (loop $round
          (local.set $bit (local.get $start))
          (loop $turn
            (local.set $sum (i32.add (local.get $sum) (local.get $bit)))
            (i32.store (i32.and (local.get $sum) (i32.const 65532)) (local.get $bit))
            (local.set $bit (i32.shr_s (local.get $bit) (i32.const 1)))
            (br_if $turn (i32.and (global.get $mask) (local.get $bit))))
          (br $round)))
      (func (export "short_halvings_after_start") (call $halvings (global.get $positive)))
      (func (export "endless_halvings_after_start") (call $halvings (global.get $negative)))
      (func (export "ok") (result i32) (i32.const 7)))
)";

/// The spinning module with env.started raising `started`.
struct Spinner {
    Spinner(wasm_rt::Engine& engine, std::atomic<bool>* started)
        : module(wasm_rt::Module::from_text(engine, kSpinWat)), linker(engine), store(engine) {
        linker.define("env", "started", {}, [started](wasm_rt::Caller&, auto, auto) { *started = true; });
        instance.emplace(linker.instantiate(store, module));
    }
    wasm_rt::Module module;
    wasm_rt::Linker linker;
    wasm_rt::Store store;
    std::optional<wasm_rt::Instance> instance;
};

TEST_P(WasmInterrupt, AnotherThreadStopsARunawayCallAndTheStoreGoesOn) {
    std::vector<std::pair<wasm_rt::Engine*, const char*>> runs;
    for (wasm_rt::Engine* engine : {&plain_engine(), &metered_engine()})
        for (const char* runaway :
             {"spin_after_start", "sum_after_start", "count_after_start", "short_rounds_after_start",
              "long_rounds_after_start", "short_halvings_after_start", "endless_halvings_after_start"})
            runs.emplace_back(engine, runaway);
    for (const auto& [engine, runaway] : runs) {
        SCOPED_TRACE(std::string(engine->consume_fuel() ? "metered " : "unmetered ") + runaway);
        std::atomic<bool> started{false};
        Spinner spinner(*engine, &started);
        const wasm_rt::Interrupter interrupter = spinner.store.interrupter();
        std::string outcome;
        std::atomic<bool> ended{false};
        {
            auto worker = tarkel::foundation::start_thread("wasm-spin", [&, runaway = runaway] {
                try {
                    spinner.instance->func(runaway).call({});
                    outcome = "returned";
                } catch (const wasm_rt::Interrupted& trap) {
                    outcome = std::string("interrupted: ") + trap.what() + ", kind " +
                              std::to_string(static_cast<int>(trap.kind()));
                } catch (const std::exception& e) {
                    outcome = std::string("other error: ") + e.what();
                }
                ended = true;
            });
            EXPECT_TRUE(tarkel::testing::eventually([&] { return started.load(); }));
            interrupter.interrupt();
            // A call that ran on would hold the test in the worker's join, which then fails it
            // by the test's time-out.
            EXPECT_TRUE(tarkel::testing::eventually([&] { return ended.load(); })) << "the call runs on";
        }
        EXPECT_EQ(outcome,
                  "interrupted: interrupted, kind " + std::to_string(static_cast<int>(wasm_rt::TrapKind::interrupted)));
        if (std::string_view(runaway) == "count_after_start" ||
            std::string_view(runaway) == "long_rounds_after_start") {
            EXPECT_NE(spinner.instance->memory("memory").read(65532, 4),
                      (std::vector<std::uint8_t>{0xfe, 0xff, 0xff, 0xff}))
                << "the long loop ran to its end before the request stopped the call";
        }
        // The request was used up by the call it ended: the store takes the next calls as before.
        EXPECT_EQ(spinner.instance->func("ok").call({})[0].i32(), 7);
        EXPECT_EQ(spinner.instance->func("ok").call({})[0].i32(), 7);
    }
}

// A loop short enough on one entry to go without an interruption check runs a copy of its own
// in optimised code, and a long run the checked one: both give the same sums, carried out of the
// loop, and the same writes.
TEST_P(WasmInterrupt, ALoopGivesTheSameResultsOnShortAndLongRuns) {
    auto module = wasm_rt::Module::from_text(plain_engine(), R"(
        (module
          (memory (export "memory") 1)
          ;; The sum of 0 ... n - 1 (mod 2^32), each count also written to the word its low bits name.
          (func (export "sum_to") (param $n i32) (result i32) (local $i i32) (local $sum i32)
            (block $done
              (loop $next
                (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
                (i32.store (i32.and (i32.shl (local.get $i) (i32.const 2)) (i32.const 65532)) (local.get $i))
                (local.set $sum (i32.add (local.get $sum) (local.get $i)))
                (local.set $i (i32.add (local.get $i) (i32.const 1)))
                (br $next)))
            (local.get $sum)))
    )");
    wasm_rt::Store store(plain_engine());
    auto instance = wasm_rt::Linker(plain_engine()).instantiate(store, module);
    auto sum_to = instance.func("sum_to");
    for (const std::uint32_t n : {0u, 1u, 1000u, 300'000u}) {
        SCOPED_TRACE(n);
        const auto expected = static_cast<std::uint32_t>(std::uint64_t{n} * (n - 1) / 2);
        EXPECT_EQ(static_cast<std::uint32_t>(sum_to.call({Value::i32(static_cast<std::int32_t>(n))})[0].i32()),
                  expected);
        if (n == 0) continue;
        // The last count the loop wrote at the word it names.
        const std::uint32_t last = n - 1, at = (last * 4) & 65532;
        const std::vector<std::uint8_t> word = instance.memory("memory").read(at, 4);
        EXPECT_EQ(word, (std::vector<std::uint8_t>{
                            static_cast<std::uint8_t>(last), static_cast<std::uint8_t>(last >> 8),
                            static_cast<std::uint8_t>(last >> 16), static_cast<std::uint8_t>(last >> 24)}));
    }
}

TEST_P(WasmInterrupt, ARequestWithNoCallRunningStopsTheNextCallOnly) {
    std::atomic<bool> started{false};
    Spinner spinner(plain_engine(), &started);
    spinner.store.interrupt();
    EXPECT_THROW(spinner.instance->func("spin").call({}), wasm_rt::Interrupted);
    EXPECT_EQ(spinner.instance->func("ok").call({})[0].i32(), 7);

    // An interrupter that outlives its store stops nothing and harms nothing.
    wasm_rt::Interrupter orphan;
    {
        Spinner gone(plain_engine(), &started);
        orphan = gone.store.interrupter();
    }
    orphan.interrupt();
    wasm_rt::Interrupter().interrupt();
}

// A host call is a check point as a loop header is: a request made while the guest runs (here by
// the host function it calls first) stops it at its next host call, which does nothing then, on
// either back end, metered or not. A guest that spends its time in host calls (a million empty
// I/O vectors a call) so stops as soon as one that spins does.
TEST_P(WasmInterrupt, ARequestStopsTheGuestAtItsNextHostCall) {
    for (wasm_rt::Engine* engine : {&plain_engine(), &metered_engine()}) {
        SCOPED_TRACE(engine->consume_fuel() ? "metered" : "unmetered");
        auto module = wasm_rt::Module::from_text(*engine, R"(
            (module
              (import "env" "request" (func $request))
              (import "env" "mark" (func $mark))
              (func (export "calls") (call $request) (call $mark))
              (func (export "ok") (result i32) (i32.const 7)))
        )");
        wasm_rt::Linker linker(*engine);
        wasm_rt::Store store(*engine);
        bool marked = false;
        linker.define("env", "request", {}, [&store](wasm_rt::Caller&, auto, auto) { store.interrupt(); });
        linker.define("env", "mark", {}, [&marked](wasm_rt::Caller&, auto, auto) { marked = true; });
        auto instance = linker.instantiate(store, module);
        EXPECT_THROW(instance.func("calls").call({}), wasm_rt::Interrupted);
        EXPECT_FALSE(marked) << "the host call after the request ran";
        EXPECT_EQ(instance.func("ok").call({})[0].i32(), 7) << "the request was used up";
    }
}

// A request made while a loop runs (here by the host the loop calls) stops the call at the next
// loop header. The compiler's metered code tests a header's fuel and the request in one test: a
// tank that runs dry at that same header still ends the call as out of fuel, and either way the
// store's figure is exact.
TEST_P(WasmInterrupt, ARequestInsideALoopStopsItAtTheNextHeaderAndADryTankComesFirst) {
    constexpr std::int32_t kInterruptingCall = 10;
    for (wasm_rt::Engine* engine : {&plain_engine(), &metered_engine()}) {
        SCOPED_TRACE(engine->consume_fuel() ? "metered" : "unmetered");
        auto module = wasm_rt::Module::from_text(*engine, R"(
            (module
              (import "env" "tick" (func $tick (param i32)))
              (func (export "ticks") (local $i i32)
                (loop $again
                  (call $tick (local.get $i))
                  (local.set $i (i32.add (local.get $i) (i32.const 1)))
                  (br $again)))
              (func (export "ok") (result i32) (i32.const 7)))
        )");
        wasm_rt::Linker linker(*engine);
        wasm_rt::Store store(*engine);
        linker.define("env", "tick", {{wasm_rt::ValType::i32}, {}},
                      [&store](wasm_rt::Caller&, std::span<const Value> params, std::span<Value>) {
                          if (params[0].i32() == kInterruptingCall) store.interrupt();
                      });
        auto instance = linker.instantiate(store, module);
        auto ticks = instance.func("ticks");
        EXPECT_THROW(ticks.call({}), wasm_rt::Interrupted);
        EXPECT_EQ(instance.func("ok").call({})[0].i32(), 7);
        if (!engine->consume_fuel() || !on_compiler()) continue;

        // Counted by hand: the loop operator, the iterations up to the interrupting call's (7
        // operators each) and the header's charge of the next.
        const std::uint64_t cost = 1 + 7 * (kInterruptingCall + 2);
        store.set_fuel(wasm_rt::FUEL_TANK);
        EXPECT_THROW(ticks.call({}), wasm_rt::Interrupted);
        EXPECT_EQ(wasm_rt::FUEL_TANK - store.fuel(), cost);
        store.set_fuel(cost);
        EXPECT_THROW(ticks.call({}), wasm_rt::Interrupted) << "an exact budget";
        EXPECT_EQ(store.fuel(), 0u);
        store.set_fuel(cost - 1);
        EXPECT_THROW(ticks.call({}), wasm_rt::OutOfFuel) << "dry at the header the request reached";
        EXPECT_EQ(store.fuel(), 0u);
        // That call ran out before the request was seen: the request stops the next call.
        store.set_fuel(wasm_rt::FUEL_TANK);
        EXPECT_THROW(instance.func("ok").call({}), wasm_rt::Interrupted);
        EXPECT_EQ(instance.func("ok").call({})[0].i32(), 7);
    }
}

// ---- limits both back ends share ----

/// Why the store's limits refuse an instance of the module `wat` in `store` ("instantiated" when
/// they do not).
std::string store_refusal(wasm_rt::Engine& engine, wasm_rt::Store& store, const char* wat) {
    const auto module = wasm_rt::Module::from_text(engine, wat);
    try {
        (void)wasm_rt::Linker(engine).instantiate(store, module);
    } catch (const wasm_rt::StoreLimitError& refused) {
        return refused.what();
    }
    return "instantiated";
}

/// The same in a fresh store.
std::string store_refusal(wasm_rt::Engine& engine, const char* wat) {
    wasm_rt::Store store(engine);
    return store_refusal(engine, store, wat);
}

/// Two funcref tables with no maximum, each with its table.grow by the count given.
constexpr const char* TWO_GROWING_TABLES = R"(
    (module (table $a 0 funcref) (table $b 0 funcref)
      (func (export "grow_a") (param i32) (result i32) (table.grow $a (ref.null func) (local.get 0)))
      (func (export "grow_b") (param i32) (result i32) (table.grow $b (ref.null func) (local.get 0))))
)";

// A store's tables hold 2^24 elements in all, however they are spread: a table.grow past the rest
// gives -1 on either back end (on the interpreter, which follows two growing tables an operator at
// a time), as at a declared maximum, and an instance that would pass it is refused before any of
// its tables is made. A fuzzer's module asked for 15 GB of table through one table.grow.
TEST_P(WasmLimits, AStoresTablesTakeTheirElementsFromOneBudget) {
    constexpr std::int32_t ALL = 1 << 24;
    Loaded tables(TWO_GROWING_TABLES, plain_engine());
    auto grow_a = tables.instance.func("grow_a");
    auto grow_b = tables.instance.func("grow_b");
    EXPECT_EQ(grow_a.call({Value::i32(100'000'000)})[0].i32(), -1);
    EXPECT_EQ(grow_a.call({Value::i32(ALL - 10)})[0].i32(), 0);
    EXPECT_EQ(grow_b.call({Value::i32(11)})[0].i32(), -1) << "one past what the first table left";
    EXPECT_EQ(grow_b.call({Value::i32(10)})[0].i32(), 0);
    EXPECT_EQ(grow_a.call({Value::i32(1)})[0].i32(), -1);
    EXPECT_EQ(grow_b.call({Value::i32(0)})[0].i32(), 10);
    // The budget is the store's: a second instance finds it spent.
    EXPECT_EQ(store_refusal(plain_engine(), tables.store, "(module (table 1 funcref))"),
              "asks for 16777217 table elements, more than the limit of 16777216");
    EXPECT_EQ(store_refusal(plain_engine(), tables.store, "(module (table 0 funcref))"), "instantiated");

    EXPECT_EQ(store_refusal(plain_engine(), "(module (table 10000000 funcref) (table 10000000 funcref))"),
              "asks for 20 M table elements, more than the limit of 16 M");
    EXPECT_EQ(store_refusal(plain_engine(), "(module (table 10000000 funcref) (table 6777216 funcref))"),
              "instantiated");
}

// With guard regions a memory stops a page short of 4 GiB, so that an address just below 2^32
// lies past the end of every memory (optimised code folds small negative constants on that).
TEST_P(WasmLimits, AMemoryWithGuardRegionsStopsAPageShortOfAllThirtyTwoBitsReach) {
    if (!plain_engine().guard_regions()) GTEST_SKIP() << "this engine checks every access";
    Loaded memory(ONE_PAGE_THAT_GROWS, plain_engine());
    EXPECT_EQ(memory.instance.func("grow").call({Value::i32(65535)})[0].i32(), -1);
    EXPECT_EQ(memory.instance.func("grow").call({Value::i32(1)})[0].i32(), 1);

    EXPECT_EQ(store_refusal(plain_engine(), "(module (memory 65536))"),
              "asks for 65536 pages of memory, more than the limit of 65535");
}

// An engine's own memory limit holds on both back ends as a declared maximum would: a grow past it
// gives -1 and the guest goes on; a module asking for more at once is refused when instantiated.
// It bounds the memories of a store together: a second instance's memory takes what the first
// left, and once both can grow, what either takes the other cannot.
TEST_P(WasmLimits, AnEnginesMemoryLimitStopsGrowthAtTheSamePage) {
    wasm_rt::Engine engine({.backend = GetParam().backend,
                            .quick_code = GetParam().quick_code,
                            .code_cache = no_code_cache(),
                            .max_memory_pages = 20});
    Loaded loaded(R"(
        (module (memory (export "memory") 1)
          (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))
          (func (export "last") (result i32) (i32.store8 (i32.const 1310719) (i32.const 7))
                                             (i32.load8_u (i32.const 1310719))))
    )",
                  engine);
    auto grow = loaded.instance.func("grow");
    EXPECT_EQ(grow.call({Value::i32(20)})[0].i32(), -1);
    EXPECT_EQ(grow.call({Value::i32(19)})[0].i32(), 1);
    EXPECT_EQ(grow.call({Value::i32(1)})[0].i32(), -1);
    EXPECT_EQ(grow.call({Value::i32(0)})[0].i32(), 20);
    EXPECT_EQ(loaded.instance.func("last").call({})[0].i32(), 7);  // the last page of the 20 is there

    EXPECT_EQ(store_refusal(engine, "(module (memory 21))"), "asks for 21 pages of memory, more than the limit of 20");

    constexpr const char* GROWING = R"(
        (module (memory 4)
          (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0))))
    )";
    wasm_rt::Store store(engine);
    wasm_rt::Linker linker(engine);
    auto first = linker.instantiate(store, wasm_rt::Module::from_text(engine, GROWING)).func("grow");
    EXPECT_EQ(first.call({Value::i32(11)})[0].i32(), 4);
    EXPECT_EQ(store_refusal(engine, store, "(module (memory 6))"),
              "asks for 21 pages of memory, more than the limit of 20");
    auto second = linker.instantiate(store, wasm_rt::Module::from_text(engine, GROWING)).func("grow");
    EXPECT_EQ(first.call({Value::i32(2)})[0].i32(), -1);
    EXPECT_EQ(second.call({Value::i32(1)})[0].i32(), 4);
    EXPECT_EQ(first.call({Value::i32(1)})[0].i32(), -1);
    EXPECT_EQ(second.call({Value::i32(1)})[0].i32(), -1);
    EXPECT_EQ(first.call({Value::i32(0)})[0].i32(), 15);
}

}  // namespace
