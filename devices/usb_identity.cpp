#include "devices/usb_identity.h"

#include "devices/quonn.h"
#include "foundation/text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace tarkel::devices {
namespace {

constexpr std::size_t BOARD_ID_GROUP = 8;
constexpr std::size_t BOARD_ID_LENGTH = 2 * BOARD_ID_GROUP + 1;
constexpr std::size_t SHORT_BOARD_ID_LENGTH = 4;
// The resolved device folder and up to seven of its ancestors.
constexpr int WALK_LIMIT = 8;

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// A whole small file as strict UTF-8 text, trimmed; none when missing, unreadable or not text.
std::optional<std::string> read_trimmed(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || !foundation::is_valid_utf8(text)) return std::nullopt;
    return std::string(foundation::strip_unicode(text));
}

// A USB id file's value: hexadecimal digits of either case and nothing else. Values past any id
// are held at a bound that matches none.
std::optional<long> usb_id_in(const std::filesystem::path& file) {
    const std::optional<std::string> text = read_trimmed(file);
    if (!text || text->empty()) return std::nullopt;
    constexpr long PAST_ANY_ID = 0x10000;
    long value = 0;
    for (const char c : *text) {
        const int digit = hex_value(static_cast<unsigned char>(c));
        if (digit < 0) return std::nullopt;
        value = std::min(value * 16 + digit, PAST_ANY_ID);
    }
    return value;
}

// "\d+" at `at`: the end of the digit run (any script's Nd digits), `at` itself when none.
std::size_t digits_end(const std::u32string& text, std::size_t at) {
    while (at < text.size() && foundation::decimal_digit_value(text[at]) >= 0) ++at;
    return at;
}

// Group 1 of the first match of \(hw:(\d+),\d+\) in the name.
std::optional<std::string> alsa_card_in(std::string_view pa_name) {
    static const std::u32string OPEN = U"(hw:";
    const std::u32string name = foundation::code_points(pa_name);
    for (std::size_t start = name.find(OPEN); start != std::u32string::npos; start = name.find(OPEN, start + 1)) {
        const std::size_t card_at = start + OPEN.size();
        const std::size_t card_end = digits_end(name, card_at);
        if (card_end == card_at || card_end >= name.size() || name[card_end] != U',') continue;
        const std::size_t device_end = digits_end(name, card_end + 1);
        if (device_end == card_end + 1 || device_end >= name.size() || name[device_end] != U')') continue;
        return foundation::encode_utf8(std::u32string_view(name).substr(card_at, card_end - card_at));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> stable_uid(const std::optional<std::string>& iserial) {
    if (!iserial) return std::nullopt;
    const std::string_view text = foundation::strip_unicode(*iserial);
    if (text.size() < BOARD_ID_LENGTH) return std::nullopt;
    for (std::size_t i = 0; i < BOARD_ID_LENGTH; ++i) {
        const bool ok = i == BOARD_ID_GROUP ? text[i] == '-' : hex_value(static_cast<unsigned char>(text[i])) >= 0;
        if (!ok) return std::nullopt;
    }
    if (text.size() > BOARD_ID_LENGTH && text[BOARD_ID_LENGTH] != '-') return std::nullopt;
    return foundation::ascii_lower(text.substr(0, BOARD_ID_LENGTH));
}

std::optional<std::string> short_board_id(const std::optional<std::string>& uid_or_iserial) {
    const std::optional<std::string> uid = stable_uid(uid_or_iserial);
    if (!uid) return std::nullopt;
    return uid->substr(BOARD_ID_LENGTH - SHORT_BOARD_ID_LENGTH);
}

BoardSnapshot::BoardSnapshot(std::vector<std::string> uids, std::map<std::string, std::string> name_map,
                             std::vector<std::string> ks_order, std::filesystem::path sys_sound)
    : uids_(std::move(uids)),
      name_map_(std::move(name_map)),
      ks_order_(std::move(ks_order)),
      sys_sound_(std::move(sys_sound)) {}

std::optional<std::string> BoardSnapshot::board_id_for(std::string_view pa_name, std::string_view /*hostapi_name*/,
                                                       std::optional<int> /*wdmks_ordinal*/,
                                                       std::optional<int> /*wdmks_total*/) const {
    if (uids_.size() == 1) return uids_.front();
    try {
        std::optional<std::string> found = _linux_uid_for_name(pa_name, sys_sound_);
        if (found && !uids_.empty() && std::find(uids_.begin(), uids_.end(), *found) == uids_.end())
            return std::nullopt;
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

BoardSnapshot snapshot(const PortLister& list_ports, const std::filesystem::path& sys_sound) {
    std::vector<SerialPortInfo> ports;
    try {
        ports = list_ports();
    } catch (const std::exception&) {
        ports.clear();
    }
    std::set<std::string> uids;
    for (const SerialPortInfo& port : ports)
        if (port.vid == QUONN_VID && port.pid == QUONN_PID)
            if (std::optional<std::string> uid = stable_uid(port.serial_number)) uids.insert(std::move(*uid));
    return BoardSnapshot(std::vector<std::string>(uids.begin(), uids.end()), {}, {}, sys_sound);
}

std::optional<std::string> _linux_uid_for_name(std::string_view pa_name, const std::filesystem::path& sys_sound) {
    const std::optional<std::string> card = alsa_card_in(pa_name);
    if (!card) return std::nullopt;
    std::error_code failed;
    std::filesystem::path folder =
        std::filesystem::weakly_canonical(sys_sound / ("card" + *card) / "device", failed);
    if (failed) return std::nullopt;
    for (int pass = 0; pass < WALK_LIMIT; ++pass) {
        const std::optional<long> vendor = usb_id_in(folder / "idVendor");
        const std::optional<long> product = usb_id_in(folder / "idProduct");
        if (vendor && product) {
            if (*vendor != QUONN_VID || *product != QUONN_PID) return std::nullopt;
            const std::optional<std::string> serial = read_trimmed(folder / "serial");
            return serial ? stable_uid(*serial) : std::nullopt;
        }
        const std::filesystem::path parent = folder.parent_path();
        if (parent == folder) return std::nullopt;
        folder = parent;
    }
    return std::nullopt;
}

}  // namespace tarkel::devices
