/*
 * Turns the C source text of a .dod file into a checked Calibration. read() loads a file and turns
 * away the old binary container; parse() runs a Parser over text already in memory. The Parser
 * takes one definition after another, keeps arrays and sub-structures by name for later
 * initializers, and stores each field as a Value whose kind follows from the field's name. Once
 * the text ends, build() compares the fields with each other, fills the record and passes it
 * through Calibration::check(). Code after a tk_.fail call counts on that call not returning.
 */
#include "calibration/dod_reader.h"

#include "calibration/dod_calib.h"
#include "calibration/dod_tokens.h"
#include "foundation/file_io.h"
#include "foundation/short_text.h"
#include "foundation/text.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

namespace tarkel::calibration {
namespace {

constexpr std::string_view CALIB_T = "vmblock_generalized_beamformer_calib_t";
constexpr std::string_view WIND_T = "vmblock_generalized_beamformer_calib_wind_t";
constexpr std::string_view FRONT_T = "vmblock_generalized_beamformer_calib_front_t";
constexpr std::string_view MAP_PREFIX = "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_";
constexpr std::string_view MAP_INVALID = "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID";
constexpr std::string_view CHANNEL_INVALID_MACRO = "VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID";
constexpr std::string_view SPEECH_FLOOR_OFF_MACRO = "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SPEECH_FLOOR_OFF";
constexpr std::string_view MAGIC_MACRO = "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC";
constexpr std::string_view VERSION_MACRO = "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1";
/// How much of a number or a dimension a message shows, in characters: a file of a few megabytes
/// can write an integer of millions of digits.
constexpr std::size_t SHOWN_NUMBER_CHARS = 40;

// The order of the names is the order in which missing fields are reported. Anything but the wind
// and front types gets the calibration's list, so callers must pass one of the three known types.
// The lists are static because the returned reference outlives the call.
const std::vector<std::string_view>& fields_of(std::string_view type) {
    static const std::vector<std::string_view> calib{"magic",
                                                     "name",
                                                     "description",
                                                     "version",
                                                     "nb_channels",
                                                     "nb_take_channels",
                                                     "ref_channel",
                                                     "omni_channel",
                                                     "block_size",
                                                     "sample_rate",
                                                     "tuning_present",
                                                     "take_to_calib_channel_map",
                                                     "w",
                                                     "d",
                                                     "nb",
                                                     "eq",
                                                     "kappa",
                                                     "phi_prior",
                                                     "gate_thresholds",
                                                     "talker_level_db",
                                                     "stat_nr",
                                                     "dyn_post",
                                                     "speech_floor_db",
                                                     "gain_db",
                                                     "wind",
                                                     "front",
                                                     "speech_band_db"};
    static const std::vector<std::string_view> wind{"lf_ref_db", "gain", "lf_ref_db_per_channel", "gain_per_channel"};
    static const std::vector<std::string_view> front{"omni_channel", "nb_gradients", "gradient_channel_map", "sign",
                                                     "lobe"};
    if (type == WIND_T) return wind;
    if (type == FRONT_T) return front;
    return calib;
}

bool contains(std::initializer_list<std::string_view> set, std::string_view name) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

bool is_array_field(std::string_view f) {
    return contains(
        {"w", "d", "nb", "eq", "kappa", "phi_prior", "lf_ref_db_per_channel", "gain_per_channel", "sign", "lobe"}, f);
}

bool is_float_field(std::string_view f) {
    return contains(
        {"talker_level_db", "stat_nr", "dyn_post", "speech_floor_db", "gain_db", "speech_band_db", "lf_ref_db", "gain"},
        f);
}

// Declared ahead because Value and FieldMap contain each other; the shared_ptr inside Value allows
// the incomplete type.
struct FieldMap;
using FloatVector = std::shared_ptr<const std::vector<float>>;
using Channels = std::vector<ExactInt>;
using Bits = std::set<std::string>;
/// A parsed field value; monostate stands for NULL (and the other "none" macros).
using Value = std::variant<std::monostate, ExactInt, double, std::string, FloatVector, Channels, Bits,
                           std::shared_ptr<const FieldMap>>;

struct FieldMap {
    std::map<std::string, Value, std::less<>> fields;
    [[nodiscard]] bool has(std::string_view f) const { return fields.find(f) != fields.end(); }
    // Dereferences the search result unchecked, so the field must be present. build() ensures this
    // by running missing_list() before it reads the fields; tuning_present, which it needs
    // earlier, is guarded by has().
    [[nodiscard]] const Value& at(std::string_view f) const { return fields.find(f)->second; }
};

// The type is kept so that .wind = &x cannot take a front structure named x.
struct Struct {
    std::string type;
    std::shared_ptr<const FieldMap> map;
};

// None marks a field written as NULL or with an invalid-channel macro. A field left out altogether
// is not in the map and is reported as missing.
bool is_none(const Value& v) { return std::holds_alternative<std::monostate>(v); }

std::string shown(const ExactInt& v) { return foundation::cut_text(v.decimal, SHOWN_NUMBER_CHARS); }

class Parser {
public:
    Parser(std::string_view text, const std::string& where) : tk_(text, where), most_values_(text.size()) {}

    Calibration parse() {
        std::shared_ptr<const FieldMap> calibration;
        while (tk_.peek().kind != TokenKind::Eof) {
            const bool is_static = tk_.accept("static");
            tk_.expect("const");
            // The alignment matters to the C compiler only; its number is read to get past it and
            // then dropped.
            if (tk_.accept("_Alignas")) {
                tk_.expect("(");
                (void)tk_.integer();
                tk_.expect(")");
            }
            const std::string type = tk_.ident();
            if (type != "float" && type != WIND_T && type != FRONT_T && type != CALIB_T) {
                tk_.fail("unexpected type " + foundation::quoted(type));
            }
            const std::string name = tk_.ident();
            // Arrays and structures share one set of names, as they do in C; without this test a
            // second definition would replace the first for the fields that follow.
            if (arrays_.count(name) || structs_.count(name)) tk_.fail(name + " is defined twice");
            if (type == "float") {
                read_array(name);
            } else {
                auto map = read_struct(type);
                if (type == CALIB_T) {
                    if (is_static) tk_.fail("the calibration itself must not be static (firmware links to it)");
                    if (calibration) tk_.fail("a .dod file defines exactly one vmblock_generalized_beamformer_calib_t");
                    calibration = map;
                } else {
                    structs_[name] = Struct{type, map};
                }
            }
            tk_.expect(";");
        }
        if (!calibration) tk_.fail("no vmblock_generalized_beamformer_calib_t in the file");
        return build(*calibration);
    }

private:
    void read_array(const std::string& name) {
        tk_.expect("[");
        const std::uint64_t dims = read_dims(name);
        tk_.expect("]");
        tk_.expect("=");
        tk_.expect("{");
        auto floats = std::make_shared<std::vector<float>>();
        while (!tk_.accept("}")) {
            floats->push_back(to_f32(tk_.float_()));
            if (!tk_.accept(",")) {
                tk_.expect("}");
                break;
            }
        }
        // C would fill missing values with zeros, but here a declared size that differs from the
        // count in either direction is an error, so an array that lost values does not pass.
        if (dims != floats->size()) {
            tk_.fail(name + " declares " + std::to_string(dims) + " values and holds " +
                     std::to_string(floats->size()));
        }
        arrays_[name] = std::move(floats);
    }

    /// The dimension's value. No text holds more values than it has bytes, so a product is refused
    /// at the first factor that takes it past the text's length: checked as it grows, it neither
    /// wraps around nor outgrows 64 bits, and a product of any number of factors costs one step each.
    std::uint64_t read_dims(const std::string& name) {
        // Token texts are views into the one source text, so this pointer and the end of a later
        // token enclose the whole dimension as written, for the message.
        const char* written = tk_.peek().text.data();
        std::uint64_t product = 1;
        do {
            const Token at = tk_.peek();
            const ExactInt factor = tk_.integer();
            // In a do-while loop, continue goes on to the condition, so a following * is still
            // consumed. Leaving early also keeps the division below from dividing by zero.
            if (product == 0) continue;  // zero times anything, however large, stays zero
            // With a text of 1000 bytes, 10 * 20 gives 200; a further factor of 6 exceeds 1000 /
            // 200 = 5 and is refused, since 1200 values could not fit. A factor without a value is
            // one too large for 64 bits.
            if (!factor.value || *factor.value > most_values_ / product) {
                const std::string_view text(written,
                                            static_cast<std::size_t>(at.text.data() + at.text.size() - written));
                tk_.fail(name + " declares " + foundation::quoted(foundation::cut_text(text, SHOWN_NUMBER_CHARS)) +
                         " values, more than the file could hold");
            }
            product *= *factor.value;
        } while (tk_.accept("*"));
        return product;
    }

    std::shared_ptr<const FieldMap> read_struct(const std::string& type) {
        tk_.expect("=");
        tk_.expect("{");
        auto map = std::make_shared<FieldMap>();
        while (!tk_.accept("}")) {
            tk_.expect(".");
            const std::string field = tk_.ident();
            // C lets a later designator override an earlier one; refusing the repeat means that
            // emplace() below always inserts.
            if (map->has(field)) tk_.fail("." + field + " is set twice");
            tk_.expect("=");
            map->fields.emplace(field, value(type, field));
            if (!tk_.accept(",")) {
                tk_.expect("}");
                break;
            }
        }
        return map;
    }

    // The field name decides which alternative of Value comes back, and build() calls std::get on
    // that basis. A field moved to another branch needs the matching change there.
    Value value(const std::string& type, const std::string& field) {
        const auto& fields = fields_of(type);
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) {
            tk_.fail(type + " has no field ." + field);
        }
        if (is_array_field(field)) {
            if (tk_.accept("NULL")) return {};
            const std::string name = tk_.ident();
            const auto it = arrays_.find(name);
            if (it == arrays_.end()) tk_.fail(name + " is not a float array defined above");
            // The array is shared, not copied, so several fields may name the same one.
            return it->second;
        }
        if (field == "wind" || field == "front") {
            if (tk_.accept("NULL")) return {};
            tk_.expect("&");
            const std::string name = tk_.ident();
            const std::string wanted = "vmblock_generalized_beamformer_calib_" + field + "_t";
            const auto it = structs_.find(name);
            if (it == structs_.end() || it->second.type != wanted) {
                tk_.fail(name + " is not a " + wanted + " defined above");
            }
            return it->second.map;
        }
        if (is_float_field(field)) {
            // The macro yields -120.0 as a double, the same alternative that a written number
            // gives and that real() expects.
            if (tk_.accept(SPEECH_FLOOR_OFF_MACRO)) return SPEECH_FLOOR_OFF;
            return tk_.float_();
        }
        if (field == "gate_thresholds") {
            tk_.expect("{");
            auto values = std::make_shared<std::vector<float>>();
            // The first value is read before the loop, so empty braces fail, while a comma before
            // the closing brace is allowed.
            values->push_back(to_f32(tk_.float_()));
            while (tk_.accept(",")) {
                if (tk_.peek().text == "}") break;
                values->push_back(to_f32(tk_.float_()));
            }
            tk_.expect("}");
            if (values->size() != static_cast<std::size_t>(GATE_BANDS)) {
                tk_.fail(".gate_thresholds holds " + std::to_string(GATE_BANDS) + " values, not " +
                         std::to_string(values->size()));
            }
            return FloatVector(std::move(values));
        }
        if (field == "name") return tk_.string();
        if (field == "description") {
            if (tk_.accept("NULL")) return {};
            return tk_.string();
        }
        if (field == "magic") {
            const Token t = tk_.next();
            // The number itself is not accepted, only the macro. next() has already moved past the
            // token, so the token's own line is passed on.
            if (t.text != MAGIC_MACRO) tk_.fail(".magic must be VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC", t.line);
            return ExactInt{std::to_string(MAGIC), MAGIC};
        }
        if (field == "version") {
            if (!tk_.accept(VERSION_MACRO)) {
                const ExactInt v = tk_.integer();
                if (!v.equals(VERSION_1)) tk_.fail("unsupported calibration version " + shown(v));
            }
            return ExactInt{"1", 1};
        }
        // Applies to the calibration and the front gate alike, as both have an omni_channel; any
        // other text goes on to the integer at the end.
        if (field == "omni_channel" && tk_.accept(CHANNEL_INVALID_MACRO)) return {};
        if (field == "tuning_present") {
            Bits bits;
            // A number stands only for the empty set; 32 is refused even though it is the value of
            // GATE.
            if (tk_.peek().kind == TokenKind::Number) {
                if (!tk_.integer().equals(0)) {
                    tk_.fail(".tuning_present is 0 or VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_* bits");
                }
                return bits;
            }
            do {
                const std::string id = tk_.ident();
                // The min() keeps substr() from throwing on an identifier shorter than the prefix.
                // The prefix itself is tested on the next line, so bit means something only if
                // that test holds.
                const std::string_view bit = std::string_view(id).substr(std::min(id.size(), TUNING_MACRO.size()));
                if (!id.starts_with(TUNING_MACRO) || !tuning_bit(bit)) {
                    tk_.fail("unknown tuning bit " + foundation::quoted(id));
                }
                bits.insert(std::string(bit));
            } while (tk_.accept("|"));
            return bits;
        }
        if (field == "take_to_calib_channel_map" || field == "gradient_channel_map") return macro_call();
        return tk_.integer();
    }

    Value macro_call() {
        const std::string id = tk_.ident();
        // Tested first because this macro also starts with MAP_PREFIX and would fail the digit
        // test.
        if (id == MAP_INVALID) return {};
        const std::string_view digits = std::string_view(id).substr(std::min(id.size(), MAP_PREFIX.size()));
        const bool digits_only =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!id.starts_with(MAP_PREFIX) || !digits_only) {
            tk_.fail("expected " + std::string(MAP_PREFIX) + "<n>(...), found " + foundation::quoted(id));
        }
        tk_.expect("(");
        Channels channels{tk_.integer()};
        while (tk_.accept(",")) channels.push_back(tk_.integer());
        tk_.expect(")");
        // Leading zeros are dropped and the count is compared as text, so a name with any number
        // of digits cannot overflow: 004 becomes 4 and matches four channels. For 000,
        // find_first_not_of() gives npos, min() turns that into the length, and the empty rest
        // becomes 0.
        std::string_view wanted = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
        if (wanted.empty()) wanted = "0";
        if (wanted != std::to_string(channels.size())) {
            tk_.fail(id + " takes " + std::string(digits) + " channels, got " + std::to_string(channels.size()));
        }
        return channels;
    }

    // ---- the builder: the calibration initializer as a whole ----

    static std::string missing_list(const FieldMap& map, const std::vector<std::string_view>& names) {
        std::string text;
        for (std::string_view name : names) {
            if (map.has(name)) continue;
            if (!text.empty()) text += ", ";
            text += "." + std::string(name);
        }
        return text;
    }

    /// A record integer; values beyond 64 bits cannot be any valid count, rate or channel.
    std::int64_t record_int(const ExactInt& v, std::string_view field) const {
        // A value such as 9223372036854775808 fits the unsigned 64 bits of ExactInt but would turn
        // negative in the record, so the limit is INT64_MAX.
        if (!v.value || *v.value > static_cast<std::uint64_t>(INT64_MAX)) {
            tk_.fail("." + std::string(field) + " value " + shown(v) + " is out of range");
        }
        return static_cast<std::int64_t>(*v.value);
    }

    std::vector<std::int64_t> record_ints(const Value& v, std::string_view field) const {
        std::vector<std::int64_t> out;
        // An invalid map gives an empty list, not an error.
        if (is_none(v)) return out;
        for (const ExactInt& c : std::get<Channels>(v)) out.push_back(record_int(c, field));
        return out;
    }

    // Copies the values with their own count as the shape. A wrong length is not noticed here;
    // check() compares the wind, sign and lobe arrays with the capsule counts.
    static std::optional<FloatArray> flat(const Value& v) {
        if (is_none(v)) return std::nullopt;
        return FloatArray(*std::get<FloatVector>(v));
    }

    std::optional<FloatArray> shaped(const Value& v, std::vector<std::size_t> shape) const {
        if (is_none(v)) return std::nullopt;
        const std::vector<float>& values = *std::get<FloatVector>(v);
        // 128 bits keep a huge block_size from wrapping to a product that happens to match the
        // array.
        unsigned __int128 expected = 1;
        for (std::size_t n : shape) expected *= n;
        if (expected != values.size()) {
            std::string text;
            // Digits come out lowest first and go in at the front, so 514 grows as 4, 14, 514. The
            // test for an empty text gives a product of 0 its single digit.
            for (unsigned __int128 e = expected; e != 0 || text.empty(); e /= 10) {
                text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(e % 10)));
            }
            tk_.fail("an array holds " + std::to_string(values.size()) + " values where " + text + " are expected");
        }
        return FloatArray(std::move(shape), values);
    }

    static double real(const Value& v) { return std::get<double>(v); }

    Calibration build(const FieldMap& main) {
        std::vector<std::string_view> required;
        // The list of required fields depends on this bit, so it is worked out before the test for
        // missing fields and cannot assume that tuning_present is there.
        const bool speech_band_bit = main.has("tuning_present") &&
                                     std::holds_alternative<Bits>(main.at("tuning_present")) &&
                                     std::get<Bits>(main.at("tuning_present")).count("SPEECH_BAND");
        for (std::string_view f : fields_of(CALIB_T)) {
            // .speech_band_db may be left out, unless .tuning_present claims its value.
            if (f != SPEECH_BAND_KEY || speech_band_bit) required.push_back(f);
        }
        if (const std::string missing = missing_list(main, required); !missing.empty()) {
            tk_.fail("the calibration does not set " + missing);
        }

        const ExactInt& nb_channels = std::get<ExactInt>(main.at("nb_channels"));
        const std::vector<ExactInt> no_channels;
        const Value& map_value = main.at("take_to_calib_channel_map");
        const std::vector<ExactInt>& chans = is_none(map_value) ? no_channels : std::get<Channels>(map_value);
        // Tested before any array is shaped, because chans.size() is the M of the shapes below. An
        // invalid map counts as zero capsules; with .nb_channels = 0 it passes here and is refused
        // by check() at the latest.
        if (!nb_channels.equals(chans.size())) {
            tk_.fail(".nb_channels is " + shown(nb_channels) + " but the channel map lists " +
                     std::to_string(chans.size()));
        }
        const Bits& bits = std::get<Bits>(main.at("tuning_present"));

        std::optional<Wind> wind;
        if (const Value& v = main.at("wind"); !is_none(v)) {
            const FieldMap& w = *std::get<std::shared_ptr<const FieldMap>>(v);
            // A structure must set all its fields, if only to NULL, because at() below reads them
            // unchecked.
            if (const std::string missing = missing_list(w, fields_of(WIND_T)); !missing.empty()) {
                tk_.fail("the wind struct does not set " + missing);
            }
            wind = Wind{real(w.at("lf_ref_db")), real(w.at("gain")), flat(w.at("lf_ref_db_per_channel")),
                        flat(w.at("gain_per_channel"))};
        }

        std::optional<Front> front;
        if (const Value& v = main.at("front"); !is_none(v)) {
            const FieldMap& f = *std::get<std::shared_ptr<const FieldMap>>(v);
            if (const std::string missing = missing_list(f, fields_of(FRONT_T)); !missing.empty()) {
                tk_.fail("the front struct does not set " + missing);
            }
            const Value& grads_value = f.at("gradient_channel_map");
            const std::size_t grads = is_none(grads_value) ? 0 : std::get<Channels>(grads_value).size();
            if (!std::get<ExactInt>(f.at("nb_gradients")).equals(grads)) {
                tk_.fail(".nb_gradients does not match the gradient channel map");
            }
            Front block;
            // An invalid omni channel leaves the member empty and lets check() refuse the gate.
            if (const Value& omni = f.at("omni_channel"); !is_none(omni)) {
                block.omni_channel = record_int(std::get<ExactInt>(omni), "omni_channel");
            }
            block.gradients = record_ints(grads_value, "gradient_channel_map");
            block.sign = flat(f.at("sign"));
            block.lobe = flat(f.at("lobe"));
            front = std::move(block);
        }

        Calibration cal;
        cal.name = std::get<std::string>(main.at("name"));
        if (const Value& v = main.at("description"); !is_none(v)) cal.description = std::get<std::string>(v);
        cal.channels = record_ints(map_value, "take_to_calib_channel_map");
        cal.nb_take_channels = record_int(std::get<ExactInt>(main.at("nb_take_channels")), "nb_take_channels");
        cal.ref_channel = record_int(std::get<ExactInt>(main.at("ref_channel")), "ref_channel");
        if (const Value& v = main.at("omni_channel"); !is_none(v)) {
            cal.omni_channel = record_int(std::get<ExactInt>(v), "omni_channel");
        }
        cal.block_size = record_int(std::get<ExactInt>(main.at("block_size")), "block_size");
        cal.sample_rate = record_int(std::get<ExactInt>(main.at("sample_rate")), "sample_rate");
        const std::size_t m = chans.size();
        // block_size fits 63 bits here, so F * M * M * 2 cannot overflow 128 bits.
        const auto f = static_cast<std::size_t>(cal.block_size) + 1;
        // An array of the wrong size ends the parse here, before check() sees it. A NULL passes
        // through, and check() then refuses it for w, d and nb.
        cal.w = shaped(main.at("w"), {f, m, 2});
        cal.d = shaped(main.at("d"), {f, m, 2});
        cal.nb = shaped(main.at("nb"), {f});
        cal.eq = shaped(main.at("eq"), {f});
        cal.kappa = shaped(main.at("kappa"), {f});
        cal.phi_prior = shaped(main.at("phi_prior"), {f, m, m, 2});
        // The thresholds and the five TUNING scalars had to be written, but only those whose bit
        // is set enter the record; the others are read and dropped.
        if (bits.count("GATE")) cal.gate_thresholds = flat(main.at("gate_thresholds"));
        for (const auto& [bit, key] : TUNING) {
            if (bits.count(std::string(bit))) cal.tuning[std::string(key)] = real(main.at(key));
        }
        if (speech_band_bit) cal.tuning[std::string(SPEECH_BAND_KEY)] = real(main.at(SPEECH_BAND_KEY));
        cal.wind = std::move(wind);
        cal.front = std::move(front);

        // Passed on through tk_.fail so that a broken limit is reported like an error in the text.
        try {
            cal.check();
        } catch (const DodError& e) {
            tk_.fail(e.what());
        }
        return cal;
    }

    Tokens tk_;
    std::uint64_t most_values_;  // every value takes a byte of the text at least
    // Filled as definitions are read, so a field can refer only to what stands above it, as in C.
    std::map<std::string, FloatVector, std::less<>> arrays_;
    std::map<std::string, Struct, std::less<>> structs_;
};

}  // namespace

// Input shorter than the mark, even empty, is not legacy and goes on to the parser.
bool is_legacy(std::string_view raw) { return raw.size() >= 4 && raw.substr(0, 4) == "DOD1"; }

Calibration parse(std::string_view text, const std::string& where) {
    // Callers such as convert_main() come in here with text that read() has not seen.
    if (!foundation::is_valid_utf8(text)) throw DodError(where + ": not a text .dod file");
    return Parser(text, where).parse();
}

Calibration read(const std::filesystem::path& path) {
    const std::string where = path.string();
    std::string raw;
    try {
        // A refused file becomes a DodError with the message unchanged; other exceptions from
        // reading pass through.
        raw = foundation::read_regular_file(path, DOD_MAX_BYTES);
    } catch (const foundation::FileRefusedError& e) {
        throw DodError(e.what());
    }
    // Tested before the UTF-8 check, which could only say that the file is not text, while this
    // message tells how to convert it.
    if (is_legacy(raw)) {
        throw DodError(where + ": the old binary .dod format; convert it with `dod_calib convert \"" + where +
                       "\" <out.dod>`");
    }
    if (!foundation::is_valid_utf8(raw)) throw DodError(where + ": not a text .dod file");
    return parse(raw, where);
}

}  // namespace tarkel::calibration
