#pragma once
#include "foundation/json_value.h"  // Value held and returned by value

#include "foundation/error.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kit configuration file tarkel_config.json: finding it beside the program, parsing it,
// validating and expanding its "hardware" list into the flat list of hardware entries the kit
// registry takes, a kit's recorder channel layout, and (ModeTable) the display order and
// release-channel visibility of each kit mode from its "algorithms" list plus the default
// recorder panes.
//
// Every read finds and parses the file afresh and returns records that belong to the caller. A
// missing file or a JSON syntax error degrades to "no kits" (the syntax error with one
// "[tarkel_config] " line on stderr); structural faults raise ConfigError.
//
// Each operation that reads the file has an overload taking the candidate paths, so the search
// order can be exercised on files written anywhere; the plain forms use search_paths().
namespace tarkel::kits {

class KitRegistryView;

inline constexpr std::string_view CONFIG_FILENAME = "tarkel_config.json";

/// The allowed `algorithm` values, in ascending code-point order (the order messages print them).
inline constexpr std::array<std::string_view, 12> VALID_ALGORITHMS = {
    "beamformers_aec", "cardioid_boom", "doa_cardioid", "dunt",    "earbuds",   "grellis",
    "mirandel",        "pellow",        "vmq2200",      "vmq2210", "vmr0520_w", "vosker"};

/// A structural fault of the kit configuration file; the message names the file or the entry.
class ConfigError : public tarkel::Error {
public:
    using Error::Error;
};

/// One kit of the kit configuration: a keyed record (label, algorithm, required_channels, ...)
/// that the kit registry extends with its private keys.
using HardwareEntry = foundation::Value;

/// The candidate paths of the file, most preferred first: beside the executable in a shipped
/// build, then always in the source root (links resolved).
[[nodiscard]] std::vector<std::filesystem::path> search_paths();

struct ReadResult {
    std::optional<std::filesystem::path> path;  ///< absolute; none when no candidate exists
    std::optional<foundation::Value> document;  ///< none when there is no file or it has a JSON error
};

/// Reads the first existing candidate. A JSON syntax error (an empty file and a byte-order mark
/// included) writes "[tarkel_config] <path> has a JSON error and will be ignored: <description>"
/// to stderr and gives (path, none); later candidates are not tried. Throws ConfigError when the
/// file cannot be read or is not valid UTF-8.
[[nodiscard]] ReadResult _read(std::span<const std::filesystem::path> candidates);
[[nodiscard]] ReadResult _read();

/// The whole document, or an empty record when there is no usable file or the document counts as false.
[[nodiscard]] foundation::Value load_raw(std::span<const std::filesystem::path> candidates);
[[nodiscard]] foundation::Value load_raw();

/// The hardware entries: variants expanded, "sample_rate" of "defaults" filled in, validated,
/// disabled entries dropped, labels unique. Empty without a usable file. Throws ConfigError on a
/// structural fault.
[[nodiscard]] std::vector<HardwareEntry> load_hardware_config(std::span<const std::filesystem::path> candidates);
[[nodiscard]] std::vector<HardwareEntry> load_hardware_config();

/// The entries of one item of the "hardware" list: the item itself, or one new record per
/// variant object. `where` names the item in the error for a `variants` value of the wrong kind.
[[nodiscard]] std::vector<HardwareEntry> _expand_variants(const foundation::Value& parent, std::string_view where = "");

/// Checks the required keys and the algorithm of the entry at position idx of the expanded list;
/// returns the entry or throws ConfigError.
const HardwareEntry& _validate_entry(const HardwareEntry& entry, std::size_t idx);

/// The recorder capture-buffer column of each column of a saved recording: `record_channels`, else
/// the first bundled interface's quonn_channels, else empty. Throws ConfigError for an item that
/// is not an integer (a number beyond the 64-bit range included); the consumer checks the range.
[[nodiscard]] std::vector<std::int64_t> recorder_channel_indices(const HardwareEntry& cfg);

/// The display tables of the "algorithms" list and the release-channel switch.
/// Thread: built once; every query may run on any thread; set_stable_only is an atomic store.
class ModeTable {
public:
    /// Position of every combination the document does not place.
    static constexpr std::int64_t UNPLACED = 1000000000;

    /// `document` as load_raw() gives it; shapes other than a keyed record give empty tables.
    explicit ModeTable(foundation::Value document);

    /// Every entry of "algorithms" in document order, unfiltered.
    [[nodiscard]] std::vector<foundation::Value> all_algorithms() const;

    void set_stable_only(bool stable_only) { stable_only_.store(stable_only); }
    /// True while the development channel's rules hold (set_stable_only(true) not in force).
    [[nodiscard]] bool dev_channel() const { return !stable_only_.load(); }

    /// In these queries a kit of none and the empty kit are the same; neither argument is trimmed.
    [[nodiscard]] std::int64_t order_index(std::string_view mode,
                                           std::optional<std::string_view> tarkel = std::nullopt) const;
    [[nodiscard]] bool is_visible(std::string_view mode, std::optional<std::string_view> tarkel) const;
    [[nodiscard]] bool is_dev_only(std::string_view mode, std::optional<std::string_view> tarkel) const;

    /// The mode labels a fresh recorder slot starts with when its kit gives no panes.
    [[nodiscard]] std::vector<std::string> default_recording_sources() const;
    /// The visible default panes (keyed records with "source" and maybe "variant") of a hardware id
    /// or, for a family name, of its first kit.
    [[nodiscard]] std::vector<foundation::Value> default_recording_panes_for_family(const KitRegistryView& registry,
                                                                                    std::string_view family) const;

private:
    using Combination = std::pair<std::string, std::string>;  // (kit, mode)
    static Combination key(std::string_view mode, std::optional<std::string_view> tarkel);

    foundation::Value data_;
    std::map<Combination, std::int64_t> order_;
    std::set<Combination> disabled_;
    std::set<Combination> stable_hidden_;
    std::atomic<bool> stable_only_{false};
};

/// The pane records of a "default_panes" value: texts become {"source": text}, records with a true
/// "source" keep their non-null members; everything else is dropped.
[[nodiscard]] std::vector<foundation::Value> _normalise_panes(const foundation::Value* raw);

// ---- the process-wide tables, built from load_raw() on first use ----

/// Thread: the first call builds the table (thread-safe); later calls only read it.
[[nodiscard]] ModeTable& mode_table();
[[nodiscard]] std::vector<foundation::Value> all_algorithms();
void set_stable_only(bool stable_only);
[[nodiscard]] bool dev_channel();
[[nodiscard]] std::int64_t order_index(std::string_view mode, std::optional<std::string_view> tarkel = std::nullopt);
[[nodiscard]] bool is_visible(std::string_view mode, std::optional<std::string_view> tarkel);
[[nodiscard]] bool is_dev_only(std::string_view mode, std::optional<std::string_view> tarkel);
[[nodiscard]] std::vector<std::string> default_recording_sources();

/// The kit registry installs itself here when it loads; default_recording_panes_for_family(family)
/// asks it at the time of each call. Any thread.
void set_kit_registry_view(std::shared_ptr<const KitRegistryView> registry);
/// Throws InternalError when no registry has been installed.
[[nodiscard]] std::vector<foundation::Value> default_recording_panes_for_family(std::string_view family);

}  // namespace tarkel::kits
