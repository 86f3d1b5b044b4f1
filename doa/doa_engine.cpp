#include "doa/doa_engine.h"

#include "foundation/text.h"

#include <gmpxx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace tarkel::doa {

namespace {

using foundation::Value;

// ---- number conversions ----
// A description is often written by hand or by a script that quotes its numbers, so texts that
// spell numbers count as numbers: reals in foundation's grammar (blanks around, inf/infinity/nan
// in any case), whole numbers as decimal digits with single underscores allowed between them
// ("1_000") and blanks around.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits with single underscores between digits, starting at `i`; appends the
// digits to `out`. False when there is no digit at `i` or an underscore is misplaced.
bool read_digit_part(std::string_view text, std::size_t& i, std::string& out) {
    if (i >= text.size() || !is_digit(text[i])) return false;
    while (i < text.size()) {
        if (is_digit(text[i])) {
            out += text[i++];
        } else if (text[i] == '_' && i + 1 < text.size() && is_digit(text[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

std::optional<double> to_real(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::boolean:
            return value.as_bool() ? 1.0 : 0.0;
        case Value::Kind::integer:
            return static_cast<double>(value.as_int());
        case Value::Kind::real:
            return value.as_real();
        case Value::Kind::text:
            return foundation::parse_real(value.as_text());
        default:
            return std::nullopt;
    }
}

// Whole numbers are exact integers of any size, so that a message shows the very value given
// (a feed width of 1e20 is reported as 100000000000000000000, not as a clipped number).
std::optional<mpz_class> whole_from_text(std::string_view raw) {
    std::string_view text = foundation::strip(raw);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::string digits;
    std::size_t i = 0;
    if (!read_digit_part(text, i, digits) || i != text.size()) return std::nullopt;
    mpz_class result(digits, 10);
    if (negative) result = -result;
    return result;
}

std::optional<mpz_class> to_whole(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::boolean:
            return mpz_class(value.as_bool() ? 1 : 0);
        case Value::Kind::integer:
            return mpz_class(static_cast<long>(value.as_int()));  // long is 64-bit here
        case Value::Kind::real: {
            const double real = value.as_real();
            if (!std::isfinite(real)) return std::nullopt;
            return mpz_class(std::trunc(real));  // exact: every finite double is a dyadic rational
        }
        case Value::Kind::text:
            return whole_from_text(value.as_text());
        default:
            return std::nullopt;
    }
}

// ---- the checks ----

[[noreturn]] void fail(const std::string& message) { throw MicGeometryError(message); }

std::string mic_prefix(std::size_t k) { return "mic " + std::to_string(k) + ": "; }

std::array<double, 3> read_vector(const Value& value, std::size_t k, std::string_view what) {
    const std::string prefix = mic_prefix(k) + std::string(what);
    if (!value.is_array() || value.as_array().size() != 3) fail(prefix + " must be [x, y, z]");
    std::array<double, 3> out{};
    // Every component is converted before any is tested for finiteness: a vector holding both a
    // word and an infinity is reported as not numbers.
    for (std::size_t i = 0; i < 3; ++i) {
        auto component = to_real(value.as_array()[i]);
        if (!component) fail(prefix + " must be numbers");
        out[i] = *component;
    }
    for (double component : out)
        if (!std::isfinite(component)) fail(prefix + " must be finite");
    return out;
}

MicRecord read_mic(const Value& entry, std::size_t k) {
    if (!entry.is_object() || !entry.as_object().contains("pos_mm")) fail(mic_prefix(k) + "needs \"pos_mm\"");
    const auto pos = read_vector(*entry.get("pos_mm"), k, "pos_mm");
    std::array<double, 3> dir{0.0, 0.0, 1.0};
    if (const Value* given = entry.get("dir")) dir = read_vector(*given, k, "dir");
    // hypot rather than the square root of the summed squares: huge or tiny components would
    // overflow to infinity or underflow to zero there and leave a direction that is not a unit vector.
    const double norm = std::hypot(dir[0], dir[1], dir[2]);
    if (norm == 0.0) fail(mic_prefix(k) + "dir is a zero vector");

    std::string pattern = "omni";
    if (const Value* given = entry.get("pattern")) pattern = foundation::lower_unicode(given->plain_text());
    const auto known = std::find_if(PATTERN_CONSTANTS.begin(), PATTERN_CONSTANTS.end(),
                                    [&](const auto& item) { return item.first == pattern; });
    if (known == PATTERN_CONSTANTS.end())
        fail(mic_prefix(k) + "pattern " + foundation::quoted(pattern) + " is not omni or cardioid");

    return MicRecord{pos[0], pos[1], pos[2], dir[0] / norm, dir[1] / norm, dir[2] / norm, known->second};
}

const Value* present(const Value& block, std::string_view key) {
    const Value* value = block.get(key);
    return value && !value->is_null() ? value : nullptr;
}

}  // namespace

std::string_view pattern_name(int pattern) {
    for (const auto& [name, number] : PATTERN_CONSTANTS)
        if (number == pattern) return name;
    throw InternalError("no mic pattern has the number " + std::to_string(pattern));
}

bool is_known_array(std::string_view token) {
    return std::find(KNOWN_ARRAYS.begin(), KNOWN_ARRAYS.end(), token) != KNOWN_ARRAYS.end();
}

std::array<MicRecord, 4> board_mics(std::string_view array, double h_mm, double v_mm) {
    const auto board =
        std::find_if(BOARDS.begin(), BOARDS.end(), [&](const BoardPreset& b) { return b.token == array; });
    if (board == BOARDS.end()) throw InternalError("no board preset is named " + foundation::quoted(array));
    const auto pattern = std::find_if(PATTERN_CONSTANTS.begin(), PATTERN_CONSTANTS.end(),
                                      [&](const auto& item) { return item.first == board->pattern; });
    std::array<MicRecord, 4> mics{};
    for (std::size_t k = 0; k < mics.size(); ++k) {
        const auto [sx, sy] = board->corners[k];
        mics[k] = MicRecord{sx * h_mm / 2.0, sy * v_mm / 2.0, 0.0, 0.0, 0.0, 1.0, pattern->second};
    }
    return mics;
}

std::pair<double, double> array_default_spacing(std::string_view array) {
    for (const BoardPreset& board : BOARDS)
        if (board.token == array) return {board.h_mm, board.v_mm};
    return array_default_spacing(DEFAULT_ARRAY);
}

std::optional<double> real_number(const Value& value) { return to_real(value); }

std::optional<int> whole_number(const Value& value) {
    const std::optional<mpz_class> whole = to_whole(value);
    if (!whole || *whole < INT_MIN || *whole > INT_MAX) return std::nullopt;
    return static_cast<int>(whole->get_si());
}

MicGeometry parse_mic_geometry(const Value& block) {
    const Value* mics = block.get("mics");
    if (!mics || !mics->is_array()) fail("no \"mics\" list");
    const auto& entries = mics->as_array();
    const auto count = entries.size();
    if (count < static_cast<std::size_t>(MIN_GENERIC_MICS) || count > static_cast<std::size_t>(MAX_GENERIC_MICS))
        fail(std::to_string(count) + " mics; " + std::to_string(MIN_GENERIC_MICS) + " to " +
             std::to_string(MAX_GENERIC_MICS) + " are supported");

    MicGeometry geometry;
    for (std::size_t i = 0; i < count; ++i) geometry.mics.push_back(read_mic(entries[i], i + 1));

    std::vector<mpz_class> columns;
    if (const Value* given = present(block, "input_columns")) {
        if (!given->is_array()) fail("input_columns must be whole numbers");
        for (const Value& item : given->as_array()) {
            auto column = to_whole(item);
            if (!column) fail("input_columns must be whole numbers");
            columns.push_back(*column);
        }
        const bool negative = std::any_of(columns.begin(), columns.end(), [](const mpz_class& c) { return c < 0; });
        if (columns.size() != count || negative)
            fail("input_columns needs one column (0 or more) per mic, " + std::to_string(count) + " in all");
    } else {
        for (std::size_t i = 0; i < count; ++i) columns.emplace_back(static_cast<unsigned long>(i));
    }
    const mpz_class highest = *std::max_element(columns.begin(), columns.end());

    mpz_class width = highest + 1;
    if (const Value* given = present(block, "n_input_channels")) {
        auto converted = to_whole(*given);
        if (!converted) fail("n_input_channels must be a whole number");
        width = *converted;
    }
    if (width <= highest || width > MAX_GENERIC_CHANNELS)
        fail("n_input_channels " + width.get_str() + " must exceed every column and be at most " +
             std::to_string(MAX_GENERIC_CHANNELS));

    // Past the width check every column lies in 0..63, so the narrowing below is exact.
    for (const mpz_class& column : columns) geometry.columns.push_back(static_cast<int>(column.get_si()));
    geometry.n_input_channels = static_cast<int>(width.get_si());

    if (const Value* given = present(block, "sound_speed_mps")) {
        auto speed = to_real(*given);
        if (!speed) fail("sound_speed_mps must be a number");
        if (!std::isfinite(*speed) || !(*speed > 0.0)) fail("sound_speed_mps must be positive");
        geometry.sound_speed_mps = *speed;
    }
    return geometry;
}

}  // namespace tarkel::doa
