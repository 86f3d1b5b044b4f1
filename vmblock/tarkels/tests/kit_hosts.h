#pragma once
// Two minimal drivers of the kit ABI for tests: the native .vmp through dlopen and the record's
// function pointers, and the .vmp2 through wasm_rt with the record read from guest memory at its
// wasm32 offsets. Both run a stream the way a host does: create (with the creation blocks),
// every static and dynamic set in table order, then whole blocks.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kit_test {

struct ParamInfo {
    std::string name;
    int type = 0;
    int applied = 0;
    int blob_type = 0;
    float min = 0, max = 0, default_value = 0;  // FLOAT
    std::int32_t enum_default = 0;
    std::vector<std::pair<std::string, std::int32_t>> options;
    bool has_set = false;
};

struct KitInfo {
    std::string group, name, version, mode_description;
    int abi_version = 0, n_in = 0, n_out = 0, ordering = 0, rates = 0, output_mode = 0, instance = 0;
    std::uint64_t quonn = 0, wav = 0, audiodev = 0, loopback = 0;
    std::vector<ParamInfo> params;
    std::vector<std::string> output_names, output_descriptions;
    bool operator==(const KitInfo&) const = default;
};
inline bool operator==(const ParamInfo& a, const ParamInfo& b) {
    return a.name == b.name && a.type == b.type && a.applied == b.applied && a.blob_type == b.blob_type &&
           a.min == b.min && a.max == b.max && a.default_value == b.default_value && a.enum_default == b.enum_default &&
           a.options == b.options && a.has_set == b.has_set;
}

/// A generalized-beamformer calibration as the test hands it to a kit; each host lays it out in
/// its own form (native structure or wasm32 image).
struct Calibration {
    std::uint32_t magic = 0x43464247u;
    std::uint8_t nb_channels = 0;
    std::uint8_t ref_channel = 0;
    std::uint32_t tuning_present = 0;
    float gain_db = 0.0f;
};

/// A parameter value: FLOAT, INT32/ENUM, a byte block, or a calibration.
using ParamValue = std::variant<float, std::int32_t, std::vector<std::uint8_t>, Calibration>;
using Config = std::map<std::string, ParamValue>;

class Stream {
public:
    virtual ~Stream() = default;
    virtual int block_size() const = 0;
    /// Runs the interleaved input (frames x n_in, padded with zeros to whole blocks) and returns
    /// the interleaved output of every output channel (frames x n_out), cut to the input length.
    virtual std::vector<float> run(const std::vector<float>& input) = 0;
    /// Calls a BLOB parameter's setter now; returns its result.
    virtual int set_blob(const std::string& name, const std::vector<std::uint8_t>& bytes) = 0;
};

class Host {
public:
    virtual ~Host() = default;
    /// The accessor export names, ascending.
    virtual std::vector<std::string> accessors() const = 0;
    virtual KitInfo info(const std::string& accessor) const = 0;
    /// Opens a stream; none when create fails. A refused BLOB set throws std::runtime_error.
    virtual std::unique_ptr<Stream> open(const std::string& accessor, std::uint32_t sample_rate,
                                         const Config& config = {}) = 0;
};

/// The accessor whose record has this group and mode name; throws when there is none.
std::string accessor_of(const Host& host, const std::string& group, const std::string& name);

std::unique_ptr<Host> native_host(const std::string& path);
std::unique_ptr<Host> wasm_host(const std::string& path);

/// The shared hosts of the built module files (made on first use).
Host& native_kits();
Host& wasm_kits();

}  // namespace kit_test
