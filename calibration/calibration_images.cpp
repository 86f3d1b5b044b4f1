/*
 * Turns a Calibration into the C structure its consumers read, either as one relocated byte block
 * for a 32-bit wasm memory or as native structs with their own heap copies. Both routes begin with
 * check() and widths(), so a value that does not fit its integer field throws ImageRangeError
 * before anything is laid out. The packed route then gathers the variable-length data, assigns
 * offsets, and finally writes the fixed structures with absolute addresses. The native route fills
 * the same fields by name and returns an owner that must outlive the pointers in them.
 */
#include "calibration/calibration_images.h"

#include "calibration/dod_calib.h"
#include "foundation/text.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

namespace tarkel::calibration {
namespace {

// The main structure takes bytes 0 to 111, wind 112 to 127 and front 128 to 151. Both
// sub-structures keep their place even when absent, so the first item sits at 152 in every block.
constexpr std::size_t WIND_OFFSET = 112;
constexpr std::size_t FRONT_OFFSET = 128;
constexpr std::size_t ITEMS_OFFSET = 152;

// The wasm32 layouts, checked once against the offsets written below.
static_assert(WIND_OFFSET == CALIB_SIZE_WASM32 && FRONT_OFFSET == WIND_OFFSET + 16 &&
              ITEMS_OFFSET == FRONT_OFFSET + 24);

// For an 8-bit T, 255 passes while 256 and -1 both throw. The bound is compared as uint64, so T
// has to be an unsigned type.
template <typename T>
T fitted(std::string_view field, std::int64_t value) {
    if (value < 0 || static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max()) {
        throw ImageRangeError(std::string(field) + " " + std::to_string(value) + " does not fit its " +
                              std::to_string(8 * sizeof(T)) + "-bit field");
    }
    return static_cast<T>(value);
}

/// A scalar as float32; a finite value that rounds past the float32 range is refused, while
/// infinities and NaN pass as they are.
float scalar_f32(std::string_view field, double value) {
    const float f = to_f32(value);
    // Testing the input as well as the result separates overflow from a genuine infinity: 1e39
    // becomes infinite and throws, while an infinite input is returned.
    if (std::isfinite(value) && !std::isfinite(f)) {
        throw ImageRangeError(std::string(field) + " " + foundation::format_g(value) + " is beyond the float32 range");
    }
    return f;
}

// An absent key gives 0.0f, the same as a stored zero, so the value alone cannot tell them apart;
// both writers also store cal.tuning_present().
float tuning_f32(const Calibration& cal, std::string_view key) {
    const auto it = cal.tuning.find(std::string(key));
    return it == cal.tuning.end() ? 0.0f : scalar_f32(key, it->second);
}

std::vector<std::uint8_t> f32_bytes(const FloatArray& a) {
    std::vector<std::uint8_t> bytes(a.size() * 4);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Shifting the bit pattern gives little-endian bytes, as wasm memory needs, whatever the
        // host's order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(a.values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return bytes;
}

std::vector<std::uint8_t> c_bytes(const std::string& s) {
    std::vector<std::uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
}

/// The items of the block in layout order, keyed as the structures refer to them.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> blocks(const Calibration& cal) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> items;
    items.emplace_back("name", c_bytes(cal.name));
    // An empty description is left out like a missing one, so its address field in the image is 0.
    if (cal.description && !cal.description->empty()) items.emplace_back("description", c_bytes(*cal.description));
    const std::pair<const char*, const std::optional<FloatArray>*> arrays[] = {
        {"w", &cal.w},   {"d", &cal.d},         {"nb", &cal.nb},
        {"eq", &cal.eq}, {"kappa", &cal.kappa}, {"phi_prior", &cal.phi_prior}};
    // An array that is set but has no elements still gets an entry, and with it an address; only
    // an unset one is skipped.
    for (const auto& [key, array] : arrays) {
        if (*array) items.emplace_back(key, f32_bytes(**array));
    }
    if (cal.wind) {
        if (cal.wind->lf_ref_db_per_channel) {
            items.emplace_back("wind.lf_ref_db_per_channel", f32_bytes(*cal.wind->lf_ref_db_per_channel));
        }
        if (cal.wind->gain_per_channel)
            items.emplace_back("wind.gain_per_channel", f32_bytes(*cal.wind->gain_per_channel));
    }
    if (cal.front) {
        // The sign array is dereferenced without a test, so it has to be set whenever front is;
        // lobe may be missing.
        items.emplace_back("front.sign", f32_bytes(*cal.front->sign));
        if (cal.front->lobe) items.emplace_back("front.lobe", f32_bytes(*cal.front->lobe));
    }
    return items;
}

// A zero-filled buffer written at absolute offsets, least significant byte first. Padding and
// fields nobody writes therefore read as 0. Writes are not bounds-checked, so each offset plus
// width must stay within the size given to the constructor.
class Block {
public:
    explicit Block(std::size_t size) : bytes_(size, 0) {}
    void u8(std::size_t at, std::uint8_t v) { bytes_[at] = v; }
    void u16(std::size_t at, std::uint16_t v) { put(at, v, 2); }
    void u32(std::size_t at, std::uint32_t v) { put(at, v, 4); }
    void u64(std::size_t at, std::uint64_t v) { put(at, v, 8); }
    void f32(std::size_t at, float v) { put(at, std::bit_cast<std::uint32_t>(v), 4); }
    void copy(std::size_t at, const std::vector<std::uint8_t>& src) {
        // memcpy must not be given a null pointer even for zero bytes, and an empty vector's
        // data() may be null.
        if (!src.empty()) std::memcpy(bytes_.data() + at, src.data(), src.size());
    }
    // Moves the buffer out, so this has to be the last call on the block.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::size_t at, std::uint64_t v, int width) {
        for (int b = 0; b < width; ++b)
            bytes_[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    std::vector<std::uint8_t> bytes_;
};

/// Integer fields every image writes, checked against their widths (check() bounds the capsule
/// indices and counts already).
struct Widths {
    std::uint8_t nb_take_channels;
    std::uint16_t block_size;
    std::uint32_t sample_rate;
};

Widths widths(const Calibration& cal) {
    return Widths{fitted<std::uint8_t>("nb_take_channels", cal.nb_take_channels),
                  fitted<std::uint16_t>("block_size", cal.block_size),
                  fitted<std::uint32_t>("sample_rate", cal.sample_rate)};
}

}  // namespace

std::vector<std::uint8_t> pack_wasm32(const Calibration& cal, std::uint32_t base) {
    cal.check();
    const Widths w = widths(cal);
    const auto items = blocks(cal);

    // Sizes are settled before any byte is written, because the structures hold the items' final
    // addresses and the buffer is allocated once.
    std::size_t offset = ITEMS_OFFSET;
    std::vector<std::size_t> offsets;
    for (const auto& [key, bytes] : items) {
        // Rounds up to a multiple of 8: a four-letter name takes 5 bytes from 152 to 157, and the
        // next item starts at 160. The alignment is relative to the block, so addresses are
        // 8-aligned only if base is.
        offset = (offset + 7) & ~std::size_t{7};
        offsets.push_back(offset);
        offset += bytes.size();
    }
    // The sum is made in 64 bits so that it cannot wrap. A block may end exactly at 2^32, and
    // passing this test is what lets the offsets below be narrowed to 32 bits.
    if (std::uint64_t{base} + offset > (std::uint64_t{1} << 32)) {
        throw ImageRangeError("a calibration block of " + std::to_string(offset) + " bytes at address " +
                              std::to_string(base) + " does not fit a 32-bit memory");
    }
    std::map<std::string, std::uint32_t, std::less<>> address;
    Block block(offset);
    for (std::size_t i = 0; i < items.size(); ++i) {
        address[items[i].first] = base + static_cast<std::uint32_t>(offsets[i]);
        block.copy(offsets[i], items[i].second);
    }
    // A key with no item yields 0, which the reader sees as a null pointer. Keys must match those
    // given in blocks() exactly, since a misspelt one would also give 0 without an error.
    auto at = [&](std::string_view key) -> std::uint32_t {
        const auto it = address.find(key);
        return it == address.end() ? 0 : it->second;
    };

    std::uint32_t wind = 0;
    if (cal.wind) {
        block.f32(WIND_OFFSET, scalar_f32("wind.lf_ref_db", cal.wind->lf_ref_db));
        block.f32(WIND_OFFSET + 4, scalar_f32("wind.gain", cal.wind->gain));
        block.u32(WIND_OFFSET + 8, at("wind.lf_ref_db_per_channel"));
        block.u32(WIND_OFFSET + 12, at("wind.gain_per_channel"));
        wind = base + WIND_OFFSET;
    }
    std::uint32_t front = 0;
    if (cal.front) {
        block.u8(FRONT_OFFSET, static_cast<std::uint8_t>(*cal.front->omni_channel));
        block.u8(FRONT_OFFSET + 1, static_cast<std::uint8_t>(cal.front->gradients.size()));
        // The 64-bit map starts at +8 for its alignment; bytes +2 to +7 remain zero padding.
        block.u64(FRONT_OFFSET + 8, channel_map(cal.front->gradients));
        block.u32(FRONT_OFFSET + 16, at("front.sign"));
        block.u32(FRONT_OFFSET + 20, at("front.lobe"));
        front = base + FRONT_OFFSET;
    }

    block.u32(0, MAGIC);
    block.u32(4, at("name"));
    block.u32(8, at("description"));
    block.u8(12, VERSION_1);
    block.u8(13, static_cast<std::uint8_t>(cal.nb_channels()));
    block.u8(14, w.nb_take_channels);
    block.u8(15, static_cast<std::uint8_t>(cal.ref_channel));
    block.u8(16, static_cast<std::uint8_t>(cal.omni_channel.value_or(CHANNEL_INVALID)));
    block.u16(18, w.block_size);
    block.u32(20, w.sample_rate);
    block.u32(24, cal.tuning_present());
    block.u64(32, channel_map(cal.channels));
    // Six addresses fill bytes 40 to 63, right up to the gate thresholds at 64, so the order of
    // this key list is the field order.
    std::size_t field = 40;
    for (const char* key : {"w", "d", "nb", "eq", "kappa", "phi_prior"}) {
        block.u32(field, at(key));
        field += 4;
    }
    for (int i = 0; i < GATE_BANDS; ++i) {
        block.f32(64 + 4 * static_cast<std::size_t>(i),
                  cal.gate_thresholds ? cal.gate_thresholds->values[static_cast<std::size_t>(i)] : 0.0f);
    }
    // Values are placed by their position in TUNING, not by their bit. There is room for five
    // floats between 80 and 100, where the wind address follows.
    field = 80;
    for (const auto& [bit, key] : TUNING) {
        block.f32(field, tuning_f32(cal, key));
        field += 4;
    }
    block.u32(100, wind);
    block.u32(104, front);
    block.f32(108, tuning_f32(cal, SPEECH_BAND_KEY));
    return block.take();
}

// Packs the whole block just to measure it, so it throws for the same bad fields. The size does
// not depend on base, which lets a caller learn it, reserve memory and then pack at the real
// address.
std::size_t wasm32_size(const Calibration& cal) { return pack_wasm32(cal, 0).size(); }

NativeCalibration::NativeCalibration() = default;
NativeCalibration::~NativeCalibration() = default;

std::size_t NativeCalibration::allocation_count() const noexcept {
    return (calib_ ? 1 : 0) + (wind_ ? 1 : 0) + (front_ ? 1 : 0) + strings_.size() + arrays_.size();
}

NativeCalibration to_cffi(const Calibration& cal) {
    cal.check();
    const Widths w = widths(cal);
    NativeCalibration out;
    auto cstr = [&](const std::optional<std::string>& s) -> const char* {
        if (!s) return nullptr;
        auto copy = std::make_unique<char[]>(s->size() + 1);  // zero-filled: the terminator is there
        std::memcpy(copy.get(), s->data(), s->size());
        // Growing the vector moves only the owning pointers, not the character buffers, so
        // addresses handed out earlier stay valid. The same holds for arrays_ below.
        out.strings_.push_back(std::move(copy));
        return out.strings_.back().get();
    };
    auto arr = [&](const std::optional<FloatArray>& a) -> const float* {
        if (!a) return nullptr;
        auto copy = std::make_unique<float[]>(a->size());
        std::copy(a->values.begin(), a->values.end(), copy.get());
        out.arrays_.push_back(std::move(copy));
        return out.arrays_.back().get();
    };

    out.calib_ = std::make_unique<vmblock_generalized_beamformer_calib_t>();  // value-initialised: all zero
    auto& c = *out.calib_;
    c.magic = MAGIC;
    // The argument becomes a temporary optional here; the pointer outlives it because it refers to
    // the copy kept in out.strings_.
    c.name = cstr(cal.name);
    c.description = cstr(cal.description);
    c.version = VERSION_1;
    c.nb_channels = static_cast<std::uint8_t>(cal.nb_channels());
    c.nb_take_channels = w.nb_take_channels;
    c.ref_channel = static_cast<std::uint8_t>(cal.ref_channel);
    c.omni_channel = static_cast<std::uint8_t>(cal.omni_channel.value_or(CHANNEL_INVALID));
    c.block_size = w.block_size;
    c.sample_rate = w.sample_rate;
    c.tuning_present = cal.tuning_present();
    c.take_to_calib_channel_map = channel_map(cal.channels);
    c.w = arr(cal.w);
    c.d = arr(cal.d);
    c.nb = arr(cal.nb);
    c.eq = arr(cal.eq);
    c.kappa = arr(cal.kappa);
    c.phi_prior = arr(cal.phi_prior);
    if (cal.gate_thresholds) {
        for (int i = 0; i < GATE_BANDS; ++i)
            c.gate_thresholds[i] = cal.gate_thresholds->values[static_cast<std::size_t>(i)];
    }
    // These are named one by one where pack_wasm32 walks TUNING, so a new tuning key needs a line
    // here too.
    c.talker_level_db = tuning_f32(cal, "talker_level_db");
    c.stat_nr = tuning_f32(cal, "stat_nr");
    c.dyn_post = tuning_f32(cal, "dyn_post");
    c.speech_floor_db = tuning_f32(cal, "speech_floor_db");
    c.gain_db = tuning_f32(cal, "gain_db");
    c.speech_band_db = tuning_f32(cal, SPEECH_BAND_KEY);
    if (cal.wind) {
        out.wind_ = std::make_unique<vmblock_generalized_beamformer_calib_wind_t>();
        out.wind_->lf_ref_db = scalar_f32("wind.lf_ref_db", cal.wind->lf_ref_db);
        out.wind_->gain = scalar_f32("wind.gain", cal.wind->gain);
        out.wind_->lf_ref_db_per_channel = arr(cal.wind->lf_ref_db_per_channel);
        out.wind_->gain_per_channel = arr(cal.wind->gain_per_channel);
        // Points at the heap object, not into out itself, so it remains valid when ownership is
        // moved along with the result. Without wind it stays null from the zeroed structure.
        c.wind = out.wind_.get();
    }
    if (cal.front) {
        out.front_ = std::make_unique<vmblock_generalized_beamformer_calib_front_t>();
        out.front_->omni_channel = static_cast<std::uint8_t>(*cal.front->omni_channel);
        out.front_->nb_gradients = static_cast<std::uint8_t>(cal.front->gradients.size());
        out.front_->gradient_channel_map = channel_map(cal.front->gradients);
        out.front_->sign = arr(cal.front->sign);
        out.front_->lobe = arr(cal.front->lobe);
        c.front = out.front_.get();
    }
    return out;
}

}  // namespace tarkel::calibration
