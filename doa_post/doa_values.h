#pragma once
#include "doa/doa_timeline.h"  // DoaTimeline taken by reference

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The DoA values file: the plain-text record of one tracking run over one recording. A comment
// header says what the file is, when and from what it was made, the settings the run used and how
// to read the columns; then one tab-separated row per lit track per tracker update:
//
//     SettingsBlock settings;
//     settings.set("kit", "Tolkar 8");
//     settings.set("input_cols", std::vector<std::int64_t>{0, 1, 2, 3});   // "[0, 1, 2, 3]"
//     const int rows = write_doa_values(values_path_for(audio), timeline,
//                                       {.sample_rate = 48000, .source_name = "take.wav", .settings = settings});
//
// The whole text is built in memory first and written through a temporary sibling renamed into
// place, so a failure leaves an earlier file whole. Any thread; no state.
namespace tarkel::doa_post {

/// A setting's value as the header writes it: None, True/False, a decimal integer, the shortest
/// real that reads back ("1.0"), a text unchanged, or integers as "[0, 1, 2, 3]".
using SettingValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::int64_t>>;

/// The settings block of a values file's header: names in insertion order, each once.
class SettingsBlock {
public:
    using Item = std::pair<std::string, SettingValue>;
    /// Replaces the value of a present key in its place, else appends the key.
    void set(std::string_view key, SettingValue value);
    void set(std::string_view key, const char* text) { set(key, SettingValue(std::string(text))); }
    void set(std::string_view key, int value) { set(key, SettingValue(std::int64_t{value})); }
    [[nodiscard]] const SettingValue* find(std::string_view key) const;
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    friend bool operator==(const SettingsBlock&, const SettingsBlock&) = default;

private:
    std::vector<Item> items_;
};

/// The header's text form of a value.
[[nodiscard]] std::string setting_text(const SettingValue& value);

/// The local wall-clock time now, "YYYY-MM-DDTHH:MM:SS".
[[nodiscard]] std::string local_iso_now();

struct ValuesOptions {
    /// Hz of the timeline's sample indices; every time is divided by it.
    int sample_rate = 0;
    /// The source line's name; empty: the values file's own stem.
    std::string source_name{};
    /// Leave out tracks whose energy is 0 or below.
    bool only_locked = true;
    std::optional<SettingsBlock> settings{};
    /// The "# generated: " time.
    std::function<std::string()> now = local_iso_now;
};

/// (azimuth, elevation) in degrees of a DoA vector of any length: atan2(x, z), 0 when x and z are
/// both zero, and atan2(y, hypot(x, z)).
[[nodiscard]] std::pair<double, double> _as_angles(double x, double y, double z);

/// The file's whole text and its row count, built without touching the disk. Throws
/// signal::InvalidArgument for a sample rate of 0 with updates to time.
[[nodiscard]] std::pair<std::string, int> doa_values_text(const doa::DoaTimeline& timeline,
                                                          const ValuesOptions& options,
                                                          const std::filesystem::path& out_path);

/// Writes the values file and returns its row count. The parent folder must exist; file errors
/// pass as std::filesystem errors and leave an earlier file at the path whole.
int write_doa_values(const std::filesystem::path& out_path, const doa::DoaTimeline& timeline,
                     const ValuesOptions& options);

}  // namespace tarkel::doa_post
