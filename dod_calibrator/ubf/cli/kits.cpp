/*
 * Turns the command line's kit name or channel list into the input columns of a run, with a note
 * saying which were taken. A non-empty list is split and parsed on the spot; otherwise the kit is
 * looked up in a table that is built and sorted on first use. Refusals leave as exceptions, so a
 * caller that gets a pair back need not test for failure. The table is the only shared state and
 * stays constant once built.
 */
#include "dod_calibrator/ubf/cli/kits.h"

#include "foundation/command_line_parser.h"
#include "foundation/text.h"

#include <algorithm>
#include <limits>

namespace tarkel::ubf::kits {
namespace {

// Being noreturn, this lets resolve dereference a parsed value or a found preset straight after
// the check that calls it.
[[noreturn]] void stop(std::string message) { throw foundation::CommandLineExit{1, std::move(message)}; }

// An item as a whole number is read on the command line: blanks around it, a sign, decimal
// digits of any script with single underscores between them.
std::optional<std::int64_t> whole_number(std::string_view item) {
    // Works on code points, not bytes, because a digit outside ASCII takes several bytes in UTF-8.
    const std::u32string text = foundation::code_points(foundation::strip_unicode(item));
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) negative = text[i++] == U'-';
    // Refuses an empty item and a lone sign alike, so the loop below sees at least one character.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    bool after_digit = false;
    for (; i < text.size(); ++i) {
        if (text[i] == U'_') {
            // An underscore must follow a digit and may not come last: 1_0 gives 10, while _1,
            // 1__0 and 1_ are refused.
            if (!after_digit || i + 1 == text.size()) return std::nullopt;
            after_digit = false;
            continue;
        }
        const int digit = foundation::decimal_digit_value(text[i]);
        if (digit < 0) return std::nullopt;
        // Tested before the multiplication, because signed overflow is undefined. For the digit 8
        // the bound is 922337203685477579, so 9223372036854775808 is refused while
        // 9223372036854775807 passes. The magnitude always fits, so negating it cannot overflow
        // either.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        after_digit = true;
    }
    return negative ? -value : value;
}

std::string list_text(const std::vector<std::int64_t>& values) { return foundation::literal_int_list(values); }

}  // namespace

const std::vector<KitPreset>& KITS() {
    static const std::vector<KitPreset> table = [] {
        std::vector<KitPreset> kits{
            {"grellis", std::nullopt, 6, "boom headset, 3 x (omni+gradient); all 6 columns"},
            {"grellis_long_boom", std::vector<int>{0, 1}, 6, "long boom W/Y pair"},
            {"grellis_short_boom", std::vector<int>{2, 3}, 6, "short boom W/Y pair"},
            {"grellis_boomless", std::vector<int>{4, 5}, 6, "boomless W/Y pair"},
            {"pellow", std::vector<int>{0, 1, 2, 3}, 4, "XYZ + omni pendant"},
            {"mirandel", std::nullopt, 6, "shotgun, 3 x (omni+gradient)"},
            {"dunt", std::vector<int>{0, 1, 2}, 3, "tabletop, 4Y + 2 omni"},
            {"vosker", std::nullopt, 8, "smart glasses, all 8 columns"},
            {"vosker_nose", std::vector<int>{0, 1}, 8, "nose bridge omni+Z"},
            {"vosker_left", std::vector<int>{2, 4}, 8, "left temple omni+Z"},
            {"vosker_right", std::vector<int>{5, 7}, 8, "right temple omni+Z"},
            {"vosker_temples", std::vector<int>{2, 4, 5, 7}, 8, "left + right temples, 4 mics"},
            {"vosker_nose_left", std::vector<int>{0, 1, 2, 4}, 8, "nose bridge + left temple"},
            {"vosker_nose_right", std::vector<int>{0, 1, 5, 7}, 8, "nose bridge + right temple"},
            {"tolkar", std::vector<int>{0, 1}, 2, "module tarkel, omni+gradient"},
            {"earbuds", std::vector<int>{0, 1}, 2, "earbud pair"},
            {"wadrel", std::nullopt, 8, "sound tracking, 4 cardioid pairs"},
            {"auto", std::nullopt, std::nullopt, "use every channel the file has"},
        };
        // The entries above are grouped by device; sorting here lets new ones go anywhere and
        // fixes the order in which resolve lists the known kits.
        std::sort(kits.begin(), kits.end(), [](const KitPreset& a, const KitPreset& b) { return a.name < b.name; });
        return kits;
    }();
    return table;
}

const KitPreset* find_kit(std::string_view kit) {
    std::string key = foundation::lower_unicode(kit);
    std::replace(key.begin(), key.end(), ' ', '_');
    std::replace(key.begin(), key.end(), '-', '_');
    const auto& table = KITS();
    // The whole name must match: a trailing blank has become an underscore by now and finds
    // nothing. The pointer returned goes into the static table, so it outlives the call and is not
    // the caller's to free.
    const auto found = std::find_if(table.begin(), table.end(), [&](const KitPreset& k) { return k.name == key; });
    return found == table.end() ? nullptr : &*found;
}

std::pair<std::optional<std::vector<std::int64_t>>, std::string> resolve(
    const std::optional<std::string>& kit, const std::optional<std::string>& explicit_list, std::int64_t n_file) {
    const std::string n_text = std::to_string(n_file);
    if (explicit_list && !explicit_list->empty()) {
        std::vector<std::int64_t> channels;
        std::string_view rest = *explicit_list;
        while (true) {
            const std::size_t comma = rest.find(',');
            // With no comma left, find gives npos and substr takes the whole rest. A closing comma
            // leaves an empty last item, so "0," is refused, not read as 0.
            const std::string_view item = rest.substr(0, comma);
            const auto value = whole_number(item);
            if (!value) stop("--channels item " + foundation::quoted(item) + " is not a whole number");
            channels.push_back(*value);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // Runs after the whole list is parsed, so a malformed item is reported ahead of a channel
        // that is too high. Offenders keep their order and repeats.
        std::vector<std::int64_t> offending;
        for (const auto channel : channels)
            if (channel >= n_file) offending.push_back(channel);
        if (!offending.empty()) stop("--channels asks for " + list_text(offending) + " but the file has " + n_text);
        return {channels, "channels " + list_text(channels) + " (explicit)"};
    }
    // The match is exact. "Auto" goes on to the table, whose auto entry has neither list nor
    // width, and ends with every column too but a different note.
    if (!kit || kit->empty() || *kit == "auto") return {std::nullopt, "all " + n_text + " channels (auto-vetted)"};

    const KitPreset* found = find_kit(*kit);
    if (!found) {
        std::string known;
        for (const auto& preset : KITS()) known += (known.empty() ? "" : ", ") + std::string(preset.name);
        stop("unknown kit " + foundation::quoted(*kit) + "; known: " + known);
    }
    // The width is a minimum: a 12-channel file passes for a 6-column kit, a 5-channel one does
    // not.
    if (found->n && n_file < *found->n)
        stop("kit " + foundation::quoted(*kit) + " expects " + std::to_string(*found->n) + " channels, the file has " +
             n_text);
    std::optional<std::vector<std::int64_t>> channels;
    if (found->ch) {
        channels.emplace(found->ch->begin(), found->ch->end());
        // max_element needs a non-empty list to be dereferenced, so a preset should leave its list
        // out, not give an empty one, to mean every column.
        const std::int64_t largest = *std::max_element(channels->begin(), channels->end());
        if (largest >= n_file)
            stop("kit " + foundation::quoted(*kit) + " needs channel " + std::to_string(largest) + ", the file has " +
                 n_text);
    }
    std::string note = *kit + ": " + std::string(found->note);
    note += channels ? ", channels " + list_text(*channels) : std::string(", all channels");
    return {channels, note};
}

}  // namespace tarkel::ubf::kits
