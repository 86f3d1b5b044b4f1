#pragma once
#include "foundation/error.h"           // MissingExport's base
#include "plugin_hosts/plugin.h"        // PluginError, SUPPORTED_SAMPLE_RATES, the ABI decoders, ParamConfig
#include "plugin_hosts/wasm_runtime.h"  // Module, Instance, Memory, Table and Func held by value

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The WebAssembly plug-in host: kit modules that are wasm32 modules (".vmp2"), the shipped
// vmblock_tarkels.vmp2 among them, run through the kit ABI with the same operations as the
// native host.
//
// Beneath it a small runtime serves every WebAssembly module the system loads: one engine per
// process (metering instruction fuel when enable_fuel_metering() came first), a cache of
// compiled modules with their linkers (the WASI stubs), and instantiate(), which gives every
// caller a fresh store with its own instance. A module is compiled once per path for as long as
// something made of it (an interface, a stream, a LoadedModule's linker) lives, and let go with the
// last of them; every stream gets an instance of its own, so two panes on one kit never share a
// store.
//
//     for (auto& plugin : load_plugins("kits/marvode.vmp2")) {
//         auto stream = plugin->open_stream(0, config, 48000);
//         auto out = stream->chunk(inputs);   // whole blocks run in batches
//         auto tail = stream->flush();        // the zero-padded last block
//         stream->close();                    // destroy, then the module allocations
//     }
//
// Threads: loading runs on any one thread at a time per call; a Plugin is immutable once built
// and may be read and opened from any thread; a PluginStream and a WasmLibrary belong to one
// thread at a time. Qt-free.
namespace tarkel::plugin_hosts::wasm {

using plugin_hosts::ParamConfig;
using plugin_hosts::ParamOption;
using plugin_hosts::ParamValue;
using plugin_hosts::ParamValueError;
using plugin_hosts::PluginError;
using plugin_hosts::StreamOutput;
using plugin_hosts::SUPPORTED_SAMPLE_RATES;

/// A kit module called the WASI exit; the message is "wasm module called exit(<code>)".
class WasmAbort : public PluginError {
public:
    using PluginError::PluginError;
};

/// A WasmLibrary lookup of a name the instance does not export; the message is the name alone.
/// Deliberately no PluginError, so a caller tells an absent optional export from a broken module.
class MissingExport : public tarkel::Error {
public:
    using Error::Error;
};

inline constexpr std::string_view PLUGIN_EXT_WASM = ".vmp2";
inline constexpr std::string_view BUNDLED_MODULE_NAME = "vmblock_tarkels.vmp2";
inline constexpr std::string_view WASI_MODULE = "wasi_snapshot_preview1";
inline constexpr std::int32_t WASI_ERRNO_BADF = 8;
/// What fd_write answers for more I/O vectors than FD_WRITE_MAX_IOVECS: WASI's EINVAL, as the
/// system's writev() answers past its IOV_MAX, which is that figure; each call's work stays
/// bounded so (32 M empty vectors in one call held a stream's block past its bound).
inline constexpr std::int32_t WASI_ERRNO_INVAL = 28;
inline constexpr std::uint32_t FD_WRITE_MAX_IOVECS = 1024;
/// Frames one run_multi batch aims at.
inline constexpr int MAX_BATCH_FRAMES = 16384;
/// How long a kit call may run before it is stopped and fails with a PluginError naming the
/// module and the call ("... process_block() did not return within 20 s and was stopped"): every
/// call of a stream (an interface accessor, the allocator, version, _initialize, create, a setter,
/// a batch of blocks, destroy). Generous: such calls take microseconds, a batch milliseconds.
/// TARKEL_WASM_CALL_BOUND_MS sets another bound for the process.
inline constexpr std::chrono::milliseconds PROMPT_CALL_BOUND{20'000};
/// Changes that bound for the calls that start from now on (tests); returns the one before.
std::chrono::milliseconds _set_prompt_call_bound(std::chrono::milliseconds bound);
/// Runs `func` under that bound, as the host runs every kit call; `who` and `call` begin and name
/// it in the message. Throws that PluginError on overrun, Interrupted when stopped otherwise, and
/// passes everything else of the call on (the benchmark of what the bound costs).
std::vector<wasm_rt::Value> _bounded_call(const wasm_rt::Func& func, std::span<const wasm_rt::Value> args,
                                          const std::string& who, std::string_view call);
/// What kit modules write to their console goes out at most 64 KiB per fd_write and 1 MiB per
/// second on each of the two streams, process-wide; the rest is dropped, said once (see fd_write).
/// Gives both streams a fresh second and the notice back (tests).
void _reset_console_budgets();
inline constexpr std::uint32_t HEADER_SIZE = 88;
inline constexpr std::uint32_t RECORD_SIZE = HEADER_SIZE + static_cast<std::uint32_t>(ABI_RESERVED_BYTES);
inline constexpr std::uint32_t PARAM_ENTRY_SIZE = 24;
inline constexpr std::uint32_t PARAM_UNION_OFFSET = 8;
inline constexpr std::uint32_t ENUM_OPTION_SIZE = 8;
inline constexpr std::array<std::string_view, 4> REQUIRED_EXPORTS{"memory", "__indirect_function_table", "calloc",
                                                                  "free"};

// ---- runtime: engine, fuel, module cache, instantiation ----

/// A compiled module and the linker that defines its imports; both immutable and shared.
struct LoadedModule {
    wasm_rt::Module module;
    std::shared_ptr<const wasm_rt::Linker> linker;
};

/// One fresh instance with the store it lives in. The store owns the instance's memory and
/// table; `exports` is valid while `store` lives.
struct InstancePair {
    std::shared_ptr<wasm_rt::Store> store;
    wasm_rt::Instance exports;
};

/// Switches fuel accounting on for the engine still to be made. Throws PluginError when an
/// engine without accounting already exists. Call before anything compiles a module.
void enable_fuel_metering();
[[nodiscard]] bool fuel_metering_enabled();
/// What a kit's linear memory may grow to, in MiB, unless TARKEL_WASM_MEMORY_LIMIT_MB says
/// otherwise: past it a memory.grow gives -1, on either engine, so a runaway kit cannot take the
/// machine's memory (the interpreter commits all it grows to).
inline constexpr std::uint64_t DEFAULT_STREAM_MEMORY_MIB = 1024;
/// That limit in pages of 64 KiB, as the process's engine holds its stores to it.
[[nodiscard]] std::uint64_t stream_memory_limit_pages();
/// The process's one engine, made on first use.
[[nodiscard]] wasm_rt::Engine engine();
/// The compiled module and linker for the file at `path` (cached by the path as given while the
/// linker of one handed out lives; true `force_reload` compiles the file again and replaces the
/// entry). Throws PluginError for a file the engine refuses or an import no stub serves; the file
/// system's error for an unreadable file.
[[nodiscard]] LoadedModule load_module(const std::filesystem::path& path, bool force_reload = false);
/// The file name `module` is cached under, else "wasm module".
[[nodiscard]] std::string _module_filename(const wasm_rt::Module& module);
/// A fresh store (filled with fuel while metering) holding a new instance whose "_initialize"
/// has run. Throws PluginError when instantiation proper traps; a trap in "_initialize" passes
/// as the engine's Trap.
[[nodiscard]] InstancePair instantiate(const wasm_rt::Module& module, const wasm_rt::Linker& linker);
/// A linker defining every import of `module` with a WASI stub; messages begin with `label`.
[[nodiscard]] std::shared_ptr<wasm_rt::Linker> make_linker(const wasm_rt::Module& module, std::string_view label);

// ---- named-export access and the shipped module ----

/// One instance whose exports are called by name, the store supplied by the library.
class WasmLibrary {
public:
    /// A function export bound to the library's store; shares ownership of that store.
    class Callable {
    public:
        /// Runs the export; its results in order (none, one or several).
        std::vector<wasm_rt::Value> operator()(std::span<const wasm_rt::Value> args = {}) const;
        std::vector<wasm_rt::Value> operator()(std::initializer_list<wasm_rt::Value> args) const {
            return (*this)(std::span<const wasm_rt::Value>(args.begin(), args.size()));
        }

    private:
        friend class WasmLibrary;
        Callable(std::shared_ptr<wasm_rt::Store> store, wasm_rt::Func func)
            : store_(std::move(store)), func_(std::move(func)) {}
        std::shared_ptr<wasm_rt::Store> store_;
        wasm_rt::Func func_;
    };

    WasmLibrary(std::shared_ptr<wasm_rt::Store> store, wasm_rt::Instance exports)
        : store(std::move(store)), exports(exports) {}

    std::shared_ptr<wasm_rt::Store> store;
    wasm_rt::Instance exports;

    /// The export "memory"; wasm_rt::LookupError when there is none.
    [[nodiscard]] wasm_rt::Memory memory() const { return exports.memory("memory"); }
    /// The export `name` as a callable. Throws MissingExport (message: the name) when absent.
    [[nodiscard]] Callable operator[](std::string_view name) const;
};

/// The absolute path of the shipped kit module, or none when no copy is on disk.
[[nodiscard]] std::optional<std::filesystem::path> bundled_vmblock_wasm();
/// The first of `folders` holding a regular file vmblock_tarkels.vmp2 (links followed).
[[nodiscard]] std::optional<std::filesystem::path> _first_bundled(std::span<const std::filesystem::path> folders);
/// A new library over a fresh instance (its own store and memory, "_initialize" run) of the
/// module file `path`, compiled once per path. Throws PluginError "<file>: not a valid wasm
/// module: ..." and "<file>: trapped during instantiation: ..."; a trap in "_initialize" passes as
/// the engine's Trap.
[[nodiscard]] WasmLibrary open_instance(const std::filesystem::path& path);
/// open_instance of the shipped module. Throws PluginError "vmblock_tarkels.vmp2 not found" when
/// it is not on disk.
[[nodiscard]] WasmLibrary open_bundled_instance();

// ---- configuration values and parameter records ----

// Configuration values are the native host's (ParamValue, ParamConfig), so a caller hands both
// hosts the same record: numbers, texts spelling numbers, byte blocks, EQs and calibrations.
using Config = ParamConfig;
using Bytes = calibration::Bytes;

/// One kit parameter as decoded from its table entry: the native host's record plus the setter.
struct ParamRecord : plugin_hosts::ParamRecord {
    std::uint32_t _set_idx = 0;  ///< setter's index in __indirect_function_table; 0 = none
};

/// A guest string: the UTF-8 bytes at `ptr` up to the first NUL (malformed sequences become
/// U+FFFD); "" for 0. Throws PluginError "unterminated string at wasm offset <ptr>".
[[nodiscard]] std::string _read_cstr(const wasm_rt::Memory& mem, std::uint32_t ptr);

class PluginStream;

/// What create_instance hands back: the handle, the block size and the blocks the kit borrows.
struct CreatedInstance {
    std::uint32_t inst = 0;
    int block_size = 0;
    std::vector<std::uint32_t> keep;
};

/// One kit ABI interface of one WebAssembly kit module. Immutable after construction (close()
/// aside, which only stops new streams); construct it owned by a std::shared_ptr, since its
/// streams share it.
class Plugin : public std::enable_shared_from_this<Plugin>, public InterfaceAttributes<ParamRecord> {
public:
    /// Resolves `wasm` (a .vmp2 file or a folder holding one) and decodes the interface of
    /// export `symbol` (none: the module's only interface export). `_module`/`_linker` and
    /// `_decode_ctx` are what load_plugins hands over; a lone module or linker is ignored.
    explicit Plugin(const std::filesystem::path& wasm, std::optional<std::string> symbol = std::nullopt,
                    std::optional<wasm_rt::Module> _module = std::nullopt,
                    std::shared_ptr<const wasm_rt::Linker> _linker = nullptr,
                    const InstancePair* _decode_ctx = nullptr);
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const std::filesystem::path& _wasm_path() const { return wasm_path_; }
    const std::string& _abi_symbol() const { return abi_symbol_; }
    const wasm_rt::Module& _module() const { return module_; }
    const std::shared_ptr<const wasm_rt::Linker>& _linker() const { return linker_; }
    /// (create, process_block, destroy) function indices.
    const std::array<std::uint32_t, 3>& _call_indices() const { return call_indices_; }
    /// Whether this object keeps a metadata instance of its own (none when decoded from a
    /// handed-over context, and none after close()).
    bool _has_metadata_instance() const;

    /// The text form "<Plugin(wasm) 'version' block=... dir=...>".
    std::string repr() const;
    /// The quoted version and the module file, as messages about this interface's calls begin.
    std::string call_label() const;

    /// A new stream on this interface, in an instance of its own. Throws PluginError for an
    /// unsupported rate (0 or none: the highest), an output channel out of range, or a closed
    /// plugin, and passes creation and configuration failures on.
    [[nodiscard]] std::unique_ptr<PluginStream> open_stream(int output_channel = 0,
                                                            const std::optional<Config>& config = std::nullopt,
                                                            std::optional<int> sample_rate = std::nullopt) const;
    /// Opens no further stream; open streams run on. Idempotent. Any thread.
    void close();
    bool is_closed() const;
    /// Throws PluginError "plugin '<version>' already closed" once closed. Any thread.
    void _ensure_open() const;

    // ---- steps of a stream's set-up, each on the stream's own instance ----

    /// Calls the interface's create with the sample rate (0 or none: the highest), the cells and
    /// the CREATION values in table order.
    CreatedInstance create_instance(const wasm_rt::Instance& exports,
                                    const std::optional<Config>& config = std::nullopt,
                                    std::optional<int> sample_rate = std::nullopt) const;
    /// Calls every STATIC and DYNAMIC setter with its value (or default); returns the addresses
    /// of the calibrations the instance now borrows.
    std::vector<std::uint32_t> apply_config(const wasm_rt::Table& table, std::uint32_t inst,
                                            const std::optional<Config>& config = std::nullopt,
                                            const wasm_rt::Instance* exports = nullptr) const;
    std::uint32_t _apply_blob(const wasm_rt::Table& table, std::uint32_t inst, const ParamRecord& p,
                              const ParamValue* value, const wasm_rt::Instance* exports) const;
    /// Places a BLOB value in module memory: (address, size), or none for no usable value.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> _blob_to_module(const ParamRecord& p,
                                                                           const ParamValue* value,
                                                                           const wasm_rt::Instance* exports) const;

    // ---- decoding, run once while constructing ----

    std::vector<std::string> _read_cstr_array(const wasm_rt::Memory& mem, std::uint32_t ptr, int n) const;
    std::vector<std::string> _parse_output_names(const wasm_rt::Memory& mem, std::uint32_t ptr, int n) const;
    std::vector<ParamRecord> _parse_params(const wasm_rt::Memory& mem, std::uint32_t ptr) const;

private:
    void _decode_interface(const wasm_rt::Instance& exports);
    void _decode_record(const wasm_rt::Instance& exports);

    std::filesystem::path wasm_path_;
    wasm_rt::Module module_;
    std::shared_ptr<const wasm_rt::Linker> linker_;
    std::string abi_symbol_;
    std::array<std::uint32_t, 3> call_indices_{};

    mutable std::mutex state_lock_;  // guards closed_ and metadata_
    bool closed_ = false;
    std::optional<InstancePair> metadata_;
};

/// The absolute path of the one .vmp2 file that `wasm` names (a file, any case of extension, or
/// a folder whose own entries hold exactly one). Throws PluginError ("<wasm>: not a regular file").
[[nodiscard]] std::filesystem::path _resolve_plugin_path(const std::filesystem::path& wasm);
/// One Plugin per interface export of the module, by export name; all or nothing.
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> load_plugins(const std::filesystem::path& wasm,
                                                                bool force_reload = false);
/// The interfaces of the shipped module; empty (with one "[plugin] ..." line on standard error)
/// when it is missing or is refused with a PluginError. Other errors pass.
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> load_bundled_interfaces(bool force_reload = false);
/// load_bundled_interfaces over an explicit location (none: not on disk).
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> _load_bundled_from(const std::optional<std::filesystem::path>& path,
                                                                      bool force_reload);

// ---- the batched block loop ----

/// The compiled loop module for a calling convention (true: the handle goes first), compiled once.
[[nodiscard]] wasm_rt::Module _loop_module(bool multi);

// ---- streams ----

/// One running kit instance in a store of its own. Owned and driven by one thread at a time.
/// Dropping it without close() releases its store without calling the kit's destroy.
class PluginStream {
public:
    PluginStream(std::shared_ptr<const Plugin> plugin, int output_channel = 0,
                 const std::optional<Config>& config = std::nullopt, std::optional<int> sample_rate = std::nullopt);
    PluginStream(const PluginStream&) = delete;
    PluginStream& operator=(const PluginStream&) = delete;
    ~PluginStream();

    /// Hz.
    int sample_rate() const { return sample_rate_; }
    /// Frames per block, as create reported it.
    int _B() const { return B_; }
    int block_size() const { return B_; }
    bool closed() const { return closed_; }
    /// Input frames accepted and output frames returned so far.
    std::int64_t fed() const { return fed_; }
    std::int64_t emitted() const { return emitted_; }
    int _max_blocks() const { return max_blocks_; }
    std::uint32_t _in_buf() const { return in_buf_; }
    std::uint32_t _out_buf() const { return out_buf_; }
    const std::vector<std::uint32_t>& _blob_ptrs() const { return blob_ptrs_; }
    /// The kit instance's exports (tests and diagnostics); valid until close().
    const wasm_rt::Instance& _exports() const { return *exports_; }
    /// Stops, from any other thread, the kit call running in this stream (a cancelled render, a
    /// closing window): it ends with wasm_rt::Interrupted, or the next one does when none runs.
    /// Take it on the stream's own thread, before close(); it stays safe to use once the stream
    /// is gone. After it the stream may only be closed (the kit's state is wherever it stopped).
    [[nodiscard]] wasm_rt::Interrupter interrupter() const { return store_->interrupter(); }

    /// Feeds one slice: one sequence per input, equal lengths. Returns the ready output frames,
    /// never more than given: mono, one column (the chosen output); polyphonic, nb_algo_outputs
    /// columns. Throws PluginError for a closed stream, a wrong channel count or unequal
    /// lengths; a trap passes as the engine's error.
    StreamOutput chunk(std::span<const std::span<const float>> channels);
    StreamOutput chunk(const std::vector<std::vector<float>>& channels);
    StreamOutput chunk(const std::vector<std::vector<double>>& channels);
    /// The same for a slice already interleaved as the kit takes it: frames of one sample per
    /// input, in input order (frames.size() a multiple of the input count, else PluginError).
    StreamOutput chunk_interleaved(std::span<const float> frames);
    /// Ends the input: runs the zero-padded last block and returns every owed frame.
    StreamOutput flush();
    /// Destroys the kit instance, then frees the batch areas and the borrowed blocks, and lets go
    /// of the store whatever those calls do; an interrupted one ends it quietly. Idempotent.
    void close();
    /// Runs `body(*this)`, then close(); an error of `body` closes the stream and passes on.
    template <class Body>
    decltype(auto) scoped(Body&& body) {
        struct Closer {
            PluginStream* stream;
            bool done = false;
            ~Closer() {
                if (done) return;
                try {
                    stream->close();
                } catch (...) {  // the body's error is the one that continues
                }
            }
        } closer{this};
        if constexpr (std::is_void_v<decltype(body(*this))>) {
            body(*this);
            closer.done = true;
            close();
        } else {
            decltype(auto) result = body(*this);
            closer.done = true;
            close();
            return result;
        }
    }

    /// Fuel spent creating and configuring the kit instance; none unless metering.
    std::optional<std::uint64_t> fuel_setup() const { return fuel_setup_; }
    /// Fuel spent since the kit instance was ready (frozen when close() starts); none unless metering.
    std::optional<std::uint64_t> fuel_consumed() const;

private:
    std::pair<std::uint32_t, int> _acquire_instance(const std::optional<Config>& config);
    /// Runs whole blocks of interleaved frames through the kit and appends their output frames
    /// to pending_out_.
    void _run_blocks(std::span<const float> frames);
    /// Feeds `n` new frames, which `copy(at, count, to)` interleaves from frame `at` of the
    /// slice at `to`.
    template <class Copy>
    StreamOutput _feed(std::size_t n, Copy copy);
    StreamOutput _emit(std::size_t n);
    std::string label() const;

    std::shared_ptr<const Plugin> plugin_;
    bool closed_ = false;
    int sample_rate_ = 0;
    int oc_ = 0;
    int n_in_ = 0;
    int n_out_ = 0;
    bool interleaved_ = false;
    bool multi_ = false;
    bool poly_ = false;
    std::shared_ptr<const wasm_rt::Linker> linker_;  // keeps the WASI host functions alive
    std::shared_ptr<wasm_rt::Store> store_;
    std::optional<wasm_rt::Instance> exports_;
    std::optional<wasm_rt::Memory> mem_;
    std::optional<wasm_rt::Table> table_;
    std::optional<wasm_rt::Func> calloc_;
    std::optional<wasm_rt::Func> free_;
    std::optional<std::uint64_t> fuel_setup_;
    std::optional<std::uint64_t> fuel_open_;
    std::optional<std::uint64_t> fuel_final_;
    std::vector<std::uint32_t> blob_ptrs_;
    std::optional<wasm_rt::Func> proc_;
    std::optional<wasm_rt::Func> dtor_;
    std::optional<wasm_rt::Func> run_multi_;
    std::uint32_t inst_ = 0;
    int B_ = 0;
    int max_blocks_ = 0;
    std::uint32_t in_buf_ = 0;
    std::uint32_t out_buf_ = 0;
    // Kept between chunks with their capacity: fresh buffers of a chunk's size each time would
    // cost as much in page faults as the kit spends processing them.
    std::vector<float> pending_in_;   // frames x n_in, fewer than a block between calls
    std::vector<float> pending_out_;  // frames x n_out
    std::vector<float> batch_;        // a batch of whole blocks, interleaved
    std::vector<float> planar_;       // a batch in the kit's planar layout
    std::int64_t fed_ = 0;
    std::int64_t emitted_ = 0;
};

}  // namespace tarkel::plugin_hosts::wasm
