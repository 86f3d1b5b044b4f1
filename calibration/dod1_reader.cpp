/*
 * Turns a DOD1 container into a Calibration record. Container's constructor settles the framing
 * and the JSON before from_dod1 looks at a key. from_dod1 then reads hop and the channel list,
 * since the two fix how many values most arrays must hold. Required integers and array entries
 * throw when they are wrong, while several optional metadata values are left out without a message
 * when their type does not fit. The record is filled near the end, and its arrays get their shapes
 * last.
 */
#include "calibration/dod1_reader.h"

#include "calibration/dod1_container.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "calibration/dod_tokens.h"
#include "foundation/console.h"
#include "foundation/json_too_deep.h"
#include "foundation/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

using foundation::Value;

// Metadata keys the beamformer engine gave a meaning to; every other key is provenance.
constexpr std::string_view ENGINE_META[] = {"name",        "take_channels", "omni_ch",        "talker_level_db",
                                            "stat_nr",     "dyn_post",      "speech_band_db", "speech_floor_db",
                                            "wind_lf_ref", "wind_gain",     "wind_lf_ref_ch", "wind_gain_ch",
                                            "front"};

// Being noreturn, it lets integer() end without a return value and lets callers use a pointer
// right after testing it.
[[noreturn]] void malformed(const std::string& what) { throw Dod1FormatError("malformed .dod header: " + what); }

// std::to_string has no overload for __int128. Digits come out lowest first and are inserted in
// front: 258 gives 8, then 58, then 258. The do-while makes zero print as "0".
std::string decimal(__int128 v) {
    if (v < 0) return "-" + decimal(-v);
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return out;
}

/// The integer value of a number (a real truncated toward zero); anything else is malformed.
std::int64_t integer(const Value* v, const std::string& what) {
    // A null pointer passes both tests and reaches malformed(), so a missing key and a mistyped
    // one get the same message.
    if (v && v->is_int()) return v->as_int();
    if (v && v->is_real()) {
        const double d = std::trunc(v->as_real());
        // Casting a double outside the int64 range is undefined, so the bound is tested first. It
        // is strict because 2^63 is one more than the largest int64.
        if (std::isfinite(d) && std::fabs(d) < 0x1p63) return static_cast<std::int64_t>(d);
    }
    malformed(what + " is not an integer");
}

/// An optional sub-object: missing, null or empty means none.
const Value* table(const Value& header, std::string_view key) {
    const Value* v = header.get(key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) malformed(std::string("'") + std::string(key) + "' is not an object");
    // An empty object is reported like a missing one, so a header without any arrays still loads,
    // with every array unset.
    return v->as_object().empty() ? nullptr : v;
}

/// A list of numbers as float32, or none when `v` is no list of `count` elements.
std::optional<FloatArray> number_list(const Value* v, std::size_t count, const std::string& what) {
    // A wrong length only drops the list, but a wrong element refuses the file: with four
    // channels, three numbers give none, while four entries with a text among them throw.
    if (!v || !v->is_array() || v->as_array().size() != count) return std::nullopt;
    std::vector<double> reals;
    for (const Value& e : v->as_array()) {
        if (!e.is_number()) malformed(what + " holds a value that is not a number");
        reals.push_back(e.as_real());
    }
    return FloatArray::from_reals(reals);
}

/// The description bounded to DOD1_MAX_DESCRIPTION_BYTES, cut where a character starts so the
/// text stays UTF-8; a cut is reported in one line.
std::string cut_description(std::string lines, std::string_view where) {
    if (lines.size() <= DOD1_MAX_DESCRIPTION_BYTES) return lines;
    // lines[end] is the first byte to be dropped. UTF-8 continuation bytes look like 10xxxxxx, so
    // the loop steps back to a lead byte: if the limit falls between the bytes C3 A9, end moves to
    // C3 and both go.
    std::size_t end = DOD1_MAX_DESCRIPTION_BYTES;
    while (end > 0 && (static_cast<unsigned char>(lines[end]) & 0xC0) == 0x80) --end;
    foundation::write_err_line("[calibration]", std::string(where) + ": description of " +
                                                    std::to_string(lines.size()) + " bytes cut to its first " +
                                                    std::to_string(end));
    // Done after the message, which needs the old length. resize alone keeps the capacity, so
    // shrink_to_fit asks for the memory of the dropped tail back.
    lines.resize(end);
    lines.shrink_to_fit();
    return lines;
}

/// The offset or byte count of an array entry: a non-negative integer.
std::optional<std::uint64_t> byte_count(const Value& v) {
    // A number parsed as a real is refused here even when whole, unlike in integer(), which
    // truncates it.
    if (!v.is_int() || v.as_int() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.as_int());
}

/// A calibration is applied as stored: one value that is not finite silences whatever it feeds,
/// so the arrays are refused where the container is read, at the first such value in file order
/// (a complex array's index is its element's, not that of the float within it).
void require_finite_arrays(const Calibration& cal, std::string_view where) {
    // Refers to the optionals inside cal, so listing the arrays copies none of their values.
    struct Stored {
        std::string_view name;
        const std::optional<FloatArray>& array;
        bool complex;
    };
    for (const Stored& stored :
         {Stored{"w", cal.w, true}, Stored{"d", cal.d, true}, Stored{"eq", cal.eq, false},
          Stored{"kappa", cal.kappa, false}, Stored{"nb", cal.nb, false},
          Stored{"gate_thr", cal.gate_thresholds, false}, Stored{"phi_prior", cal.phi_prior, true}}) {
        if (!stored.array) continue;
        const std::vector<float>& values = stored.array->values;
        const auto bad = std::find_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); });
        if (bad == values.end()) continue;
        std::vector<std::size_t> shape = stored.array->shape;
        auto rest = static_cast<std::size_t>(bad - values.begin());
        // The last axis holds the (re, im) pair. Dropping it and halving the flat position turns a
        // float's position into its element's.
        if (stored.complex) {
            shape.pop_back();
            rest /= 2;
        }
        std::vector<std::size_t> index(shape.size());
        // Row-major order varies the last axis fastest, so indices are peeled off from the back.
        // For shape {129, 4, 2} and float 811, rest is 405; 405 % 4 = 1 leaves 101, which gives
        // [101, 1].
        for (std::size_t axis = shape.size(); axis-- > 0;) {
            index[axis] = rest % shape[axis];
            rest /= shape[axis];
        }
        throw DodError(std::string(where) + ": entry '" + std::string(stored.name) + "' holds a non-finite value at " +
                       foundation::literal_int_list(index));
    }
}

// An opened container. Once the constructor returns, the magic and checksum have matched, the
// header is a JSON object and data_ spans the data region, so array() has only its own entry to
// judge.
class Container {
public:
    Container(std::string_view raw, std::string_view where) {
        if (!dod1::has_magic(raw)) throw DodError("not an old binary .dod file");
        if (!dod1::checksum_intact(raw)) throw DodError(".dod checksum failed");
        const std::uint32_t declared = dod1::read_le32(raw, 4);
        // MIN_SIZE counts everything but header and data, so a 100-byte file can declare at most
        // 88. has_magic has already ensured the subtraction cannot wrap, and passing here means
        // sections() never cuts the header short.
        if (declared > raw.size() - dod1::MIN_SIZE) {
            throw Dod1FormatError(std::string(where) + ": header length " + std::to_string(declared) +
                                  " runs past the end of the file");
        }
        if (declared > DOD1_MAX_HEADER_BYTES) {
            throw Dod1FormatError(std::string(where) + ": header of " + std::to_string(declared) +
                                  " bytes is longer than the " + std::to_string(DOD1_MAX_HEADER_BYTES >> 20) +
                                  " MiB a header may hold");
        }
        const dod1::Sections parts = dod1::sections(raw);
        const std::string_view header = parts.header;
        data_ = parts.data;
        // cut_description later finds character starts by their UTF-8 bit pattern, so it depends
        // on the header text being valid.
        if (!foundation::is_valid_utf8(header)) malformed("not UTF-8 text");
        try {
            header_ = foundation::parse_json(header);
        } catch (const foundation::JsonTooDeep&) {
            throw Dod1FormatError(std::string(where) + ": header nests deeper than " +
                                  std::to_string(foundation::MAX_JSON_DEPTH) + " levels");
        } catch (const foundation::JsonSyntaxError& e) {
            malformed(e.what());
        }
        if (!header_.is_object()) malformed("not a JSON object");
    }

    const Value& header() const { return header_; }

    /// The named array as float32 values, none when the table has no entry for it.
    std::optional<FloatArray> array(const Value* arrays, std::string_view name, bool complex,
                                    std::optional<__int128> expected) const {
        const Value* entry = arrays ? arrays->get(name) : nullptr;
        if (!entry || entry->is_null()) return std::nullopt;
        const std::string n(name);
        if (!entry->is_object()) malformed(n + " is not an object");
        const Value* dtype = entry->get("dtype");
        const Value* nbytes = entry->get("nbytes");
        const Value* offset = entry->get("offset");
        if (!dtype || !nbytes || !offset) malformed(n + " lacks dtype, offset or nbytes");
        const std::string_view wanted = complex ? "c64" : "f32";
        // Thrown as DodError rather than through malformed(), so a caller can tell an unsupported
        // element type from a broken header.
        if (!dtype->is_text() || dtype->as_text() != wanted) {
            throw DodError(n + ": unexpected dtype " + dtype->plain_text());
        }
        // Both are judged against the data region before anything is allocated.
        const std::optional<std::uint64_t> start = byte_count(*offset);
        const std::optional<std::uint64_t> length = byte_count(*nbytes);
        if (!start || !length) malformed(n + ": offset and nbytes must be non-negative integers");
        const std::optional<std::string_view> bytes = dod1::array_bytes(data_, *start, *length);
        if (!bytes) malformed(n + " lies outside the data region");
        // Counts floats, not elements, which is why the expected counts of complex arrays carry a
        // factor 2: 129 bins by 4 channels is 1032 floats in 4128 bytes.
        const std::size_t count = bytes->size() / 4;
        if (expected && static_cast<__int128>(count) != *expected) {
            malformed(n + " holds " + std::to_string(count) + " values where " + decimal(*expected) + " are expected");
        }
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Assembling the bits from single bytes works at any offset, so an array need not be
            // aligned in the file.
            values[i] = std::bit_cast<float>(dod1::read_le32(*bytes, 4 * i));
        }
        return FloatArray(std::move(values));
    }

private:
    // A view into the bytes given to the constructor, which must outlive this object. array()
    // copies its values out, so its results do not depend on them.
    std::string_view data_;
    Value header_;
};

}  // namespace

Calibration from_dod1(std::string_view raw, std::string_view stem, std::string_view where) {
    const Container box(raw, where);
    const Value& header = box.header();

    const Value* format = header.get("format");
    if (!format || !format->is_text() || format->as_text() != "dod-1") {
        throw DodError("unsupported .dod format " + (format ? format->literal() : std::string("None")));
    }
    const std::int64_t nfft = integer(header.get("nfft"), "'nfft'");
    const std::int64_t hop = integer(header.get("hop"), "'hop'");
    // Widened because doubling a large hop would overflow 64 bits. An nfft of 256 needs a hop of
    // 128.
    if (static_cast<__int128>(nfft) != 2 * static_cast<__int128>(hop)) throw DodError("unsupported framing");

    const Value* channels_json = header.get("channels");
    if (!channels_json || !channels_json->is_array()) malformed("'channels' is not a list");
    std::vector<std::int64_t> channels;
    for (const Value& c : channels_json->as_array()) channels.push_back(integer(&c, "a 'channels' entry"));
    // m is the channel count and f the number of frequency bins, nfft / 2 + 1, so 129 for a hop of
    // 128. Both are 128 bits wide so the products below, up to f * m * m * 2, cannot wrap and
    // match a short array by accident.
    const auto m = static_cast<__int128>(channels.size());
    const __int128 f = static_cast<__int128>(hop) + 1;

    const Value* arrays = table(header, "arrays");
    const Value* meta = table(header, "meta");
    // Yields null both when there is no metadata and when the key is absent, so one pointer test
    // covers both.
    auto meta_value = [&](std::string_view key) { return meta ? meta->get(key) : nullptr; };

    std::map<std::string, double> tuning;
    for (const char* key : {"talker_level_db", "stat_nr", "dyn_post", "speech_band_db"}) {
        // Keys that are absent or not numbers get no entry, so the map holds just what the file
        // stated.
        if (const Value* v = meta_value(key); v && v->is_number()) tuning[key] = v->as_real();
    }
    if (const Value* v = meta_value("speech_floor_db")) {
        // An explicit null means the floor is switched off and is stored as such; a missing key
        // leaves no entry at all.
        if (v->is_null()) {
            tuning["speech_floor_db"] = SPEECH_FLOOR_OFF;
        } else if (v->is_number()) {
            tuning["speech_floor_db"] = v->as_real();
        }
    }
    if (const Value* v = header.get("gain_db"); v && v->is_number()) tuning["gain_db"] = v->as_real();

    // Read without an expected count so that a wrong length reaches the test below and is refused
    // as DodError with its own message.
    std::optional<FloatArray> gates = box.array(arrays, "gate_thr", false, std::nullopt);
    if (gates && gates->size() != static_cast<std::size_t>(GATE_BANDS)) {
        throw DodError("gate_thr holds " + std::to_string(gates->size()) + " values; the engine only ever used " +
                       std::to_string(GATE_BANDS));
    }

    std::optional<Wind> wind;
    // wind_lf_ref alone decides whether there is a wind block: without it the other wind keys are
    // ignored. A missing gain becomes 0, and each per-channel list is kept only with one number
    // per channel.
    if (const Value* lf = meta_value("wind_lf_ref"); lf && lf->is_number()) {
        const Value* gain = meta_value("wind_gain");
        wind = Wind{lf->as_real(), gain && gain->is_number() ? gain->as_real() : 0.0,
                    number_list(meta_value("wind_lf_ref_ch"), channels.size(), "'wind_lf_ref_ch'"),
                    number_list(meta_value("wind_gain_ch"), channels.size(), "'wind_gain_ch'")};
    }

    std::optional<Front> front;
    if (const Value* fr = meta_value("front"); fr && fr->is_object()) {
        const Value* omni = fr->get("omni");
        const Value* grads = fr->get("grads");
        const Value* sign = fr->get("sign");
        // If any of these conditions fails, the record simply has no front gate. Once they hold, a
        // gradient or sign that is not a number refuses the file.
        if (omni && omni->is_number() && grads && grads->is_array() && sign && sign->is_array() &&
            sign->as_array().size() == grads->as_array().size() &&
            grads->as_array().size() <= static_cast<std::size_t>(MAX_CHANNELS)) {
            const std::size_t count = grads->as_array().size();
            Front block;
            block.omni_channel = integer(omni, "the front gate's 'omni'");
            for (const Value& g : grads->as_array()) block.gradients.push_back(integer(&g, "a front gradient"));
            // The sizes were compared above, so sign always has count elements. lobe was not, and
            // stays unset when missing or of another length.
            block.sign = number_list(sign, count, "the front gate's 'sign'");
            block.lobe = number_list(fr->get("lobe"), count, "the front gate's 'lobe'");
            front = std::move(block);
        }
    }

    std::optional<std::string> description;
    if (meta) {
        std::string lines;
        bool any = false;
        // Engine keys are skipped even when their value was of no use above. Two other entries,
        // room "B2" and mic 7, become the lines "room: B2" and "mic: 7"; with none, the
        // description stays unset rather than empty.
        for (const auto& [key, value] : meta->as_object()) {
            if (std::find(std::begin(ENGINE_META), std::end(ENGINE_META), key) != std::end(ENGINE_META)) continue;
            lines += (any ? "\n" : "") + key + ": " + value.plain_text();
            any = true;
        }
        if (any) description = cut_description(std::move(lines), where);
    }

    Calibration cal;
    const Value* name = meta_value("name");
    // Missing, null and empty names fall back to the stem; a name that is not text is kept in its
    // text form.
    const bool named = name && !name->is_null() && !(name->is_text() && name->as_text().empty());
    cal.name = named ? name->plain_text() : std::string(stem);
    cal.description = std::move(description);
    cal.channels = channels;
    // Stricter than omni_ch below: a value here that is neither null nor a number throws, while
    // such an omni_ch is ignored.
    if (const Value* v = meta_value("take_channels"); v && !v->is_null()) {
        cal.nb_take_channels = integer(v, "'take_channels'");
    }
    cal.ref_channel = integer(header.get("ref"), "'ref'");
    if (const Value* v = meta_value("omni_ch"); v && v->is_number()) cal.omni_channel = integer(v, "'omni_ch'");
    cal.block_size = hop;
    cal.sample_rate = integer(header.get("sr"), "'sr'");
    // An absent array is left unset, but a present one must have exactly the count that the
    // framing and channel list imply.
    cal.w = box.array(arrays, "w", true, f * m * 2);
    cal.d = box.array(arrays, "d", true, f * m * 2);
    cal.nb = box.array(arrays, "nb", false, f);
    cal.eq = box.array(arrays, "eq", false, f);
    cal.kappa = box.array(arrays, "kappa", false, f);
    cal.phi_prior = box.array(arrays, "phi_prior", true, f * m * m * 2);
    cal.gate_thresholds = std::move(gates);
    cal.tuning = std::move(tuning);
    cal.wind = std::move(wind);
    cal.front = std::move(front);
    // The arrays take the record's shapes; their values are already in row-major order.
    const auto fs = static_cast<std::size_t>(f);
    const auto ms = static_cast<std::size_t>(m);
    // The count was matched on reading, so the shape accounts for every float: 129 * 4 * 2 = 1032.
    if (cal.w) cal.w = FloatArray({fs, ms, 2}, cal.w->values);
    if (cal.d) cal.d = FloatArray({fs, ms, 2}, cal.d->values);
    if (cal.phi_prior) cal.phi_prior = FloatArray({fs, ms, ms, 2}, cal.phi_prior->values);
    // Must follow the reshaping, since the check drops the last axis of each complex array to name
    // the element.
    require_finite_arrays(cal, where);
    return cal;
}

}  // namespace tarkel::calibration
