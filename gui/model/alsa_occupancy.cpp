#include "gui/model/alsa_occupancy.h"

#include "foundation/file_io.h"
#include "foundation/text.h"
#include "gui/model/gui_constants.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TAG_OPEN = "(hw:";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of decimal digits at the front of `text`.
std::size_t digit_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_digit(text[n])) ++n;
    return n;
}

// The decimal number that is the whole of `digits`; none for anything else or one past int.
std::optional<int> whole_number(std::string_view digits) {
    if (digits.empty() || digit_run(digits) != digits.size()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The card number of a tag "(hw:C,D)" standing at the very front of `text`.
std::optional<int> tag_at_front(std::string_view text) {
    if (!text.starts_with(TAG_OPEN)) return std::nullopt;
    std::string_view rest = text.substr(TAG_OPEN.size());
    const std::size_t card_digits = digit_run(rest);
    if (card_digits == 0 || card_digits >= rest.size() || rest[card_digits] != ',') return std::nullopt;
    const std::string_view card = rest.substr(0, card_digits);
    rest.remove_prefix(card_digits + 1);
    const std::size_t device_digits = digit_run(rest);
    if (device_digits == 0 || device_digits >= rest.size() || rest[device_digits] != ')') return std::nullopt;
    return whole_number(card);
}

// The folders directly in `dir` whose names `wanted` accepts; nothing when `dir` cannot be listed.
// Links are followed, as the kernel's card aliases are links.
std::vector<fs::path> folders_in(const fs::path& dir, bool (*wanted)(std::string_view name)) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_error;
        if (wanted(name) && it->is_directory(kind_error)) found.push_back(it->path());
    }
    return found;
}

bool is_card_folder(std::string_view name) { return name.size() > 4 && name.starts_with("card") && is_digit(name[4]); }
bool is_capture_pcm(std::string_view name) {
    return name.size() >= 4 && name.starts_with("pcm") && name.ends_with('c');
}
bool is_substream(std::string_view name) { return name.starts_with("sub"); }

// Whether the substream's status file says it is open; a file that cannot be read says nothing.
bool substream_open(const fs::path& status) {
    try {
        return foundation::strip_unicode(foundation::read_file(status)) != "closed";
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

std::optional<int> pa_alsa_card(std::string_view device_name) {
    for (std::size_t at = device_name.find(TAG_OPEN); at != std::string_view::npos;
         at = device_name.find(TAG_OPEN, at + 1)) {
        if (const auto card = tag_at_front(device_name.substr(at))) return card;
    }
    return std::nullopt;
}

std::set<int> _pa_alsa_cards(std::span<const std::string> device_names) {
    std::set<int> cards;
    for (const std::string& name : device_names)
        if (const auto card = pa_alsa_card(name)) cards.insert(*card);
    return cards;
}

std::set<int> _alsa_busy_capture_cards(const fs::path& proc_dir) {
    std::set<int> busy;
    for (const fs::path& card : folders_in(proc_dir, is_card_folder)) {
        const auto number = whole_number(card.filename().string().substr(4));
        if (!number) continue;  // "card1x": no card of the kernel's naming
        bool open = false;
        for (const fs::path& pcm : folders_in(card, is_capture_pcm)) {
            for (const fs::path& sub : folders_in(pcm, is_substream)) {
                open = substream_open(sub / "status");
                if (open) break;
            }
            if (open) break;
        }
        if (open) busy.insert(*number);
    }
    return busy;
}

bool _is_dunt_device_name(std::string_view name) {
    const std::string lowered = foundation::lower_unicode(name);
    return std::any_of(DUNT_DEVICE_HINTS.begin(), DUNT_DEVICE_HINTS.end(),
                       [&](std::string_view hint) { return lowered.find(hint) != std::string::npos; });
}

}  // namespace tarkel::gui
