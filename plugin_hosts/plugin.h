#pragma once
#include "foundation/error.h"                   // PluginError's base
#include "plugin_hosts/dynamic_library.h"       // DynamicLibrary, held by Plugin and private modules
#include "plugin_hosts/interface_attributes.h"  // base of Plugin; ChannelLayout
#include "plugin_hosts/plugin_params.h"         // ParamRecord, ParamConfig and ParamValue, in every signature
#include "vmblock/vmblock_abi_interface.h"      // the record and constants this host declares against

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The native plug-in host: the kit ABI's host-side constants and decoders, and turning what the
// user named (a library file, or a folder holding one .vmp) into one library path whose exported
// names are read straight from its bytes, PE (32 and 64 bit) or ELF64, without loading it
// (plugin_exports.h).
//
//     auto path = _resolve_plugin_path("kits/marvode.vmp");
//     for (const std::string& name : _list_plugin_exports(path))
//         if (_is_accessor_export(name)) ...;  // one interface per accessor
//
// Everything up to there is stateless and may run on any thread.
//
// Then the interfaces and their streams. load_plugins turns a file into one validated Plugin per
// accessor export; a Plugin runs any number of independent PluginStreams, block by block:
//
//     for (const auto& plugin : load_plugins("kits/marvode.vmp")) {
//         auto stream = plugin->open_stream(0, ParamConfig{{"gain", 0.5}}, 48000);
//         StreamOutput head = stream->chunk(inputs);  // any length; at most block - 1 frames held
//         StreamOutput tail = stream->flush();        // the rest: head + tail = every frame fed
//         stream->close();
//     }
//
// A module is never mapped from the user's own file: each load copies the file once into a
// per-process owner-only temporary folder and maps that copy, shared by the interfaces of the
// load and deleted when the last of them lets go. A build overwritten, truncated or removed in
// place (the ordinary way to update a plug-in) so never reaches code that is running; the next
// load maps the new bytes beside the old ones.
//
// A MULTI-instance interface's streams share its loaded library, each with its own instance; a
// SINGLE-instance interface keeps its state in the library's globals, so each of its streams runs
// on a further byte copy of the loaded build (its own image, its own globals) in the same folder.
// The host starts no thread and takes no lock around a stream; only opening and closing a SINGLE
// interface's private copies is serialised, per interface. Qt-free.
namespace tarkel::plugin_hosts {

/// The one error of loading and running kit modules, raised by both hosts; its message is shown
/// to the user unchanged. A lower-level error that caused it stays attached as cause().
class PluginError : public tarkel::Error {
public:
    explicit PluginError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    /// The error this one was raised from, or null.
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

// ---- constants of the kit ABI (one definition each; the header's macros carry the same values) ----

/// The sample rates, in Hz, that the workbench runs kit modules at, ascending.
inline constexpr std::array<int, 3> SUPPORTED_SAMPLE_RATES{16000, 32000, 48000};
inline constexpr std::uint32_t ABI_MAGIC = VMBLOCK_ABI_MAGIC;
inline constexpr int ABI_MIN_VERSION = VMBLOCK_ABI_MIN_VERSION;
inline constexpr int ABI_MAX_VERSION = VMBLOCK_ABI_MAX_VERSION;
/// Bit value of abi_interface_t::sample_rates -> rate in Hz, in this order.
inline constexpr std::array<std::pair<std::uint8_t, int>, 3> ABI_SR_BITS{{
    {VMBLOCK_ABI_SR_16000, 16000},
    {VMBLOCK_ABI_SR_32000, 32000},
    {VMBLOCK_ABI_SR_48000, 48000},
}};
inline constexpr int ABI_CHANNEL_INVALID = VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID;
inline constexpr int ABI_ORDER_INTERLEAVED = VMBLOCK_ABI_ORDER_INTERLEAVED;
inline constexpr int ABI_ORDER_NONINTERLEAVED = VMBLOCK_ABI_ORDER_NONINTERLEAVED;
inline constexpr int ABI_OUTPUT_MODE_MONO = VMBLOCK_ABI_OUTPUT_MODE_MONO;
inline constexpr int ABI_OUTPUT_MODE_POLY = VMBLOCK_ABI_OUTPUT_MODE_POLY;
inline constexpr int ABI_INSTANCE_SINGLE = VMBLOCK_ABI_INSTANCE_SINGLE;
inline constexpr int ABI_INSTANCE_MULTI = VMBLOCK_ABI_INSTANCE_MULTI;
inline constexpr int ABI_PARAM_FLOAT = VMBLOCK_ABI_PARAM_FLOAT;
inline constexpr int ABI_PARAM_INT32 = VMBLOCK_ABI_PARAM_INT32;
inline constexpr int ABI_PARAM_UINT32 = VMBLOCK_ABI_PARAM_UINT32;
inline constexpr int ABI_PARAM_ENUM = VMBLOCK_ABI_PARAM_ENUM;
inline constexpr int ABI_PARAM_BLOB = VMBLOCK_ABI_PARAM_BLOB;
inline constexpr int ABI_PARAM_APPLIED_CREATION = VMBLOCK_ABI_PARAM_APPLIED_CREATION;
inline constexpr int ABI_PARAM_APPLIED_STATIC = VMBLOCK_ABI_PARAM_APPLIED_STATIC;
inline constexpr int ABI_PARAM_APPLIED_DYNAMIC = VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC;
/// Text of each `applied` value in a host's parameter records, indexed by the value.
inline constexpr std::array<std::string_view, 3> APPLIED_LABELS{"creation", "static", "dynamic"};
inline constexpr int ABI_PARAM_VISIBLE_NO = VMBLOCK_ABI_PARAM_VISIBLE_NO;
inline constexpr int ABI_PARAM_VISIBLE_YES = VMBLOCK_ABI_PARAM_VISIBLE_YES;
inline constexpr int ABI_PARAM_WRITABLE_NO = VMBLOCK_ABI_PARAM_WRITABLE_NO;
inline constexpr int ABI_PARAM_WRITABLE_YES = VMBLOCK_ABI_PARAM_WRITABLE_YES;
inline constexpr std::size_t ABI_RESERVED_BYTES = VMBLOCK_ABI_RESERVED_BYTES;
inline constexpr std::string_view ABI_EXPORT_TOKEN = VMBLOCK_ABI_EXPORT_TOKEN;
/// Pattern whose first group is an accessor's block name.
inline constexpr std::string_view ABI_EXPORT_RE = "^(?:vmblock_)?(.*?)_?get_abi_interface.*$";
/// File extension of a native kit module.
inline constexpr std::string_view PLUGIN_EXT = ".vmp";
/// Base of the label of an unnamed output.
inline constexpr std::string_view PLUGIN_OUTPUT_FALLBACK = "Output";

// ---- decoders ----

/// Entry of algorithm input `index` in a 64-bit channel map: (map >> 4*index) & 0xF, input 0 in
/// the lowest nibble; 0 for an index of 16 or more, as though the map went on with zero bits.
[[nodiscard]] int _channel_map_entry(std::uint64_t map, int index);

/// The loopback entry of every algorithm input: all ABI_CHANNEL_INVALID below ABI version 3 (the
/// field does not exist there); otherwise the nibbles, 0xF marking a microphone input. Throws
/// PluginError, naming `name` (the library file's name), when no input is a microphone input.
[[nodiscard]] std::vector<int> _decode_loopback_map(std::string_view name, int abi_version, std::uint64_t value,
                                                    int n_inputs);

/// The layout (interface_attributes.h) of `n_inputs` inputs from the record's maps (the loopback
/// map read as _decode_loopback_map does). Throws PluginError, naming `name`, when no input is a
/// microphone.
[[nodiscard]] ChannelLayout _decode_channel_layout(std::string_view name, int abi_version, std::uint64_t loopback_map,
                                                   std::uint64_t quonn_map, std::uint64_t audiodev_map,
                                                   std::uint64_t wav_map, int n_inputs);

/// The rates (Hz, ascending) whose ABI_SR_BITS bit is set in `mask`; other bits are ignored.
[[nodiscard]] std::vector<int> _decode_sample_rates(std::uint8_t mask);

/// The label of output `index` (from 0): its name without surrounding Unicode white space, or
/// PLUGIN_OUTPUT_FALLBACK and the output's number from 1 when nothing is left.
[[nodiscard]] std::string _output_label(std::string_view name, std::size_t index);

/// True when an export's name makes it an interface accessor (it contains ABI_EXPORT_TOKEN).
[[nodiscard]] bool _is_accessor_export(std::string_view export_name);

/// The block name of an accessor, for display and logging: the first group of ABI_EXPORT_RE, or
/// the library file's stem when that group is empty or the name is no accessor.
[[nodiscard]] std::string _block_name(std::string_view export_name, const std::filesystem::path& library);

// ---- file resolution (the export readers are in plugin_exports.h) ----

/// The absolute path of the one library file that `dll` names: a .vmp, .dll or .so file (suffix
/// by name, any case), or a folder whose own entries hold exactly one .vmp. Relative paths are
/// taken against the current directory. Throws PluginError ("<dll>: not a regular file" for a FIFO).
[[nodiscard]] std::filesystem::path _resolve_plugin_path(const std::filesystem::path& dll);

// ---- what kit instances borrow (the parameter vocabulary is in plugin_params.h) ----

/// Host storage a kit instance borrows; held until after the instance's destroy() has returned.
using KeepAlive = std::vector<std::shared_ptr<const void>>;

/// What a BLOB parameter's kit receives: `buf` and `size`, with `storage` owning what `buf` points
/// into (for a calibration, the structure and every array and string it points to).
struct BlobBlock {
    std::shared_ptr<const void> storage;
    const void* buf = nullptr;
    std::uint32_t size = 0;
    bool calibration = false;
};

/// The parameter table of `abi` as records, in table order; entries of an unknown type are
/// skipped. Reads data only and never fails.
[[nodiscard]] std::vector<ParamRecord> _parse_params(const abi_interface_t& abi);

/// The block a BLOB parameter `name` of sub-type `blob_type` receives for `val`: none for no value
/// and for values that make no block (numbers, texts, an unresolved EQ). Throws PluginError when a
/// calibration meets another sub-type or another value meets a calibration parameter; a
/// calibration that fails its own check throws DodError.
[[nodiscard]] std::optional<BlobBlock> _blob_buffer(std::string_view name, int blob_type, const ParamValue* val);

// ---- interfaces ----

class PluginStream;

/// What a stream returns: float32 frames, frame-major. A mono stream is one-dimensional (one value
/// per frame, columns 1); a poly stream two-dimensional (one row of `columns` outputs per frame).
struct StreamOutput {
    std::vector<float> samples;
    int columns = 1;
    bool poly = false;
    [[nodiscard]] std::size_t frames() const { return samples.size() / static_cast<std::size_t>(columns); }
    [[nodiscard]] float at(std::size_t frame, int column = 0) const {
        return samples[frame * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
    }
};

/// One kit ABI interface of one native kit module: its canonical library load and record, and
/// the attributes derived from the record once, at construction (readable after close()).
/// Thread: construct and close on one thread; attributes are read-only and read from any thread;
/// open_stream may run on any thread, also concurrently.
class Plugin : public std::enable_shared_from_this<Plugin>, public InterfaceAttributes<ParamRecord> {
public:
    /// A private copy of a module file, deleted (quietly) when the last image mapped from it goes.
    struct ModuleCopy {
        std::filesystem::path path;
        explicit ModuleCopy(std::filesystem::path copied) : path(std::move(copied)) {}
        ~ModuleCopy();
        ModuleCopy(const ModuleCopy&) = delete;
        ModuleCopy& operator=(const ModuleCopy&) = delete;
    };

    /// Loads the interface whose accessor export is `symbol` (none: the file's only accessor) of
    /// the module that `dll` names, from a private copy of the file made now, and validates it.
    /// Throws PluginError; a loader or file-system failure passes unchanged.
    [[nodiscard]] static std::shared_ptr<Plugin> open(const std::filesystem::path& dll,
                                                      std::optional<std::string> symbol = std::nullopt);
    /// The same from `copy`, a private copy of `dll` (a module file, as _resolve_plugin_path gives
    /// it) that other interfaces of the load may share.
    [[nodiscard]] static std::shared_ptr<Plugin> open(const std::filesystem::path& dll, const std::string& symbol,
                                                      std::shared_ptr<const ModuleCopy> copy);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    /// The canonical library image with its record and the private copy it maps: shared by the
    /// interface and every stream opened on it, and unloaded (its share of the copy dropped) when
    /// the last of them lets go, so a stream still inside the library outlives the interface's
    /// close().
    struct Image {
        DynamicLibrary library;
        std::unique_ptr<abi_interface_t> record;
        std::shared_ptr<const ModuleCopy> copy;
        /// Unloads, then drops the copy (deleted with its last share); an unload failure is
        /// thrown after that.
        void release();
        /// release(), ignoring an unload failure.
        ~Image();
    };

    /// Closes the interface: a later open_stream is refused. Drops the interface's share of its
    /// image; the image is unloaded and its copy deleted now, or when the last stream on it closes.
    /// Nothing when already closed. When this was the last share, an unload failure (LoaderError)
    /// is thrown after the clean-up, and the interface counts as closed.
    void close();
    [[nodiscard]] bool is_closed() const;

    /// A new stream: output channel (mono streams), configuration (none: every default) and rate
    /// (none or 0: the highest supported rate). Throws PluginError, ParamValueError, EqError or
    /// DodError; a refused open leaves nothing loaded and nothing on disk.
    [[nodiscard]] std::unique_ptr<PluginStream> open_stream(int output_channel = 0,
                                                            std::optional<ParamConfig> config = std::nullopt,
                                                            std::optional<int> sample_rate = std::nullopt);

    /// One kit instance made through `abi`'s create (the record of the module that will own it).
    struct Instance {
        void* inst = nullptr;  ///< null for a SINGLE interface
        int block_size = 0;
        KeepAlive keep;  ///< creation blobs the instance borrows
    };
    /// Calls create with the rate (none or 0: the default rate) and the creation-time values of
    /// `config`, converted to their C types first. Throws PluginError or ParamValueError.
    [[nodiscard]] Instance create_instance(const abi_interface_t& abi, const std::optional<ParamConfig>& config = {},
                                           std::optional<int> sample_rate = {}) const;
    /// Calls the set of every parameter in `abi`'s table that has one, in table order, with the
    /// configured value or the table's default; returns the calibrations handed over, which
    /// the instance borrows. Throws PluginError, ParamValueError or DodError; entries before the
    /// failing one stay applied.
    [[nodiscard]] KeepAlive apply_config(const abi_interface_t& abi, void* inst,
                                         const std::optional<ParamConfig>& config = {}) const;

    // ---- the host's own fields, for the interface dump, the exit clean-up and tests ----
    [[nodiscard]] const std::filesystem::path& _dll_path() const { return dll_path_; }
    [[nodiscard]] const std::string& _abi_symbol() const { return abi_symbol_; }
    /// What the calls into the interface are named by where they are watched (native_call_watch.h).
    [[nodiscard]] const char* _call_label() const { return call_label_; }
    /// The private copy the canonical image was loaded from; none after close().
    [[nodiscard]] std::optional<std::filesystem::path> _canonical_tmp_path() const;
    /// The canonical image, null after close(); a stream holds it until it closes.
    [[nodiscard]] std::shared_ptr<const Image> _image() const;

    /// A load of a private copy, for one SINGLE stream.
    struct PrivateModule {
        DynamicLibrary library;
        std::unique_ptr<abi_interface_t> record;
        std::filesystem::path path;
    };
    /// Copies the loaded build and loads the copy, under the interface's lock. Throws PluginError.
    [[nodiscard]] PrivateModule _open_private_module();
    /// Unloads, then deletes the copy, under the lock; an unload failure is thrown after the delete.
    void _close_private_module(DynamicLibrary library, const std::filesystem::path& path);
    /// Loads `dll_path` (a private copy) and fills a fresh zero-filled record through the accessor.
    /// Throws PluginError when the library does not load, LoaderError when it lacks the accessor;
    /// both name the user's file.
    [[nodiscard]] std::pair<DynamicLibrary, std::unique_ptr<abi_interface_t>> _load_module(
        const std::filesystem::path& dll_path) const;

private:
    Plugin(const std::filesystem::path& dll, std::string symbol);
    void canonical_load(std::shared_ptr<const ModuleCopy> copy);
    void validate();
    [[nodiscard]] std::string file_name() const;

    std::filesystem::path dll_path_;
    std::string abi_symbol_;
    // "'<version>' (<file>)", lasting (native_call_watch.h): what a watched call is named by.
    const char* call_label_ = "";
    // Guards copying, loading and unloading of this interface's private modules, and image_ (a
    // stream may take it on another thread while the interface closes).
    mutable std::mutex lock_;
    std::shared_ptr<const Image> image_;
};

/// The one-line debug description: "<Plugin '1.0' block=mix abi=v3 in=2 loopback=[15, 0] out=3
/// planar multi quonn=[0] wav=[0, 1] dir=/kits>".
[[nodiscard]] std::string repr(const Plugin& plugin);

/// Every interface whose canonical library is loaded, in no order; the list keeps them alive.
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> open_plugins();

/// One interface per accessor export of the module `dll` names, in ascending export-name order,
/// never empty; all or nothing. Every interface maps one private copy of the file, made now.
/// Throws PluginError; loader and file-system errors pass unchanged.
[[nodiscard]] std::vector<std::shared_ptr<Plugin>> load_plugins(const std::filesystem::path& dll);

/// One running instance of one interface. Opened by Plugin::open_stream, driven by one thread at
/// a time (any thread), closed by close() or, failing that, by its destructor. Takes no lock.
class PluginStream {
public:
    PluginStream(std::shared_ptr<Plugin> plugin, int output_channel = 0, std::optional<ParamConfig> config = {},
                 std::optional<int> sample_rate = {});
    /// Closes a stream still open, ignoring a failure of the unload.
    ~PluginStream();
    PluginStream(const PluginStream&) = delete;
    PluginStream& operator=(const PluginStream&) = delete;

    /// Feeds one chunk: exactly n_inputs arrays of one length. Returns the output frames that
    /// became ready (0 to the chunk's length). Throws PluginError (closed, wrong input count,
    /// unequal lengths); a refused call changes nothing.
    StreamOutput chunk(std::span<const std::span<const float>> channels);
    StreamOutput chunk(std::span<const std::span<const double>> channels);
    StreamOutput chunk(const std::vector<std::vector<float>>& channels);
    StreamOutput chunk(const std::vector<std::vector<double>>& channels);
    /// The same for frames already interleaved: n_inputs samples a frame, in input order. Throws
    /// PluginError (closed, samples that fill no whole frames); a refused call changes nothing.
    StreamOutput chunk_interleaved(std::span<const float> frames);
    /// End of input: runs the incomplete block zero-padded and returns every frame still owed.
    StreamOutput flush();
    /// Destroys the instance, then drops what it borrowed, then unloads its private copy. Safe to
    /// call again. An unload failure is thrown after the copy is deleted.
    void close();

    [[nodiscard]] int sample_rate() const { return sample_rate_; }
    /// Frames per process_block call, as create reported it.
    [[nodiscard]] int block_size() const { return B_; }
    [[nodiscard]] bool closed() const { return closed_; }
    [[nodiscard]] std::int64_t fed() const { return fed_; }
    [[nodiscard]] std::int64_t emitted() const { return emitted_; }
    /// Input frames held back, at most block_size - 1.
    [[nodiscard]] std::size_t residual_frames() const { return held_; }
    /// Output frames computed and not yet returned.
    [[nodiscard]] std::size_t queued_frames() const { return out_queue_.size() / static_cast<std::size_t>(cols_); }
    /// The private copy this SINGLE stream runs on, while it holds one.
    [[nodiscard]] const std::optional<std::filesystem::path>& _mod_tmp() const { return mod_tmp_; }
    /// The instance handle (null for SINGLE).
    [[nodiscard]] void* _inst() const { return inst_; }

private:
    void acquire_instance();
    StreamOutput empty_out() const;
    template <class Pack>
    StreamOutput feed(std::size_t n, Pack pack);
    void run_block();
    void unpack_block(std::vector<float>& dest) const;
    void check_open() const;
    void check_inputs(std::size_t count) const;
    void destroy_and_release() noexcept;

    std::shared_ptr<Plugin> plugin_;
    // The interface's image, kept mapped until this stream closes (its record is abi_ for MULTI).
    std::shared_ptr<const Plugin::Image> image_;
    bool closed_ = false;
    std::optional<ParamConfig> config_;
    int sample_rate_ = 0;
    int oc_ = 0;
    int n_in_ = 0;
    int n_out_ = 0;
    bool interleaved_ = false;
    bool multi_ = false;
    bool poly_ = false;
    int cols_ = 1;
    const abi_interface_t* abi_ = nullptr;
    std::optional<Plugin::PrivateModule> module_;
    std::optional<std::filesystem::path> mod_tmp_;
    void* inst_ = nullptr;
    int B_ = 0;
    // The one pair of buffers every process_block call of the stream gets. Between calls in_buf_
    // holds the next block's first held_ frames, already in the kit's layout: input is packed
    // there straight from the caller's arrays, once, and never waits anywhere else.
    std::vector<float> in_buf_;
    std::vector<float> out_buf_;
    std::size_t held_ = 0;
    std::vector<float> out_queue_;  // frame-major, cols_ values a frame
    std::int64_t fed_ = 0;
    std::int64_t emitted_ = 0;
    KeepAlive blob_keep_;
    // bound in the record's MULTI shape; a SINGLE stream calls them through the shape without handle
    void (*proc_)(void*, const float*, float*) = nullptr;
    void (*dtor_)(void*) = nullptr;
};

}  // namespace tarkel::plugin_hosts
