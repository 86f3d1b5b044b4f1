/*
 * Loads a plug-in library either as a native shared object or as a wasm32 module and serves both
 * through the same Host and Stream interfaces. A host finds the accessor exports by a name token,
 * calls them once at construction and caches the records they fill in; info and open then work
 * from that cache. Opening creates an instance, applies the configured or default parameters and
 * returns a stream that feeds audio through it block by block. Streams keep references to records
 * held by their host, so the host must outlive them. The wasm side decodes records by fixed 32-bit
 * offsets and reaches functions through table indexes, where the native side uses the C structures
 * and pointers directly.
 */
#include "kit_hosts.h"

#include "plugin_hosts/plugin.h"
#include "plugin_hosts/plugin_exports.h"
#include "plugin_hosts/wasm_runtime.h"
#include "vmblock/vmblock_abi_interface.h"
#include "vmblock/vmblock_generalized_beamformer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kit_test {
namespace {

std::string text_or_empty(const char* text) { return text ? text : ""; }

// Extends the input with zeros to a whole number of blocks and reports the unpadded frame count,
// which the callers use to trim their output. n_in must not be zero, and the input length must be
// a multiple of it, because the copy takes the whole input while the buffer is sized from complete
// frames.
std::vector<float> pad_to_blocks(const std::vector<float>& input, int n_in, int block, std::size_t* frames) {
    *frames = input.size() / static_cast<std::size_t>(n_in);
    // Rounds up: 250 frames with a block of 100 give (250 + 99) / 100 = 3 blocks, so 50 frames of
    // zeros follow the input. Empty input gives zero blocks and therefore no process call.
    const std::size_t blocks = (*frames + block - 1) / block;
    std::vector<float> padded(blocks * block * n_in, 0.0f);
    std::copy(input.begin(), input.end(), padded.begin());
    return padded;
}

// ---- native ----

class NativeStream : public Stream {
public:
    // Takes over the instance, which the destructor hands back to the library's destroy function.
    // The record is only referenced and stays with the host.
    NativeStream(const abi_interface_t& record, void* inst, int block) : record_(record), inst_(inst), block_(block) {}
    ~NativeStream() override { record_.destroy(inst_); }
    int block_size() const override { return block_; }

    // The instance persists between calls, but each call pads its own tail. Splitting a signal
    // over several calls therefore feeds the same samples as one long call only if every part but
    // the last is a multiple of the block size.
    std::vector<float> run(const std::vector<float>& input) override {
        std::size_t frames = 0;
        const auto padded = pad_to_blocks(input, record_.nb_algo_inputs, block_, &frames);
        const std::size_t blocks = padded.size() / (block_ * record_.nb_algo_inputs);
        std::vector<float> out(blocks * block_ * record_.nb_algo_outputs);
        for (std::size_t b = 0; b < blocks; ++b)
            record_.process_block(inst_, padded.data() + b * block_ * record_.nb_algo_inputs,
                                  out.data() + b * block_ * record_.nb_algo_outputs);
        // Drops the output that belongs to the padding: with 250 input frames and a block of 100,
        // 300 frames are processed and 250 are returned.
        out.resize(frames * record_.nb_algo_outputs);
        return out;
    }

    // Returns the setter's own status, where open treats zero as accepted. An unknown name, a
    // parameter of another type and a blob without a setter all end in the exception.
    int set_blob(const std::string& name, const std::vector<std::uint8_t>& bytes) override {
        for (const vmblock_abi_param_t* p = record_.params; p && p->name; ++p)
            if (name == p->name && p->type == VMBLOCK_ABI_PARAM_BLOB && p->u.blob.set)
                return p->u.blob.set(inst_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        throw std::runtime_error("no settable blob " + name);
    }

private:
    const abi_interface_t& record_;
    void* inst_;
    int block_;
};

// Host for a shared object loaded into this process. Its records contain pointers into the
// library, so they are usable only while the handle is open.
class NativeHost : public Host {
public:
    explicit NativeHost(const std::string& path) {
        // RTLD_NOW resolves undefined functions during loading, so a missing one fails here and
        // not at a later call. RTLD_LOCAL keeps the library's symbols from resolving references in
        // libraries loaded afterwards.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        for (const auto& name : tarkel::plugin_hosts::_list_plugin_exports(path))
            if (name.find(VMBLOCK_ABI_EXPORT_TOKEN) != std::string::npos) names_.push_back(name);
        // Sorting makes the order returned by accessors independent of the order in which the
        // exports were listed.
        std::sort(names_.begin(), names_.end());
        for (const auto& name : names_) {
            auto accessor = reinterpret_cast<void (*)(abi_interface_t*)>(dlsym(handle_, name.c_str()));
            if (!accessor) throw std::runtime_error("dlsym " + name);
            auto record = std::make_unique<abi_interface_t>();
            // Clearing the record first means that a field the accessor leaves unwritten reads as
            // null or zero, which the null checks in info and open can then handle.
            std::memset(record.get(), 0, sizeof *record);
            accessor(record.get());
            records_[name] = std::move(record);
        }
    }
    ~NativeHost() override { dlclose(handle_); }

    std::vector<std::string> accessors() const override { return names_; }

    // Translates the C record into the host-neutral description. An accessor name that is not in
    // the map makes at() throw std::out_of_range.
    KitInfo info(const std::string& accessor) const override {
        const abi_interface_t& r = *records_.at(accessor);
        KitInfo info;
        info.group = text_or_empty(r.group_name);
        info.name = text_or_empty(r.name);
        // The version is obtained by calling a function, and both a null function pointer and a
        // null result become an empty string.
        info.version = r.version ? text_or_empty(r.version()) : "";
        info.abi_version = r.abi_version;
        info.n_in = r.nb_algo_inputs;
        info.n_out = r.nb_algo_outputs;
        info.ordering = r.sample_ordering;
        info.rates = r.sample_rates;
        info.output_mode = r.output_mode;
        info.instance = r.instance;
        info.quonn = r.quonn_to_algo_channel_map;
        info.wav = r.wav_to_algo_channel_map;
        info.audiodev = r.audiodev_to_algo_channel_map;
        // This field is read only from interface version 3 upwards; lower versions report zero,
        // the same rule the wasm decoder follows.
        info.loopback = r.abi_version >= 3 ? r.loopback_to_algo_channel_map : 0;
        // The list has no count: an entry with a null name ends it, and a null list pointer means
        // there are no parameters.
        for (const vmblock_abi_param_t* p = r.params; p && p->name; ++p) {
            ParamInfo param;
            param.name = p->name;
            param.type = p->type;
            param.applied = p->applied;
            // The type decides which group of fields in the entry is meaningful, so nothing
            // type-specific may be read before this switch.
            switch (p->type) {
                case VMBLOCK_ABI_PARAM_FLOAT:
                    param.min = p->u.f.min;
                    param.max = p->u.f.max;
                    param.default_value = p->u.f.default_value;
                    param.has_set = p->u.f.set != nullptr;
                    break;
                case VMBLOCK_ABI_PARAM_ENUM:
                    param.enum_default = p->u.enumeration.default_value;
                    for (auto* o = p->u.enumeration.options; o && o->name; ++o)
                        param.options.emplace_back(o->name, o->value);
                    param.has_set = p->u.enumeration.set != nullptr;
                    break;
                case VMBLOCK_ABI_PARAM_BLOB:
                    param.blob_type = p->u.blob.type;
                    param.has_set = p->u.blob.set != nullptr;
                    break;
                default:
                    // An unknown type fails the whole query, so a caller does not receive a
                    // description with a half-filled parameter.
                    throw std::runtime_error("parameter type the test host does not drive");
            }
            info.params.push_back(param);
        }
        // A null array leaves the list empty, while a null element adds an empty string, so index
        // i keeps referring to output channel i.
        for (int i = 0; r.algo_output_names && i < r.nb_algo_outputs; ++i)
            info.output_names.push_back(text_or_empty(r.algo_output_names[i]));
        if (r.abi_version >= 2) {
            info.mode_description = text_or_empty(r.mode_description);
            for (int i = 0; r.algo_output_descriptions && i < r.nb_algo_outputs; ++i)
                info.output_descriptions.push_back(text_or_empty(r.algo_output_descriptions[i]));
        }
        return info;
    }

    // Returns null when the library refuses to create the instance. Unsupported parameter shapes,
    // refused blobs and config values of the wrong type raise exceptions instead.
    std::unique_ptr<Stream> open(const std::string& accessor, std::uint32_t sample_rate,
                                 const Config& config) override {
        const abi_interface_t& r = *records_.at(accessor);
        // The creation arguments of these kits: none, or one BLOB (a calibration).
        const vmblock_abi_param_t* creation = nullptr;
        for (const vmblock_abi_param_t* p = r.params; p && p->name; ++p)
            if (p->applied == VMBLOCK_ABI_PARAM_APPLIED_CREATION) {
                // Throws on a second creation parameter or on one that is not a blob, because the
                // call below has room for exactly one pointer and size.
                if (creation || p->type != VMBLOCK_ABI_PARAM_BLOB) throw std::runtime_error("creation shape");
                creation = p;
            }
        void* inst = nullptr;
        std::uint16_t block = 0;
        int status = 0;
        if (creation) {
            // Fields not assigned below stay zero. This structure and the byte vector live only to
            // the end of the enclosing branch, so the pointer passed to create is valid just for
            // that call.
            vmblock_generalized_beamformer_calib_t cal{};
            const void* data = nullptr;
            std::uint32_t size = 0;
            std::vector<std::uint8_t> bytes;
            auto it = config.find(creation->name);
            // Without a config entry the pointer stays null and the size zero, and create is still
            // called with them.
            if (it != config.end()) {
                // A Calibration is turned into the C structure, while a byte vector is passed
                // through unchanged, which lets a caller supply arbitrary contents and lengths.
                // Any other alternative makes std::get throw.
                if (auto* c = std::get_if<Calibration>(&it->second)) {
                    cal.magic = c->magic;
                    cal.name = "test calibration";
                    cal.version = 1;
                    cal.nb_channels = c->nb_channels;
                    cal.ref_channel = c->ref_channel;
                    cal.tuning_present = c->tuning_present;
                    cal.gain_db = c->gain_db;
                    data = &cal;
                    size = sizeof cal;
                } else {
                    bytes = std::get<std::vector<std::uint8_t>>(it->second);
                    data = bytes.data();
                    size = static_cast<std::uint32_t>(bytes.size());
                }
            }
            // The record declares create with three arguments, but with a creation blob the
            // function is called with a pointer and a size as well. It is cast to that longer
            // signature by way of a generic function pointer, and the signature must match the
            // function's real definition.
            auto create = reinterpret_cast<int (*)(void**, std::uint32_t, std::uint16_t*, const void*, std::uint32_t)>(
                reinterpret_cast<void (*)(void)>(r.create));
            status = create(&inst, sample_rate, &block, data, size);
        } else {
            status = r.create(&inst, sample_rate, &block);
        }
        if (status != 0 || block == 0) return nullptr;
        // The stream takes ownership before any parameter is set, so an exception in the loop
        // below still destroys the instance.
        auto stream = std::make_unique<NativeStream>(r, inst, block);
        // Float and enum parameters are set even if the config omits them, using the default from
        // the record. A blob has no default here and is set only when the config supplies one.
        for (const vmblock_abi_param_t* p = r.params; p && p->name; ++p) {
            if (p->applied == VMBLOCK_ABI_PARAM_APPLIED_CREATION) continue;
            auto it = config.find(p->name);
            switch (p->type) {
                case VMBLOCK_ABI_PARAM_FLOAT:
                    p->u.f.set(inst, it != config.end() ? std::get<float>(it->second) : p->u.f.default_value);
                    break;
                case VMBLOCK_ABI_PARAM_ENUM:
                    p->u.enumeration.set(
                        inst, it != config.end() ? std::get<std::int32_t>(it->second) : p->u.enumeration.default_value);
                    break;
                case VMBLOCK_ABI_PARAM_BLOB:
                    if (it != config.end() &&
                        stream->set_blob(p->name, std::get<std::vector<std::uint8_t>>(it->second)) != 0)
                        throw std::runtime_error(std::string("refused ") + p->name);
                    break;
                default:
                    throw std::runtime_error("parameter type");
            }
        }
        return stream;
    }

private:
    void* handle_ = nullptr;
    std::vector<std::string> names_;
    // Keyed by accessor name. Open streams hold references to these records, so entries must stay
    // in place after construction.
    std::map<std::string, std::unique_ptr<abi_interface_t>> records_;
};

// ---- wasm32 ----

using wasm_rt::Value;

// Copies the bytes because the offset need not be aligned for the type. Wasm memory is
// little-endian, so this and the two readers below rely on a little-endian host.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}
std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t off) {
    std::uint64_t v;
    std::memcpy(&v, b.data() + off, 8);
    return v;
}
float f32_at(const std::vector<std::uint8_t>& b, std::size_t off) {
    float v;
    std::memcpy(&v, b.data() + off, 4);
    return v;
}

// wasm32 layout of the record and the parameter entry.
constexpr std::size_t RECORD_SIZE = 4184;
// Also the stride of the parameter list. The furthest field read from an entry is the float
// setter, at offset 20 and 4 bytes long, which ends exactly at 24.
constexpr std::size_t PARAM_SIZE = 24;

// Pairs the neutral description with what is needed to call the setter. An index of zero means
// that there is no setter.
struct WasmParam {
    ParamInfo info;
    std::uint32_t set = 0;  // table index of the setter
};

// Decoded copy of a guest record. In wasm32 a function pointer is an index into the indirect
// function table, so create, process and destroy are plain numbers to be passed to call_index.
struct WasmRecord {
    KitInfo info;
    std::uint32_t create = 0, process = 0, destroy = 0;
    std::vector<WasmParam> params;
};

class WasmHost;

// Owns a guest instance and two guest buffers of one block each. Its methods are defined after
// WasmHost because they use that class's members.
class WasmStream : public Stream {
public:
    WasmStream(WasmHost& host, const WasmRecord& record, std::uint32_t inst, int block);
    ~WasmStream() override;
    int block_size() const override { return block_; }
    std::vector<float> run(const std::vector<float>& input) override;
    int set_blob(const std::string& name, const std::vector<std::uint8_t>& bytes) override;

private:
    WasmHost& host_;
    const WasmRecord& record_;
    std::uint32_t inst_;
    int block_;
    std::uint32_t in_ = 0, out_ = 0;
};

// Host for a module running in the wasm runtime. Guest addresses are 32-bit offsets into its
// memory, so data has to be copied in and out around calls.
class WasmHost : public Host {
public:
    explicit WasmHost(const std::string& path)
        : module_(wasm_rt::Module::compile(engine(), read_file(path))),
          linker_(engine()),
          store_(engine()),
          instance_(linker_.instantiate(store_, module_)),
          memory_(instance_.memory("memory")),
          table_(instance_.table("__indirect_function_table")) {
        // Runs the module's own start-up code, such as static constructors, so it has to precede
        // the accessors and the guest allocator.
        instance_.func("_initialize").call({});
        for (const auto& e : module_.exports())
            if (e.kind == wasm_rt::ExternKind::func && e.name.find(VMBLOCK_ABI_EXPORT_TOKEN) != std::string::npos)
                names_.push_back(e.name);
        std::sort(names_.begin(), names_.end());
        // Decoding runs guest code and reads guest memory once per accessor; info afterwards
        // returns the stored result without entering the guest.
        for (const auto& name : names_) records_[name] = read_record(name);
    }

    std::vector<std::string> accessors() const override { return names_; }
    KitInfo info(const std::string& accessor) const override { return records_.at(accessor).info; }

    std::unique_ptr<Stream> open(const std::string& accessor, std::uint32_t sample_rate,
                                 const Config& config) override {
        const WasmRecord& r = records_.at(accessor);
        // These 8 bytes receive create's two results: the handle at offset 0 and the 16-bit block
        // size at offset 4. They start as zero because alloc uses calloc, so a block size that
        // create leaves unwritten is seen as zero below.
        const std::uint32_t slots = alloc(8);  // the handle, then the block size
        std::vector<Value> args = {Value::u32(slots), Value::u32(sample_rate), Value::u32(slots + 4)};
        // Remembers the blob copies so that they can be freed if create fails. After success they
        // stay allocated, so their addresses remain valid for the instance.
        std::vector<std::uint32_t> creation_storage;
        // Each creation parameter adds an address and a size, both zero if the config has no
        // entry. They must be added regardless, since a wasm function has to be called with the
        // exact argument count of its type.
        for (const auto& p : r.params) {
            if (p.info.applied != VMBLOCK_ABI_PARAM_APPLIED_CREATION) continue;
            if (p.info.type != VMBLOCK_ABI_PARAM_BLOB) throw std::runtime_error("creation shape");
            auto it = config.find(p.info.name);
            std::uint32_t addr = 0, size = 0;
            if (it != config.end()) {
                if (auto* c = std::get_if<Calibration>(&it->second)) {
                    addr = calibration_image(*c);
                    // Must equal the size of the image built in calibration_image.
                    size = 112;
                } else {
                    const auto& bytes = std::get<std::vector<std::uint8_t>>(it->second);
                    addr = copy_in(bytes);
                    size = static_cast<std::uint32_t>(bytes.size());
                }
                creation_storage.push_back(addr);
            }
            args.push_back(Value::u32(addr));
            args.push_back(Value::u32(size));
        }
        const int status = call_index(r.create, args)[0].i32();
        // The results are copied to the host before the slots are freed. The handle is a guest
        // address or number that only has meaning inside this module.
        const auto slot_bytes = memory_.read(slots, 8);
        const std::uint32_t inst = u32_at(slot_bytes, 0);
        std::uint16_t block;
        std::memcpy(&block, slot_bytes.data() + 4, 2);
        free(slots);
        if (status != 0 || block == 0) {
            for (auto a : creation_storage) free(a);
            return nullptr;
        }
        // As on the native side, the stream owns the instance from here on, so a refused blob in
        // the loop below does not leave it behind.
        auto stream = std::make_unique<WasmStream>(*this, r, inst, block);
        for (const auto& p : r.params) {
            if (p.info.applied == VMBLOCK_ABI_PARAM_APPLIED_CREATION) continue;
            auto it = config.find(p.info.name);
            switch (p.info.type) {
                case VMBLOCK_ABI_PARAM_FLOAT:
                    call_index(p.set, {Value::u32(inst), Value::f32(it != config.end() ? std::get<float>(it->second)
                                                                                       : p.info.default_value)});
                    break;
                case VMBLOCK_ABI_PARAM_ENUM:
                    call_index(p.set,
                               {Value::u32(inst), Value::i32(it != config.end() ? std::get<std::int32_t>(it->second)
                                                                                : p.info.enum_default)});
                    break;
                case VMBLOCK_ABI_PARAM_BLOB:
                    if (it != config.end() &&
                        stream->set_blob(p.info.name, std::get<std::vector<std::uint8_t>>(it->second)) != 0)
                        throw std::runtime_error("refused " + p.info.name);
                    break;
                default:
                    throw std::runtime_error("parameter type");
            }
        }
        return stream;
    }

    // Guest-memory helpers used by the streams.
    std::uint32_t alloc(std::uint32_t size) {
        // The memory arrives zeroed. A null result becomes an exception, so callers can use the
        // address without checking it.
        const std::uint32_t addr = instance_.func("calloc").call({Value::u32(1), Value::u32(size)})[0].u32();
        if (addr == 0) throw std::runtime_error("guest calloc failed");
        return addr;
    }
    void free(std::uint32_t addr) { instance_.func("free").call({Value::u32(addr)}); }
    std::uint32_t copy_in(const std::vector<std::uint8_t>& bytes) {
        // Asks for at least one byte, because calloc may return null for a size of zero and alloc
        // would report that as a failure. The caller owns the copy and has to free it.
        const std::uint32_t addr = alloc(static_cast<std::uint32_t>(std::max<std::size_t>(bytes.size(), 1)));
        memory_.write(addr, bytes);
        return addr;
    }
    // Calls a guest function through its table index; a null function pointer or other empty slot
    // ends in the exception. The result is a vector, so callers take element 0 only where the
    // function returns a value.
    std::vector<Value> call_index(std::uint32_t index, const std::vector<Value>& args) {
        auto fn = table_.get(index);
        if (!fn) throw std::runtime_error("empty table slot");
        return fn->call(std::span<const Value>(args.data(), args.size()));
    }
    wasm_rt::Memory& memory() { return memory_; }

private:
    // One engine is shared by all wasm hosts. It is created by the first use in a constructor's
    // initialiser list and lasts until the program exits.
    static wasm_rt::Engine& engine() {
        static wasm_rt::Engine e;
        return e;
    }
    static std::vector<std::uint8_t> read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Reads one byte at a time because the length is unknown, so nothing beyond the terminator is
    // touched. Address zero gives an empty string, matching text_or_empty.
    std::string c_string(std::uint32_t addr) {
        if (addr == 0) return "";
        std::string out;
        for (;; ++addr) {
            const auto byte = memory_.read(addr, 1)[0];
            if (byte == 0) return out;
            out.push_back(static_cast<char>(byte));
        }
    }

    // The wasm32 image of a calibration: the structure at its 32-bit offsets, a name string.
    std::uint32_t calibration_image(const Calibration& c) {
        const std::string name = "test calibration";
        const std::uint32_t name_addr = copy_in(std::vector<std::uint8_t>(name.begin(), name.end() + 1));
        // Bytes not written below stay zero, as in the value-initialised structure of the native
        // host. The offsets follow the 32-bit layout, where the name pointer at offset 4 takes 4
        // bytes.
        std::vector<std::uint8_t> image(112, 0);
        auto put32 = [&](std::size_t off, std::uint32_t v) { std::memcpy(image.data() + off, &v, 4); };
        put32(0, c.magic);
        put32(4, name_addr);
        image[12] = 1;  // version
        image[13] = c.nb_channels;
        image[15] = c.ref_channel;
        put32(24, c.tuning_present);
        std::memcpy(image.data() + 96, &c.gain_db, 4);
        return copy_in(image);
    }

    // Lets the accessor fill a guest record, copies it to the host and decodes the copy. Strings,
    // parameters and options are separate guest objects, so their addresses are followed with
    // further reads.
    WasmRecord read_record(const std::string& accessor) {
        const std::uint32_t addr = alloc(RECORD_SIZE);
        instance_.func(accessor).call({Value::u32(addr)});
        const auto b = memory_.read(addr, RECORD_SIZE);
        free(addr);
        WasmRecord r;
        KitInfo& info = r.info;
        // Checked before the other fields, so a record that was not filled in as expected is
        // rejected before its pointers are followed.
        if (u32_at(b, 0) != VMBLOCK_ABI_MAGIC) throw std::runtime_error("magic of " + accessor);
        info.group = c_string(u32_at(b, 4));
        info.name = c_string(u32_at(b, 8));
        info.abi_version = b[12];
        info.n_in = b[13];
        info.n_out = b[14];
        info.ordering = b[15];
        info.rates = b[16];
        info.output_mode = b[17];
        info.instance = b[18];
        info.quonn = u64_at(b, 24);
        info.wav = u64_at(b, 32);
        info.audiodev = u64_at(b, 40);
        r.create = u32_at(b, 48);
        r.process = u32_at(b, 52);
        r.destroy = u32_at(b, 56);
        const std::uint32_t version = u32_at(b, 60);
        info.version = version ? c_string(call_index(version, {})[0].u32()) : "";
        // Steps through the entries by address. A zero start address means no list, and an entry
        // whose name pointer is zero ends it.
        for (std::uint32_t p = u32_at(b, 64); p; p += PARAM_SIZE) {
            const auto e = memory_.read(p, PARAM_SIZE);
            if (u32_at(e, 0) == 0) break;
            WasmParam param;
            param.info.name = c_string(u32_at(e, 0));
            param.info.type = e[4];
            param.info.applied = e[5];
            // The offsets after the common 8-byte head depend on the type. The setter index, for
            // example, is at 20 for a float, 16 for an enum and 12 for a blob.
            switch (param.info.type) {
                case VMBLOCK_ABI_PARAM_FLOAT:
                    param.info.min = f32_at(e, 8);
                    param.info.max = f32_at(e, 12);
                    param.info.default_value = f32_at(e, 16);
                    param.set = u32_at(e, 20);
                    break;
                case VMBLOCK_ABI_PARAM_ENUM:
                    param.info.enum_default = static_cast<std::int32_t>(u32_at(e, 8));
                    // An option takes 8 bytes, a name pointer and then a 32-bit value, and a null
                    // name ends the list.
                    for (std::uint32_t o = u32_at(e, 12); o; o += 8) {
                        const auto ob = memory_.read(o, 8);
                        if (u32_at(ob, 0) == 0) break;
                        param.info.options.emplace_back(c_string(u32_at(ob, 0)),
                                                        static_cast<std::int32_t>(u32_at(ob, 4)));
                    }
                    param.set = u32_at(e, 16);
                    break;
                case VMBLOCK_ABI_PARAM_BLOB:
                    param.info.blob_type = e[8];
                    param.set = u32_at(e, 12);
                    break;
                default:
                    throw std::runtime_error("parameter type the test host does not drive");
            }
            param.info.has_set = param.set != 0;
            r.params.push_back(param);
            // The description goes into both lists: the one in info is handed to callers, the one
            // in the record keeps the setter index for open and set_blob.
            info.params.push_back(param.info);
        }
        const std::uint32_t names = u32_at(b, 68);
        // The field points to an array of 4-byte string addresses, so the third output's name is
        // found through the address stored at names + 8.
        for (int i = 0; names && i < info.n_out; ++i)
            info.output_names.push_back(c_string(u32_at(memory_.read(names + 4 * i, 4), 0)));
        if (info.abi_version >= 2) {
            info.mode_description = c_string(u32_at(b, 72));
            const std::uint32_t texts = u32_at(b, 76);
            for (int i = 0; texts && i < info.n_out; ++i)
                info.output_descriptions.push_back(c_string(u32_at(memory_.read(texts + 4 * i, 4), 0)));
        }
        info.loopback = info.abi_version >= 3 ? u64_at(b, 80) : 0;
        return r;
    }

    // Members are initialised in declaration order and destroyed in reverse. The instance needs
    // the linker, store and module, and the memory and table come from the instance, so this order
    // must be kept.
    wasm_rt::Module module_;
    wasm_rt::Linker linker_;
    wasm_rt::Store store_;
    wasm_rt::Instance instance_;
    wasm_rt::Memory memory_;
    wasm_rt::Table table_;
    std::vector<std::string> names_;
    std::map<std::string, WasmRecord> records_;
};

WasmStream::WasmStream(WasmHost& host, const WasmRecord& record, std::uint32_t inst, int block)
    : host_(host), record_(record), inst_(inst), block_(block) {
    // Sizes are in bytes at 4 per float: a block of 160 frames with 2 input channels takes 4 * 160
    // * 2 = 1280 bytes.
    in_ = host_.alloc(static_cast<std::uint32_t>(4 * block_ * record_.info.n_in));
    out_ = host_.alloc(static_cast<std::uint32_t>(4 * block_ * record_.info.n_out));
}

// Destroys the instance while its buffers still exist, then releases them. All three steps run
// guest code, which is why the host must still be alive.
WasmStream::~WasmStream() {
    host_.call_index(record_.destroy, {Value::u32(inst_)});
    host_.free(in_);
    host_.free(out_);
}

// Follows the same padding and trimming as the native stream, but passes every block through the
// two guest buffers, which are reused for the whole life of the stream.
std::vector<float> WasmStream::run(const std::vector<float>& input) {
    const int n_in = record_.info.n_in, n_out = record_.info.n_out;
    std::size_t frames = 0;
    const auto padded = pad_to_blocks(input, n_in, block_, &frames);
    const std::size_t blocks = padded.size() / (block_ * n_in);
    std::vector<float> out(blocks * block_ * n_out);
    std::vector<std::uint8_t> bytes(4 * block_ * n_in);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::memcpy(bytes.data(), padded.data() + b * block_ * n_in, bytes.size());
        host_.memory().write(in_, bytes);
        host_.call_index(record_.process, {Value::u32(inst_), Value::u32(in_), Value::u32(out_)});
        // The output has to be read before the next iteration, because the next process call
        // writes to the same guest buffer.
        const auto result = host_.memory().read(out_, 4 * block_ * n_out);
        std::memcpy(out.data() + b * block_ * n_out, result.data(), result.size());
    }
    out.resize(frames * n_out);
    return out;
}

int WasmStream::set_blob(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    for (const auto& p : record_.params)
        if (p.info.name == name && p.info.type == VMBLOCK_ABI_PARAM_BLOB && p.set) {
            // A plain block is valid only during the call: copy in, call, free.
            const std::uint32_t addr = host_.copy_in(bytes);
            const int status = host_
                                   .call_index(p.set, {Value::u32(inst_), Value::u32(addr),
                                                       Value::u32(static_cast<std::uint32_t>(bytes.size()))})[0]
                                   .i32();
            host_.free(addr);
            return status;
        }
    throw std::runtime_error("no settable blob " + name);
}

}  // namespace

// Finds the export name for a group and name pair by querying each accessor in sorted order. The
// first match wins, and no match is an error, so the result is never empty by default.
std::string accessor_of(const Host& host, const std::string& group, const std::string& name) {
    for (const auto& accessor : host.accessors()) {
        const auto info = host.info(accessor);
        if (info.group == group && info.name == name) return accessor;
    }
    throw std::runtime_error("no interface " + group + " / " + name);
}

std::unique_ptr<Host> native_host(const std::string& path) { return std::make_unique<NativeHost>(path); }
std::unique_ptr<Host> wasm_host(const std::string& path) { return std::make_unique<WasmHost>(path); }

// Loads the library at the first call and keeps it until the program exits, so callers share one
// host and may hold the reference. If loading throws, the static stays uninitialised and the next
// call tries again.
Host& native_kits() {
    static auto host = native_host(TARKEL_NATIVE_KITS);
    return *host;
}
// Works like native_kits for the wasm module, so the compilation and record decoding are done once
// per process after a successful load.
Host& wasm_kits() {
    static auto host = wasm_host(TARKEL_WASM_KITS);
    return *host;
}

}  // namespace kit_test
