#include "calibration/dod1_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "calibration/dod1_container.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_reader.h"
#include "calibration/dod_tokens.h"
#include "foundation/text.h"

namespace tarkel::calibration {
namespace {

using Json = rapidjson::Value;

// Metadata keys the beamformer engine gave a meaning to; every other key is provenance.
constexpr std::string_view ENGINE_META[] = {"name", "take_channels", "omni_ch", "talker_level_db", "stat_nr",
                                            "dyn_post", "speech_band_db", "speech_floor_db", "wind_lf_ref",
                                            "wind_gain", "wind_lf_ref_ch", "wind_gain_ch", "front"};

[[noreturn]] void malformed(const std::string& what) { throw Dod1FormatError("malformed .dod header: " + what); }

std::string decimal(__int128 v) {
    if (v < 0) return "-" + decimal(-v);
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return out;
}

std::string quoted_form(const Json& v);

/// The display form of a JSON value: texts as they are, integers in decimal, reals in their
/// shortest repr, True/False/None, lists and objects of quoted forms.
std::string display(const Json& v) {
    if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
    if (v.IsNull()) return foundation::literal_none();
    if (v.IsBool()) return foundation::literal_bool(v.GetBool());
    if (v.IsInt64()) return foundation::literal_int(v.GetInt64());
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    if (v.IsNumber()) return foundation::repr_real(v.GetDouble());
    if (v.IsArray()) {
        std::vector<std::string> items;
        for (const auto& item : v.GetArray()) items.push_back(quoted_form(item));
        return foundation::literal_list(items);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& m : v.GetObject()) pairs.emplace_back(quoted_form(m.name), quoted_form(m.value));
    return foundation::literal_record(pairs);
}

std::string quoted_form(const Json& v) {
    return v.IsString() ? foundation::quoted(std::string_view(v.GetString(), v.GetStringLength())) : display(v);
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(Json(rapidjson::StringRef(key.data(), key.size())));
    return it == object.MemberEnd() ? nullptr : &it->value;
}

/// The integer value of a number (a real truncated toward zero); anything else is malformed.
std::int64_t integer(const Json* v, const std::string& what) {
    if (v && v->IsInt64()) return v->GetInt64();
    if (v && v->IsNumber() && !v->IsUint64()) {
        const double d = std::trunc(v->GetDouble());
        if (std::isfinite(d) && std::fabs(d) < 0x1p63) return static_cast<std::int64_t>(d);
    }
    malformed(what + " is not an integer");
}

/// An optional sub-object: missing, null or empty means none.
const Json* table(const Json& header, std::string_view key) {
    const Json* v = member(header, key);
    if (!v || v->IsNull()) return nullptr;
    if (!v->IsObject()) malformed(std::string("'") + std::string(key) + "' is not an object");
    return v->MemberCount() ? v : nullptr;
}

/// A list of numbers as float32, or none when `v` is no list of `count` elements.
std::optional<FloatArray> number_list(const Json* v, std::size_t count, const std::string& what) {
    if (!v || !v->IsArray() || v->Size() != count) return std::nullopt;
    std::vector<double> reals;
    for (const Json& e : v->GetArray()) {
        if (!e.IsNumber()) malformed(what + " holds a value that is not a number");
        reals.push_back(e.GetDouble());
    }
    return FloatArray::from_reals(reals);
}

class Container {
public:
    Container(std::string_view raw) : raw_(raw) {
        if (!dod1::has_magic(raw)) throw DodError("not an old binary .dod file");
        if (!dod1::checksum_intact(raw)) throw DodError(".dod checksum failed");
        const dod1::Sections parts = dod1::sections(raw);
        const std::string_view header = parts.header;
        data_ = parts.data;
        if (!foundation::is_valid_utf8(header)) malformed("not UTF-8 text");
        doc_.Parse<rapidjson::kParseNanAndInfFlag>(header.data(), header.size());
        if (doc_.HasParseError()) {
            malformed(std::string(rapidjson::GetParseError_En(doc_.GetParseError())) + " at byte " +
                      std::to_string(doc_.GetErrorOffset()));
        }
        if (!doc_.IsObject()) malformed("not a JSON object");
    }

    const Json& header() const { return doc_; }

    /// The named array as float32 values, none when the table has no entry for it.
    std::optional<FloatArray> array(const Json* arrays, std::string_view name, bool complex,
                                    std::optional<__int128> expected) const {
        const Json* entry = arrays ? member(*arrays, name) : nullptr;
        if (!entry || entry->IsNull()) return std::nullopt;
        const std::string n(name);
        if (!entry->IsObject()) malformed(n + " is not an object");
        const Json* dtype = member(*entry, "dtype");
        const Json* nbytes = member(*entry, "nbytes");
        const Json* offset = member(*entry, "offset");
        if (!dtype || !nbytes || !offset) malformed(n + " lacks dtype, offset or nbytes");
        const std::string_view wanted = complex ? "c64" : "f32";
        if (!dtype->IsString() || std::string_view(dtype->GetString(), dtype->GetStringLength()) != wanted) {
            throw DodError(n + ": unexpected dtype " + display(*dtype));
        }
        // Both are judged against the data region before anything is allocated.
        if (!offset->IsUint64() || !nbytes->IsUint64()) malformed(n + ": offset and nbytes must be non-negative integers");
        const std::optional<std::string_view> bytes = dod1::array_bytes(data_, offset->GetUint64(), nbytes->GetUint64());
        if (!bytes) malformed(n + " lies outside the data region");
        const std::size_t count = bytes->size() / 4;
        if (expected && static_cast<__int128>(count) != *expected) {
            malformed(n + " holds " + std::to_string(count) + " values where " + decimal(*expected) +
                      " are expected");
        }
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = std::bit_cast<float>(dod1::read_le32(*bytes, 4 * i));
        }
        return FloatArray(std::move(values));
    }

private:
    std::string_view raw_;
    std::string_view data_;
    rapidjson::Document doc_;
};

}  // namespace

Calibration from_dod1(std::string_view raw, std::string_view stem) {
    const Container box(raw);
    const Json& header = box.header();

    const Json* format = member(header, "format");
    if (!format || !format->IsString() || std::string_view(format->GetString(), format->GetStringLength()) != "dod-1") {
        throw DodError("unsupported .dod format " + (format ? quoted_form(*format) : std::string("None")));
    }
    const std::int64_t nfft = integer(member(header, "nfft"), "'nfft'");
    const std::int64_t hop = integer(member(header, "hop"), "'hop'");
    if (static_cast<__int128>(nfft) != 2 * static_cast<__int128>(hop)) throw DodError("unsupported framing");

    const Json* channels_json = member(header, "channels");
    if (!channels_json || !channels_json->IsArray()) malformed("'channels' is not a list");
    std::vector<std::int64_t> channels;
    for (const Json& c : channels_json->GetArray()) channels.push_back(integer(&c, "a 'channels' entry"));
    const auto m = static_cast<__int128>(channels.size());
    const __int128 f = static_cast<__int128>(hop) + 1;

    const Json* arrays = table(header, "arrays");
    const Json* meta = table(header, "meta");
    auto meta_value = [&](std::string_view key) { return meta ? member(*meta, key) : nullptr; };

    std::map<std::string, double> tuning;
    for (const char* key : {"talker_level_db", "stat_nr", "dyn_post", "speech_band_db"}) {
        if (const Json* v = meta_value(key); v && v->IsNumber()) tuning[key] = v->GetDouble();
    }
    if (const Json* v = meta_value("speech_floor_db")) {
        if (v->IsNull()) {
            tuning["speech_floor_db"] = SPEECH_FLOOR_OFF;
        } else if (v->IsNumber()) {
            tuning["speech_floor_db"] = v->GetDouble();
        }
    }
    if (const Json* v = member(header, "gain_db"); v && v->IsNumber()) tuning["gain_db"] = v->GetDouble();

    std::optional<FloatArray> gates = box.array(arrays, "gate_thr", false, std::nullopt);
    if (gates && gates->size() != static_cast<std::size_t>(GATE_BANDS)) {
        throw DodError("gate_thr holds " + std::to_string(gates->size()) + " values; the engine only ever used " +
                       std::to_string(GATE_BANDS));
    }

    std::optional<Wind> wind;
    if (const Json* lf = meta_value("wind_lf_ref"); lf && lf->IsNumber()) {
        const Json* gain = meta_value("wind_gain");
        wind = Wind{lf->GetDouble(), gain && gain->IsNumber() ? gain->GetDouble() : 0.0,
                    number_list(meta_value("wind_lf_ref_ch"), channels.size(), "'wind_lf_ref_ch'"),
                    number_list(meta_value("wind_gain_ch"), channels.size(), "'wind_gain_ch'")};
    }

    std::optional<Front> front;
    if (const Json* fr = meta_value("front"); fr && fr->IsObject()) {
        const Json* omni = member(*fr, "omni");
        const Json* grads = member(*fr, "grads");
        const Json* sign = member(*fr, "sign");
        if (omni && omni->IsNumber() && grads && grads->IsArray() && sign && sign->IsArray() &&
            sign->Size() == grads->Size() && grads->Size() <= static_cast<rapidjson::SizeType>(MAX_CHANNELS)) {
            Front block;
            block.omni_channel = integer(omni, "the front gate's 'omni'");
            for (const Json& g : grads->GetArray()) block.gradients.push_back(integer(&g, "a front gradient"));
            block.sign = number_list(sign, grads->Size(), "the front gate's 'sign'");
            block.lobe = number_list(member(*fr, "lobe"), grads->Size(), "the front gate's 'lobe'");
            front = std::move(block);
        }
    }

    std::optional<std::string> description;
    if (meta) {
        std::string lines;
        bool any = false;
        for (const auto& entry : meta->GetObject()) {
            const std::string_view key(entry.name.GetString(), entry.name.GetStringLength());
            if (std::find(std::begin(ENGINE_META), std::end(ENGINE_META), key) != std::end(ENGINE_META)) continue;
            lines += (any ? "\n" : "") + std::string(key) + ": " + display(entry.value);
            any = true;
        }
        if (any) description = lines;
    }

    Calibration cal;
    const Json* name = meta_value("name");
    const bool named = name && !name->IsNull() && !(name->IsString() && name->GetStringLength() == 0);
    cal.name = named ? display(*name) : std::string(stem);
    cal.description = std::move(description);
    cal.channels = channels;
    if (const Json* v = meta_value("take_channels"); v && !v->IsNull()) {
        cal.nb_take_channels = integer(v, "'take_channels'");
    }
    cal.ref_channel = integer(member(header, "ref"), "'ref'");
    if (const Json* v = meta_value("omni_ch"); v && v->IsNumber()) cal.omni_channel = integer(v, "'omni_ch'");
    cal.block_size = hop;
    cal.sample_rate = integer(member(header, "sr"), "'sr'");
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
    if (cal.w) cal.w = FloatArray({fs, ms, 2}, cal.w->values);
    if (cal.d) cal.d = FloatArray({fs, ms, 2}, cal.d->values);
    if (cal.phi_prior) cal.phi_prior = FloatArray({fs, ms, ms, 2}, cal.phi_prior->values);
    return cal;
}

}  // namespace tarkel::calibration
