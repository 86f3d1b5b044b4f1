#include "polar/measurement_file.h"

#include "polar/measurement_id.h"
#include "polar/polar_pattern.h"

#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "foundation/npz.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::polar {
namespace {

std::string shape_text(const std::vector<std::size_t>& shape) {
    std::vector<std::string> extents;
    for (std::size_t e : shape) extents.push_back(std::to_string(e));
    return foundation::literal_tuple(extents);
}

// A scalar member: one value, of text where `text` is set, else of a number. Its header is checked
// before the member is inflated, with the refusals its conversion would give.
foundation::NpyArray scalar_member(const foundation::NpzReader& npz, const std::string& where, std::string_view member,
                                   bool text) {
    return npz.read(member, [&](const foundation::NpyHeader& header) {
        if (header.is_text() != text)
            throw foundation::NpzError(where + ": member " + foundation::quoted(member) +
                                       (text ? " holds numbers, not text" : " holds text, not numbers"));
        if (header.count != 1)
            throw PolarError(where + ": " + std::string(member) + " holds " + std::to_string(header.count) +
                             " values, not one number");
    });
}

void require_axes(const std::vector<std::size_t>& shape, const std::string& where, std::string_view member) {
    if (shape.empty() || shape.size() > signal::Shape::MAX_RANK)
        throw PolarError(where + ": " + std::string(member) + " " + shape_text(shape) + " has " +
                         std::to_string(shape.size()) + " axes, not 1 to " + std::to_string(signal::Shape::MAX_RANK));
}

// A member as a dense array: NPY arrays may have any number of axes, ours 1 to 4.
template <class T>
signal::NdArray<T> array_of(const foundation::NpyArray& npy, std::vector<T> values, const std::string& where,
                            std::string_view member) {
    require_axes(npy.shape(), where, member);
    return signal::NdArray<T>(signal::Shape(npy.shape()), std::move(values));
}

// The shape test of the impulse responses against the angles and the channel names.
void require_matching_ir(const std::vector<std::size_t>& ir, std::size_t n_angles, std::size_t n_channels,
                         const std::string& where) {
    if (ir.size() != 3 || ir[0] != n_angles || ir[1] != n_channels)
        throw signal::InvalidArgument(where + ": impulse_response " + shape_text(ir) + " does not match " +
                                      std::to_string(n_angles) + " angles x " + std::to_string(n_channels) +
                                      " channels");
}

// What a member's header declares, or nothing for a member that is missing or whose header is
// refused (it is refused in its own turn).
std::optional<foundation::NpyHeader> declared(const foundation::NpzReader& npz, std::string_view member) {
    if (!npz.contains(member)) return std::nullopt;
    try {
        return npz.header(member);
    } catch (const foundation::NpzError&) {
        return std::nullopt;
    }
}

// A shape as the NPY writer takes it.
std::vector<std::size_t> dims_of(const signal::Shape& shape) { return {shape.dims().begin(), shape.dims().end()}; }

}  // namespace

std::optional<std::int64_t> measurement_id_from(const foundation::Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_real()) {
        const double v = std::trunc(value.as_real());
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_text()) {
        std::string_view text = value.as_text();
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
        const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        std::int64_t id = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

std::filesystem::path polar_dir() {
    if (std::optional<std::filesystem::path> bundle = foundation::bundle_dir()) return *bundle / "assets" / "polar";
    return foundation::source_root() / "polar" / "assets" / "polar";
}

void write_measurement(const std::filesystem::path& path, const Measurement& meas) {
    using foundation::NpyArray;
    if (meas.noise_psd && !meas.frequency_spacing) throw signal::InvalidArgument("noise_psd needs a frequency_spacing");

    foundation::Object attrs;
    attrs.set("id", foundation::Value(meas.id));
    for (const auto& [name, value] : meas.attrs) attrs.set(name, value);
    const std::string attrs_text = foundation::json_line(foundation::Value(std::move(attrs)), /*sort_keys=*/true);

    std::vector<std::pair<std::string, NpyArray>> members;
    members.emplace_back("angles", NpyArray::from_f8(dims_of(meas.angles.shape()), meas.angles.values()));
    members.emplace_back("channels", NpyArray::from_texts({meas.channels.size()}, meas.channels));
    const std::int64_t rate = meas.sample_rate;
    members.emplace_back("sample_rate", NpyArray::from_i8({}, std::span(&rate, 1)));
    members.emplace_back("impulse_response", NpyArray::from_f4(dims_of(meas.ir.shape()), meas.ir.values()));
    members.emplace_back("attrs", NpyArray::from_texts({}, std::span(&attrs_text, 1)));
    if (meas.noise_psd) {
        members.emplace_back("noise_psd",
                             NpyArray::from_f4(dims_of(meas.noise_psd->shape()), meas.noise_psd->values()));
        const double spacing = *meas.frequency_spacing;
        members.emplace_back("frequency_spacing", NpyArray::from_f8({}, std::span(&spacing, 1)));
    }

    std::filesystem::path target = path;
    if (!path.native().ends_with(".npz")) target += ".npz";
    foundation::write_npz(target, members);
}

// The largest measurement file read: the shipped ones are a few hundred kilobytes, a maker's finer
// grid of angles a few tens of megabytes; a device or an endless file is refused (FileRefusedError).
constexpr std::uint64_t MEASUREMENT_MAX_BYTES = std::uint64_t{256} << 20;
// The most values of the noise spectra, every channel's together: 32 MiB in float32. The shipped
// files hold 2049 bins a channel; this leaves a million bins to each of 8 channels.
constexpr std::size_t MAX_NOISE_PSD_VALUES = std::size_t{1} << 23;

Measurement load_measurement(const std::filesystem::path& path) {
    const std::string where = path.string();
    const foundation::NpzReader npz(path, MEASUREMENT_MAX_BYTES);

    const std::vector<std::string> attrs_texts = scalar_member(npz, where, "attrs", true).to_texts();
    foundation::Value attrs_json;
    try {
        attrs_json = foundation::parse_json(attrs_texts.front());
    } catch (const foundation::JsonSyntaxError& e) {
        throw foundation::JsonSyntaxError(where + ": attrs is not valid JSON: " + e.what());
    }
    if (!attrs_json.is_object()) throw PolarError(where + ": attrs is not a JSON object");

    std::optional<double> spacing;
    if (npz.contains("frequency_spacing"))
        spacing = scalar_member(npz, where, "frequency_spacing", false).to_f64().front();

    Measurement meas;
    foundation::Object& attrs = attrs_json.as_object();
    const foundation::Value* id = attrs.find("id");
    if (!id) throw PolarError(where + ": attrs lack 'id'");
    const std::optional<std::int64_t> id_value = measurement_id_from(*id);
    if (!id_value) throw PolarError(where + ": attrs id " + id->literal() + " is not an integer");
    meas.id = *id_value;
    attrs.erase("id");

    // The impulse responses' header tells how many angles and channel names the file must hold, so
    // that angles or names of another count are refused before they are inflated.
    const std::optional<foundation::NpyHeader> ir_declared = declared(npz, "impulse_response");
    const std::optional<foundation::NpyHeader> channels_declared =
        ir_declared ? declared(npz, "channels") : std::nullopt;
    const foundation::NpyArray angles = npz.read("angles", [&](const foundation::NpyHeader& header) {
        if (header.shape.empty()) throw PolarError(where + ": angles is a single number, not a list of angles");
        if (header.is_text()) throw foundation::NpzError(where + ": member 'angles' holds text, not numbers");
        require_axes(header.shape, where, "angles");
        if (channels_declared && !channels_declared->shape.empty())
            require_matching_ir(ir_declared->shape, header.shape[0], channels_declared->count, where);
    });
    meas.angles = array_of(angles, angles.to_f64(), where, "angles");
    const std::size_t n_angles = meas.angles.dim(0);
    const foundation::NpyArray channels = npz.read("channels", [&](const foundation::NpyHeader& header) {
        if (header.shape.empty()) throw PolarError(where + ": channels is a single text, not a list of names");
        if (!header.is_text()) throw foundation::NpzError(where + ": member 'channels' holds numbers, not text");
        if (ir_declared) require_matching_ir(ir_declared->shape, n_angles, header.count, where);
    });
    meas.channels = channels.to_texts();
    meas.sample_rate = scalar_member(npz, where, "sample_rate", false).to_i64().front();
    const foundation::NpyArray ir = npz.read("impulse_response", [&](const foundation::NpyHeader& header) {
        require_matching_ir(header.shape, n_angles, meas.channels.size(), where);
    });
    meas.ir = array_of(ir, ir.to_f32(), where, "impulse_response");
    // One spectrum per channel, of a plausible length: its shape is checked from its header, so a
    // small file cannot have the reader inflate a spectrum of its own choosing.
    if (npz.contains("noise_psd")) {
        const foundation::NpyArray noise = npz.read("noise_psd", [&](const foundation::NpyHeader& header) {
            require_axes(header.shape, where, "noise_psd");
            if (header.shape.size() != 2 || header.shape[0] != meas.channels.size())
                throw PolarError(where + ": noise_psd " + shape_text(header.shape) + " does not match " +
                                 std::to_string(meas.channels.size()) + " channels");
            if (header.count > MAX_NOISE_PSD_VALUES)
                throw PolarError(where + ": noise_psd " + shape_text(header.shape) + " holds " +
                                 std::to_string(header.count) + " values, more than the " +
                                 std::to_string(MAX_NOISE_PSD_VALUES) + " a noise spectrum may hold");
            if (header.is_text()) throw foundation::NpzError(where + ": member 'noise_psd' holds text, not numbers");
        });
        meas.noise_psd = array_of(noise, noise.to_f32(), where, "noise_psd");
    }
    meas.frequency_spacing = spacing;
    meas.attrs = std::move(attrs);
    return meas;
}

}  // namespace tarkel::polar
