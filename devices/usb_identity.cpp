#include "devices/usb_identity.h"

#include "devices/quonn.h"
#include "foundation/text.h"

#include <algorithm>
#include <cstdio>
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
// The devnode of a KS filter and its five nearest ancestors: enough to reach the USB device above
// the interface node of a composite device.
constexpr int DEVNODE_LEVELS = 6;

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

// The device id head of the Quonn board's USB device node, USB\VID_16C0&PID_0498\ case-folded:
// what is left of the id is the board's serial number.
const std::u32string& quonn_instance_head() {
    static const std::u32string head = [] {
        char ids[32];
        std::snprintf(ids, sizeof ids, "vid_%04X&pid_%04X", QUONN_VID, QUONN_PID);
        return foundation::code_points(foundation::fold_case_unicode(std::string("USB\\") + ids + "\\"));
    }();
    return head;
}

// Group 1 of ^USB\\VID_16C0&PID_0498\\(.+)$ ignoring case: the head compares case-folded, and the
// rest, as written, holds no line feed but one that ends the id (which stays out of the group).
std::optional<std::string> quonn_instance_serial(std::string_view device_id) {
    const std::u32string& head = quonn_instance_head();
    const std::u32string id = foundation::code_points(device_id);
    if (id.size() <= head.size()) return std::nullopt;
    const std::u32string_view start = std::u32string_view(id).substr(0, head.size());
    if (foundation::code_points(foundation::fold_case_unicode(foundation::encode_utf8(start))) != head)
        return std::nullopt;
    std::u32string_view rest = std::u32string_view(id).substr(head.size());
    if (rest.ends_with(U'\n')) rest.remove_suffix(1);
    if (rest.empty() || rest.find(U'\n') != std::u32string_view::npos) return std::nullopt;
    return foundation::encode_utf8(rest);
}

// `name` without its code points `from` to `to` (`points` holds them all); the whole name, byte
// for byte, when that range is empty.
std::string without(std::string_view name, const std::u32string& points, std::size_t from, std::size_t to) {
    if (from == to) return std::string(name);
    return foundation::encode_utf8(std::u32string_view(points).substr(0, from)) +
           foundation::encode_utf8(std::u32string_view(points).substr(to));
}

// Whether a board that a per-name lookup found may stand: always when the consoles saw no board,
// else only one of theirs.
bool seen_by_consoles(const std::vector<std::string>& uids, const std::string& uid) {
    return uids.empty() || std::find(uids.begin(), uids.end(), uid) != uids.end();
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

std::optional<std::string> BoardSnapshot::board_id_for(std::string_view pa_name, std::string_view hostapi_name,
                                                       std::optional<int> wdmks_ordinal,
                                                       std::optional<int> wdmks_total) const {
    return board_id_for_on(audio::current_os(), pa_name, hostapi_name, wdmks_ordinal, wdmks_total);
}

std::optional<std::string> BoardSnapshot::board_id_for_on(audio::Os os, std::string_view pa_name,
                                                          std::string_view /*hostapi_name*/,
                                                          std::optional<int> wdmks_ordinal,
                                                          std::optional<int> wdmks_total) const {
    if (uids_.size() == 1) return uids_.front();
    try {
        switch (os) {
            case audio::Os::Linux: {
                std::optional<std::string> found = _linux_uid_for_name(pa_name, sys_sound_);
                if (found && !seen_by_consoles(uids_, *found)) return std::nullopt;
                return found;
            }
            case audio::Os::Windows: {
                // A name that leads to a board the consoles did not see says nothing about this row;
                // the positional tier, which checks its premises against the consoles itself, may.
                std::optional<std::string> named = _win_lookup(pa_name);
                if (named && seen_by_consoles(uids_, *named)) return named;
                return _win_positional(wdmks_ordinal, wdmks_total);
            }
            case audio::Os::macOS:
                return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> BoardSnapshot::_win_lookup(std::string_view pa_name) const {
    if (name_map_.empty()) return std::nullopt;
    const std::string normalized = _normalize_name(pa_name);
    const std::string pinless = _strip_pin_suffix(normalized);
    std::vector<std::string> variants;
    for (std::string form : {normalized, _strip_num_prefix(normalized), pinless, _strip_num_prefix(pinless)})
        if (std::find(variants.begin(), variants.end(), form) == variants.end()) variants.push_back(std::move(form));

    for (const std::string& form : variants)
        if (const auto at = name_map_.find(form); at != name_map_.end()) return at->second;

    // Every key without its number prefix, to the one board all keys of that form name; none
    // marks a form that names two.
    std::map<std::string, std::optional<std::string>> stripped;
    for (const auto& [key, uid] : name_map_) {
        const auto [at, added] = stripped.try_emplace(_strip_num_prefix(key), uid);
        if (!added && at->second != uid) at->second.reset();
    }
    for (const std::string& form : variants)
        if (const auto at = stripped.find(form); at != stripped.end() && at->second) return at->second;
    return std::nullopt;
}

std::optional<std::string> BoardSnapshot::_win_positional(std::optional<int> ordinal, std::optional<int> total) const {
    // Each side must see every board exactly once: a row missing on any side turns the tier off
    // for the whole snapshot rather than shift the labels onto the wrong boards.
    if (!ordinal || !total) return std::nullopt;
    if (std::cmp_not_equal(ks_order_.size(), *total) || ks_order_.size() != uids_.size()) return std::nullopt;
    if (std::set<std::string>(ks_order_.begin(), ks_order_.end()) != std::set<std::string>(uids_.begin(), uids_.end()))
        return std::nullopt;
    if (*ordinal < 0 || std::cmp_greater_equal(*ordinal, ks_order_.size())) return std::nullopt;
    return ks_order_[static_cast<std::size_t>(*ordinal)];
}

BoardSnapshot snapshot(const PortLister& list_ports, const std::filesystem::path& sys_sound) {
#if defined(_WIN32)
    const WindowsMapsSource windows_maps = system_windows_audio_maps;
#else
    const WindowsMapsSource windows_maps;
#endif
    return snapshot_on(audio::current_os(), list_ports, windows_maps, sys_sound);
}

BoardSnapshot snapshot_on(audio::Os os, const PortLister& list_ports, const WindowsMapsSource& windows_maps,
                          const std::filesystem::path& sys_sound) {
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

    // The discovery does not guard the snapshot: an enumeration that fails leaves the Windows
    // tiers without views, and so every row without an answer from them.
    WindowsAudioMaps maps;
    if (os == audio::Os::Windows && windows_maps) {
        try {
            maps = windows_maps();
        } catch (const std::exception&) {
            maps = {};
        }
    }
    return BoardSnapshot(std::vector<std::string>(uids.begin(), uids.end()), std::move(maps.name_map),
                         std::move(maps.ks_order), sys_sound);
}

std::optional<std::string> _linux_uid_for_name(std::string_view pa_name, const std::filesystem::path& sys_sound) {
    const std::optional<std::string> card = alsa_card_in(pa_name);
    if (!card) return std::nullopt;
    std::error_code failed;
    std::filesystem::path folder = std::filesystem::weakly_canonical(sys_sound / ("card" + *card) / "device", failed);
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

std::string _normalize_name(std::string_view name) {
    return foundation::fold_case_unicode(foundation::strip_unicode(name));
}

std::string _strip_num_prefix(std::string_view name) {
    const std::u32string points = foundation::code_points(name);
    const std::size_t digits = digits_end(points, 0);
    if (digits == 0 || digits >= points.size() || points[digits] != U'-') return std::string(name);
    std::size_t end = digits + 1;
    while (end < points.size() && foundation::is_unicode_space(points[end])) ++end;
    return without(name, points, 0, end);
}

std::string _strip_pin_suffix(std::string_view name) {
    // \s+\([^()]*\)$: the closing parenthesis ends the text or stands before a line feed that
    // does; the group runs back to the nearest parenthesis, which must open it, and the match from
    // the start of the white space before that.
    const std::u32string points = foundation::code_points(name);
    std::size_t close = points.size();
    if (close > 0 && points[close - 1] == U'\n') --close;
    if (close == 0 || points[close - 1] != U')') return std::string(name);
    --close;
    std::size_t open = close;
    while (open > 0 && points[open - 1] != U'(' && points[open - 1] != U')') --open;
    if (open == 0 || points[open - 1] != U'(') return std::string(name);
    --open;
    std::size_t start = open;
    while (start > 0 && foundation::is_unicode_space(points[start - 1])) --start;
    if (start == open) return std::string(name);
    return without(name, points, start, close + 1);
}

std::optional<std::string> _win_instance_serial(const CfgMgrApi& cfgmgr, DevInst devinst) {
    DevInst current = devinst;
    for (int level = 0; level < DEVNODE_LEVELS; ++level) {
        if (const std::optional<std::string> id = cfgmgr.device_id(current))
            if (std::optional<std::string> serial = quonn_instance_serial(*id)) return serial;
        const std::optional<DevInst> parent = cfgmgr.parent(current);
        if (!parent) return std::nullopt;
        current = *parent;
    }
    return std::nullopt;
}

WindowsAudioMaps _windows_audio_maps(const SetupApi& setupapi, const CfgMgrApi& cfgmgr) {
    // The list goes with `list` on every way out, an error of the walk included.
    const std::unique_ptr<AudioInterfaceList> list = setupapi.open_list();
    if (!list) return {};
    WindowsAudioMaps maps;

    // Devnode pass: the board comes first, so that no property of another maker's device is read.
    std::set<std::string> dropped;
    for (std::uint32_t index = 0;; ++index) {
        const std::optional<DevInst> devnode = list->devnode(index);
        if (!devnode) break;
        const std::optional<std::string> uid = stable_uid(_win_instance_serial(cfgmgr, *devnode));
        if (!uid) continue;
        std::optional<std::string> name = list->property(index, DeviceProperty::friendly_name);
        if (!name) name = list->property(index, DeviceProperty::device_desc);
        if (!name || name->empty()) continue;
        std::string key = _normalize_name(*name);
        if (dropped.contains(key)) continue;
        // A name two boards share tells neither apart, whichever board later devnodes of that
        // name belong to.
        if (const auto [at, added] = maps.name_map.try_emplace(key, *uid); !added && at->second != *uid) {
            maps.name_map.erase(at);
            dropped.insert(std::move(key));
        }
    }

    // Interface pass: a board registers a wave and a topology interface on one devnode and keeps
    // the place of its first.
    for (std::uint32_t index = 0;; ++index) {
        const std::optional<ListedInterface> listed = list->interface_at(index);
        if (!listed) break;
        if (!listed->devnode) continue;
        std::optional<std::string> uid = stable_uid(_win_instance_serial(cfgmgr, *listed->devnode));
        if (uid && std::find(maps.ks_order.begin(), maps.ks_order.end(), *uid) == maps.ks_order.end())
            maps.ks_order.push_back(std::move(*uid));
    }
    return maps;
}

}  // namespace tarkel::devices
