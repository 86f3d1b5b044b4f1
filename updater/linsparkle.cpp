/*
 * Keeps the updater's configuration and state, and supplies the parsing that a check needs. The
 * window configures, initialises and then requests checks on one thread; a request passes the
 * state guards before the check handed to the constructor runs. The configuration is an immutable
 * shared record that is swapped for a new one, not edited. The free functions below turn outside
 * text into values: parse_appcast drives EnclosureFinder over the feed and uses digits_value for
 * the length, while version_tuple builds ordered VersionNumbers and decode_base64 yields raw
 * bytes.
 */
#include "updater/linsparkle.h"

#include "foundation/console.h"
#include "foundation/runtime_paths.h"
#include "foundation/version.h"
#include "foundation/xml_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace tarkel::updater {
namespace {

constexpr std::string_view INIT_BEFORE_CONFIGURE =
    "linsparkle: init() before configure() -- the updater stays disabled\n";
constexpr std::string_view CHECK_NOT_INITIALISED =
    "linsparkle: check requested but the updater never initialised -- ignoring\n";

// The empty test is needed because all_of is true for an empty range.
bool all_ascii_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- the appcast ----

// The enclosure's attributes as the feed gives them; absent ones none.
struct EnclosureAttributes {
    // The length stays text here; parse_appcast turns it into a number.
    std::optional<std::string> version, url, signature, length, os;
};

// Finds the first element along root > channel > item > enclosure. An element is on that path
// when its parent is and its name is the one the path expects at its depth (the root always is).
class EnclosureFinder final : public foundation::XmlHandler {
public:
    std::optional<EnclosureAttributes> found;

    void start_element(const foundation::XmlName& name, std::span<const foundation::XmlAttribute> attributes) override {
        static constexpr std::array<std::string_view, 3> PATH{"channel", "item", "enclosure"};
        // The stack holds one flag per open element, so its size before the push is the new
        // element's depth. In rss > channel > item > enclosure the depths are 0, 1, 2 and 3, and
        // PATH[depth - 1] names what is expected.
        const std::size_t depth = on_path_.size();  // 0 for the root
        bool on_path = depth == 0;
        // A false parent flag keeps the whole subtree off the path, so an item below some other
        // element cannot match. Elements deeper than the enclosure are off it too.
        if (depth > 0 && depth <= PATH.size() && on_path_.back())
            on_path = name.uri.empty() && name.local == PATH[depth - 1];
        // Pushed for elements off the path as well, because end_element pops once for every
        // element that closes.
        on_path_.push_back(on_path);
        // Later enclosures are ignored once one is found, even when the first lacks attributes
        // that a later one has.
        if (on_path && depth == PATH.size() && !found) found = read(attributes);
    }
    void end_element() override { on_path_.pop_back(); }

private:
    static EnclosureAttributes read(std::span<const foundation::XmlAttribute> attributes) {
        EnclosureAttributes read;
        for (const foundation::XmlAttribute& attribute : attributes) {
            const std::string_view uri = attribute.name.uri;
            const std::string_view local = attribute.name.local;
            // Stays null for an attribute of no interest, including one with a known name in the
            // wrong namespace, such as a url inside SPARKLE_NS.
            std::optional<std::string>* slot = nullptr;
            if (uri == SPARKLE_NS) {
                if (local == "version") slot = &read.version;
                if (local == "edSignature") slot = &read.signature;
                if (local == "os") slot = &read.os;
            } else if (uri.empty()) {
                if (local == "url") slot = &read.url;
                if (local == "length") slot = &read.length;
            }
            if (slot) *slot = std::string(attribute.value);
        }
        return read;
    }

    std::vector<bool> on_path_;
};

// ---- base64 ----

constexpr int NOT_BASE64 = -1;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return NOT_BASE64;
}

}  // namespace

const std::string& USER_AGENT() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string agent = "TarkelStudio/" + std::string(foundation::VERSION) + " linsparkle (Linux)";
    return agent;
}

// ---- the updater's state ----

LinSparkle::LinSparkle(Check check) : check_(std::move(check)) {}

void LinSparkle::require_gui_thread() const {
    if (std::this_thread::get_id() != gui_thread_) throw InternalError("the updater was called off the GUI thread");
}

void LinSparkle::configure(std::string appcast_url, std::string eddsa_public_key_b64,
                           std::function<bool()> can_shutdown, std::function<void()> shutdown_request,
                           std::string lang) {
    require_gui_thread();
    // A new record replaces the old one, so whoever still holds the pointer from config() keeps
    // reading unchanged values.
    config_ =
        std::make_shared<const Config>(Config{std::move(appcast_url), std::move(eddsa_public_key_b64),
                                              std::move(can_shutdown), std::move(shutdown_request), std::move(lang)});
}

void LinSparkle::init() {
    require_gui_thread();
    if (!config_) {
        foundation::write_err(INIT_BEFORE_CONFIGURE);
        return;
    }
    initialized_ = true;
}

void LinSparkle::cleanup() {
    require_gui_thread();
    initialized_ = false;
}

void LinSparkle::set_lang(std::string lang) {
    require_gui_thread();
    if (!config_) return;
    // The record is const and may be shared, so the language is changed in a copy that then takes
    // its place.
    Config changed = *config_;
    changed.lang = std::move(lang);
    config_ = std::make_shared<const Config>(std::move(changed));
}

void LinSparkle::check_update_with_ui() {
    require_gui_thread();
    if (!initialized_ || !config_) {
        foundation::write_err(CHECK_NOT_INITIALISED);
        return;
    }
    // A check in progress refuses the request silently, and so does an updater built with an empty
    // check function.
    if (checking_ || !check_) return;
    // Set before the call, because the check may process events that bring a second request in
    // here while it still runs.
    checking_ = true;
    try {
        // The updater outlives the checks it runs: an end still pending is dropped with check_.
        check_(*this, [this] { checking_ = false; });
    } catch (...) {
        // Without this reset, a check that threw before reporting its end would block all later
        // requests.
        checking_ = false;
        throw;
    }
}

std::shared_ptr<const Config> LinSparkle::config() const { return config_; }

bool LinSparkle::initialized() const { return initialized_; }

// ---- what a check reads ----

UpdateInfo parse_appcast(std::string_view xml_bytes) {
    EnclosureFinder finder;
    try {
        foundation::read_xml(xml_bytes, finder, {});
    } catch (const foundation::XmlError& error) {
        throw ValueError(std::string("appcast is not well-formed XML: ") + error.what());
    }
    if (!finder.found) throw ValueError("appcast carries no <item><enclosure>");
    EnclosureAttributes& found = *finder.found;
    // An empty attribute counts as missing for the three required ones.
    auto present = [](const std::optional<std::string>& value) { return value && !value->empty(); };
    if (!present(found.version) || !present(found.url) || !present(found.signature))
        throw ValueError("appcast enclosure is missing version, url or edSignature");
    // A length that is not plain digits becomes none and does not reject the feed. The os text
    // passes through untouched, so an empty one stays distinct from an absent one.
    return UpdateInfo{std::move(*found.version), std::move(*found.url),
                      found.length ? digits_value(*found.length) : std::nullopt, std::move(*found.signature),
                      std::move(found.os)};
}

VersionNumber::VersionNumber(std::string_view segment) {
    // A segment such as "3-beta" counts as 0 as a whole; its leading 3 is not kept.
    if (!all_ascii_digits(segment)) segment = "0";
    // "007" gives index 2 and leaves "7". For "000" the search finds nothing and returns npos, so
    // the minimum falls back to the last index and leaves a single "0".
    const std::size_t first = std::min(segment.find_first_not_of('0'), segment.size() - 1);
    digits_ = std::string(segment.substr(first));
}

std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
    // Without leading zeros the longer number is the larger: "10" beats "9" by two digits to one.
    // At equal length, text order is numeric order.
    if (const auto by_length = a.digits_.size() <=> b.digits_.size(); by_length != 0) return by_length;
    return a.digits_.compare(b.digits_) <=> 0;
}

VersionTuple version_tuple(std::string_view version) {
    VersionTuple tuple;
    while (true) {
        const std::size_t dot = version.find('.');
        // With no dot left, substr takes the whole rest. An empty text therefore gives one
        // element, 0, and "1..2" gives 1, 0, 2.
        tuple.emplace_back(version.substr(0, dot));
        if (dot == std::string_view::npos) return tuple;
        version.remove_prefix(dot + 1);
    }
}

std::optional<std::filesystem::path> _install_root() { return foundation::bundle_dir(); }

bool _can_update(const std::filesystem::path& root) {
    return ::access(root.c_str(), W_OK) == 0 && ::access(root.parent_path().c_str(), W_OK) == 0;
}

std::optional<std::uint64_t> digits_value(std::string_view text) {
    if (!all_ascii_digits(text)) return std::nullopt;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The limit is tested before multiplying, so the product cannot wrap. With value
        // 1844674407370955161, a digit 5 still fits and gives exactly 2^64 - 1, while a 6 lowers
        // the quotient by one and the value is held at the maximum. Once there, it stays there for
        // all further digits.
        value = value > (most - digit) / 10 ? most : value * 10 + digit;
    }
    return value;
}

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    unsigned group = 0;    // data characters of the open group, 0 to 3
    unsigned pads = 0;     // pad characters since its last data character
    unsigned bits = 0;     // bits carried into the next byte
    unsigned carried = 0;  // how many of them
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) throw ValueError("base64 text holds a character outside ASCII");
        if (c == '=') {
            // Padding counts only once two data characters have opened the group; it closes the
            // group, and with it the text, when data and padding make four.
            if (group >= 2 && group + ++pads >= 4) return bytes;
            continue;
        }
        const int value = base64_value(c);
        if (value == NOT_BASE64) continue;
        // Data after an incomplete padding reopens the group, so the pads seen before it no longer
        // count.
        pads = 0;
        // Six bits enter per character, and a byte leaves as soon as eight are held. For "TW", the
        // values 19 and 22 make 1238 in 12 bits; the top eight give 77, which is "M", and the low
        // four, 6, wait for the next character.
        bits = (bits << 6) | static_cast<unsigned>(value);
        carried += 6;
        if (carried >= 8) {
            carried -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> carried));
            bits &= (1u << carried) - 1;
        }
        group = (group + 1) % 4;
    }
    // "TQ" without its pads fails here, while an empty text passes and gives no bytes.
    if (group != 0) throw ValueError("base64 text ends inside a group of four");
    return bytes;
}

}  // namespace tarkel::updater
