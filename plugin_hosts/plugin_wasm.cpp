/*
 * Loads kit modules compiled to WebAssembly, decodes the interface record their accessor exports
 * fill in, and runs audio through them. A path leads through the module cache and a linker of WASI
 * stubs to an instance, from whose memory a Plugin reads its description. A PluginStream then
 * makes an instance of its own, creates the kit object, applies the parameters and passes batches
 * of whole blocks through a small loop module. Creation, setters, batches and destruction run
 * under a time bound kept by one watchdog thread. The engine, the caches, the bound and the
 * console budgets are shared by the whole process, while guest memory, table and functions belong
 * to one store.
 */
#include "plugin_hosts/plugin_wasm.h"

#include "calibration/calibration_images.h"
#include "calibration/dod_calib.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "plugin_hosts/native_call_watch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

namespace tarkel::plugin_hosts::wasm {
namespace fs = std::filesystem;
using wasm_rt::ValType;
using wasm_rt::Value;

static_assert(std::endian::native == std::endian::little, "batch areas are copied as host floats");

namespace {

// The quoted form of a text (a plain call would find std::quoted through its argument).
std::string q(std::string_view text) { return foundation::quoted(text); }

// ---- process-wide state ----

struct EngineState {
    std::mutex lock;  // guards engine and every change of metering
    std::optional<wasm_rt::Engine> engine;
    std::atomic<bool> metering{false};  // written under lock, read without it
};

// Built on the first call, which C++ makes thread-safe, so static initializers elsewhere can use
// it whatever the order of translation units.
EngineState& engine_state() {
    static EngineState state;
    return state;
}

// A compilation stays cached while something holds it: each LoadedModule handed out holds its
// entry through the linker, a pointer that shares the entry's ownership, and every holder of a
// module from here (an interface, its streams) keeps the linker beside it. So a module goes with
// the last interface made of it: one the registry refused, or whose build was let go, keeps
// nothing. An instance needs no entry: a store keeps what its instances run on.
struct ModuleCache {
    std::mutex lock;  // guards entries; held across lookup, compilation and linking
    std::map<fs::path, std::weak_ptr<const LoadedModule>> entries;
};

/// A cached compilation as a caller holds it.
LoadedModule handed_out(const std::shared_ptr<const LoadedModule>& entry) {
    // This is shared_ptr's aliasing constructor: the pointer leads to the linker, but the count it
    // holds is the entry's. Handing out entry->linker itself would let the weak pointer in the
    // cache expire at once, and the next load would compile the file again.
    return {entry->module, std::shared_ptr<const wasm_rt::Linker>(entry, entry->linker.get())};
}

ModuleCache& module_cache() {
    static ModuleCache cache;
    return cache;
}

// Keyed by whether process_block takes an instance handle, so there are two modules at most.
// Unlike the kit modules they are held strongly and stay for the life of the process.
struct LoopModules {
    std::mutex lock;  // guards modules; held across lookup and compilation
    std::map<bool, wasm_rt::Module> modules;
};

LoopModules& loop_modules() {
    static LoopModules loops;
    return loops;
}

std::string file_name(const fs::path& path) { return path.filename().string(); }

// The largest kit module file read: kits are a few megabytes; a FIFO or a device with a kit's name
// among the user's plug-ins is never read.
constexpr std::uint64_t MODULE_MAX_BYTES = std::uint64_t{512} << 20;

// Put together byte by byte, so `offset` needs no alignment; the bytes 01 02 00 00 give 513. The
// caller makes sure that four bytes lie at `offset`, as nothing is checked here.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(le32(bytes, offset)) | static_cast<std::uint64_t>(le32(bytes, offset + 4)) << 32;
}

std::array<std::uint8_t, 4> to_le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The bytes of a field that must lie wholly inside memory; a short copy is the memory layer's error.
std::vector<std::uint8_t> read_exact(const wasm_rt::Memory& mem, std::uint64_t offset, std::uint64_t length) {
    // A clipped read returns what exists, so a field that runs over the end of memory comes back
    // short instead of failing; the size test turns that into an error.
    auto bytes = mem.read_clipped(offset, length);
    if (bytes.size() < length)
        throw wasm_rt::MemoryError("read of " + std::to_string(length) + " bytes at wasm offset " +
                                   std::to_string(offset) + " runs past the end of memory (" +
                                   std::to_string(mem.size()) + " bytes)");
    return bytes;
}

// Writes from the right and keeps `digits` places: 5 with two digits gives "05", and higher digits
// than fit are dropped.
std::string hex_upper(std::uint64_t value, int digits) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = DIGITS[value & 0xF];
    return out;
}

// The single i32 result of a guest call; a function of another shape is the caller's fault.
std::int32_t i32_result(const std::vector<Value>& results, std::string_view what) {
    if (results.size() != 1 || results[0].type() != ValType::i32)
        throw wasm_rt::CallError(std::string(what) + " does not return one i32");
    return results[0].i32();
}

// A function pointer of the kit is an index into its function table. The index comes from the
// module's own data, so an empty slot is reported rather than called.
wasm_rt::Func table_func(const wasm_rt::Table& table, std::uint32_t index) {
    std::optional<wasm_rt::Func> func = table.get(index);
    if (!func) throw wasm_rt::LookupError("function table slot " + std::to_string(index) + " is empty");
    return *func;
}

// ---- calls that must return at once ----

// A kit call that should take microseconds (an accessor, the allocator, create, a setter,
// destroy) or milliseconds (a batch of blocks) but loops forever would hold its caller, the
// window's thread or the batch program among them, for good. So each runs under a generous
// bound, watched by one thread for the process, which interrupts the call's store once the bound
// has passed; the call then fails with a PluginError naming the module and the call.

/// The bound the process starts with: PROMPT_CALL_BOUND, or TARKEL_WASM_CALL_BOUND_MS (a
/// developer switch: tests of runaway kits).
std::atomic<std::chrono::milliseconds::rep> prompt_bound_ms{
    static_cast<std::chrono::milliseconds::rep>(foundation::positive_env_setting("TARKEL_WASM_CALL_BOUND_MS")
                                                    .value_or(static_cast<std::uint64_t>(PROMPT_CALL_BOUND.count())))};

// Each arm() must be followed by one disarm(). The thread marks an entry as fired and interrupts
// its store under the same mutex that disarm() takes, so the answer of disarm() is final: once it
// has returned, that ticket can no longer interrupt the store, and a later call in the same store
// is not hit by an old deadline.
class CallWatchdog {
public:
    static CallWatchdog& instance() {
        static CallWatchdog watchdog;
        return watchdog;
    }

    /// Past `bound` from now, `target` is interrupted unless disarm() came first. Cheap enough
    /// for every batch of a stream: the watchdog thread is woken only when this deadline comes
    /// before the one it sleeps toward, which with one bound for all calls is when none is armed.
    std::uint64_t arm(wasm_rt::Interrupter target, std::chrono::steady_clock::duration bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::lock_guard lock(mutex_);
        const std::uint64_t ticket = next_++;
        armed_.emplace(ticket, Armed{std::move(target), deadline, false});
        // With a bound of 10 s and calls armed at 0 s and 1 s, the first sets wake_at_ to 10 s and
        // the second, due at 11 s, wakes nobody. If the first has been disarmed by then, the
        // thread still wakes at 10 s, finds nothing due and sleeps on toward 11 s.
        if (deadline < wake_at_) {
            // Set here and not left to the thread, so that calls armed before it gets to run
            // compare with the new deadline and do not notify again.
            wake_at_ = deadline;
            ++generation_;
            changed_.notify_one();
        }
        return ticket;
    }

    /// Forgets the ticket; true when its bound had passed and its store was interrupted.
    bool disarm(std::uint64_t ticket) {
        std::lock_guard lock(mutex_);
        // The ticket must come from arm() and not have been disarmed yet, since the entry is used
        // without a look at end().
        const auto it = armed_.find(ticket);
        const bool fired = it->second.fired;
        armed_.erase(it);
        return fired;
    }

private:
    struct Armed {
        wasm_rt::Interrupter target;
        std::chrono::steady_clock::time_point deadline;
        bool fired;
    };

    CallWatchdog()
        : thread_(foundation::start_thread("wasm-watchdog", [this](std::stop_token stop) { watch(stop); })) {}

    // ---- the watchdog thread ----
    void watch(std::stop_token stop) {
        // Held through each pass and given up only inside the wait, so the entries cannot change
        // while they are scanned.
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto& [ticket, armed] : armed_) {
                // A fired entry stays until its caller disarms it. Skipping it keeps the store
                // from being interrupted twice and keeps its past deadline out of `next`, which
                // would otherwise make the wait return at once, over and over.
                if (armed.fired) continue;
                if (armed.deadline <= now) {
                    armed.fired = true;
                    armed.target.interrupt();
                } else {
                    next = std::min(next, armed.deadline);
                }
            }
            // Taken under the lock that the wait then releases, so an arm() between the scan and
            // the sleep cannot be missed. The predicate compares with it, which also sends a
            // spurious wake-up back to sleep. Besides a new generation, the nearest deadline or a
            // stop request ends the wait.
            const std::uint64_t seen = generation_;
            wake_at_ = next;
            changed_.wait_until(lock, stop, next, [&] { return generation_ != seen; });
        }
    }

    std::mutex mutex_;  // guards armed_, next_, generation_ and wake_at_
    std::condition_variable_any changed_;
    std::map<std::uint64_t, Armed> armed_;
    std::uint64_t next_ = 0;
    std::uint64_t generation_ = 0;  // counts wake-ups asked for: the watchdog thread takes a new deadline
    // When the watchdog thread wakes next unless woken (max: it waits for an arm()).
    std::chrono::steady_clock::time_point wake_at_ = std::chrono::steady_clock::time_point::max();
    foundation::WorkerThread thread_;  // last: it starts once the members above exist
};

/// Calls `func` under the bound. `who` and `call` name the module and the call in the message.
std::vector<Value> prompt_call(const wasm_rt::Func& func, std::span<const Value> args, const std::string& who,
                               std::string_view call) {
    // Read once, so that the deadline and the message speak of the same bound even if
    // _set_prompt_call_bound() changes it during the call.
    const std::chrono::milliseconds bound(prompt_bound_ms.load());
    CallWatchdog& watchdog = CallWatchdog::instance();
    const std::uint64_t ticket = watchdog.arm(func.interrupter(), bound);
    // Made inside the handler, the error carries the interruption as its cause; made after a
    // normal return, there is no current exception and the cause is null.
    const auto overran = [&] {
        return PluginError(
            who + ": " + std::string(call) + " did not return within " + call_bound_text(bound) + " and was stopped",
            std::current_exception());
    };
    std::vector<Value> results;
    try {
        results = func.call(args);
    } catch (const wasm_rt::Interrupted&) {
        // Stopped by the watchdog, or by whoever else interrupts the store (a cancelled render).
        if (watchdog.disarm(ticket)) throw overran();
        throw;
    } catch (...) {
        // The ticket has to go on this path too, or the watchdog would interrupt the store at the
        // old deadline, perhaps in the middle of another call. The answer is ignored because the
        // error already under way is the one to report.
        watchdog.disarm(ticket);
        throw;
    }
    // Returned just as the bound passed: its store may still hold the request, so it fails too.
    if (watchdog.disarm(ticket)) throw overran();
    return results;
}

std::vector<Value> prompt_call(const wasm_rt::Func& func, std::initializer_list<Value> args, const std::string& who,
                               std::string_view call) {
    return prompt_call(func, std::span<const Value>(args.begin(), args.size()), who, call);
}

/// `who` begins the message of a failed allocation, `caller` names module and call for the bound.
std::uint32_t guest_calloc(const wasm_rt::Func& calloc_fn, std::uint32_t count, std::uint32_t size,
                           const std::string& who, const std::string& caller) {
    // The guest returns its pointer as a signed i32; the cast restores addresses from 2 GiB up,
    // which arrive as negative numbers.
    const std::uint32_t address = static_cast<std::uint32_t>(
        i32_result(prompt_call(calloc_fn, {Value::u32(count), Value::u32(size)}, caller, "calloc()"), "calloc()"));
    // Writing at 0 would land on the module's own data and corrupt it silently.
    if (address == 0)
        throw PluginError(who + ": calloc(" + std::to_string(count) + ", " + std::to_string(size) +
                          ") returned 0 -- out of module memory");
    return address;
}

void guest_free(const wasm_rt::Func& free_fn, std::uint32_t address, const std::string& who) {
    prompt_call(free_fn, {Value::u32(address)}, who, "free()");
}

// ---- WASI stubs ----

/// What a kit's console output may take: each fd_write forwards at most CALL_BYTES, and each of
/// the two streams at most SECOND_BYTES per second, process-wide; the rest is dropped, counted as
/// written all the same (so the guest's C library does not try again), and said once.
struct OutputBudget {
    static constexpr std::uint64_t CALL_BYTES = 64 << 10;
    static constexpr std::uint64_t SECOND_BYTES = 1 << 20;

    std::mutex mutex;  // guards window_start and used; fd_write runs on every stream's thread
    std::chrono::steady_clock::time_point window_start;
    std::uint64_t used = 0;

    /// How much of `wanted` bytes may go out now.
    std::uint64_t grant(std::uint64_t wanted) {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        // A fixed window that opens with the first request made a second or more after the last
        // one opened. It does not slide, so the end of one window and the start of the next can
        // each let a full SECOND_BYTES out.
        if (now - window_start >= std::chrono::seconds(1)) {
            window_start = now;
            used = 0;
        }
        // `used` grows only by what was granted, so it stays at or below SECOND_BYTES and the
        // subtraction cannot wrap.
        const std::uint64_t granted = std::min(wanted, SECOND_BYTES - used);
        used += granted;
        return granted;
    }
};

// `fd` must be 1 or 2, which fd_write() has checked before it asks: 1 takes the first budget, 2
// the second.
OutputBudget& output_budget(std::int32_t fd) {
    static OutputBudget budgets[2];
    return budgets[fd - 1];
}

std::atomic<bool> output_drop_said{false};

void say_output_dropped() {
    // The exchange lets exactly one of several threads see false, so the notice appears once until
    // _reset_console_budgets() clears the flag.
    if (output_drop_said.exchange(true)) return;
    foundation::write_err("[plugin] a kit module writes more to its console than is shown: past " +
                          std::to_string(OutputBudget::CALL_BYTES >> 10) + " KiB per write and " +
                          std::to_string(OutputBudget::SECOND_BYTES >> 20) + " MiB per second its output is dropped\n");
}

// The parameters are the descriptor, the address of the I/O vectors, their count and the address
// of the cell that receives the byte count. Descriptor and vector count are judged first and
// answered with an errno; a cell or a vector table outside memory is thrown as a MemoryError. The
// texts are gathered before anything is printed.
void fd_write(wasm_rt::Caller& caller, std::span<const Value> params, std::span<Value> results) {
    const std::int32_t fd = params[0].i32();
    if (fd != 1 && fd != 2) {
        results[0] = Value::i32(WASI_ERRNO_BADF);
        return;
    }
    const std::uint64_t count = params[2].u32();
    if (count > FD_WRITE_MAX_IOVECS) {
        results[0] = Value::i32(WASI_ERRNO_INVAL);
        return;
    }
    wasm_rt::Memory mem = caller.memory("memory");
    const std::uint64_t iovs = params[1].u32();
    const std::uint64_t nwritten = params[3].u32();
    // Addresses and counts are widened to 64 bits before this sum, so an address near 4 GiB cannot
    // wrap round to a small number and pass the test.
    if (nwritten + 4 > mem.size())
        throw wasm_rt::MemoryError("fd_write: count cell at wasm offset " + std::to_string(nwritten) +
                                   " lies outside memory");
    if (iovs + 8 * count > mem.size())
        throw wasm_rt::MemoryError("fd_write: " + std::to_string(count) + " I/O vectors at wasm offset " +
                                   std::to_string(iovs) + " run past the end of memory");
    OutputBudget& budget = output_budget(fd);
    std::uint64_t total = 0;
    std::string shown;  // what goes out, CALL_BYTES at most: joined, so one call stays one piece
    bool dropped = false;
    const auto entries = mem.read(iovs, 8 * count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t buffer = le32(entries, 8 * i);
        const std::uint32_t length = le32(entries, 8 * i + 4);
        total += length;
        const std::uint64_t room = OutputBudget::CALL_BYTES - shown.size();
        // Clipped to the room left in this call before the shared budget is asked, so no allowance
        // of the second is spent on bytes that would not be shown. With vectors of 50000 and 30000
        // bytes the second may ask for 65536 - 50000 = 15536, while `total` still reports 80000.
        const std::uint64_t granted =
            length == 0 || room == 0 ? 0 : budget.grant(std::min<std::uint64_t>(length, room));
        dropped = dropped || granted < length;
        if (granted == 0) continue;
        const auto bytes = mem.read(buffer, granted);
        shown.append(bytes.begin(), bytes.end());
    }
    // Both guest streams come out on the host's standard error, leaving the host's standard output
    // to the program itself. Without a standard error the text is dropped, yet the guest is still
    // told that it was written.
    if (count > 0) {
        if (auto stream = foundation::standard_error()) {
            stream->write(foundation::utf8_replace(shown));
            stream->flush();
        }
    }
    if (dropped) say_output_dropped();
    const auto cell = to_le32(static_cast<std::uint32_t>(total));
    mem.write(nwritten, cell);
    results[0] = Value::i32(0);
}

// Gives the errno in the type the import declares. make_linker() asks numeric() first, so its
// stubs do not reach the default branch.
Value errno_value(ValType type) {
    switch (type) {
        case ValType::i32:
            return Value::i32(WASI_ERRNO_BADF);
        case ValType::i64:
            return Value::i64(WASI_ERRNO_BADF);
        case ValType::f32:
            return Value::f32(static_cast<float>(WASI_ERRNO_BADF));
        case ValType::f64:
            return Value::f64(WASI_ERRNO_BADF);
        default:
            return Value::zero(type);
    }
}

bool numeric(ValType type) {
    return type == ValType::i32 || type == ValType::i64 || type == ValType::f32 || type == ValType::f64;
}

// ---- configuration values ----

Value scalar_argument(const Plugin& plugin, const ParamRecord& p, const ParamValue* value) {
    // A missing value takes the default, which every scalar record has.
    const ParamValue fallback = p.default_value.value_or(0.0);
    // A default goes through the same conversion as a given value: it is stored as a real, so the
    // 3.0 of an "int" parameter becomes the integer 3.
    const ParamValue& v = value ? *value : fallback;
    const std::string where = q(plugin.name()) + ": ";
    if (p.kind == "float") return Value::f32(static_cast<float>(param_real(v, p.name, where)));
    // The kit receives the 32-bit pattern: a signed value, or for "uint" its unsigned pattern.
    const auto pattern = static_cast<std::uint32_t>(param_integer(v, p.kind, p.name, where));
    // WebAssembly has a single i32 type for both signs: the "uint" value 4294967295 has the
    // pattern 0xFFFFFFFF and travels as -1.
    return Value::i32(static_cast<std::int32_t>(pattern));
}

// Null means that no value was given, whether the whole configuration or just this name is absent.
// The pointer leads into `config` and is good only as long as that map is unchanged.
const ParamValue* lookup(const std::optional<Config>& config, const std::string& name) {
    if (!config) return nullptr;
    auto it = config->find(name);
    return it == config->end() ? nullptr : &it->second;
}

// ---- the loop module ----

constexpr std::string_view LOOP_WAT = R"((module
  (import "abi" "process_block" (func $pb (param {pb_params})))
  (func (export "run_multi") (param $inst i32) (param $in i32) (param $out i32) (param $n i32)
        (param $in_stride i32) (param $out_stride i32)
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $n)))
        (call $pb {inst_arg}(local.get $in) (local.get $out))
        (local.set $in (i32.add (local.get $in) (local.get $in_stride)))
        (local.set $out (i32.add (local.get $out) (local.get $out_stride)))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $next)))))
)";

// Turns "(param {pb_params})" with the value "i32 i32" into "(param i32 i32)". The search goes on
// behind the inserted value, so a value that held the marker itself could not make it loop.
std::string fill(std::string text, std::string_view key, std::string_view value) {
    const std::string marker = "{" + std::string(key) + "}";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
    return text;
}

}  // namespace

// ---- runtime ----

std::vector<Value> _bounded_call(const wasm_rt::Func& func, std::span<const Value> args, const std::string& who,
                                 std::string_view call) {
    return prompt_call(func, args, who, call);
}

std::chrono::milliseconds _set_prompt_call_bound(std::chrono::milliseconds bound) {
    // The old bound is returned so that a caller can put it back. Calls already armed keep the
    // deadline they started with.
    return std::chrono::milliseconds(prompt_bound_ms.exchange(bound.count()));
}

void _reset_console_budgets() {
    for (std::int32_t fd : {1, 2}) {
        OutputBudget& budget = output_budget(fd);
        std::lock_guard lock(budget.mutex);
        budget.window_start = {};
        budget.used = 0;
    }
    output_drop_said = false;
}

void enable_fuel_metering() {
    EngineState& state = engine_state();
    std::lock_guard lock(state.lock);
    // Metering is fixed in the engine's configuration when the engine is built. Switching it on
    // later would make instantiate() put fuel into stores of an engine that does not count it. A
    // second call with metering already on passes.
    if (state.engine && !state.metering)
        throw PluginError(
            "enable_fuel_metering() must be called before any wasm module is compiled (before `import processors`)");
    state.metering = true;
}

bool fuel_metering_enabled() { return engine_state().metering; }

std::uint64_t stream_memory_limit_pages() {
    // A setting of 256 gives 4096 pages. The value goes into the engine's configuration, so a
    // change of the environment after the engine is built has no effect.
    const std::uint64_t mib =
        foundation::positive_env_setting("TARKEL_WASM_MEMORY_LIMIT_MB").value_or(DEFAULT_STREAM_MEMORY_MIB);
    // 16 pages of 64 KiB make a MiB; past 4 GiB a 32-bit address reaches nothing more.
    return std::min<std::uint64_t>(mib, 4096) * 16;
}

// Modules, linkers, stores and the loop modules are all made on this one engine. The first call
// builds it and thereby settles metering and the memory limit for the rest of the process.
wasm_rt::Engine engine() {
    EngineState& state = engine_state();
    std::lock_guard lock(state.lock);
    if (!state.engine)
        state.engine.emplace(wasm_rt::EngineConfig{.consume_fuel = state.metering.load(),
                                                   .max_memory_pages = stream_memory_limit_pages()});
    return *state.engine;
}

// Defines one host function for each distinct function the module imports. Only fd_write and
// proc_exit do something; another WASI function answers with the errno BADF, or does nothing when
// it has no result. An import from any other module, or one that is not a function, is refused
// here, so the kit fails while loading with a message that names the import.
std::shared_ptr<wasm_rt::Linker> make_linker(const wasm_rt::Module& module, std::string_view label) {
    auto linker = std::make_shared<wasm_rt::Linker>(engine());
    const std::string who(label);
    std::map<std::string, wasm_rt::FuncType> defined;
    for (const wasm_rt::ImportInfo& import : module.imports()) {
        if (import.module != WASI_MODULE)
            throw PluginError(who + ": imports " + import.module + "." + import.name +
                              ", which this loader does not provide (only wasi_snapshot_preview1 stubs are supported)");
        if (import.kind != wasm_rt::ExternKind::func || !import.func_type)
            throw PluginError(who + ": WASI import " + import.name + " is a " +
                              std::string(wasm_rt::kind_name(import.kind)) + ", not a function -- no safe stub");
        const wasm_rt::FuncType& type = *import.func_type;
        // A module may list the same import more than once. One definition serves the repeats as
        // long as the types agree; with two types a single stub could not answer both.
        if (auto seen = defined.find(import.name); seen != defined.end()) {
            if (seen->second == type) continue;
            throw PluginError(who + ": imports WASI function " + import.name + " twice with different types");
        }
        const auto unsupported = [&](const std::string& why) {
            return PluginError(who + ": WASI import " + import.name + " has an unsupported signature (" + why +
                               ") -- no safe stub");
        };
        if (import.name == "fd_write") {
            const wasm_rt::FuncType want{{ValType::i32, ValType::i32, ValType::i32, ValType::i32}, {ValType::i32}};
            if (type != want) throw unsupported(type.text());
            linker->define(import.module, import.name, type, fd_write);
        } else if (import.name == "proc_exit") {
            if (type.params.size() != 1 || type.params[0] != ValType::i32 || !type.results.empty())
                throw unsupported(type.text());
            linker->define(import.module, import.name, type,
                           [](wasm_rt::Caller&, std::span<const Value> params, std::span<Value>) {
                               // The guest's exit becomes a host exception, so a kit that gives up
                               // does not take the whole program with it.
                               throw WasmAbort("wasm module called exit(" + std::to_string(params[0].i32()) + ")");
                           });
        } else if (type.results.empty()) {
            linker->define(import.module, import.name, type,
                           [](wasm_rt::Caller&, std::span<const Value>, std::span<Value>) {});
        } else if (type.results.size() == 1) {
            if (!numeric(type.results[0])) throw unsupported(type.text());
            // Worked out once per import and captured by value, since the stub outlives this loop.
            const Value answer = errno_value(type.results[0]);
            linker->define(
                import.module, import.name, type,
                [answer](wasm_rt::Caller&, std::span<const Value>, std::span<Value> results) { results[0] = answer; });
        } else {
            throw unsupported(std::to_string(type.results.size()) + " results");
        }
        defined.emplace(import.name, type);
    }
    return linker;
}

// Looks the path up, and on a miss compiles the file, links it and stores a weak entry. With
// `force_reload` the entry is replaced; interfaces made from the older compilation keep using it
// through the linker they hold.
LoadedModule load_module(const fs::path& path, bool force_reload) {
    ModuleCache& cache = module_cache();
    // Held to the end, so two threads that ask for one file compile it once. The engine's lock is
    // taken inside this one and not the other way round, which rules out a deadlock between the
    // two.
    std::lock_guard lock(cache.lock);
    // Sweeps out the paths whose last holder is gone, so the map does not fill up with dead
    // entries.
    std::erase_if(cache.entries, [](const auto& entry) { return entry.second.expired(); });
    if (!force_reload) {
        // The entry survived the sweep, but another thread may drop its last holder before lock()
        // is reached. The result is therefore tested again, and an expired entry is compiled like
        // a new one.
        if (auto hit = cache.entries.find(path); hit != cache.entries.end())
            if (std::shared_ptr<const LoadedModule> held = hit->second.lock()) return handed_out(held);
    }
    std::string file;
    try {
        file = foundation::read_regular_file(path, MODULE_MAX_BYTES);
    } catch (const foundation::FileRefusedError& e) {
        throw PluginError(e.what());
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const std::string label = file_name(path);
    std::optional<wasm_rt::Module> module;
    try {
        module = wasm_rt::Module::compile(engine(), bytes);
    } catch (const wasm_rt::CompileError& e) {
        throw PluginError(label + ": not a valid wasm module: " + e.what(), std::current_exception());
    }
    // A refusal of the native compiler is no failure: the module is still used, only slower, so
    // the user is told and loading goes on.
    if (const std::optional<std::string> refusal = module->compiler_refusal())
        foundation::write_err("[plugin] " + label + ": " + *refusal + "; it runs on the interpreter\n");
    // The only strong references are this local and the one handed out; the map itself keeps a
    // weak one.
    auto entry = std::make_shared<const LoadedModule>(LoadedModule{*module, make_linker(*module, label)});
    cache.entries.insert_or_assign(path, entry);
    return handed_out(entry);
}

// Takes the cache's lock, which is not recursive, so it must not be called from within
// load_module(). The path is found by comparing modules. A module whose entry has expired, or that
// was not loaded through the cache, gets the general name.
std::string _module_filename(const wasm_rt::Module& module) {
    ModuleCache& cache = module_cache();
    std::lock_guard lock(cache.lock);
    for (const auto& [path, entry] : cache.entries)
        if (const std::shared_ptr<const LoadedModule> held = entry.lock(); held && held->module == module)
            return file_name(path);
    return "wasm module";
}

// Each instance gets a store of its own, so its memory, fuel and interruptions do not touch
// another's. A trap or a refused limit becomes a PluginError that names the file.
InstancePair instantiate(const wasm_rt::Module& module, const wasm_rt::Linker& linker) {
    auto store = std::make_shared<wasm_rt::Store>(engine());
    // Before the instantiation, because a module's start function already runs guest code and uses
    // fuel.
    if (fuel_metering_enabled()) store->set_fuel(wasm_rt::FUEL_TANK);
    std::optional<wasm_rt::Instance> instance;
    try {
        instance = linker.instantiate(*store, module);
    } catch (const wasm_rt::InstantiationTrap& trap) {
        throw PluginError(_module_filename(module) + ": trapped during instantiation: " + trap.what(),
                          std::current_exception());
    } catch (const wasm_rt::StoreLimitError& refused) {
        throw PluginError(_module_filename(module) + ": " + refused.what(), std::current_exception());
    }
    // A WASI reactor module exports this function to run its C and C++ start-up code. It has to
    // come before any other export is called, otherwise the kit's static objects would not be
    // constructed yet.
    if (instance->has_export("_initialize"))
        prompt_call(instance->func("_initialize"), {}, _module_filename(module), "_initialize()");
    return {std::move(store), *instance};
}

// ---- named-export access ----

std::vector<Value> WasmLibrary::Callable::operator()(std::span<const Value> args) const { return func_.call(args); }

WasmLibrary::Callable WasmLibrary::operator[](std::string_view name) const {
    // Tested first so that a missing name ends in MissingExport, which callers can tell from a
    // failed call.
    if (!exports.has_export(name)) throw MissingExport(std::string(name));
    return Callable(store, exports.func(name));
}

std::optional<fs::path> _first_bundled(std::span<const fs::path> folders) {
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / BUNDLED_MODULE_NAME;
        std::error_code ec;
        // The error_code form makes a folder that cannot be read count as one without the module,
        // so the search moves on to the next.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> bundled_vmblock_wasm() {
    // Order decides: the program's own bundle folder comes before the source tree, and
    // _first_bundled() takes the first hit.
    std::vector<fs::path> folders;
    if (auto dir = foundation::bundle_dir()) folders.push_back(*dir);
    // The source tree is looked at in a development run only: an installed program must never
    // pick up a module lying next to wherever it was built.
    if (!foundation::is_frozen()) {
        std::error_code ec;
        fs::path root = fs::weakly_canonical(fs::absolute(foundation::source_root()), ec);
        // If the path cannot be made canonical, the source root is used as it stands, so a
        // development run still looks there.
        folders.push_back(ec ? foundation::source_root() : root);
    }
    return _first_bundled(folders);
}

WasmLibrary open_instance(const fs::path& path) {
    LoadedModule loaded = load_module(path);
    InstancePair pair = instantiate(loaded.module, *loaded.linker);
    return WasmLibrary(std::move(pair.store), pair.exports);
}

WasmLibrary open_bundled_instance() {
    auto path = bundled_vmblock_wasm();
    if (!path) throw PluginError(std::string(BUNDLED_MODULE_NAME) + " not found");
    return open_instance(*path);
}

// ---- kit module loading ----

fs::path _resolve_plugin_path(const fs::path& wasm) {
    std::error_code ec;
    fs::path path = fs::absolute(wasm, ec);
    if (ec) throw PluginError("no such file or directory: " + wasm.string());
    // Links and dots are resolved so that different spellings of one file lead to the same key in
    // the module cache. When that fails the absolute path is kept, and the status below decides
    // whether it exists.
    if (fs::path resolved = fs::weakly_canonical(path, ec); !ec) path = resolved;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        std::vector<fs::path> found;
        fs::directory_iterator it(path, ec);
        // The iterator reports trouble through `ec` instead of throwing. The loop also stops on an
        // error, so `ec` has to be looked at afterwards: otherwise a folder read halfway would
        // pass for one with fewer plug-ins.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            if (foundation::file_name_ends_with(it->path().filename().string(), PLUGIN_EXT_WASM))
                found.push_back(it->path());
        if (ec)
            throw PluginError("couldn't read " + path.string() + ": " + ec.message(),
                              std::make_exception_ptr(std::system_error(ec)));
        // None and several are refused alike, since nothing here could choose between two modules.
        if (found.size() != 1)
            throw PluginError(path.string() + " must contain exactly one " + std::string(PLUGIN_EXT_WASM) +
                              " plugin; found " + std::to_string(found.size()));
        return found.front();
    }
    if (fs::is_regular_file(status)) {
        const std::string name = file_name(path);
        if (foundation::ascii_lower(foundation::file_name_suffix(name)) != PLUGIN_EXT_WASM)
            throw PluginError("not a " + std::string(PLUGIN_EXT_WASM) + " plugin: " + name);
        return path;
    }
    // A FIFO or a device is named as what it is; only its status was read, so a FIFO never blocks.
    if (fs::exists(status)) throw PluginError(wasm.string() + ": not a regular file");
    throw PluginError("no such file or directory: " + path.string());
}

namespace {
std::vector<std::string> accessor_exports(const wasm_rt::Module& module) {
    std::vector<std::string> names;
    for (const wasm_rt::ExportInfo& e : module.exports())
        if (_is_accessor_export(e.name)) names.push_back(e.name);
    // Sorted by name, so the order of a file's interfaces does not depend on how the linker laid
    // out its exports.
    std::sort(names.begin(), names.end());
    return names;
}

std::string no_interface_message(const fs::path& path) {
    return file_name(path) + " exports no *" + std::string(ABI_EXPORT_TOKEN) +
           "* function -- not a plugin built against the vmblock ABI interface.";
}
}  // namespace

// Makes one Plugin for each accessor export. They share a single instance for decoding, which is
// dropped on return, so a Plugin made here keeps no metadata instance of its own.
std::vector<std::shared_ptr<Plugin>> load_plugins(const fs::path& wasm, bool force_reload) {
    const fs::path path = _resolve_plugin_path(wasm);
    LoadedModule loaded = load_module(path, force_reload);
    const std::vector<std::string> names = accessor_exports(loaded.module);
    // Comes before the instantiation, so a module that is no plug-in is refused without running
    // any of its code.
    if (names.empty()) throw PluginError(no_interface_message(path));
    const InstancePair context = instantiate(loaded.module, *loaded.linker);
    std::vector<std::shared_ptr<Plugin>> plugins;
    for (const std::string& name : names)
        plugins.push_back(std::make_shared<Plugin>(path, name, loaded.module, loaded.linker, &context));
    return plugins;
}

// The bundled kit is optional to the program: a PluginError, including the one for a path that was
// not found, is printed and gives an empty list. Exceptions of other types pass through.
std::vector<std::shared_ptr<Plugin>> _load_bundled_from(const std::optional<fs::path>& path, bool force_reload) {
    try {
        if (!path) throw PluginError(std::string(BUNDLED_MODULE_NAME) + " not found");
        return load_plugins(*path, force_reload);
    } catch (const PluginError& e) {
        foundation::write_err("[plugin] bundled kit module not loaded: " + std::string(e.what()) + "\n");
        return {};
    }
}

std::vector<std::shared_ptr<Plugin>> load_bundled_interfaces(bool force_reload) {
    return _load_bundled_from(bundled_vmblock_wasm(), force_reload);
}

// ---- guest strings ----

std::string _read_cstr(const wasm_rt::Memory& mem, std::uint32_t ptr) {
    // A null pointer stands for an absent text and reads as empty.
    if (ptr == 0) return {};
    const std::uint64_t limit = mem.size();
    std::uint64_t window = 256;
    for (;;) {
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{ptr} + window, limit);
        // For a pointer past the end of memory `end` is not above `ptr`, so nothing is read and
        // the test below reports the string as unterminated.
        const auto bytes = end > ptr ? mem.read_clipped(ptr, end - ptr) : std::vector<std::uint8_t>{};
        const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        if (nul != bytes.end())
            return foundation::utf8_replace(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::size_t>(nul - bytes.begin())));
        // The window grows from 256 bytes fourfold up to 1 MiB, each time read again from the
        // start of the string. A text of 300 bytes is missed by the first window and found by the
        // second, of 1024. Giving up at the end of memory or after 1 MiB keeps a stray pointer
        // from copying the whole guest memory.
        if (end >= limit || window >= 1048576)
            throw PluginError("unterminated string at wasm offset " + std::to_string(ptr));
        window *= 4;
    }
}

// ---- Plugin ----

Plugin::Plugin(const fs::path& wasm, std::optional<std::string> symbol, std::optional<wasm_rt::Module> module,
               std::shared_ptr<const wasm_rt::Linker> linker, const InstancePair* decode_ctx)
    : wasm_path_(_resolve_plugin_path(wasm)),
      module_([&] {
          // The initializers depend on their order: this lambda uses wasm_path_ and may replace
          // the `linker` argument, which linker_ then takes over, so the three members must stay
          // declared in this sequence. A module handed in without its linker is not used; both are
          // then loaded from the path.
          if (module && linker) return *module;
          LoadedModule loaded = load_module(wasm_path_);
          linker = loaded.linker;
          return loaded.module;
      }()),
      linker_(std::move(linker)) {
    directory_ = wasm_path_.parent_path();
    if (symbol) {
        abi_symbol_ = *symbol;
    } else {
        const std::vector<std::string> names = accessor_exports(module_);
        if (names.empty()) throw PluginError(no_interface_message(wasm_path_));
        // Without a symbol there is no way to tell which interface is meant, so a file with
        // several is refused and the caller is pointed to load_plugins().
        if (names.size() > 1)
            throw PluginError(file_name(wasm_path_) + " exports multiple *" + std::string(ABI_EXPORT_TOKEN) +
                              "* functions -- use load_plugins() to load them all.");
        abi_symbol_ = names.front();
    }
    block_ = _block_name(abi_symbol_, wasm_path_);
    // With a shared context the interface is read from that instance and nothing is kept.
    // Otherwise the Plugin makes its own and holds it in metadata_ until close().
    if (decode_ctx) {
        _decode_interface(decode_ctx->exports);
    } else {
        metadata_ = instantiate(module_, *linker_);
        _decode_interface(metadata_->exports);
    }
}

bool Plugin::_has_metadata_instance() const {
    std::lock_guard lock(state_lock_);
    return metadata_.has_value();
}

std::string Plugin::repr() const { return interface_repr("<Plugin(wasm)", *this); }

std::string Plugin::call_label() const { return q(version_) + " (" + file_name(wasm_path_) + ")"; }

// Marks the plugin as closed and lets its metadata instance go. Streams that are already open have
// their own store and go on working; opening a new one fails in _ensure_open(). A second call
// changes nothing.
void Plugin::close() {
    std::lock_guard lock(state_lock_);
    closed_ = true;
    metadata_.reset();
}

bool Plugin::is_closed() const {
    std::lock_guard lock(state_lock_);
    return closed_;
}

void Plugin::_ensure_open() const {
    std::lock_guard lock(state_lock_);
    if (closed_) throw PluginError("plugin " + q(version_) + " already closed");
}

std::unique_ptr<PluginStream> Plugin::open_stream(int output_channel, const std::optional<Config>& config,
                                                  std::optional<int> sample_rate) const {
    // The stream shares ownership of the plugin and so keeps it alive, which is why a Plugin has
    // to be held by a shared_ptr before this is called.
    return std::make_unique<PluginStream>(shared_from_this(), output_channel, config, sample_rate);
}

void Plugin::_decode_interface(const wasm_rt::Instance& exports) {
    const std::string file = file_name(wasm_path_);
    try {
        _decode_record(exports);
    } catch (const wasm_rt::MemoryError& error) {
        // The record points outside memory, or an entry has the wrong type: a fault of the
        // module, told as one, like every other finding of the decoding.
        throw PluginError(file + ": " + error.what(), std::current_exception());
    } catch (const wasm_rt::CallError& error) {
        throw PluginError(file + ": " + error.what(), std::current_exception());
    }
}

// Calls the accessor on a zeroed record in guest memory, copies the header out and checks it from
// the general to the particular: magic, ABI version, rates, counts, layout, entries. Pointers in
// the record are followed only after that, because with a wrong magic or version the offsets would
// mean something else. A throw halfway leaves members partly set, which nobody sees, as the
// constructor fails with it.
void Plugin::_decode_record(const wasm_rt::Instance& exports) {
    const std::string file = file_name(wasm_path_);
    for (std::string_view required : REQUIRED_EXPORTS)
        if (!exports.has_export(required))
            throw PluginError(file + ": missing required export '" + std::string(required) +
                              "' -- not a plugin built against the vmblock ABI interface. Link it with "
                              "-Wl,--export-memory -Wl,--export-table -Wl,--export=calloc -Wl,--export=free.");
    wasm_rt::Memory mem = exports.memory("memory");
    const wasm_rt::Func calloc_fn = exports.func("calloc");
    const wasm_rt::Func free_fn = exports.func("free");
    const wasm_rt::Func accessor = exports.func(abi_symbol_);

    const std::uint32_t buffer = guest_calloc(calloc_fn, 1, RECORD_SIZE, file, file);
    std::vector<std::uint8_t> header;
    try {
        // A field the accessor does not write then reads as 0, which the code below takes as a
        // null pointer or an absent value, and not as leftovers of the guest's heap.
        mem.write(buffer, std::vector<std::uint8_t>(RECORD_SIZE, 0));
        prompt_call(accessor, {Value::u32(buffer)}, file, abi_symbol_ + "()");
        header = read_exact(mem, buffer, HEADER_SIZE);
    } catch (...) {
        // The record is given back on the failing path too, because the instance may be the one
        // that load_plugins() shares between interfaces.
        guest_free(free_fn, buffer, file);
        throw;
    }
    // Only the record itself is released. Its contents are already in `header`, and the strings
    // and tables it points to are read later from where the kit keeps them.
    guest_free(free_fn, buffer, file);

    const std::uint32_t magic = le32(header, 0);
    const std::uint32_t group_name = le32(header, 4);
    const std::uint32_t name = le32(header, 8);
    const int abi_version = header[12];
    const int nb_inputs = header[13];
    const int nb_outputs = header[14];
    const int sample_ordering = header[15];
    const std::uint8_t sample_rates = header[16];
    const int output_mode = header[17];
    const int instance = header[18];
    // The single-byte fields end at offset 18, and the 64-bit maps start at the next multiple of
    // eight, 24. Pointers and function indices take four bytes each, as in any wasm32 structure.
    const std::uint64_t quonn_map = le64(header, 24);
    const std::uint64_t wav_map = le64(header, 32);
    const std::uint64_t audiodev_map = le64(header, 40);
    const std::array<std::uint32_t, 4> entries{le32(header, 48), le32(header, 52), le32(header, 56), le32(header, 60)};
    const std::uint32_t params = le32(header, 64);
    const std::uint32_t output_names = le32(header, 68);
    const std::uint32_t mode_description = le32(header, 72);
    const std::uint32_t output_descriptions = le32(header, 76);
    const std::uint64_t loopback_map = le64(header, 80);

    if (magic != ABI_MAGIC)
        throw PluginError(file + ": ABI magic 0x" + hex_upper(magic, 8) + " != 0x" + hex_upper(ABI_MAGIC, 8) +
                          " -- not a valid vmblock plugin interface (wrong module, or ABI struct mismatch)");
    if (abi_version < ABI_MIN_VERSION || abi_version > ABI_MAX_VERSION)
        throw PluginError(file + " reports ABI version " + std::to_string(abi_version) + "; this build only supports " +
                          std::to_string(ABI_MIN_VERSION) + "\u2013" + std::to_string(ABI_MAX_VERSION));
    supported_rates_ = _decode_sample_rates(sample_rates);
    if (supported_rates_.empty()) {
        std::string rates;
        for (std::size_t i = 0; i < SUPPORTED_SAMPLE_RATES.size(); ++i)
            rates += (i ? ", " : "") + std::to_string(SUPPORTED_SAMPLE_RATES[i]);
        throw PluginError(file + " supports none of the app's sample rates (" + rates +
                          " Hz) -- sample_rates bitmask is 0x" + hex_upper(sample_rates, 2));
    }
    abi_version_ = abi_version;
    // The last rate of the list serves a stream that is opened without one, or with 0.
    sample_rate_ = supported_rates_.back();
    n_inputs_ = nb_inputs;
    nb_algo_outputs_ = nb_outputs;
    if (n_inputs_ < 1) throw PluginError(file + ": nb_algo_inputs is 0");
    if (nb_algo_outputs_ < 1) throw PluginError(file + ": nb_algo_outputs is 0");
    if (sample_ordering != ABI_ORDER_INTERLEAVED && sample_ordering != ABI_ORDER_NONINTERLEAVED)
        throw PluginError(file + ": unknown sample_ordering " + std::to_string(sample_ordering));
    interleaved_ = sample_ordering == ABI_ORDER_INTERLEAVED;
    if (instance != ABI_INSTANCE_SINGLE && instance != ABI_INSTANCE_MULTI)
        throw PluginError(file + ": unknown instance value " + std::to_string(instance));
    multi_instance_ = instance == ABI_INSTANCE_MULTI;
    // Any other output mode counts as not polyphonic, whereas an unknown sample ordering or
    // instance value is refused above.
    polyphonic_ = output_mode == ABI_OUTPUT_MODE_POLY;

    adopt(_decode_channel_layout(file, abi_version_, loopback_map, quonn_map, audiodev_map, wav_map, n_inputs_));

    static constexpr std::array<std::string_view, 4> ENTRY_NAMES{"create", "process_block", "destroy", "version"};
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == 0)
            throw PluginError(file + ": ABI " + std::string(ENTRY_NAMES[i]) + " function pointer is NULL");
    // Kept as table indices and not as functions, because a function belongs to one store: each
    // stream looks the indices up in the table of its own instance. The version entry is needed
    // only below and is not kept.
    call_indices_ = {entries[0], entries[1], entries[2]};

    const wasm_rt::Table table = exports.table("__indirect_function_table");
    const wasm_rt::Func version_fn = table_func(table, entries[3]);
    version_ = _read_cstr(mem, static_cast<std::uint32_t>(
                                   i32_result(prompt_call(version_fn, {}, file, "version()"), "the version entry")));
    category_ = _read_cstr(mem, group_name);
    name_ = _read_cstr(mem, name);
    params_ = _parse_params(mem, params);
    // If two parameters share a name, the later default replaces the earlier one here, while both
    // records stay in params_.
    for (const ParamRecord& p : params_) param_defaults_.insert_or_assign(p.name, p.default_value);
    output_names_ = _parse_output_names(mem, output_names, nb_algo_outputs_);
    // The fields at offsets 72 and 76 count only from ABI version 2 on. For version 1 whatever
    // they hold is ignored, and each output gets an empty description, so the list has one entry
    // per output either way.
    if (abi_version_ >= 2) {
        mode_description_ = mode_description == 0 ? std::string() : _read_cstr(mem, mode_description);
        output_descriptions_ = _read_cstr_array(mem, output_descriptions, nb_algo_outputs_);
    } else {
        output_descriptions_.assign(static_cast<std::size_t>(nb_algo_outputs_), std::string());
    }
}

// A null array and a null entry both give empty texts, so the result holds `n` elements and can be
// indexed by output.
std::vector<std::string> Plugin::_read_cstr_array(const wasm_rt::Memory& mem, std::uint32_t ptr, int n) const {
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) {
        std::uint32_t entry = 0;
        if (ptr != 0) entry = le32(read_exact(mem, std::uint64_t{ptr} + 4 * static_cast<std::uint64_t>(i), 4), 0);
        texts.push_back(entry == 0 ? std::string() : _read_cstr(mem, entry));
    }
    return texts;
}

std::vector<std::string> Plugin::_parse_output_names(const wasm_rt::Memory& mem, std::uint32_t ptr, int n) const {
    std::vector<std::string> names = _read_cstr_array(mem, ptr, n);
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = _output_label(names[i], i);
    return names;
}

// Walks the kit's parameter table up to the entry whose name pointer is null. A null table means
// no parameters. A table without that last entry runs into the end of memory, where read_exact()
// fails and _decode_interface() reports it under the file's name.
std::vector<ParamRecord> Plugin::_parse_params(const wasm_rt::Memory& mem, std::uint32_t ptr) const {
    std::vector<ParamRecord> records;
    if (ptr == 0) return records;
    for (std::uint64_t i = 0;; ++i) {
        const std::uint64_t at = std::uint64_t{ptr} + PARAM_ENTRY_SIZE * i;
        // The name pointer is read by itself first, so a closing entry at the very end of memory
        // need not be there in full.
        const std::uint32_t name_ptr = le32(read_exact(mem, at, 4), 0);
        if (name_ptr == 0) return records;
        ParamRecord p;
        p.name = _read_cstr(mem, name_ptr);
        const auto common = read_exact(mem, at, 8);
        const int type = common[4];
        const int applied = common[5];
        // A value with no label is taken as "static", so such a parameter is set after create()
        // through its setter and is not passed as a creation argument.
        p.applied = applied >= 0 && applied < static_cast<int>(APPLIED_LABELS.size())
                        ? std::string(APPLIED_LABELS[static_cast<std::size_t>(applied)])
                        : std::string("static");
        p.visible = common[6] == ABI_PARAM_VISIBLE_YES;
        p.writable = common[7] == ABI_PARAM_WRITABLE_YES;
        const std::uint64_t u = at + PARAM_UNION_OFFSET;
        if (type == ABI_PARAM_FLOAT || type == ABI_PARAM_INT32 || type == ABI_PARAM_UINT32) {
            const auto part = read_exact(mem, u, 16);
            // The same four bytes are read by type: 0x3F800000 is 1.0 for a float, and 0xFFFFFFFF
            // is -1 for an int32 but 4294967295 for a uint32. A double holds all of these exactly.
            const auto number = [&](std::size_t offset) {
                const std::uint32_t bits = le32(part, offset);
                if (type == ABI_PARAM_FLOAT) return static_cast<double>(std::bit_cast<float>(bits));
                if (type == ABI_PARAM_INT32) return static_cast<double>(static_cast<std::int32_t>(bits));
                return static_cast<double>(bits);
            };
            p.kind = type == ABI_PARAM_FLOAT ? "float" : type == ABI_PARAM_INT32 ? "int" : "uint";
            p.min = number(0);
            p.max = number(4);
            p.default_value = number(8);
            p._set_idx = le32(part, 12);
        } else if (type == ABI_PARAM_ENUM) {
            // An enum's part is laid out differently: the default comes first, then the pointer to
            // its options, then the setter index at offset 8 instead of 12.
            const auto part = read_exact(mem, u, 12);
            p.kind = "enum";
            p.default_value = static_cast<double>(static_cast<std::int32_t>(le32(part, 0)));
            const std::uint32_t options = le32(part, 4);
            p._set_idx = le32(part, 8);
            if (options != 0) {
                for (std::uint64_t j = 0;; ++j) {
                    const auto option = read_exact(mem, std::uint64_t{options} + ENUM_OPTION_SIZE * j, 8);
                    const std::uint32_t label = le32(option, 0);
                    // The option list has no count and ends at the first null label.
                    if (label == 0) break;
                    p.options.push_back({_read_cstr(mem, label), static_cast<std::int32_t>(le32(option, 4))});
                }
            }
        } else if (type == ABI_PARAM_BLOB) {
            // A blob has only its sub-type and a setter index. default_value stays empty, and a
            // blob the configuration leaves out is handled by _blob_to_module().
            const auto part = read_exact(mem, u, 8);
            p.kind = "blob";
            p.blob_type = part[0];
            p._set_idx = le32(part, 4);
        } else {
            // An entry of unknown type is left out of the list. If it was a creation argument,
            // create_instance() then counts fewer arguments than create() takes and refuses the
            // kit with the mismatch message.
            continue;
        }
        records.push_back(std::move(p));
    }
}

// ---- creation and configuration ----

CreatedInstance Plugin::create_instance(const wasm_rt::Instance& exports, const std::optional<Config>& config,
                                        std::optional<int> sample_rate) const {
    // A rate of 0 counts as not given, like an empty optional.
    const int rate = sample_rate && *sample_rate != 0 ? *sample_rate : sample_rate_;
    wasm_rt::Memory mem = exports.memory("memory");
    const wasm_rt::Func calloc_fn = exports.func("calloc");
    const wasm_rt::Func free_fn = exports.func("free");
    const wasm_rt::Table table = exports.table("__indirect_function_table");
    const wasm_rt::Func create = table_func(table, call_indices_[0]);
    const std::string who = q(version_);
    const std::string caller = call_label();

    // create() returns its results through cells in guest memory: the block size, and for a
    // multi-instance kit the handle too. guest_calloc() does not return 0, so 0 can stand for "no
    // handle cell" from here on.
    const std::uint32_t handle_cell = multi_instance_ ? guest_calloc(calloc_fn, 1, 4, who, caller) : 0;
    std::uint32_t size_cell = 0;
    try {
        size_cell = guest_calloc(calloc_fn, 1, 4, who, caller);
    } catch (...) {
        // clean_up does not exist yet at this point, so the first cell has to be freed by hand
        // when the second cannot be had.
        if (handle_cell) guest_free(free_fn, handle_cell, caller);
        throw;
    }
    CreatedInstance created;
    bool succeeded = false;
    // The two cells are scratch and go in either case. The creation blobs are freed only after a
    // failure: once create() has succeeded the kit may still read them, so their addresses pass to
    // the caller in `keep`.
    const auto clean_up = [&] {
        if (handle_cell) guest_free(free_fn, handle_cell, caller);
        guest_free(free_fn, size_cell, caller);
        if (!succeeded)
            for (std::uint32_t block : created.keep) guest_free(free_fn, block, caller);
    };
    try {
        const std::array<std::uint8_t, 4> zero{};
        if (handle_cell) mem.write(handle_cell, zero);
        mem.write(size_cell, zero);
        std::vector<Value> args;
        // The arguments are the handle cell (multi-instance only), the rate, the size cell, and
        // then the creation parameters in table order. `fixed` remembers how many came before the
        // parameters, for the message below.
        if (multi_instance_) args.push_back(Value::u32(handle_cell));
        args.push_back(Value::u32(static_cast<std::uint32_t>(rate)));
        args.push_back(Value::u32(size_cell));
        const std::size_t fixed = args.size();
        for (const ParamRecord& p : params_) {
            if (p.applied != "creation") continue;
            const ParamValue* value = lookup(config, p.name);
            if (p.kind == "blob") {
                auto placed = _blob_to_module(p, value, &exports);
                if (!placed) {
                    // A blob takes two arguments, address and size. An absent one still fills both
                    // with zeros, or every argument after it would move up by two.
                    args.push_back(Value::i32(0));
                    args.push_back(Value::i32(0));
                } else {
                    created.keep.push_back(placed->first);
                    args.push_back(Value::u32(placed->first));
                    args.push_back(Value::u32(placed->second));
                }
            } else {
                args.push_back(scalar_argument(*this, p, value));
            }
        }
        // Compared before the call so that the message can say which side declares what. A
        // multi-instance kit with one float and one blob for creation must have 3 + 1 + 2 = 6
        // parameters.
        const std::size_t declared = create.type().params.size();
        if (declared != args.size())
            throw PluginError(
                q(name_) + ": ABI mismatch -- its create() takes " + std::to_string(declared) +
                " argument(s) but the interface declares " + std::to_string(args.size() - fixed) +
                " creation argument(s) (two per BLOB), so the host passes " + std::to_string(args.size()) +
                ". The C create() signature and the params array in vmblock's *_abi entry for this interface have to "
                "agree: every argument after (inst, sample_rate, block_size) must be declared with applied=creation, "
                "in the same order.");
        const std::int32_t status = i32_result(prompt_call(create, args, caller, "create()"), "create()");
        if (status != 0)
            throw PluginError(who + ": create(" + std::to_string(rate) + ") failed (returned " +
                              std::to_string(status) + ")");
        // The block size is the low 16 bits of the cell, low byte first: the bytes 00 02 give 512.
        const auto size_bytes = mem.read(size_cell, 2);
        created.block_size = size_bytes[0] | size_bytes[1] << 8;
        if (created.block_size < 1) throw PluginError(who + ": create() reported block_size 0");
        if (handle_cell) created.inst = le32(mem.read(handle_cell, 4), 0);
        // Set after the last check that can throw, so a block size of 0 also frees the creation
        // blobs.
        succeeded = true;
    } catch (...) {
        clean_up();
        throw;
    }
    clean_up();
    return created;
}

// Calls the setter of each parameter that is not a creation argument. A scalar the configuration
// does not name is set to its default, so the instance does not depend on what the kit starts
// with; a blob without a value is left alone. Returned are the addresses of calibrations the kit
// goes on pointing to, for the caller to free once the instance is destroyed.
std::vector<std::uint32_t> Plugin::apply_config(const wasm_rt::Table& table, std::uint32_t inst,
                                                const std::optional<Config>& config,
                                                const wasm_rt::Instance* exports) const {
    std::vector<std::uint32_t> borrowed;
    for (const ParamRecord& p : params_) {
        // Setter index 0 is a null function pointer in the guest: the parameter has no setter.
        if (p.applied == "creation" || p._set_idx == 0) continue;
        const ParamValue* value = lookup(config, p.name);
        if (p.kind == "blob") {
            if (std::uint32_t address = _apply_blob(table, inst, p, value, exports)) borrowed.push_back(address);
            continue;
        }
        const Value argument = scalar_argument(*this, p, value);
        const wasm_rt::Func setter = table_func(table, p._set_idx);
        const std::string call = "the setter of " + q(p.name);
        // A multi-instance kit's setters take the handle as their first argument; a
        // single-instance kit's take just the value.
        if (multi_instance_) {
            prompt_call(setter, {Value::u32(inst), argument}, call_label(), call);
        } else {
            prompt_call(setter, {argument}, call_label(), call);
        }
    }
    return borrowed;
}

std::uint32_t Plugin::_apply_blob(const wasm_rt::Table& table, std::uint32_t inst, const ParamRecord& p,
                                  const ParamValue* value, const wasm_rt::Instance* exports) const {
    // A result here also proves that `value` and `exports` are not null, since _blob_to_module()
    // returns nothing without the one and throws without the other. The lines below dereference
    // both on that ground.
    auto placed = _blob_to_module(p, value, exports);
    if (!placed) return 0;
    const bool is_calibration = std::holds_alternative<calibration::Calibration>(*value);
    const wasm_rt::Func free_fn = exports->func("free");
    std::int32_t status = 0;
    try {
        const wasm_rt::Func setter = table_func(table, p._set_idx);
        std::vector<Value> args;
        if (multi_instance_) args.push_back(Value::u32(inst));
        args.push_back(Value::u32(placed->first));
        args.push_back(Value::u32(placed->second));
        status = i32_result(prompt_call(setter, args, call_label(), "the setter of " + q(p.name)),
                            "the setter of " + p.name);
    } catch (...) {
        guest_free(free_fn, placed->first, call_label());
        throw;
    }
    // The kit keeps pointing to a calibration it has accepted, so that one stays allocated and its
    // address goes back to the caller. A byte block is freed as soon as the setter returns, so the
    // setter must have copied what it needs. After a rejection either kind is freed.
    if (!is_calibration || status != 0) guest_free(free_fn, placed->first, call_label());
    if (status != 0) throw PluginError(q(name_) + ": " + q(p.name) + " rejected (" + std::to_string(status) + ")");
    return is_calibration ? placed->first : 0;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Plugin::_blob_to_module(const ParamRecord& p,
                                                                               const ParamValue* value,
                                                                               const wasm_rt::Instance* exports) const {
    if (!value) return std::nullopt;
    const calibration::Calibration* cal = std::get_if<calibration::Calibration>(value);
    const Bytes* bytes = std::get_if<Bytes>(value);
    // No value, an empty block, and a value that is neither bytes nor a calibration all mean that
    // there is nothing to place. An EQ must therefore have been resolved to bytes before it gets
    // here.
    if (!cal && !(bytes && !bytes->empty())) return std::nullopt;
    const bool wants_calibration = p.blob_type == calibration::BLOB_TYPE_DOD_CALIB;
    // Catches a calibration given to a buffer parameter and the reverse, since the kit would read
    // the bytes as the wrong structure. A record without a sub-type compares unequal and so wants
    // a buffer.
    if (static_cast<bool>(cal) != wants_calibration)
        throw PluginError(q(name_) + ": " + q(p.name) + " takes a " + (cal ? "buffer" : "calibration"));
    if (!exports) throw PluginError(q(name_) + ": " + q(p.name) + " needs module exports");
    wasm_rt::Memory mem = exports->memory("memory");
    const wasm_rt::Func malloc_fn = exports->func("malloc");
    const wasm_rt::Func free_fn = exports->func("free");
    const std::size_t length = cal ? calibration::wasm32_size(*cal) : bytes->size();
    // Checked before the cast: a length of 4294967296 would otherwise turn into malloc(0),
    // followed by a write far past the block.
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw PluginError(q(name_) + ": " + q(p.name) + " is too large for module memory (" + std::to_string(length) +
                          " bytes)");
    const auto address = static_cast<std::uint32_t>(
        i32_result(prompt_call(malloc_fn, {Value::u32(static_cast<std::uint32_t>(length))}, call_label(), "malloc()"),
                   "malloc()"));
    if (address == 0) throw PluginError(q(name_) + ": out of module memory for " + q(p.name));
    try {
        if (cal) {
            // The image is packed for the address it will lie at, so the allocation has to come
            // first. The size reported to the kit is CALIB_SIZE_WASM32, not the length that was
            // allocated.
            mem.write(address, calibration::pack_wasm32(*cal, address));
            return std::pair{address, static_cast<std::uint32_t>(calibration::CALIB_SIZE_WASM32)};
        }
        mem.write(address, *bytes);
        return std::pair{address, static_cast<std::uint32_t>(bytes->size())};
    } catch (...) {
        // Nobody else knows the address yet, so a failed write has to free the block here.
        guest_free(free_fn, address, call_label());
        throw;
    }
}

// ---- the loop module ----

wasm_rt::Module _loop_module(bool multi) {
    // The loop runs inside the guest: run_multi calls process_block `n` times and moves both
    // pointers on by their strides, so a batch costs one call from the host instead of one per
    // block. The two variants differ in whether the handle is passed on.
    LoopModules& loops = loop_modules();
    std::lock_guard lock(loops.lock);
    if (auto hit = loops.modules.find(multi); hit != loops.modules.end()) return hit->second;
    std::string wat = fill(std::string(LOOP_WAT), "pb_params", multi ? "i32 i32 i32" : "i32 i32");
    wat = fill(std::move(wat), "inst_arg", multi ? "(local.get $inst) " : "");
    wasm_rt::Module module = wasm_rt::Module::from_text(engine(), wat);
    loops.modules.emplace(multi, module);
    return module;
}

// ---- PluginStream: set-up and teardown ----

PluginStream::PluginStream(std::shared_ptr<const Plugin> plugin, int output_channel,
                           const std::optional<Config>& config, std::optional<int> sample_rate)
    : plugin_(std::move(plugin)) {
    const Plugin& p = *plugin_;
    sample_rate_ = sample_rate && *sample_rate != 0 ? *sample_rate : p.sample_rate();
    // Rate and output channel are checked before an instance is made, so a wrong request costs no
    // instantiation.
    const auto& rates = p.supported_rates();
    if (std::find(rates.begin(), rates.end(), sample_rate_) == rates.end())
        throw PluginError(q(p.version()) + " does not support " + std::to_string(sample_rate_) +
                          " Hz (supported: " + foundation::literal_int_list(rates) + ")");
    oc_ = output_channel;
    if (oc_ < 0 || oc_ >= p.nb_algo_outputs())
        throw PluginError(q(p.version()) + ": output channel " + std::to_string(oc_) + " out of range (plugin has " +
                          std::to_string(p.nb_algo_outputs()) + " output(s))");
    n_in_ = p.n_inputs();
    n_out_ = p.nb_algo_outputs();
    interleaved_ = p.interleaved();
    multi_ = p.multi_instance();
    poly_ = p.polyphonic();
    p._ensure_open();

    // The linker is kept as a member because holding it keeps the module's cache entry alive while
    // the stream exists.
    linker_ = p._linker();
    InstancePair pair = instantiate(p._module(), *linker_);
    store_ = std::move(pair.store);
    exports_ = pair.exports;
    // Memory, table and functions belong to the instance in store_; close() lets go of them
    // together.
    mem_ = exports_->memory("memory");
    table_ = exports_->table("__indirect_function_table");
    calloc_ = exports_->func("calloc");
    free_ = exports_->func("free");

    // Fuel is read before and after the set-up: with 1000 before and 900 after, fuel_setup_ is 100
    // and fuel_consumed() counts from 900. The two buffers below are allocated after the second
    // reading, so their cost counts as use by the stream.
    std::optional<std::uint64_t> before;
    if (fuel_metering_enabled()) before = store_->fuel();
    auto [inst, block_size] = _acquire_instance(config);
    inst_ = inst;
    B_ = block_size;
    if (before) {
        fuel_open_ = store_->fuel();
        fuel_setup_ = *before - *fuel_open_;
    }
    // A block longer than MAX_BATCH_FRAMES would give 0 blocks per batch; the maximum keeps it at
    // one.
    max_blocks_ = std::max(1, MAX_BATCH_FRAMES / B_);
    const std::string who = q(p.version());
    const std::string caller = p.call_label();
    // The buffers are made once, large enough for the biggest batch, and only now because create()
    // is what reports the block size. Each sample is a 4-byte float.
    const auto frames = static_cast<std::uint32_t>(max_blocks_) * static_cast<std::uint32_t>(B_);
    in_buf_ = guest_calloc(*calloc_, frames * static_cast<std::uint32_t>(n_in_), 4, who, caller);
    out_buf_ = guest_calloc(*calloc_, frames * static_cast<std::uint32_t>(n_out_), 4, who, caller);
}

// Does not call close(). The kit's destroy entry runs only from there; here the members simply let
// go of the store.
PluginStream::~PluginStream() = default;

std::pair<std::uint32_t, int> PluginStream::_acquire_instance(const std::optional<Config>& config) {
    const Plugin& p = *plugin_;
    // The order matters: create() yields the handle that the setters need, and the setters have to
    // run before the first block is processed.
    CreatedInstance created = p.create_instance(*exports_, config, sample_rate_);

    std::vector<calibration::ParamShape> shapes;
    for (const ParamRecord& record : p.params()) shapes.push_back({record.name, record.kind, record.blob_type});
    // An EQ depends on the sample rate, so it is turned into what the kit's blob takes only here,
    // where the stream's rate is known.
    const std::optional<Config> resolved = calibration::resolve_config(shapes, config, sample_rate_);
    std::vector<std::uint32_t> applied = p.apply_config(*table_, created.inst, resolved, &*exports_);

    // Blobs from creation and from the setters are gathered in one list, which close() frees after
    // the kit has been destroyed.
    blob_ptrs_ = created.keep;
    blob_ptrs_.insert(blob_ptrs_.end(), applied.begin(), applied.end());
    proc_ = table_func(*table_, p._call_indices()[1]);
    dtor_ = table_func(*table_, p._call_indices()[2]);

    wasm_rt::Linker loop_linker(engine());
    // The compiled loop module is shared by streams, but its import is bound here to this stream's
    // own process_block, and the instance is made in the same store.
    loop_linker.define("abi", "process_block", *proc_);
    wasm_rt::Instance loop = loop_linker.instantiate(*store_, _loop_module(multi_));
    run_multi_ = loop.func("run_multi");
    return {created.inst, created.block_size};
}

void PluginStream::close() {
    if (closed_) return;
    // Read before destroy() and the frees below, so the final figure leaves out the teardown, and
    // before the store goes, after which it could not be asked.
    if (fuel_open_) fuel_final_ = *fuel_open_ - store_->fuel();
    closed_ = true;
    // Whatever happens in the kit's calls below, the stream lets go of its store and instance.
    struct Release {
        PluginStream& stream;
        ~Release() {
            // The store goes last, since everything above it refers into it. As a destructor this
            // also runs when destroy() throws an error that the handler below does not catch.
            stream.blob_ptrs_.clear();
            stream.run_multi_.reset();
            stream.proc_.reset();
            stream.dtor_.reset();
            stream.calloc_.reset();
            stream.free_.reset();
            stream.table_.reset();
            stream.mem_.reset();
            stream.exports_.reset();
            stream.store_.reset();
        }
    } release{*this};
    const std::string who = plugin_->call_label();
    try {
        // destroy() comes first because the kit may read its blobs until then; the buffers and
        // blobs are freed after it.
        if (multi_) {
            prompt_call(*dtor_, {Value::u32(inst_)}, who, "destroy()");
        } else {
            prompt_call(*dtor_, {}, who, "destroy()");
        }
        guest_free(*free_, in_buf_, who);
        guest_free(*free_, out_buf_, who);
        for (std::uint32_t address : blob_ptrs_) guest_free(*free_, address, who);
    } catch (const wasm_rt::Interrupted&) {
        // A stream stopped from outside (a cancelled render) is closed all the same: its store
        // goes with everything the kit held in it.
    }
}

std::optional<std::uint64_t> PluginStream::fuel_consumed() const {
    // Empty when the stream was opened without metering. After close() the figure stays at what
    // was read there.
    if (!fuel_open_) return std::nullopt;
    if (closed_) return fuel_final_;
    return *fuel_open_ - store_->fuel();
}

std::string PluginStream::label() const { return "plugin stream for " + q(plugin_->version()); }

// ---- PluginStream: block processing ----

StreamOutput PluginStream::chunk(const std::vector<std::vector<float>>& channels) {
    std::vector<std::span<const float>> views(channels.begin(), channels.end());
    return chunk(std::span<const std::span<const float>>(views));
}

StreamOutput PluginStream::chunk(const std::vector<std::vector<double>>& channels) {
    // Samples of any numeric type become the nearest float32 before anything else.
    std::vector<std::vector<float>> narrowed;
    narrowed.reserve(channels.size());
    for (const auto& channel : channels) narrowed.emplace_back(channel.begin(), channel.end());
    return chunk(narrowed);
}

template <class Copy>
StreamOutput PluginStream::_feed(std::size_t n, Copy copy) {
    // An empty chunk yields an empty output; frames already waiting in pending_out_ stay there.
    if (n == 0) return _emit(0);
    const auto n_in = static_cast<std::size_t>(n_in_);
    const auto B = static_cast<std::size_t>(B_);
    // The frames of this call follow the held ones (fewer than a block). They go to the kit a
    // batch of whole blocks at a time, interleaved straight from the slice into a batch buffer
    // that stays in cache, rather than through a copy of the whole chunk; what is left past the
    // last whole block is held for the next call.
    const std::size_t held = pending_in_.size() / n_in;
    // With blocks of 512, 100 frames held and 1000 new, total is 1100, whole is 1024, and 76
    // frames are left for the next call.
    const std::size_t total = held + n;
    const std::size_t whole = total / B * B;
    // Frames [from, from + count) of held-then-new, interleaved at `to`.
    const auto interleave = [&](std::size_t from, std::size_t count, float* to) {
        // In that example the first batch starts at 0: old is 100, taken from pending_in_, and the
        // copy then begins at frame 0 of the new chunk, written behind those 100.
        const std::size_t old = from < held ? std::min(count, held - from) : 0;
        // Only then: past the held frames the offset would reach beyond their buffer (held empty, a null one).
        if (old > 0) std::copy_n(pending_in_.begin() + static_cast<std::ptrdiff_t>(from * n_in), old * n_in, to);
        if (count > old) copy(from + old - held, count - old, to + old * n_in);
    };
    // The whole blocks leave the input either way; a failed call's output goes with them.
    const auto keep_rest = [&] {
        // Through the batch buffer: the rest may begin among the held frames it replaces.
        batch_.resize((total - whole) * n_in);
        interleave(whole, total - whole, batch_.data());
        pending_in_.assign(batch_.begin(), batch_.end());
    };
    const std::size_t step = static_cast<std::size_t>(max_blocks_) * B;
    // Remembered so that a failure in a later batch can also take back the output of the earlier
    // batches of this call.
    const std::size_t had_out = pending_out_.size();
    pending_out_.reserve(had_out + whole * static_cast<std::size_t>(n_out_));  // grown once, not by doublings
    try {
        for (std::size_t i = 0; i < whole; i += step) {
            const std::size_t count = std::min(step, whole - i);
            batch_.resize(count * n_in);
            interleave(i, count, batch_.data());
            _run_blocks(batch_);
        }
    } catch (...) {
        pending_out_.resize(had_out);
        keep_rest();
        throw;
    }
    keep_rest();
    // Raised only when all batches succeeded. Together with emitted_ it tells flush() how many
    // frames are still owed.
    fed_ += static_cast<std::int64_t>(n);
    // As many frames go out as came in, if there are that many. In the example the earlier 100
    // frames gave nothing, so now 1000 of 1024 processed frames leave and 24 wait.
    return _emit(n);
}

StreamOutput PluginStream::chunk(std::span<const std::span<const float>> channels) {
    if (closed_) throw PluginError(label() + " already closed");
    // Also makes channels.front() below valid, since a kit with fewer than one input was refused
    // when its record was decoded.
    if (channels.size() != static_cast<std::size_t>(n_in_))
        throw PluginError(label() + " expects " + std::to_string(n_in_) + " input channel(s); got " +
                          std::to_string(channels.size()));
    const std::size_t n = channels.front().size();
    for (std::size_t c = 1; c < channels.size(); ++c)
        if (channels[c].size() != n)
            throw PluginError(label() + ": input channel " + std::to_string(c) + " has " +
                              std::to_string(channels[c].size()) + " frames; channel 0 has " + std::to_string(n));
    const auto n_in = static_cast<std::size_t>(n_in_);
    // `at` counts frames of this chunk alone; _feed() has already taken the held frames off.
    return _feed(n, [&](std::size_t at, std::size_t count, float* to) {
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t c = 0; c < n_in; ++c) to[f * n_in + c] = channels[c][at + f];
    });
}

StreamOutput PluginStream::chunk_interleaved(std::span<const float> frames) {
    if (closed_) throw PluginError(label() + " already closed");
    const auto n_in = static_cast<std::size_t>(n_in_);
    // A leftover sample would shift the channels of everything that follows, so 7 samples for 2
    // inputs are refused.
    if (frames.size() % n_in != 0)
        throw PluginError(label() + ": " + std::to_string(frames.size()) +
                          " interleaved samples are no whole frames of " + std::to_string(n_in) + " input(s)");
    return _feed(frames.size() / n_in, [&](std::size_t at, std::size_t count, float* to) {
        std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(at * n_in), count * n_in, to);
    });
}

StreamOutput PluginStream::flush() {
    if (closed_) throw PluginError(label() + " already closed");
    // Carrying on the example: 1100 fed and 1000 emitted leave 100 owed, made up of 24 processed
    // frames and 76 still held.
    const std::int64_t owed = fed_ - emitted_;
    if (owed <= 0) return _emit(0);
    const auto n_in = static_cast<std::size_t>(n_in_);
    const std::size_t residual = pending_in_.size() / n_in;
    if (residual > 0) {
        // The kit takes whole blocks only, so the held frames are padded with silence up to the
        // block size.
        std::vector<float> block(static_cast<std::size_t>(B_) * n_in, 0.0f);
        std::copy(pending_in_.begin(), pending_in_.end(), block.begin());
        pending_in_.clear();
        _run_blocks(block);
    }
    // Only the owed frames go out, not the tail that comes from the padding: 100 of the 24 + 512
    // there are. A second flush() then owes nothing and returns an empty output.
    return _emit(static_cast<std::size_t>(owed));
}

// Takes up to `n` frames off the front of pending_out_, which holds all outputs interleaved. A
// polyphonic kit's frames go out with all columns, any other kit's as the one chosen output.
// Asking for more than is there gives what there is.
StreamOutput PluginStream::_emit(std::size_t n) {
    const auto n_out = static_cast<std::size_t>(n_out_);
    const std::size_t count = std::min(n, pending_out_.size() / n_out);
    StreamOutput out;
    out.poly = poly_;
    out.columns = poly_ ? n_out_ : 1;
    const auto end = pending_out_.begin() + static_cast<std::ptrdiff_t>(count * n_out);
    if (poly_ && end == pending_out_.end()) {
        out.samples = std::exchange(pending_out_, {});  // all of it: handed over, not copied
    } else {
        if (poly_) {
            out.samples.assign(pending_out_.begin(), end);
        } else {
            out.samples.resize(count);
            const float* column = pending_out_.data() + static_cast<std::size_t>(oc_);
            float* to = out.samples.data();
            // With 3 outputs and channel 1 chosen, this picks the samples 1, 4, 7 and so on.
            for (std::size_t f = 0; f < count; ++f) to[f] = column[f * n_out];
        }
        pending_out_.erase(pending_out_.begin(), end);
    }
    // Counted in frames, not samples, to match fed_.
    emitted_ += static_cast<std::int64_t>(count);
    return out;
}

// Runs one batch and appends its output to pending_out_. `frames` must hold whole blocks,
// interleaved, and no more than max_blocks_ of them, as the guest buffers are sized for that;
// _feed() and flush() both keep to it.
void PluginStream::_run_blocks(std::span<const float> frames) {
    const auto n_in = static_cast<std::size_t>(n_in_);
    const auto n_out = static_cast<std::size_t>(n_out_);
    const auto B = static_cast<std::size_t>(B_);
    const std::size_t count = frames.size() / n_in / B;
    std::span<const float> in = frames;
    if (!interleaved_) {
        // A non-interleaved kit wants each block as one run per channel. With 2 inputs and blocks
        // of 4, frame 1 of channel 1 moves from index 3 to index 1 * 4 + 1 = 5. The blocks
        // themselves stay one after the other.
        planar_.resize(frames.size());
        for (std::size_t k = 0; k < count; ++k)
            for (std::size_t f = 0; f < B; ++f)
                for (std::size_t c = 0; c < n_in; ++c)
                    planar_[k * B * n_in + c * B + f] = frames[(k * B + f) * n_in + c];
        in = planar_;
    }
    mem_->write(in_buf_, {reinterpret_cast<const std::uint8_t*>(in.data()), in.size_bytes()});
    // Strides are in bytes, since the loop adds them to addresses: 512 frames of 2 inputs give
    // 4096.
    const auto in_stride = static_cast<std::uint32_t>(B * n_in * 4);
    const auto out_stride = static_cast<std::uint32_t>(B * n_out * 4);
    // Under the same bound as every other kit call: a block that never returns ends the stream
    // with a PluginError naming the kit rather than holding its thread for good.
    prompt_call(*run_multi_,
                {Value::u32(inst_), Value::u32(in_buf_), Value::u32(out_buf_),
                 Value::u32(static_cast<std::uint32_t>(count)), Value::u32(in_stride), Value::u32(out_stride)},
                plugin_->call_label(), "process_block()");
    const std::size_t samples = count * B * n_out;
    const std::size_t at = pending_out_.size();
    pending_out_.resize(at + samples);
    float* out = pending_out_.data() + at;
    // The same scratch buffer now serves the output; the input it held was copied to the guest
    // before the call.
    if (!interleaved_) planar_.resize(samples);
    // An interleaved kit's output already has the layout of pending_out_, so it is read straight
    // into place without a second copy.
    float* read_to = interleaved_ ? out : planar_.data();
    try {
        mem_->read(out_buf_, {reinterpret_cast<std::uint8_t*>(read_to), samples * sizeof(float)});
    } catch (...) {
        // Takes back the space added above, so that a failed read leaves no frames behind that
        // were never processed.
        pending_out_.resize(at);
        throw;
    }
    if (interleaved_) return;
    // The reverse of the input's reordering, with the number of outputs in place of the inputs.
    for (std::size_t k = 0; k < count; ++k)
        for (std::size_t c = 0; c < n_out; ++c)
            for (std::size_t f = 0; f < B; ++f) out[(k * B + f) * n_out + c] = planar_[k * B * n_out + c * B + f];
}

}  // namespace tarkel::plugin_hosts::wasm
