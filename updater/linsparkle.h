#pragma once
#include "foundation/error.h"  // ValueError's base
#include "updater/updater.h"   // LinSparkle's base

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The updater of the Linux build: the five operations the window drives, the state they keep,
// and what a check reads: the update feed (a Sparkle-format RSS appcast), version texts, the
// install location and the base64 texts of the signing key and the signatures.
//
// State: `config` is none until the first configure(), afterwards a record that configure()
// replaces whole and set_lang() replaces by a copy with a new language; a check reads the record
// that is current when each of its steps runs. `initialized` is set by init() (once configured)
// and cleared by cleanup(). Three states follow, with no way back to the first:
//
//     unconfigured --configure--> configured --init--> initialised --cleanup--> configured
//
// A check requested in the first two states writes one line on stderr and returns; so does
// init() before any configure(). Everything runs on the GUI thread but a check's download, which
// its dialog runs on a worker: the updater has no thread, timer or lock of its own.
namespace tarkel::updater {

/// Malformed input: a feed fault, a text that is no base64. The message is plain English.
class ValueError : public Error {
public:
    using Error::Error;
};

/// The XML namespace of the Sparkle appcast format's own elements and attributes.
inline constexpr std::string_view SPARKLE_NS = "http://www.andymatuschak.org/xml-namespaces/sparkle";
/// Seconds each network wait of an updater request may take, the feed and the download alike.
inline constexpr double FETCH_TIMEOUT_S = 15.0;
/// The most bytes one read of the download asks for.
inline constexpr std::size_t CHUNK_BYTES = 262144;
/// The executable started from the install root after an install.
inline constexpr std::string_view APP_BINARY = "TarkelStudio";
/// The User-Agent of every updater request: "TarkelStudio/" + foundation::VERSION + " linsparkle (Linux)".
[[nodiscard]] const std::string& USER_AGENT();

/// What configure() stores, unchanged and untested.
struct Config {
    std::string appcast_url;           // the whole feed URL, query included
    std::string eddsa_public_key_b64;  // base64 of the 32-byte Ed25519 key the downloads are checked against
    std::function<bool()> can_shutdown;
    std::function<void()> shutdown_request;
    std::string lang;  // stored, never read: every dialog text is looked up when it is shown
};

/// The Linux updater. The check proper is handed in; the updater runs it only past its guard.
/// Thread: the GUI thread, the one that made the updater; a call from another throws InternalError.
class LinSparkle final : public Updater {
public:
    /// The check a request runs past the guard; it reads config() afresh at every step and calls
    /// `ended` once, on the GUI thread, when it has ended: after it returned when it left its
    /// download running.
    using Check = std::function<void(const LinSparkle&, std::function<void()> ended)>;

    explicit LinSparkle(Check check);

    void configure(std::string appcast_url, std::string eddsa_public_key_b64, std::function<bool()> can_shutdown,
                   std::function<void()> shutdown_request, std::string lang) override;
    void init() override;
    void cleanup() override;
    void set_lang(std::string lang) override;
    /// Runs the check when initialised, else says so on stderr. A request that arrives while a
    /// check runs (through the events a dialog processes, or during its download) is refused
    /// without a word.
    void check_update_with_ui() override;

    /// The current record; none before the first configure().
    [[nodiscard]] std::shared_ptr<const Config> config() const;
    [[nodiscard]] bool initialized() const;

private:
    void require_gui_thread() const;

    std::thread::id gui_thread_ = std::this_thread::get_id();
    Check check_;
    std::shared_ptr<const Config> config_;
    bool initialized_ = false;
    bool checking_ = false;
};

/// What the feed says of its first enclosure.
struct UpdateInfo {
    std::string version;                  // never empty; as the feed writes it
    std::string url;                      // never empty; not validated here
    std::optional<std::uint64_t> length;  // the declared size: digits 0-9 only, else none (held at 2^64 - 1 above it)
    std::string signature;                // never empty; base64 of the Ed25519 signature, not decoded here
    std::optional<std::string> os;        // as written, empty included; none only when absent
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

/// The update info of the feed body `xml_bytes`: the first element reached as channel, item,
/// enclosure below the root (each in no namespace); version, edSignature and os in SPARKLE_NS,
/// url and length in none. The encoding follows the document. Nothing outside the document is
/// fetched. Throws ValueError "appcast is not well-formed XML: " + the parser's reason and place,
/// "appcast carries no <item><enclosure>", or "appcast enclosure is missing version, url or
/// edSignature".
[[nodiscard]] UpdateInfo parse_appcast(std::string_view xml_bytes);

/// One element of a version tuple: a non-negative integer of any size, held as its decimal
/// digits without leading zeros, so that it orders exactly however long it is.
class VersionNumber {
public:
    /// The value of one dot-separated segment: its base-10 value when it is one or more of the
    /// digits 0 to 9 and nothing else (leading zeros allowed), else 0.
    explicit VersionNumber(std::string_view segment);
    /// "0" for zero, else no leading zero.
    [[nodiscard]] const std::string& digits() const { return digits_; }
    friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
    friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);

private:
    std::string digits_;
};

/// A version text as numbers, one per dot-separated segment (never empty). Tuples order element
/// by element; a tuple that ends first with equal elements orders first, so "1.2" < "1.2.0".
using VersionTuple = std::vector<VersionNumber>;
[[nodiscard]] VersionTuple version_tuple(std::string_view version);

/// The install root: foundation::bundle_dir() unchanged, none for a run from the source tree.
[[nodiscard]] std::optional<std::filesystem::path> _install_root();

/// Whether `root` and then its parent pass the system's write-access check (access with W_OK, for
/// the real user); the parent is asked only when the root passes. Never fails.
[[nodiscard]] bool _can_update(const std::filesystem::path& root);

/// The value of a text made of the digits 0 to 9 only, held at 2^64 - 1 above it; none for any
/// other text, the empty one included. The appcast's length and a download's Content-Length.
[[nodiscard]] std::optional<std::uint64_t> digits_value(std::string_view text);

/// The bytes of a base64 text (RFC 4648 alphabet, "=" as pad), read leniently: characters outside
/// the alphabet are skipped and decoding ends at the first group closed by padding. Throws
/// ValueError for a text holding a character outside ASCII or whose data does not end on a whole
/// group. The decoded length is not tested.
[[nodiscard]] std::vector<std::uint8_t> decode_base64(std::string_view text);

}  // namespace tarkel::updater
