/*
 * Loads a native kit module from a private copy, checks and decodes its ABI record, and runs its
 * processing in blocks behind streams that take input of any length. Opening resolves the path,
 * copies the file, calls the accessor export for the record and validates it. A plugin and its
 * streams share one loaded image, so a closed plugin's streams keep working; a single-instance kit
 * also gets a private module per stream, with its own globals. A stream calls create, the setters,
 * process_block and destroy in that order, then frees what the kit borrowed, then unloads.
 */
#include "plugin_hosts/plugin.h"

#include "calibration/calibration_images.h"
#include "foundation/file_io.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "plugin_hosts/native_call_watch.h"
#include "plugin_hosts/plugin_exports.h"
#include "plugin_hosts/private_folder.h"

#include <ffi.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tarkel::plugin_hosts {
namespace fs = std::filesystem;

// Checked at compile time, so an edit that reorders the rate table or renumbers the blob types
// stops the build instead of changing behaviour at run time.
static_assert(SUPPORTED_SAMPLE_RATES[0] == 16000 && SUPPORTED_SAMPLE_RATES[2] == 48000);
static_assert(VMBLOCK_ABI_BLOB_TYPE_BIQUADS == 2 && VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB == 1);

namespace {

std::string file_name(const fs::path& path) { return path.filename().string(); }

bool has_plugin_ext(const std::string& name) { return foundation::file_name_ends_with(name, PLUGIN_EXT); }

}  // namespace

// ---- decoders ----

int _channel_map_entry(std::uint64_t map, int index) {
    // The map packs sixteen 4-bit entries, input 0 in the lowest bits. For 0x7654, index 2 shifts
    // by 8 and yields 6. An index outside 0 to 15 reads as column 0, which also keeps the shift
    // below the map's 64 bits.
    if (index < 0 || index >= 16) return 0;
    return static_cast<int>((map >> (4 * index)) & 0xF);
}

std::vector<int> _decode_loopback_map(std::string_view name, int abi_version, std::uint64_t value, int n_inputs) {
    const auto count = static_cast<std::size_t>(std::max(n_inputs, 0));
    // Before ABI version 3 there is no loopback map, so each input counts as a microphone whatever
    // `value` holds. From version 3 on, a map that makes every input a loopback is refused, so the
    // result then has at least one microphone.
    if (abi_version < 3) return std::vector<int>(count, ABI_CHANNEL_INVALID);
    std::vector<int> entries;
    entries.reserve(count);
    for (int i = 0; i < n_inputs; ++i) entries.push_back(_channel_map_entry(value, i));
    if (std::find(entries.begin(), entries.end(), ABI_CHANNEL_INVALID) == entries.end())
        throw PluginError(std::string(name) +
                          ": loopback_to_algo_channel_map leaves no microphone input (every one of the " +
                          std::to_string(n_inputs) +
                          " inputs is a loopback). With no loopback, set it to "
                          "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID");
    return entries;
}

ChannelLayout _decode_channel_layout(std::string_view name, int abi_version, std::uint64_t loopback_map,
                                     std::uint64_t quonn_map, std::uint64_t audiodev_map, std::uint64_t wav_map,
                                     int n_inputs) {
    ChannelLayout layout;
    layout.loopback_channels = _decode_loopback_map(name, abi_version, loopback_map, n_inputs);
    // Starting at -1 makes n_loopback 0 when no input is a loopback. With loopback entries
    // {invalid, 0, invalid, 1} the microphones are inputs 0 and 2 and n_loopback is 2. The count
    // follows the highest column, not the number of loopback inputs: a lone loopback on column 3
    // gives 4.
    int highest = -1;
    for (int i = 0; i < n_inputs; ++i) {
        const int entry = layout.loopback_channels[static_cast<std::size_t>(i)];
        if (entry == ABI_CHANNEL_INVALID)
            layout.mic_inputs.push_back(i);
        else
            highest = std::max(highest, entry);
    }
    layout.n_loopback = highest + 1;
    // A microphone input's entry sits at its own input position, loopback inputs leaving gaps.
    for (const int input : layout.mic_inputs) {
        // With microphones at inputs 0 and 2, a map of 0x7654 gives the columns {4, 6}; the
        // entries 5 and 7 sit at loopback positions and are skipped.
        layout.quonn_channels.push_back(_channel_map_entry(quonn_map, input));
        layout.audiodev_channels.push_back(_channel_map_entry(audiodev_map, input));
    }
    for (int i = 0; i < n_inputs; ++i) layout.wav_channels.push_back(_channel_map_entry(wav_map, i));
    // One unmapped microphone is enough to rule out the whole source. The wav map is not tested
    // this way; its invalid entries stay in wav_channels as they are.
    const auto none_invalid = [](const std::vector<int>& v) {
        return std::find(v.begin(), v.end(), ABI_CHANNEL_INVALID) == v.end();
    };
    layout.quonn_supported = none_invalid(layout.quonn_channels);
    layout.audiodev_supported = none_invalid(layout.audiodev_channels);
    return layout;
}

std::vector<int> _decode_sample_rates(std::uint8_t mask) {
    std::vector<int> rates;
    // Rates keep the order of ABI_SR_BITS. validate() takes the last one as the default rate, so
    // reordering that table changes the rate a kit starts with. Bits without a table entry are
    // ignored, and a mask with no known bit gives an empty list, which validate() refuses.
    for (const auto& [bit, rate] : ABI_SR_BITS)
        if (mask & bit) rates.push_back(rate);
    return rates;
}

bool _is_accessor_export(std::string_view export_name) {
    return export_name.find(ABI_EXPORT_TOKEN) != std::string_view::npos;
}

std::string _block_name(std::string_view export_name, const fs::path& library) {
    // ABI_EXPORT_RE by hand: drop a leading "vmblock_", then keep what lies before the first
    // token, less one underscore right before it (the lazy group stops at the earliest place
    // where "_?token" matches). The token cannot straddle the prefix, so no backtracking is
    // needed; like the pattern's ".", nothing matches across a line break.
    constexpr std::string_view prefix = "vmblock_";
    std::string_view rest = export_name;
    if (rest.find_first_of("\r\n") == std::string_view::npos) {
        if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
        const std::size_t token = rest.find(ABI_EXPORT_TOKEN);
        if (token != std::string_view::npos) {
            std::string_view group = rest.substr(0, token);
            // One underscore goes and no more: `kit__` before the token becomes `kit_`.
            if (group.ends_with('_')) group.remove_suffix(1);
            if (!group.empty()) return std::string(group);
        }
    }
    // Reached when the export name has a line break or no token, or when nothing is left before
    // the token. A name made of the prefix and the token alone therefore falls back to the file's
    // stem, "kit" for kit.vmp.
    return library.stem().string();
}

std::string _output_label(std::string_view name, std::size_t index) {
    // A name that is blank after trimming is numbered from 1, so an unnamed output at index 2
    // reads as the fallback text followed by 3.
    const std::string_view stripped = foundation::strip_unicode(name);
    return stripped.empty() ? std::string(PLUGIN_OUTPUT_FALLBACK) + " " + std::to_string(index + 1)
                            : std::string(stripped);
}

// ---- file resolution ----

fs::path _resolve_plugin_path(const fs::path& dll) {
    std::error_code ec;
    // Made absolute here because directory_ is later derived from this result and goes to
    // DynamicLibrary::open(), which expects absolute paths.
    fs::path path = fs::absolute(dll, ec);
    if (ec) throw PluginError("no such file or directory: " + dll.string());
    // Links are resolved as far as the path exists; a missing tail stays as written, made absolute.
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) path = resolved;

    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        std::vector<fs::path> candidates;
        fs::directory_iterator it(path, ec);
        // The iterator reports through `ec` instead of throwing, and a failure ends the loop. The
        // test after it keeps a half-read folder from being mistaken for one that holds a single
        // plugin.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            if (has_plugin_ext(it->path().filename().string())) candidates.push_back(it->path());
        if (ec)
            throw PluginError("couldn't read " + path.string() + ": " + ec.message(),
                              std::make_exception_ptr(std::system_error(ec)));
        std::sort(candidates.begin(), candidates.end());
        // An empty folder is refused as well as an ambiguous one; taking the first of several
        // would silently depend on file names.
        if (candidates.size() != 1)
            throw PluginError(path.string() + " must contain exactly one " + std::string(PLUGIN_EXT) +
                              " plugin; found " + std::to_string(candidates.size()));
        return candidates.front();
    }
    if (fs::is_regular_file(status)) {
        const std::string name = file_name(path);
        // Compared in lower case, so KIT.DLL is accepted. Both library suffixes pass on every
        // platform, which leaves a module of the wrong kind for the loader to reject.
        const std::string suffix = foundation::ascii_lower(foundation::file_name_suffix(name));
        if (suffix == PLUGIN_EXT || suffix == ".dll" || suffix == ".so") return path;
        throw PluginError("not a " + std::string(PLUGIN_EXT) + " plugin: " + name);
    }
    // A FIFO or a device is named as what it is; only its status was read, so a FIFO never blocks.
    if (fs::exists(status)) throw PluginError(dll.string() + ": not a regular file");
    throw PluginError("no such file or directory: " + path.string());
}

// ======================================================================================
// Interfaces, parameters and streams
// ======================================================================================

namespace {

// A SINGLE interface's entry points are declared in the MULTI shape and called in their own;
// going through void (*)() is the conversion the compilers accept between function types.
template <class To, class From>
To fn_cast(From fn) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(fn));
}

// ---- texts handed over by kit modules ----

// A kit's C text, each malformed UTF-8 sequence replaced by one U+FFFD; none reads as empty.
std::string decode_utf8(const char* text) { return text ? foundation::utf8_replace(text) : std::string(); }

std::string trimmed(const char* text) { return std::string(foundation::strip_unicode(decode_utf8(text))); }

std::string hex_upper(std::uint64_t value, int digits) {
    // `digits` is a minimum width filled with zeros: 5 with width 2 gives 05. A 64-bit value needs
    // at most 16 digits, so it fits the buffer together with its terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

// ---- the registry of loaded interfaces ----

struct Registry {
    std::mutex mutex;  // guards entries
    // The weak pointer lists an interface without keeping it loaded. The raw address is the key so
    // that the destructor can still find its entry when the weak pointer has expired.
    std::map<const Plugin*, std::weak_ptr<Plugin>> entries;
};

Registry& registry() {
    static auto* instance = new Registry;  // never destroyed: interfaces may outlive static destruction
    return *instance;
}

// Called from both Plugin::close() and the destructor; erasing an address that is already gone
// does nothing.
void unregister(const Plugin* plugin) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.erase(plugin);
}

// ---- private copies of library files (their folder: private_folder.h) ----

std::string random_part() {
    // The upper bound 35 is the index of the last of 26 letters and 10 digits, so the string's
    // terminator is not drawn. One engine per thread needs no lock. Two equal names remain
    // possible, which is why copy_library() refuses an existing file and draws again.
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 35);
    std::string out(8, 'x');
    for (char& c : out) c = alphabet[pick(engine)];
    return out;
}

// `err` is a parameter because callers that clean up first must save errno before closing
// descriptors, which may overwrite it.
[[noreturn]] void throw_fs(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// `named_after`'s stem + "_" + random + its extension, created exclusively; the bytes go through
// that same descriptor, so the file that is loaded is the file that was written.
fs::path copy_library(const fs::path& source, const fs::path& named_after) {
    const fs::path folder = private_folder();
    const std::string stem = named_after.stem().string();
    const std::string ext = named_after.extension().string();
#if defined(_WIN32)
    // With copy_options::none an existing destination is an error, so a name clash leads to a new
    // name, while any other error, such as a missing source, is thrown.
    for (;;) {
        const fs::path dest = folder / (stem + "_" + random_part() + ext);
        std::error_code ec;
        if (fs::copy_file(source, dest, fs::copy_options::none, ec)) {
            fs::last_write_time(dest, fs::last_write_time(source));
            return dest;
        }
        if (ec != std::errc::file_exists)
            throw fs::filesystem_error("couldn't create a private copy", source, dest, ec);
    }
#else

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw_fs("couldn't read the plug-in file", source, errno);
    struct stat st {};
    // Permissions and times are read through the open descriptor, so they belong to the file whose
    // bytes are copied even when the path is replaced meanwhile.
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        throw_fs("couldn't read the plug-in file", source, err);
    }

    fs::path dest;
    int out = -1;
    // O_EXCL makes open() fail on a name already in use, and that EEXIST alone is worth another
    // random name. Mode 0600 keeps the file to its owner while it is being written. After 100
    // clashes the loop ends and the last EEXIST is reported.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        dest = folder / (stem + "_" + random_part() + ext);
        out = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        const int err = errno;
        ::close(in);
        throw_fs("couldn't create a private copy", dest, err);
    }

    // errno is saved first, since closing and removing may change it. The unfinished copy is
    // removed before the throw, because no caller learns its path and could do so later.
    auto fail = [&](const char* what, const fs::path& where) {
        const int err = errno;
        ::close(in);
        ::close(out);
        remove_quietly(dest);
        throw_fs(what, where, err);
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal may interrupt the read before any byte arrived; the call is then repeated.
            if (errno == EINTR) continue;
            fail("couldn't read the plug-in file", source);
        }
        if (got == 0) break;
        // write() may take fewer bytes than offered, so the rest is offered again from `done` on.
        // If 65536 bytes were read and 40000 written, the next call starts at 40000 with 25536
        // left.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                fail("couldn't write a private copy", dest);
            }
            done += put;
        }
    }
    // The times are set after the last write, because another write would move the modification
    // time again. Of the source's permissions only the owner's bits are kept: 0755 becomes 0700.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out, st.st_mode & 0700) != 0) fail("couldn't set the permissions of a private copy", dest);
    if (::futimens(out, times) != 0) fail("couldn't set the times of a private copy", dest);
    ::close(in);
    // Some file systems report a failed write as late as close(), so its result decides whether
    // the copy counts as complete.
    if (::close(out) != 0) {
        const int err = errno;
        remove_quietly(dest);
        throw_fs("couldn't write a private copy", dest, err);
    }
    return dest;
#endif
}

// ---- configuration values ----

const ParamValue* lookup(const std::optional<ParamConfig>& config, const std::string& name) {
    // Null covers both a missing configuration and a missing entry, and callers treat the two
    // alike. The pointer refers into `config` and is valid as long as that map is alive and the
    // entry stays in it.
    if (!config) return nullptr;
    auto it = config->find(name);
    return it == config->end() ? nullptr : &it->second;
}

// One prepared creation argument: its libffi type and its value.
union ArgSlot {
    void* p;
    std::uint32_t u32;
    std::int32_t i32;
    float f;
};

// types[i] describes slots[i], and a blob takes two neighbouring entries, pointer then size.
// libffi reads values through their addresses, so `slots` must not grow once call_create() has
// taken them. `keep` owns the storage behind the blob pointers and has to outlive the kit
// instance.
struct CreationArgs {
    std::vector<ffi_type*> types;
    std::vector<ArgSlot> slots;  // reserved up front: values below point into it
    std::vector<std::uint8_t> is_pointer_slot;
    KeepAlive keep;
};

}  // namespace

// ---- parameter table ----

std::vector<ParamRecord> _parse_params(const abi_interface_t& abi) {
    std::vector<ParamRecord> out;
    // A kit may have no table at all; otherwise an entry with a null name ends it.
    if (!abi.params) return out;
    for (const vmblock_abi_param_t* p = abi.params; p->name; ++p) {
        ParamRecord r;
        r.name = decode_utf8(p->name);
        // A code beyond the label table reads as "static" instead of indexing past the table's
        // end.
        r.applied = p->applied < APPLIED_LABELS.size() ? std::string(APPLIED_LABELS[p->applied]) : "static";
        r.visible = p->visible == ABI_PARAM_VISIBLE_YES;
        r.writable = p->writable == ABI_PARAM_WRITABLE_YES;
        // The type decides which member of the union `u` is meaningful, so each case reads its
        // own. The numeric kinds share the record's min, max and default fields; an enum has a
        // default and options but no range, and a blob gets no default.
        switch (p->type) {
            case ABI_PARAM_FLOAT:
                r.kind = "float";
                r.min = p->u.f.min;
                r.max = p->u.f.max;
                r.default_value = p->u.f.default_value;
                break;
            case ABI_PARAM_INT32:
                r.kind = "int";
                r.min = p->u.i32.min;
                r.max = p->u.i32.max;
                r.default_value = p->u.i32.default_value;
                break;
            case ABI_PARAM_UINT32:
                r.kind = "uint";
                r.min = p->u.u32.min;
                r.max = p->u.u32.max;
                r.default_value = p->u.u32.default_value;
                break;
            case ABI_PARAM_ENUM:
                r.kind = "enum";
                r.default_value = p->u.enumeration.default_value;
                if (p->u.enumeration.options)
                    for (const vmblock_abi_param_enum_option_t* o = p->u.enumeration.options; o->name; ++o)
                        r.options.push_back({decode_utf8(o->name), o->value});
                break;
            case ABI_PARAM_BLOB:
                r.kind = "blob";
                r.blob_type = p->u.blob.type;
                break;
            default:
                // This leaves the switch and goes on to the next table entry, so a parameter of an
                // unknown type is dropped instead of being listed without a kind.
                continue;
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<BlobBlock> _blob_buffer(std::string_view name, int blob_type, const ParamValue* val) {
    // An empty result means there is nothing to hand over: no value was given, or a
    // non-calibration blob was given something that is not bytes, such as a number. A calibration
    // for another blob type, or anything else for a calibration blob, throws.
    if (!val) return std::nullopt;
    const auto* cal = std::get_if<calibration::Calibration>(val);
    const bool wants_calibration = blob_type == VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB;
    if ((cal != nullptr) != wants_calibration)
        throw PluginError(foundation::quoted(name) + " takes a " + (cal ? "buffer" : "calibration"));
    if (cal) {
        // one owner for the structure and everything it points to
        auto native = std::make_shared<const calibration::NativeCalibration>(calibration::to_cffi(*cal));
        BlobBlock block;
        block.buf = native->get();
        block.size = static_cast<std::uint32_t>(calibration::NativeCalibration::size());
        // block.buf refers to what `storage` now owns. Moving the shared pointer does not move the
        // object behind it, so the address taken above stays right.
        block.storage = std::move(native);
        block.calibration = true;
        return block;
    }
    if (const auto* bytes = std::get_if<calibration::Bytes>(val)) {
        // The ABI passes sizes as 32-bit numbers, so the cast below would cut a larger size down
        // to a wrong one.
        if (bytes->size() > std::numeric_limits<std::uint32_t>::max())
            throw PluginError(foundation::quoted(name) + ": block of " + std::to_string(bytes->size()) +
                              " bytes is too large");
        // The bytes are copied, so the block stays valid when the configuration it came from goes
        // away.
        auto copy = std::make_shared<const calibration::Bytes>(*bytes);
        BlobBlock block;
        block.buf = copy->data();
        block.size = static_cast<std::uint32_t>(copy->size());
        block.storage = std::move(copy);
        return block;
    }
    return std::nullopt;
}

// ---- construction ----

namespace {

// The accessor exports of `file` (a private copy of the module named `dll`), in ascending order;
// refused with PluginError, naming `dll`, when there is none.
std::vector<std::string> accessors_of(const fs::path& dll, const fs::path& file) {
    // Exports are read from the private copy, while errors name the file the user chose. Sorting
    // gives load_plugins() an order that does not depend on how the module lists its exports.
    std::vector<std::string> accessors;
    for (const std::string& name : _list_plugin_exports(file, dll))
        if (_is_accessor_export(name)) accessors.push_back(name);
    std::sort(accessors.begin(), accessors.end());
    if (accessors.empty())
        throw PluginError(dll.filename().string() + " exports no *" + std::string(ABI_EXPORT_TOKEN) +
                          "* function \u2014 not a plugin built against the vmblock ABI interface.");
    return accessors;
}

// A module that cannot be copied cannot be loaded: the user hears why, as for any other refusal.
std::shared_ptr<const Plugin::ModuleCopy> private_copy_of(const fs::path& dll) {
    try {
        return std::make_shared<const Plugin::ModuleCopy>(copy_library(dll, dll));
    } catch (const fs::filesystem_error& error) {
        throw PluginError("failed to load " + dll.filename().string() + ": " + error.code().message(),
                          std::current_exception());
    }
}

}  // namespace

// The file goes with the last holder of the copy. An image drops its share after unloading,
// because Windows refuses to delete a library that is still mapped.
Plugin::ModuleCopy::~ModuleCopy() { remove_quietly(path); }

Plugin::Plugin(const fs::path& dll, std::string symbol) : abi_symbol_(std::move(symbol)) {
    dll_path_ = dll;
    // The folder of the user's file, not of the private copy; _load_module() passes it on as the
    // search folder for the kit's dependencies.
    directory_ = dll_path_.parent_path();
    block_ = _block_name(abi_symbol_, dll_path_);
}

std::shared_ptr<Plugin> Plugin::open(const fs::path& dll, std::optional<std::string> symbol) {
    const fs::path path = _resolve_plugin_path(dll);
    std::shared_ptr<const ModuleCopy> copy = private_copy_of(path);
    // Without a symbol the module must have exactly one accessor. The list comes from the same
    // copy that is loaded below, so a change to the user's file in between cannot make the two
    // disagree.
    if (!symbol) {
        const std::vector<std::string> accessors = accessors_of(path, copy->path);
        if (accessors.size() > 1)
            throw PluginError(path.filename().string() + " exports multiple *" + std::string(ABI_EXPORT_TOKEN) +
                              "* functions \u2014 use load_plugins() to load them all.");
        symbol = accessors.front();
    }
    return open(path, *symbol, std::move(copy));
}

std::shared_ptr<Plugin> Plugin::open(const fs::path& dll, const std::string& symbol,
                                     std::shared_ptr<const ModuleCopy> copy) {
    // The object belongs to a shared_ptr before it loads, because canonical_load() registers
    // weak_from_this(), which would be empty inside the constructor. When loading or validating
    // throws, this pointer goes out of scope and the destructor takes the registry entry out
    // again.
    std::shared_ptr<Plugin> plugin(new Plugin(dll, symbol));
    plugin->canonical_load(std::move(copy));
    plugin->validate();
    return plugin;
}

Plugin::~Plugin() { unregister(this); }

void Plugin::Image::release() {
    // The library is unloaded before the file is let go, and the file is let go even when the
    // unload throws; the failure is rethrown last. A second call finds both members empty and does
    // nothing, so the destructor may follow an explicit release().
    std::exception_ptr failure;
    try {
        library.close();
    } catch (...) {
        failure = std::current_exception();
    }
    copy.reset();
    if (failure) std::rethrow_exception(failure);
}

Plugin::Image::~Image() {
    try {
        release();
    } catch (...) {
        // the last stream or interface to let go has nobody to report an unload failure to
    }
}

std::string Plugin::file_name() const { return dll_path_.filename().string(); }

std::pair<DynamicLibrary, std::unique_ptr<abi_interface_t>> Plugin::_load_module(const fs::path& dll_path) const {
    // `lib` owns the module from here on, so the throw for a missing export also unloads it.
    // `dll_path` is the copy that gets mapped, while messages carry the name of the user's file.
    DynamicLibrary lib;
    try {
        lib = DynamicLibrary::open(dll_path, directory_);
    } catch (const LoaderError& e) {
        throw PluginError("failed to load " + file_name() + ": " + e.what(), std::current_exception());
    }
    auto record = std::make_unique<abi_interface_t>();  // value-initialised: zeros, the reserved tail too
    void* accessor = lib.symbol(abi_symbol_);
    if (!accessor) throw LoaderError(file_name() + ": no export named " + abi_symbol_);
    // An accessor returning the record by value takes the result buffer as a hidden first argument.
    const NativeCall call(native_call_label(file_name()), native_call_label(abi_symbol_ + "()"));
    reinterpret_cast<void (*)(abi_interface_t*)>(accessor)(record.get());
    // The record lives on the heap, so a raw pointer to it, such as a stream's abi_, stays valid
    // while its owner is moved. Its function pointers lead into `lib`, so the two have to be kept
    // together.
    return {std::move(lib), std::move(record)};
}

void Plugin::canonical_load(std::shared_ptr<const ModuleCopy> copy) {
    auto image = std::make_shared<Image>();
    image->copy = std::move(copy);
    auto [lib, record] = _load_module(image->copy->path);  // a failure drops the copy with the image
    image->library = std::move(lib);
    image->record = std::move(record);
    image_ = std::move(image);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries[this] = weak_from_this();
}

void Plugin::validate() {
    const abi_interface_t& a = *image_->record;
    const std::string file = file_name();
    // The magic number is tested before any other field, since a record of another layout would
    // make the values below meaningless.
    if (a.dll_magic != ABI_MAGIC)
        throw PluginError(file + ": ABI magic 0x" + hex_upper(a.dll_magic, 8) + " != 0x" + hex_upper(ABI_MAGIC, 8) +
                          " \u2014 not a valid vmblock plugin interface (wrong DLL, or ABI struct mismatch)");
    abi_version_ = a.abi_version;
    if (abi_version_ < ABI_MIN_VERSION || abi_version_ > ABI_MAX_VERSION) {
        std::string range = std::to_string(ABI_MIN_VERSION);
        if (ABI_MIN_VERSION != ABI_MAX_VERSION) range += "\u2013" + std::to_string(ABI_MAX_VERSION);
        throw PluginError(file + " reports ABI version " + std::to_string(abi_version_) +
                          "; this build only supports " + range);
    }
    supported_rates_ = _decode_sample_rates(a.sample_rates);
    if (supported_rates_.empty()) {
        std::string rates;
        for (int rate : SUPPORTED_SAMPLE_RATES) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
        throw PluginError(file + " supports none of the app's sample rates (" + rates +
                          " Hz) \u2014 sample_rates bitmask is 0x" + hex_upper(a.sample_rates, 2));
    }
    sample_rate_ = supported_rates_.back();
    n_inputs_ = a.nb_algo_inputs;
    nb_algo_outputs_ = a.nb_algo_outputs;
    interleaved_ = a.sample_ordering == ABI_ORDER_INTERLEAVED;
    multi_instance_ = a.instance == ABI_INSTANCE_MULTI;
    polyphonic_ = a.output_mode == ABI_OUTPUT_MODE_POLY;
    // Zero is refused here because later code relies on it: chunk_interleaved() divides by the
    // input count, and a stream must have an output to select.
    if (n_inputs_ == 0) throw PluginError(file + ": nb_algo_inputs is 0");
    if (nb_algo_outputs_ == 0) throw PluginError(file + ": nb_algo_outputs is 0");
    // The flags set above would read an unknown code as planar or as single-instance. Refusing it
    // keeps a stream from calling the kit with the wrong argument list or a wrong block layout.
    if (a.sample_ordering != ABI_ORDER_INTERLEAVED && a.sample_ordering != ABI_ORDER_NONINTERLEAVED)
        throw PluginError(file + ": unknown sample_ordering " + std::to_string(a.sample_ordering));
    if (a.instance != ABI_INSTANCE_SINGLE && a.instance != ABI_INSTANCE_MULTI)
        throw PluginError(file + ": unknown instance value " + std::to_string(a.instance));

    // The loopback field exists from ABI version 3 on; an older record's bytes there are not a map.
    adopt(_decode_channel_layout(file, abi_version_, abi_version_ >= 3 ? a.loopback_to_algo_channel_map : 0,
                                 a.quonn_to_algo_channel_map, a.audiodev_to_algo_channel_map, a.wav_to_algo_channel_map,
                                 n_inputs_));

    // All four pointers are checked before version() is called below; streams call the other three
    // later without testing them again.
    const std::pair<const char*, bool> entry_points[] = {
        {"create", a.create != nullptr},
        {"process_block", a.process_block != nullptr},
        {"destroy", a.destroy != nullptr},
        {"version", a.version != nullptr},
    };
    for (const auto& [field, present] : entry_points)
        if (!present) throw PluginError(file + ": ABI " + field + " function pointer is NULL");

    {
        const NativeCall call(native_call_label(file), "version()");
        version_ = trimmed(a.version());
    }
    // The label contains the version, so it can be built only now, and the version() call above
    // ran under the bare file name. native_call_label() returns text that lasts for the whole
    // process, as NativeCall requires.
    call_label_ = native_call_label(foundation::quoted(version_) + " (" + file + ")");
    category_ = trimmed(a.group_name);
    name_ = trimmed(a.name);
    params_ = _parse_params(a);
    for (const ParamRecord& p : params_) param_defaults_[p.name] = p.default_value;

    // The result has nb_algo_outputs_ entries whatever the kit supplies: a missing array or a null
    // element becomes an empty string, so callers can index it by output channel.
    auto read_array = [&](const char* const* arr) {
        std::vector<std::string> out;
        for (int i = 0; i < nb_algo_outputs_; ++i) out.push_back(arr ? decode_utf8(arr[i]) : std::string());
        return out;
    };
    output_names_ = read_array(a.algo_output_names);
    for (std::size_t i = 0; i < output_names_.size(); ++i) output_names_[i] = _output_label(output_names_[i], i);
    // These fields are read from ABI version 2 on. For an older record the empty strings keep
    // output_descriptions_ as long as output_names_.
    if (abi_version_ >= 2) {
        mode_description_ = decode_utf8(a.mode_description);
        output_descriptions_ = read_array(a.algo_output_descriptions);
    } else {
        output_descriptions_.assign(static_cast<std::size_t>(nb_algo_outputs_), std::string());
    }
}

// ---- loading and unloading ----

bool Plugin::is_closed() const {
    std::lock_guard lock(lock_);
    return !image_;
}

std::shared_ptr<const Plugin::Image> Plugin::_image() const {
    // The returned share keeps the library mapped after the lock is released, even when close()
    // runs meanwhile. Null means the interface is closed.
    std::lock_guard lock(lock_);
    return image_;
}

std::optional<fs::path> Plugin::_canonical_tmp_path() const {
    std::lock_guard lock(lock_);
    if (!image_) return std::nullopt;
    return image_->copy->path;
}

void Plugin::close() {
    std::shared_ptr<const Image> image;
    {
        // Taking the image out under the lock makes a second or concurrent close() find nothing.
        // The lock is dropped before unregister(), so lock_ is not held while the registry's mutex
        // is taken.
        std::lock_guard lock(lock_);
        image = std::move(image_);
    }
    if (!image) return;
    unregister(this);
    // The last share unloads here and reports a failure; otherwise the last stream unloads.
    if (image.use_count() == 1) std::const_pointer_cast<Image>(image)->release();
}

Plugin::PrivateModule Plugin::_open_private_module() {
    std::lock_guard lock(lock_);
    // The lock is held through the copy and the load, so a concurrent close() waits, and openings
    // and closings of private modules on one interface take turns.
    const std::shared_ptr<const Image> canonical = image_;
    if (!canonical) throw PluginError(foundation::quoted(version()) + ": plugin already closed; reload plugins");
    // From the loaded build's own copy: what the user did to the file since does not reach it.
    const fs::path path = copy_library(canonical->copy->path, dll_path_);
    // When the load fails the copy is removed here. On success the caller owns both library and
    // file and hands them back through _close_private_module().
    try {
        auto [lib, record] = _load_module(path);
        return PrivateModule{std::move(lib), std::move(record), path};
    } catch (...) {
        remove_quietly(path);
        throw;
    }
}

void Plugin::_close_private_module(DynamicLibrary library, const fs::path& path) {
    std::lock_guard lock(lock_);
    // As in Image::release(), the file goes after the unload, even a failed one, and the failure
    // is rethrown last. The module's record must not be called through any more, because its
    // function pointers lead into the library being unloaded.
    std::exception_ptr failure;
    try {
        library.close();
    } catch (...) {
        failure = std::current_exception();
    }
    remove_quietly(path);
    if (failure) std::rethrow_exception(failure);
}

std::vector<std::shared_ptr<Plugin>> open_plugins() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<Plugin>> out;
    // An interface whose last owner has gone may still be listed until its destructor unregisters
    // it; lock() then gives null and it is skipped. The result is ordered by object address, not
    // by time of loading.
    for (const auto& [key, weak] : r.entries)
        if (auto plugin = weak.lock()) out.push_back(std::move(plugin));
    return out;
}

std::vector<std::shared_ptr<Plugin>> load_plugins(const fs::path& dll) {
    // For a path with a trailing slash, such as kits/, the last component is empty, so the parent
    // path supplies the name "kits" for the message.
    if (!foundation::supports_dll_plugins())
        throw PluginError((dll.has_filename() ? dll : dll.parent_path()).filename().string() +
                          ": native .vmp plugins are not supported on " + std::string(foundation::OS_LABEL) +
                          ". Rebuild the plugin as a .vmp2 (wasm) module, which loads on every platform.");
    const fs::path path = _resolve_plugin_path(dll);
    // One copy for the whole load: its interfaces share one image and its globals, as they would
    // loading the file itself, and list the exports of the very bytes they map.
    const std::shared_ptr<const Plugin::ModuleCopy> copy = private_copy_of(path);
    // When one interface is refused, the exception drops those already opened, so a load returns
    // an interface for each accessor or none at all.
    std::vector<std::shared_ptr<Plugin>> out;
    for (const std::string& name : accessors_of(path, copy->path)) out.push_back(Plugin::open(path, name, copy));
    return out;
}

std::string repr(const Plugin& p) { return interface_repr("<Plugin", p); }

// ---- instances and configuration ----

namespace {

// The creation-time arguments after the leading (handle slot,) rate and block-size pointer.
CreationArgs prepare_creation(const std::vector<ParamRecord>& params, const std::optional<ParamConfig>& config) {
    CreationArgs args;
    // A parameter adds at most two slots, pointer and size for a blob, so the reserved room is
    // enough and `slots` is not reallocated while it is filled.
    args.slots.reserve(3 + 2 * params.size());
    for (const ParamRecord& p : params) {
        // Creation parameters become positional arguments in table order. Nothing carries their
        // names to create(), so this order has to match the prototype the kit was compiled with.
        if (p.applied != "creation") continue;
        const ParamValue* val = lookup(config, p.name);
        // A number with neither a configured value nor a default is passed as 0.
        const ParamValue fallback = p.default_value.value_or(0.0);
        const ParamValue& v = val ? *val : fallback;
        ArgSlot slot{};
        if (p.kind == "float") {
            slot.f = static_cast<float>(param_real(v, p.name, ""));
            args.types.push_back(&ffi_type_float);
        } else if (p.kind == "uint") {
            slot.u32 = static_cast<std::uint32_t>(param_integer(v, p.kind, p.name, ""));
            args.types.push_back(&ffi_type_uint32);
        } else if (p.kind == "int" || p.kind == "enum") {
            slot.i32 = static_cast<std::int32_t>(param_integer(v, p.kind, p.name, ""));
            args.types.push_back(&ffi_type_sint32);
        } else {
            // `val` is passed here and not `v`: a missing blob must arrive as a null pointer with
            // size 0, whereas the numeric fallback would be refused for a calibration blob. The
            // storage goes into `keep` because the kit may hold on to the pointer after create()
            // returns.
            std::optional<BlobBlock> block = _blob_buffer(p.name, p.blob_type.value_or(0), val);
            ArgSlot size{};
            slot.p = block ? const_cast<void*>(block->buf) : nullptr;
            size.u32 = block ? block->size : 0;
            if (block) args.keep.push_back(block->storage);
            args.types.push_back(&ffi_type_pointer);
            args.slots.push_back(slot);
            args.types.push_back(&ffi_type_uint32);
            args.slots.push_back(size);
            continue;
        }
        args.slots.push_back(slot);
    }
    return args;
}

// Calls `create` with the argument list only known at run time; floats pass unpromoted, as the
// prototype the kit was compiled with says.
std::pair<int, int> call_create(const char* label, const abi_interface_t& abi, bool multi, std::uint32_t rate,
                                CreationArgs& args, void** inst) {
    // libffi wants the address of each argument's value. For an argument that is itself a pointer
    // this is the address of the pointer variable, hence block_ptr and &inst, where `inst` is
    // already a void**. A single-instance create() has no handle argument, so its list starts with
    // the rate.
    std::uint16_t block_size = 0;
    std::uint16_t* block_ptr = &block_size;
    std::vector<ffi_type*> types;
    std::vector<void*> values;
    if (multi) {
        types.push_back(&ffi_type_pointer);
        values.push_back(&inst);
    }
    types.push_back(&ffi_type_uint32);
    values.push_back(&rate);
    types.push_back(&ffi_type_pointer);
    values.push_back(&block_ptr);
    for (std::size_t i = 0; i < args.types.size(); ++i) {
        types.push_back(args.types[i]);
        values.push_back(&args.slots[i]);
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), &ffi_type_sint, types.data()) !=
        FFI_OK)
        throw InternalError("libffi refused the create() call shape");
    // libffi widens small integer results to ffi_arg, so `status` needs that type; a plain int
    // could be written past its end. The cast back through 32 bits restores a negative code such
    // as -1.
    ffi_arg status = 0;
    const NativeCall call(label, "create()");
    ffi_call(&cif, FFI_FN(abi.create), &status, values.data());
    return {static_cast<int>(static_cast<std::int32_t>(status)), block_size};
}

std::string with_version(const Plugin& plugin) { return foundation::quoted(plugin.version()); }

}  // namespace

Plugin::Instance Plugin::create_instance(const abi_interface_t& abi, const std::optional<ParamConfig>& config,
                                         std::optional<int> sample_rate) const {
    // A missing rate and a rate of 0 both select the interface's default.
    const int sr = sample_rate.value_or(0) ? *sample_rate : sample_rate_;
    CreationArgs args = prepare_creation(params_, config);
    void* inst = nullptr;
    auto [status, block_size] =
        call_create(call_label_, abi, multi_instance_, static_cast<std::uint32_t>(sr), args, &inst);
    // A non-zero status is taken to mean that no instance exists, so nothing is destroyed. A block
    // size of 0 comes with a create() that succeeded, so that case has to call destroy() before it
    // throws.
    if (status != 0)
        throw PluginError(with_version(*this) + ": create(" + std::to_string(sr) + ") failed (returned " +
                          std::to_string(status) + ")");
    if (block_size < 1) {
        // the instance exists: end it before its borrowed storage goes
        const NativeCall call(call_label_, "destroy()");
        if (multi_instance_) {
            abi.destroy(inst);
        } else {
            fn_cast<void (*)()>(abi.destroy)();
        }
        throw PluginError(with_version(*this) + ": create() reported block_size 0");
    }
    // The caller must hold the returned storage until destroy() has returned, because the kit may
    // still read the blobs it was given at creation.
    return Instance{multi_instance_ ? inst : nullptr, block_size, std::move(args.keep)};
}

namespace {

void push_config(const char* label, const abi_interface_t& abi, bool multi, void* inst,
                 const std::optional<ParamConfig>& config, KeepAlive& keep) {
    if (!abi.params) return;
    const NativeCall call(label, "the parameter setters");
    // Walks the kit's own table and not params_, because the setters are found there. A setter is
    // called whatever the `applied` code says, with the kit's default when no value is configured;
    // a blob without a value is left alone.
    for (const vmblock_abi_param_t* p = abi.params; p->name; ++p) {
        const std::string name = decode_utf8(p->name);
        const ParamValue* val = lookup(config, name);
        switch (p->type) {
            case ABI_PARAM_FLOAT: {
                // Converted before the setter is looked at, so a bad value throws even for a
                // parameter that has no setter. The integer cases below follow the same order.
                const float v = val ? static_cast<float>(param_real(*val, name, "")) : p->u.f.default_value;
                if (!p->u.f.set) break;
                if (multi) {
                    p->u.f.set(inst, v);
                } else {
                    fn_cast<void (*)(float)>(p->u.f.set)(v);
                }
                break;
            }
            case ABI_PARAM_INT32:
            case ABI_PARAM_ENUM: {
                // Signed integers and enums have setters of the same shape and share this case,
                // but the default and the setter must each be read from the right union member.
                const bool is_enum = p->type == ABI_PARAM_ENUM;
                const std::int32_t v = val ? static_cast<std::int32_t>(param_integer(*val, "int", name, ""))
                                           : (is_enum ? p->u.enumeration.default_value : p->u.i32.default_value);
                auto* set = is_enum ? p->u.enumeration.set : p->u.i32.set;
                if (!set) break;
                if (multi) {
                    set(inst, v);
                } else {
                    fn_cast<void (*)(std::int32_t)>(set)(v);
                }
                break;
            }
            case ABI_PARAM_UINT32: {
                const std::uint32_t v =
                    val ? static_cast<std::uint32_t>(param_integer(*val, "uint", name, "")) : p->u.u32.default_value;
                if (!p->u.u32.set) break;
                if (multi) {
                    p->u.u32.set(inst, v);
                } else {
                    fn_cast<void (*)(std::uint32_t)>(p->u.u32.set)(v);
                }
                break;
            }
            case ABI_PARAM_BLOB: {
                if (!p->u.blob.set) break;
                // A plain buffer lives until the end of this case, so its setter has to copy
                // whatever the kit wants to keep; a calibration gets a longer life through `keep`.
                std::optional<BlobBlock> block = _blob_buffer(name, p->u.blob.type, val);
                if (!block) break;
                // a calibration is kept before the call: the kit may keep pointers into it even
                // when it then refuses, and it must outlive the destroy() that follows
                if (block->calibration) keep.push_back(block->storage);
                const int rc =
                    multi ? p->u.blob.set(inst, block->buf, block->size)
                          : fn_cast<int (*)(const void*, std::uint32_t)>(p->u.blob.set)(block->buf, block->size);
                // A refusal ends the walk and leaves later parameters unset. acquire_instance()
                // answers it by destroying the instance.
                if (rc != 0) throw PluginError(foundation::quoted(name) + " rejected (" + std::to_string(rc) + ")");
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

KeepAlive Plugin::apply_config(const abi_interface_t& abi, void* inst, const std::optional<ParamConfig>& config) const {
    KeepAlive keep;
    // The list returned holds the calibrations the kit may point into, so the caller must not drop
    // it while `inst` is alive.
    push_config(call_label_, abi, multi_instance_, inst, config, keep);
    return keep;
}

std::unique_ptr<PluginStream> Plugin::open_stream(int output_channel, std::optional<ParamConfig> config,
                                                  std::optional<int> sample_rate) {
    // shared_from_this() gives the stream a share of the interface, so the interface object
    // outlives its streams. It also means the interface must itself be held by a shared_ptr, as
    // open() arranges.
    return std::make_unique<PluginStream>(shared_from_this(), output_channel, std::move(config), sample_rate);
}

// ---- streams ----

PluginStream::PluginStream(std::shared_ptr<Plugin> plugin, int output_channel, std::optional<ParamConfig> config,
                           std::optional<int> sample_rate)
    : plugin_(std::move(plugin)), config_(std::move(config)) {
    const Plugin& p = *plugin_;
    sample_rate_ = sample_rate.value_or(0) ? *sample_rate : p.sample_rate();
    const auto& rates = p.supported_rates();
    if (std::find(rates.begin(), rates.end(), sample_rate_) == rates.end())
        throw PluginError(with_version(p) + " does not support " + std::to_string(sample_rate_) +
                          " Hz (supported: " + foundation::literal_int_list(rates) + ")");
    oc_ = output_channel;
    if (oc_ < 0 || oc_ >= p.nb_algo_outputs())
        throw PluginError(with_version(p) + ": output channel " + std::to_string(oc_) + " out of range (plugin has " +
                          std::to_string(p.nb_algo_outputs()) + " output(s))");
    // This share keeps the library and its record in place when the interface is closed during the
    // stream's life. An interface that is closed already gives null and is refused.
    image_ = p._image();
    if (!image_) throw PluginError(with_version(p) + ": plugin already closed; reload plugins");
    n_in_ = p.n_inputs();
    n_out_ = p.nb_algo_outputs();
    interleaved_ = p.interleaved();
    multi_ = p.multi_instance();
    poly_ = p.polyphonic();
    // A polyphonic stream returns one column per output, any other stream the single column oc_.
    // The kit writes all its outputs in either case, which is why out_buf_ below is sized by
    // n_out_ and not by cols_.
    cols_ = poly_ ? n_out_ : 1;
    abi_ = image_->record.get();
    acquire_instance();
    // Sized after acquire_instance(), which learns the block size B_ from create(). With B_ 256
    // and 2 inputs the input buffer holds 512 samples.
    in_buf_.assign(static_cast<std::size_t>(B_) * static_cast<std::size_t>(n_in_), 0.0f);
    out_buf_.assign(static_cast<std::size_t>(B_) * static_cast<std::size_t>(n_out_), 0.0f);
}

void PluginStream::acquire_instance() {
    Plugin& p = *plugin_;
    std::vector<calibration::ParamShape> shapes;
    for (const ParamRecord& r : p.params()) shapes.push_back({r.name, r.kind, r.blob_type});
    // Every value is resolved and converted before anything loads, so a bad value leaves nothing behind.
    const std::optional<ParamConfig> resolved = calibration::resolve_config(
        std::span<const calibration::ParamShape>(shapes), config_, static_cast<double>(sample_rate_));
    CreationArgs args = prepare_creation(p.params(), resolved);

    // A single-instance kit has no handle to tell its users apart, so each stream loads a module
    // of its own and calls through that module's record instead of the shared one.
    if (!multi_) {
        module_ = p._open_private_module();
        mod_tmp_ = module_->path;
        abi_ = module_->record.get();
    }
    // Used while no instance exists, so it unloads without calling destroy(). abi_ goes back to
    // the shared record because the private one disappears with the module.
    auto release_module = [&]() noexcept {
        if (!module_) return;
        try {
            p._close_private_module(std::move(module_->library), module_->path);
        } catch (...) {
            // the opening's own error is the one to report
        }
        module_.reset();
        mod_tmp_.reset();
        abi_ = image_->record.get();
    };

    void* inst = nullptr;
    std::pair<int, int> created;
    try {
        created = call_create(p._call_label(), *abi_, multi_, static_cast<std::uint32_t>(sample_rate_), args, &inst);
    } catch (...) {
        release_module();
        throw;
    }
    const auto [status, block_size] = created;
    inst_ = multi_ ? inst : nullptr;
    // Taken from the record in use, which for a single-instance kit is the private module's; the
    // shared record's functions would work on other globals.
    proc_ = abi_->process_block;
    dtor_ = abi_->destroy;
    blob_keep_ = std::move(args.keep);
    // A failed create() left no instance, so the blobs and the module go and dtor_ is not called.
    // Past this point the instance exists, and failures go through destroy_and_release() instead.
    if (status != 0) {
        blob_keep_.clear();
        release_module();
        throw PluginError(with_version(p) + ": create(" + std::to_string(sample_rate_) + ") failed (returned " +
                          std::to_string(status) + ")");
    }
    try {
        if (block_size < 1) throw PluginError(with_version(p) + ": create() reported block_size 0");
        B_ = block_size;
        push_config(p._call_label(), *abi_, multi_, inst_, resolved, blob_keep_);
    } catch (...) {
        destroy_and_release();
        throw;
    }
}

// The instance exists and the opening failed: destroy, then drop what it borrowed, then unload.
void PluginStream::destroy_and_release() noexcept {
    {
        const NativeCall call(plugin_->_call_label(), "destroy()");
        if (multi_) {
            dtor_(inst_);
        } else {
            fn_cast<void (*)()>(dtor_)();
        }
    }
    blob_keep_.clear();
    if (module_) {
        try {
            plugin_->_close_private_module(std::move(module_->library), module_->path);
        } catch (...) {
            // the opening's own error is the one to report
        }
        module_.reset();
        mod_tmp_.reset();
    }
    abi_ = nullptr;
    image_.reset();
    closed_ = true;
}

PluginStream::~PluginStream() {
    try {
        close();
    } catch (...) {
        // an unload failure while discarding a stream has nobody to report to
    }
}

void PluginStream::close() {
    if (closed_) return;
    // Set before anything below can throw, so a later close() or the destructor does not destroy
    // the instance a second time.
    closed_ = true;
    {
        const NativeCall call(plugin_->_call_label(), "destroy()");
        if (multi_) {
            dtor_(inst_);
        } else {
            fn_cast<void (*)()>(dtor_)();
        }
    }
    // The blobs go after destroy(), since the kit may read them until then, and the libraries go
    // last, since destroy() is code inside them.
    blob_keep_.clear();
    abi_ = nullptr;
    image_.reset();  // the last share unloads the interface's image, closed meanwhile
    if (module_) {
        // Moved out of the member first, so a throwing unload leaves the stream without a module
        // to close again.
        Plugin::PrivateModule module = std::move(*module_);
        module_.reset();
        plugin_->_close_private_module(std::move(module.library), module.path);
        mod_tmp_.reset();
    }
}

StreamOutput PluginStream::empty_out() const {
    StreamOutput out;
    // Column count and flag are filled in even without samples, so an empty result has the same
    // shape as a full one.
    out.columns = cols_;
    out.poly = poly_;
    return out;
}

void PluginStream::check_open() const {
    if (closed_) throw PluginError("plugin stream for " + with_version(*plugin_) + " already closed");
}

void PluginStream::check_inputs(std::size_t count) const {
    check_open();
    if (count != static_cast<std::size_t>(n_in_))
        throw PluginError(with_version(*plugin_) + " expects " + std::to_string(n_in_) + " input channel(s); got " +
                          std::to_string(count));
}

namespace {
template <class T>
std::size_t equal_length(const Plugin& plugin, std::span<const std::span<const T>> channels) {
    // Channel 0 sets the length the others must match. Packing reads the same frame range from
    // each channel, so a shorter one would be read past its end.
    const std::size_t n = channels.empty() ? 0 : channels[0].size();
    for (std::size_t i = 1; i < channels.size(); ++i)
        if (channels[i].size() != n)
            throw PluginError(with_version(plugin) + ": input channels differ in length (channel 0 has " +
                              std::to_string(n) + " frame(s), channel " + std::to_string(i) + " has " +
                              std::to_string(channels[i].size()) + ")");
    return n;
}

template <class T>
std::vector<std::span<const T>> spans_of(const std::vector<std::vector<T>>& channels) {
    // The spans refer to the caller's vectors and copy no samples, so they must not outlive the
    // chunk() call they are made for.
    return {channels.begin(), channels.end()};
}

// Input frames [from, from + count) of spans (one per input) into the kit's block at frame `at`.
template <class T>
void pack_columns(std::span<const std::span<const T>> channels, std::size_t from, std::size_t count, std::size_t at,
                  bool interleaved, std::size_t B, float* block) {
    const std::size_t nin = channels.size();
    // Frame f of input c lies at f * nin + c in an interleaved block and at c * B + f in a planar
    // one. Frame 3 of input 1, with 2 inputs and B 256, goes to 7 or to 259. With a single input
    // both layouts agree, and the planar path copies it as one run.
    if (interleaved && nin > 1) {
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t c = 0; c < nin; ++c) block[(at + f) * nin + c] = static_cast<float>(channels[c][from + f]);
        return;
    }
    for (std::size_t c = 0; c < nin; ++c) {
        const T* src = channels[c].data() + from;
        std::transform(src, src + count, block + c * B + at, [](T v) { return static_cast<float>(v); });
    }
}
}  // namespace

StreamOutput PluginStream::chunk(std::span<const std::span<const float>> channels) {
    check_inputs(channels.size());
    const std::size_t n = equal_length(*plugin_, channels);
    return feed(n, [&](std::size_t from, std::size_t count, std::size_t at) {
        pack_columns(channels, from, count, at, interleaved_, static_cast<std::size_t>(B_), in_buf_.data());
    });
}

StreamOutput PluginStream::chunk(std::span<const std::span<const double>> channels) {
    check_inputs(channels.size());
    const std::size_t n = equal_length(*plugin_, channels);
    return feed(n, [&](std::size_t from, std::size_t count, std::size_t at) {
        pack_columns(channels, from, count, at, interleaved_, static_cast<std::size_t>(B_), in_buf_.data());
    });
}

StreamOutput PluginStream::chunk(const std::vector<std::vector<float>>& channels) {
    const auto spans = spans_of(channels);
    return chunk(std::span<const std::span<const float>>(spans));
}

StreamOutput PluginStream::chunk(const std::vector<std::vector<double>>& channels) {
    const auto spans = spans_of(channels);
    return chunk(std::span<const std::span<const double>>(spans));
}

StreamOutput PluginStream::chunk_interleaved(std::span<const float> frames) {
    check_open();
    const auto nin = static_cast<std::size_t>(n_in_);
    // The divisor is at least 1, as validate() refuses a kit without inputs. Six samples for 2
    // inputs make 3 frames; seven would leave half a frame and are refused.
    if (frames.size() % nin != 0)
        throw PluginError(with_version(*plugin_) + ": " + std::to_string(frames.size()) +
                          " interleaved samples are no whole frames of " + std::to_string(nin) + " input(s)");
    const auto B = static_cast<std::size_t>(B_);
    return feed(frames.size() / nin, [&](std::size_t from, std::size_t count, std::size_t at) {
        const float* src = frames.data() + from * nin;
        // When the kit's layout matches the caller's, the frames are copied as one run. Otherwise
        // the samples are sorted by input, each input having a stretch of B frames in the block.
        if (interleaved_ || nin == 1) {
            std::copy_n(src, count * nin, in_buf_.data() + at * nin);
            return;
        }
        for (std::size_t c = 0; c < nin; ++c)
            for (std::size_t f = 0; f < count; ++f) in_buf_[c * B + at + f] = src[f * nin + c];
    });
}

// `pack(from, count, at)` puts frames [from, from + count) of the caller's n into in_buf_ from
// block frame `at` on. Every whole block runs as soon as it is packed, and its output goes straight
// into the array returned; only what that may not return yet (fewer than a block) is queued.
template <class Pack>
StreamOutput PluginStream::feed(std::size_t n, Pack pack) {
    if (n == 0) return empty_out();
    const auto B = static_cast<std::size_t>(B_);
    const auto cols = static_cast<std::size_t>(cols_);
    const std::size_t queued = queued_frames();
    const std::size_t blocks = (held_ + n) / B;
    // Caps the answer at the number of frames the chunk brought. With B 256 and 100 frames held, a
    // chunk of 300 completes one block: 256 frames are returned and 144 stay held. A following
    // chunk of 112 completes another block, of which 112 frames are returned and 144 are queued
    // for the next call.
    const std::size_t ready = std::min(n, queued + blocks * B);
    StreamOutput out = empty_out();
    out.samples.reserve((queued + blocks * B) * cols);  // allocated before anything changes
    out.samples.assign(out_queue_.begin(), out_queue_.end());
    std::size_t from = 0;
    // The first block takes just the frames that complete what is held. held_ is 0 afterwards, so
    // each further block takes B frames.
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t count = B - held_;
        pack(from, count, held_);
        from += count;
        held_ = 0;
        run_block();
        unpack_block(out.samples);
    }
    // The remainder is shorter than a block. It is packed behind frames still held when no block
    // was completed, and at the block's start otherwise.
    pack(from, n - from, held_);
    held_ += n - from;
    // The surplus must be moved to the queue before the resize below cuts it off. The old queue's
    // contents were already copied to the front of `out.samples`, so they can be replaced.
    out_queue_.assign(out.samples.begin() + static_cast<std::ptrdiff_t>(ready * cols), out.samples.end());
    out.samples.resize(ready * cols);
    fed_ += static_cast<std::int64_t>(n);
    emitted_ += static_cast<std::int64_t>(ready);
    return out;
}

void PluginStream::run_block() {
    // The kit gets no frame count: it reads a whole block and writes a whole block, so in_buf_
    // must be filled to its end before this call, with real frames or with the zeros flush() adds.
    const NativeCall call(plugin_->_call_label(), "process_block()");
    if (multi_) {
        proc_(inst_, in_buf_.data(), out_buf_.data());
    } else {
        fn_cast<void (*)(const float*, float*)>(proc_)(in_buf_.data(), out_buf_.data());
    }
}

void PluginStream::unpack_block(std::vector<float>& dest) const {
    const auto B = static_cast<std::size_t>(B_);
    const auto nout = static_cast<std::size_t>(n_out_);
    // The block is appended behind what `dest` holds, which lets feed() unpack into its result and
    // flush() into the queue with the same code.
    const std::size_t at = dest.size();
    dest.resize(at + B * static_cast<std::size_t>(cols_));
    float* to = dest.data() + at;
    const float* from = out_buf_.data();
    // With one output, or with interleaved polyphonic output, the kit's order is already the
    // result's. A planar polyphonic block is transposed: with B 256 and 2 outputs, frame 3 of
    // output 1 moves from 259 to 7. Otherwise the column oc_ alone is picked, by stride from an
    // interleaved block or as one run from a planar one.
    if (nout == 1 || (poly_ && interleaved_)) {  // the block as it lies
        std::copy_n(from, B * static_cast<std::size_t>(cols_), to);
    } else if (poly_) {
        for (std::size_t f = 0; f < B; ++f)
            for (std::size_t o = 0; o < nout; ++o) to[f * nout + o] = from[o * B + f];
    } else if (interleaved_) {
        for (std::size_t f = 0; f < B; ++f) to[f] = from[f * nout + static_cast<std::size_t>(oc_)];
    } else {
        std::copy_n(from + static_cast<std::size_t>(oc_) * B, B, to);
    }
}

StreamOutput PluginStream::flush() {
    check_open();
    // Frames taken in but not yet answered, whether still held or waiting in the queue. A second
    // flush() in a row finds none and returns an empty result.
    const std::int64_t owed = fed_ - emitted_;
    if (owed <= 0) return empty_out();
    if (held_ > 0) {
        const auto B = static_cast<std::size_t>(B_);
        const auto nin = static_cast<std::size_t>(n_in_);
        // The rest of the block is zeros: a frame of every input past the held ones.
        if (interleaved_) {
            std::fill(in_buf_.begin() + static_cast<std::ptrdiff_t>(held_ * nin), in_buf_.end(), 0.0f);
        } else {
            for (std::size_t c = 0; c < nin; ++c)
                std::fill_n(in_buf_.begin() + static_cast<std::ptrdiff_t>(c * B + held_), B - held_, 0.0f);
        }
        held_ = 0;
        run_block();
        unpack_block(out_queue_);
    }
    // The padded block yields more frames than were held, and the cap at `owed` keeps the surplus
    // out of the result. With B 256, 144 frames held and none queued, the kit produces 256 frames
    // and 144 of them are returned.
    const std::size_t frames = std::min(static_cast<std::size_t>(owed), queued_frames());
    const auto values = static_cast<std::ptrdiff_t>(frames * static_cast<std::size_t>(cols_));
    StreamOutput out = empty_out();
    out.samples.assign(out_queue_.begin(), out_queue_.begin() + values);
    out_queue_.erase(out_queue_.begin(), out_queue_.begin() + values);
    emitted_ += static_cast<std::int64_t>(frames);
    return out;
}

}  // namespace tarkel::plugin_hosts
