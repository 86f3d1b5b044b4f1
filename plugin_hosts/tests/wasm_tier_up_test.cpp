// A cold start on the engine the program uses (the compiler, chosen automatically, unmetered) runs
// on the interpreter while the code is made, then moves to the compiled code between two calls:
// every result, trap, host call and interruption is the same on both sides of the move, and the
// instance's memory, globals, tables and segments go with it. The compile threads are held at a
// gate here, so that the calls before the move surely run on the interpreter (no code exists yet).
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plugin_hosts/tests/wasm_module_bytes.h"
#include "plugin_hosts/tests/wasm_test_support.h"
#include "plugin_hosts/wasm_runtime.h"
#include "plugin_hosts/wasm_runtime_compile_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wasm_rt::Value;

using wasm_rt::testing::compiler_missing;
using tarkel::testing::eventually;
using wasm_rt::testing::CODE_BOUND;

/// Holds every compile thread of the process until opened (or destroyed): jobs queued meanwhile
/// wait behind it, so nothing gets code.
class CompileGate {
public:
    CompileGate() : queue_(wasm_rt::backend::CompileQueue::shared()) {
        // More than the most threads the queue has; each waits until the gate opens.
        for (int i = 0; i < 8; ++i) {
            queue_->post(
                this, {true, std::numeric_limits<std::size_t>::max()},
                [this] {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return open_; });
                },
                [](wasm_rt::backend::CompileQueue::Abandoned) {});
        }
    }
    ~CompileGate() {
        open();
        queue_->retire(this);
    }
    CompileGate(const CompileGate&) = delete;
    CompileGate& operator=(const CompileGate&) = delete;

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<wasm_rt::backend::CompileQueue> queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

/// The engine the program uses, with a code cache of its own (empty: cold), compiling from the
/// end of the first call.
wasm_rt::Engine tiered(const fs::path& cache) {
    return wasm_rt::Engine({.code_cache = {.folder = cache}, .compile_after = std::chrono::milliseconds(0)});
}

// A call that runs as long as its argument says, for a store to be moved between two of them: the
// last function of the modules below, which with_spin() closes with it.
constexpr std::string_view kSpin = R"(  (func (export "spin") (param $n i32) (result i32) (local $x i32)
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $n)))
        (local.set $x (i32.add (i32.mul (local.get $x) (i32.const 3)) (local.get $n)))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $next)))
    (local.get $x))
)";

std::string with_spin(std::string_view module_head) { return std::string(module_head) + std::string(kSpin) + ")\n"; }

// State of every kind an instance holds: memory (grown, written by active and passive segments),
// globals of every type, a table changed by table.init and a funcref global, segments dropped,
// and a host import that reads the caller's memory.
const std::string kStateful = with_spin(R"((module
  (import "host" "peek" (func $peek (param i32) (result i32)))
  (type $v (func (result i32)))
  (memory (export "memory") 1 3)
  (table (export "table") 4 funcref)
  (global $count (mut i32) (i32.const 0))
  (global $acc (mut i64) (i64.const 5))
  (global $scale (mut f64) (f64.const 1.5))
  (global $lanes (mut v128) (v128.const i32x4 1 2 3 4))
  (global $chosen (mut funcref) (ref.null func))
  (elem (i32.const 0) $one $two)
  (elem $later func $three $four)
  (data (i32.const 16) "tarkel")
  (data $spare "0123456789")
  (func $one (result i32) (i32.const 1))
  (func $two (result i32) (i32.const 2))
  (func $three (result i32) (i32.const 3))
  (func $four (result i32) (i32.const 4))
  (func $begin (global.set $count (i32.const 100)))
  (start $begin)
  (func (export "bump") (param $by i32) (result i32)
    (global.set $count (i32.add (global.get $count) (local.get $by)))
    (global.set $acc (i64.add (i64.mul (global.get $acc) (i64.const 3)) (i64.extend_i32_s (global.get $count))))
    (global.set $scale (f64.mul (global.get $scale) (f64.const 1.25)))
    (global.set $lanes (i32x4.add (global.get $lanes) (i32x4.splat (local.get $by))))
    (i32.store8 (i32.add (i32.const 64) (i32.rem_u (global.get $count) (i32.const 32))) (global.get $count))
    (global.get $count))
  (func (export "grow") (result i32) (memory.grow (i32.const 1)))
  (func (export "init_table") (param $at i32) (table.init 0 $later (local.get $at) (i32.const 0) (i32.const 2)) (elem.drop $later))
  (func (export "init_data") (param $at i32) (memory.init $spare (local.get $at) (i32.const 0) (i32.const 10)) (data.drop $spare))
  (func (export "choose") (param $slot i32) (global.set $chosen (table.get 0 (local.get $slot))))
  (func (export "call_chosen") (result i32) (table.set 0 (i32.const 3) (global.get $chosen)) (call_indirect (type $v) (i32.const 3)))
  (func (export "dispatch") (param $slot i32) (result i32) (call_indirect (type $v) (local.get $slot)))
  (func (export "store") (param $at i32) (param $value i32) (i32.store (local.get $at) (local.get $value)))
  (func (export "divide") (param i32 i32) (result i32) (i32.div_s (local.get 0) (local.get 1)))
  (func (export "ask_host") (param $at i32) (result i32) (call $peek (local.get $at)))
  (func (export "digest") (result i64) (local $i i32) (local $sum i64)
    (block $done
      (loop $next
        (br_if $done (i32.ge_u (local.get $i) (i32.const 128)))
        (local.set $sum (i64.add (i64.mul (local.get $sum) (i64.const 31)) (i64.load8_u (local.get $i))))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $next)))
    (local.set $sum (i64.add (local.get $sum) (i64.extend_i32_u (memory.size))))
    (local.set $sum (i64.xor (local.get $sum) (global.get $acc)))
    (local.set $sum (i64.add (local.get $sum) (i64.reinterpret_f64 (global.get $scale))))
    (local.set $sum (i64.add (local.get $sum) (i64x2.extract_lane 0 (global.get $lanes))))
    (i64.add (local.get $sum) (i64x2.extract_lane 1 (global.get $lanes))))
  (func (export "forever") (drop (call $peek (i32.const 0))) (loop $again (br $again)))
)");

/// One call of a sequence and what it gave: its results, or its trap's kind.
struct Call {
    std::string name;
    std::vector<Value> args;
};
/// (The trap texts are each back end's own; their kinds agree.)
using Outcome = std::variant<std::vector<std::uint64_t>, wasm_rt::TrapKind>;

/// An instance of kStateful in its own store, with the host's peek: the byte at the address, and
/// how often it was asked.
struct Stateful {
    wasm_rt::Store store;
    std::optional<wasm_rt::Instance> instance;
    int peeks = 0;
    std::function<void()> on_peek;

    Stateful(const wasm_rt::Engine& engine, const wasm_rt::Module& module) : store(engine) {
        wasm_rt::Linker linker(engine);
        linker.define("host", "peek", {{wasm_rt::ValType::i32}, {wasm_rt::ValType::i32}},
                      [this](wasm_rt::Caller& caller, auto params, auto results) {
                          const auto at = static_cast<std::uint64_t>(params[0].u32());
                          results[0] = Value::i32(caller.memory().read(at, 1)[0] * 1000 + ++peeks);
                          if (on_peek) on_peek();
                      });
        instance = linker.instantiate(store, module);
    }

    Outcome run(const Call& call) {
        try {
            std::vector<std::uint64_t> out;
            for (const Value& v : instance->func(call.name).call(call.args)) out.push_back(v.bits());
            return out;
        } catch (const wasm_rt::Trap& trap) {
            return trap.kind();
        }
    }

    std::vector<Outcome> run_all(const std::vector<Call>& calls) {
        std::vector<Outcome> out;
        for (const Call& call : calls) out.push_back(run(call));
        return out;
    }
};

Value i32(std::int32_t v) { return Value::i32(v); }

// Calls before the move: every kind of state changes, and traps leave what they wrote.
const std::vector<Call> kBefore = {
    {"bump", {i32(3)}},
    {"ask_host", {i32(16)}},
    {"grow", {}},
    {"store", {i32(70000), i32(0x01020304)}},
    {"init_table", {i32(2)}},
    {"choose", {i32(3)}},
    {"init_data", {i32(100)}},
    {"divide", {i32(7), i32(0)}},
    {"store", {i32(200000), i32(9)}},
    {"bump", {i32(-20)}},
    {"digest", {}},
};
// Calls after it: the state carries on, and the segments dropped before stay dropped.
const std::vector<Call> kAfter = {
    {"digest", {}},
    {"bump", {i32(5)}},
    {"ask_host", {i32(70001)}},
    {"dispatch", {i32(2)}},
    {"call_chosen", {}},
    {"init_table", {i32(0)}},
    {"init_data", {i32(0)}},
    {"grow", {}},
    {"grow", {}},
    {"store", {i32(196604), i32(-1)}},
    {"store", {i32(-4), i32(1)}},
    {"divide", {i32(-2147483647 - 1), i32(-1)}},
    {"dispatch", {i32(4)}},
    {"ask_host", {i32(110)}},
    {"digest", {}},
};

/// Calls `spin` until the function has run long enough for its optimised code to be made, which
/// only compiled code asks for: proof that the store has moved.
bool moves_to_compiled(Stateful& kit, const wasm_rt::Module& module) {
    return eventually(
        [&] {
            EXPECT_EQ(kit.run({"spin", {i32(3)}}), Outcome(std::vector<std::uint64_t>{34}));  // ((0*3+3)*3+2)*3+1
            kit.run({"spin", {i32(100000)}});
            return module.code_counts().optimised > 0;
        },
        CODE_BOUND);
}

TEST(WasmTierUp, AColdInstanceGivesTheInterpretersResultsTrapsAndStateAcrossTheMove) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const wasm_rt::Engine reference_engine({.backend = wasm_rt::BackendChoice::interpreter});
    const auto reference_module = wasm_rt::Module::from_text(reference_engine, kStateful);
    Stateful reference(reference_engine, reference_module);
    const std::vector<Outcome> expected_before = reference.run_all(kBefore);
    const std::vector<Outcome> expected_after = reference.run_all(kAfter);
    const std::vector<std::uint8_t> expected_memory = reference.instance->memory("memory").read(0, 3 * 65536);

    const tarkel::testing::TempDir cache;
    const wasm_rt::Engine engine = tiered(cache.path());
    std::optional<wasm_rt::Memory> memory;
    std::optional<wasm_rt::Table> table;
    {
        CompileGate gate;
        const auto module = wasm_rt::Module::from_text(engine, kStateful);
        Stateful kit(engine, module);
        // Handles taken on the interpreter serve after the move.
        memory = kit.instance->memory("memory");
        table = kit.instance->table("table");
        const std::optional<wasm_rt::Func> two = table->get(1);
        EXPECT_EQ(kit.run_all(kBefore), expected_before);
        EXPECT_TRUE(module.functions_with_code().empty()) << "the calls above ran compiled code";

        gate.open();
        ASSERT_TRUE(moves_to_compiled(kit, module));
        EXPECT_EQ(kit.run_all(kAfter), expected_after);
        EXPECT_EQ(memory->read(0, memory->size()), expected_memory);
        ASSERT_TRUE(two.has_value());
        EXPECT_EQ(two->call({})[0].i32(), 2);
        EXPECT_EQ(table->size(), 4u);
        EXPECT_EQ(kit.peeks, reference.peeks);
        const std::optional<wasm_rt::Func> three = table->get(2);
        ASSERT_TRUE(three.has_value());
        EXPECT_EQ(three->call({})[0].i32(), 3);
    }
}

// A request made on either side stops the call in progress (or the next one); a request made on
// the interpreter and still pending at the move stops the first compiled call.
TEST(WasmTierUp, InterruptionStopsCallsOnBothSidesOfTheMove) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir cache;
    const wasm_rt::Engine engine = tiered(cache.path());
    CompileGate gate;
    const auto module = wasm_rt::Module::from_text(engine, kStateful);
    Stateful kit(engine, module);
    const wasm_rt::Interrupter interrupter = kit.instance->func("forever").interrupter();

    const wasm_rt::TrapKind interrupted = wasm_rt::TrapKind::interrupted;
    const auto stops_a_call_that_runs_forever = [&] {
        // From another thread, once the call has reached its loop's host call.
        std::atomic<bool> running{false};
        kit.on_peek = [&] { running = true; };
        std::thread stopper([&] {
            EXPECT_TRUE(eventually([&] { return running.load(); }, std::chrono::seconds(30)))
                << "the call never reached its loop";
            interrupter.interrupt();
        });
        const Outcome outcome = kit.run({"forever", {}});
        stopper.join();
        kit.on_peek = nullptr;
        EXPECT_EQ(outcome, Outcome(interrupted));
        // Used up: the store takes calls again.
        EXPECT_EQ(kit.run({"bump", {i32(1)}}).index(), 0u);
    };

    SCOPED_TRACE("on the interpreter");
    interrupter.interrupt();
    EXPECT_EQ(kit.run({"bump", {i32(1)}}), Outcome(interrupted));
    stops_a_call_that_runs_forever();
    EXPECT_TRUE(module.functions_with_code().empty());

    // Pending across the move: the first calls after the code is there are stopped by it.
    interrupter.interrupt();
    gate.open();
    ASSERT_TRUE(
        eventually([&] { return module.code_counts().compiled == module.code_counts().functions; }, CODE_BOUND));
    EXPECT_EQ(kit.run({"bump", {i32(1)}}), Outcome(interrupted));

    SCOPED_TRACE("on compiled code");
    ASSERT_TRUE(moves_to_compiled(kit, module));
    interrupter.interrupt();
    EXPECT_EQ(kit.run({"spin", {i32(10)}}), Outcome(interrupted));
    stops_a_call_that_runs_forever();
    EXPECT_EQ(kit.run({"bump", {i32(0)}}), Outcome(std::vector<std::uint64_t>{102}));
}

/// A store with the first instance, then a second one calling into the first, each found in the
/// code cache whole, in part, or not at all: wherever each instance runs, the two share one
/// state, the first instance's, and the calls give the interpreter's results. `before_the_second`
/// runs between the first instance's calls and the second instance. Gives the kit's module back.
wasm_rt::Module runs_two_instances_in_one_store(
    const wasm_rt::Engine& engine, const std::function<void()>& before_the_second = [] {}) {
    const auto module = wasm_rt::Module::from_text(engine, kStateful);
    Stateful kit(engine, module);
    EXPECT_EQ(kit.run({"bump", {i32(7)}}), Outcome(std::vector<std::uint64_t>{107}));
    EXPECT_EQ(kit.run({"grow", {}}), Outcome(std::vector<std::uint64_t>{1}));
    before_the_second();
    const auto user = wasm_rt::Module::from_text(engine, R"((module
      (import "kit" "bump" (func $bump (param i32) (result i32)))
      (import "kit" "grow" (func $grow (result i32)))
      (func (export "twice") (result i32) (drop (call $bump (i32.const 1))) (call $bump (i32.const 1)))
      (func (export "grow") (result i32) (call $grow))
    ))");
    wasm_rt::Linker linker(engine);
    linker.define("kit", "bump", kit.instance->func("bump"));
    linker.define("kit", "grow", kit.instance->func("grow"));
    auto second = linker.instantiate(kit.store, user);
    EXPECT_EQ(second.func("twice").call({})[0].i32(), 109);
    EXPECT_EQ(second.func("grow").call({})[0].i32(), 2);
    EXPECT_EQ(second.func("grow").call({})[0].i32(), -1);  // at the declared maximum of 3 pages
    EXPECT_EQ(kit.run({"bump", {i32(0)}}), Outcome(std::vector<std::uint64_t>{109}));
    EXPECT_EQ(kit.run({"ask_host", {i32(16)}}), Outcome(std::vector<std::uint64_t>{std::uint64_t{'t'} * 1000 + 1}));
    return module;
}

// A second instance in the store moves the first one over before it is made: it may call the
// first one's functions, whose state goes on where the interpreter left it.
TEST(WasmTierUp, ASecondInstanceInTheStoreFindsTheFirstOnesStateOnCompiledCode) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir cache;
    const wasm_rt::Engine engine = tiered(cache.path());
    std::optional<CompileGate> gate(std::in_place);
    const auto module = runs_two_instances_in_one_store(engine, [&] { gate.reset(); });
    EXPECT_FALSE(module.functions_with_code().empty());
}

// A memory of several stretches of a MiB, with pages of zeros (some wholly, some but for their
// last byte) between pages full of bytes, and a size no whole number of stretches.
const std::string kLargeMemory = with_spin(R"((module
  (memory (export "memory") 37)
  (func (export "fill") (local $page i32)
    (block $done
      (loop $next
        (br_if $done (i32.ge_u (local.get $page) (i32.const 592)))
        ;; 4 KiB pages 0, 3, 6, ... full, 1, 4, 7, ... zero but their last byte, the rest zero
        (if (i32.eqz (i32.rem_u (local.get $page) (i32.const 3)))
          (then (memory.fill (i32.shl (local.get $page) (i32.const 12))
                             (i32.or (local.get $page) (i32.const 1)) (i32.const 4096))))
        (if (i32.eq (i32.rem_u (local.get $page) (i32.const 3)) (i32.const 1))
          (then (i32.store8 (i32.sub (i32.shl (i32.add (local.get $page) (i32.const 1)) (i32.const 12)) (i32.const 1))
                            (i32.const 0x5a))))
        (local.set $page (i32.add (local.get $page) (i32.const 1)))
        (br $next))))
)");

TEST(WasmTierUp, AMemoryOfManyPagesMovesWhole) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir cache;
    const wasm_rt::Engine engine = tiered(cache.path());
    std::optional<CompileGate> gate(std::in_place);
    const auto module = wasm_rt::Module::from_text(engine, kLargeMemory);
    wasm_rt::Store store(engine);
    const auto instance = wasm_rt::Linker(engine).instantiate(store, module);
    instance.func("fill").call({});
    const wasm_rt::Memory memory = instance.memory("memory");
    const std::vector<std::uint8_t> before = memory.read(0, memory.size());
    ASSERT_TRUE(module.functions_with_code().empty());
    gate.reset();
    ASSERT_TRUE(eventually(
        [&] {
            instance.func("spin").call({i32(100000)});
            return module.code_counts().optimised > 0;
        },
        CODE_BOUND));
    EXPECT_EQ(memory.size(), std::uint64_t{37} << 16);
    EXPECT_TRUE(memory.read(0, memory.size()) == before) << "the memory changed in the move";
    EXPECT_EQ(before[3 * 4096], 3);
    EXPECT_EQ(before[2 * 4096 - 1], 0x5a);
}

/// The code cache's entries, each with its key (the text after the header up to the first
/// payload byte is the key; the key names the piece: "unit ..." for code, "checked by ..." for
/// the findings of the module's checks).
std::vector<std::pair<fs::path, std::string>> cache_entries(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::string>> out;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() != ".code") continue;
        out.emplace_back(item.path(), tarkel::foundation::read_file(item.path()));
    }
    return out;
}

bool holds_code(const std::string& entry) { return entry.find("\nunit ") != std::string::npos; }

// Other processes fill the code cache while this one reads it: it may hold one module's code and
// not the other's, a module's findings without its code or with part of it, an entry that looks
// whole but is not, and the temporary file of an entry still being written. None of them changes
// what a store's calls give.
TEST(WasmTierUp, APartlyFilledCodeCacheGivesTheSameResults) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    struct Case {
        const char* name;
        std::function<void(const std::vector<std::pair<fs::path, std::string>>&)> change;
    };
    const auto code_entries = [](const std::vector<std::pair<fs::path, std::string>>& entries) {
        std::vector<fs::path> out;
        for (const auto& [path, content] : entries) {
            if (holds_code(content)) out.push_back(path);
        }
        return out;
    };
    const std::vector<Case> cases = {
        {"the first module's code whole, none of the second's", [](const auto&) {}},
        {"the first module's findings without its code",
         [&](const auto& entries) {
             for (const fs::path& path : code_entries(entries)) fs::remove(path);
         }},
        {"the code of some functions only",
         [&](const auto& entries) {
             const std::vector<fs::path> code = code_entries(entries);
             for (std::size_t i = 0; i < code.size(); i += 2) fs::remove(code[i]);
         }},
        {"entries that look whole and are not",
         [&](const auto& entries) {
             const std::vector<fs::path> code = code_entries(entries);
             for (std::size_t i = 0; i < code.size(); i += 3) fs::resize_file(code[i], fs::file_size(code[i]) / 2);
         }},
        {"an entry still being written by another process",
         [&](const auto& entries) {
             const fs::path entry = code_entries(entries).front();
             const std::string content = tarkel::foundation::read_file(entry);
             fs::remove(entry);
             std::ofstream(entry.string() + ".4242-0.part", std::ios::binary) << content.substr(0, content.size() / 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tarkel::testing::TempDir cache;
        {
            // A run long enough to have its code made fills the cache with the first module's.
            const wasm_rt::Engine engine = tiered(cache.path());
            const auto module = wasm_rt::Module::from_text(engine, kStateful);
            Stateful kit(engine, module);
            ASSERT_TRUE(moves_to_compiled(kit, module));
        }
        const auto entries = cache_entries(cache.path());
        ASSERT_FALSE(code_entries(entries).empty());
        c.change(entries);
        runs_two_instances_in_one_store(tiered(cache.path()));
        runs_two_instances_in_one_store(wasm_rt::Engine({.code_cache = {.folder = cache.path()}}));
    }
}

// The code made for a cold start is kept; with the code cache holding all of it the module runs
// compiled from its first call, which the cache serves: nothing is compiled. A run that ends
// before it has spent a while on the interpreter compiles nothing at all.
TEST(WasmTierUp, AWarmStartRunsCompiledCodeFromTheFirstCall) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    const tarkel::testing::TempDir cache;
    {
        const wasm_rt::Engine engine({.code_cache = {.folder = cache.path()}});
        const auto module = wasm_rt::Module::from_text(engine, kStateful);
        Stateful kit(engine, module);
        EXPECT_EQ(kit.run({"bump", {i32(1)}}), Outcome(std::vector<std::uint64_t>{101}));
        EXPECT_EQ(module.code_counts().compiled, 0u);
    }
    {
        const wasm_rt::Engine engine = tiered(cache.path());
        const auto module = wasm_rt::Module::from_text(engine, kStateful);
        Stateful kit(engine, module);
        ASSERT_TRUE(moves_to_compiled(kit, module));
    }
    const wasm_rt::Engine engine = tiered(cache.path());
    const auto module = wasm_rt::Module::from_text(engine, kStateful);
    Stateful kit(engine, module);
    EXPECT_EQ(kit.run({"bump", {i32(1)}}), Outcome(std::vector<std::uint64_t>{101}));
    EXPECT_FALSE(module.functions_with_code().empty());
    EXPECT_EQ(module.code_counts().compiled, 0u);
}

// ---- modules and code the compiler does not take ----

/// A module of `imports` functions () -> i32 imported as env.f, and `functions` functions of
/// that type, each `nops` nops then 7 (the first function exported as "seven") or, with imports,
/// the first import's result plus one ("first").
std::vector<std::uint8_t> generated_module(std::size_t imports, std::size_t functions, std::size_t nops) {
    using namespace wasm_rt::testing;
    std::string out = std::string(MODULE_HEADER) + section(1, leb(1) + std::string("\x60\x00\x01\x7f", 4));
    if (imports > 0) {
        std::string entries = leb(imports);
        for (std::size_t i = 0; i < imports; ++i) entries += name("env") + name("f") + std::string("\x00\x00", 2);
        out += section(2, entries);  // env.f, a function of type 0
    }
    out += function_section(functions, 0);
    out += section(7, leb(1) + name(imports > 0 ? "first" : "seven") + '\0' + leb(imports));
    std::string body = std::string(1, '\0') + std::string(nops, '\x01');  // no locals, the nops
    body += imports > 0 ? std::string("\x10\x00\x41\x01\x6a", 5)          // call 0, i32.const 1, i32.add
                        : std::string("\x41\x07", 2);
    out += code_section(functions, body + '\x0b');
    return {out.begin(), out.end()};
}

/// A module whose "eight" is one more than the "seven" it imports from "a".
constexpr const char* kEight = R"((module (import "a" "seven" (func $seven (result i32)))
  (func (export "eight") (result i32) (i32.add (call $seven) (i32.const 1)))))";

// What a module's code keeps while it is loaded grows with its operators: one past the most the
// compiler takes in a module runs on the interpreter alone, metered or not, a second instance of
// its store beside it, and no code of it is ever asked for, where the compiler alone refuses it
// with the same reason.
TEST(WasmTierUp, AModulePastTheCodeTheCompilerTakesRunsOnTheInterpreterAlone) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    constexpr std::size_t FUNCTIONS = 20, NOPS = 100000;  // each body within the 128 KiB a body may have
    const std::vector<std::uint8_t> bytes = generated_module(0, FUNCTIONS, NOPS);
    const std::string reason = "its functions hold " + std::to_string(FUNCTIONS * (NOPS + 1)) +
                               " operators, more than the 2000000 the compiler takes in a module";
    const tarkel::testing::TempDir cache;
    for (const bool metered : {false, true}) {
        SCOPED_TRACE(metered ? "metered" : "unmetered");
        const wasm_rt::Engine engine({.consume_fuel = metered,
                                      .code_cache = {.folder = cache.path()},
                                      .compile_after = std::chrono::milliseconds(0)});
        const auto module = wasm_rt::Module::compile(engine, bytes);
        EXPECT_EQ(module.compiler_refusal(), reason);
        wasm_rt::Store store(engine);
        constexpr std::uint64_t FUEL = 1'000'000;
        if (metered) store.set_fuel(FUEL);
        const wasm_rt::Instance instance = wasm_rt::Linker(engine).instantiate(store, module);
        for (int call = 0; call < 3; ++call) EXPECT_EQ(instance.func("seven").call({})[0].i32(), 7);
        if (metered) {
            EXPECT_LT(store.fuel(), FUEL) << "counted where it runs";
        }
        wasm_rt::Linker linker(engine);
        linker.define("a", "seven", instance.func("seven"));
        EXPECT_EQ(linker.instantiate(store, wasm_rt::Module::from_text(engine, kEight)).func("eight").call({})[0].i32(),
                  8);
        const wasm_rt::CodeCounts counts = module.code_counts();
        EXPECT_EQ(counts.compiled + counts.cached + counts.pending, 0u) << "no code was asked for";
    }
    const wasm_rt::Engine compiler(
        {.backend = wasm_rt::BackendChoice::compiler, .code_cache = {.enabled = false, .folder = {}}});
    EXPECT_EQ(tarkel::testing::message_of<wasm_rt::UnsupportedFeature>(
                  [&] { (void)wasm_rt::Module::compile(compiler, bytes); }),
              reason);
}

// A function's optimised code holds some seven times what its quick code holds at its compile: a
// function whose optimised code would pass the compile queue's budget keeps its quick code, where
// the engine makes optimised code at once as where it would make it for a function that runs long,
// and a smaller one beside it still gets optimised code. Here the budget is lowered to 16 MiB,
// which the quick code of 3,000 operators fits and their optimised code does not.
TEST(WasmTierUp, AFunctionWhoseOptimisedCodePassesTheBudgetKeepsItsQuickCode) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    struct LoweredBudget {
        std::shared_ptr<wasm_rt::backend::CompileQueue> queue = wasm_rt::backend::CompileQueue::shared();
        std::size_t before = queue->memory_budget();
        ~LoweredBudget() { queue->set_memory_budget(before); }
    } lowered;
    lowered.queue->set_memory_budget(std::size_t{16} << 20);
    struct Row {
        std::size_t nops;
        std::size_t optimised;
    };
    for (const Row row : {Row{10, 1}, Row{3000, 0}}) {
        SCOPED_TRACE(std::to_string(row.nops) + " nops");
        const wasm_rt::Engine engine({.backend = wasm_rt::BackendChoice::compiler,
                                      .quick_code = false,
                                      .code_cache = {.enabled = false, .folder = {}}});
        const auto module = wasm_rt::Module::compile(engine, generated_module(0, 1, row.nops));
        wasm_rt::Store store(engine);
        const wasm_rt::Instance instance = wasm_rt::Linker(engine).instantiate(store, module);
        EXPECT_EQ(instance.func("seven").call({})[0].i32(), 7);
        ASSERT_TRUE(eventually([&] { return module.code_counts().pending == 0; }, CODE_BOUND));
        EXPECT_EQ(module.code_counts().compiled, 1u);
        EXPECT_EQ(module.code_counts().optimised, row.optimised);
    }
}

// The compile queue refuses a compile past its memory budget (here the adapters of 30,000
// imports, one unit, beside a budget lowered to 16 MiB: no module the reader admits asks for
// more than the process's own): the store, which a second instance would have moved to code that
// never comes, stays on the interpreter for good, said once, and its calls go on.
TEST(WasmTierUp, CodeThatCannotBeMadeLeavesTheStoreOnTheInterpreter) {
    if (auto missing = compiler_missing()) GTEST_SKIP() << *missing;
    constexpr std::size_t IMPORTS = 30000;
    struct LoweredBudget {
        std::shared_ptr<wasm_rt::backend::CompileQueue> queue = wasm_rt::backend::CompileQueue::shared();
        std::size_t before = queue->memory_budget();
        ~LoweredBudget() { queue->set_memory_budget(before); }
    } lowered;
    lowered.queue->set_memory_budget(std::size_t{16} << 20);
    const tarkel::testing::TempDir cache;
    const wasm_rt::Engine engine = tiered(cache.path());
    const auto module = wasm_rt::Module::compile(engine, generated_module(IMPORTS, 1, 0));
    EXPECT_FALSE(module.compiler_refusal());
    wasm_rt::Linker linker(engine);
    linker.define("env", "f", {{}, {wasm_rt::ValType::i32}},
                  [](wasm_rt::Caller&, auto, auto results) { results[0] = Value::i32(41); });
    const tarkel::testing::CapturedStderr err;
    wasm_rt::Store store(engine);
    const wasm_rt::Instance instance = linker.instantiate(store, module);
    EXPECT_EQ(instance.func("first").call({})[0].i32(), 42);  // the module's code is asked for at its end
    ASSERT_TRUE(eventually([&] { return module.code_counts().pending == 0; }, CODE_BOUND));
    EXPECT_EQ(instance.func("first").call({})[0].i32(), 42);
    wasm_rt::Linker second(engine);
    second.define("a", "seven", instance.func("first"));
    const auto eight = second.instantiate(store, wasm_rt::Module::from_text(engine, kEight)).func("eight");
    EXPECT_EQ(eight.call({})[0].i32(), 43);
    EXPECT_EQ(instance.func("first").call({})[0].i32(), 42);
    EXPECT_EQ(err.text(),
              "[wasm] a module's code could not be made (the adapters of 30000 imports would take the compiler more "
              "than its memory budget): its instances stay on the interpreter\n");
}

}  // namespace
