#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The two benchmark tables shipped beside the program: benchmark_results.csv (one measured kit
// configuration per row: processing load, memory, frame size, latency; keyed by kit, mode and
// platform) and benchmark_platforms.csv (what each platform id is). Both are read once, when the
// process first asks (BenchmarkData::instance()), and only read afterwards; an unreadable table
// never stops start-up, it leaves the table empty with a "[benchmarks] " line on stderr.
//
// BenchmarkData can also be built from explicit candidate paths, which is how the tests load
// fixture tables; the free functions answer from the process-wide instance.
namespace tarkel::kits {

/// Parameter name to label of one Params cell or one track, in order of first occurrence.
using ParamMap = std::vector<std::pair<std::string, std::string>>;

/// The nine metric names, in the order the per-track metrics copy them.
inline constexpr std::array<std::string_view, 9> METRIC_KEYS = {"mcps",
                                                                "frame_size_samples",
                                                                "algorithmic_latency_samples",
                                                                "sample_rate_hz",
                                                                "heap_kb",
                                                                "stack_kb",
                                                                "text_kb",
                                                                "data_kb",
                                                                "bss_kb"};

/// One report row. Load and memory figures are filled only for a passed run (retval 1); the frame
/// size, the algorithmic latency and the sample rate always come from the row.
struct MeasurementEntry {
    std::optional<std::int64_t> retval;
    std::optional<double> mcps;
    std::optional<std::int64_t> heap_kb, stack_kb, text_kb, data_kb, bss_kb;  // whole KiB, rounded up
    std::optional<std::int64_t> sample_rate_hz;                               // above 0
    std::optional<std::int64_t> frame_size_samples;                           // at least 0
    std::optional<std::int64_t> algorithmic_latency_samples;                  // at least 0

    /// Its keyed-record literal form, keys in the order above: {'retval': 1, 'mcps': 12.5, ...}.
    [[nodiscard]] std::string literal() const;
    friend bool operator==(const MeasurementEntry&, const MeasurementEntry&) = default;
};

/// One measurement of a bucket: the row's parameters, its sample rate and its entry.
struct BenchmarkRow {
    ParamMap params;
    std::optional<std::int64_t> sample_rate_hz;
    MeasurementEntry entry;
};

/// One platform's columns other than "Platform", trimmed, in the file's column order.
using PlatformDetails = std::vector<std::pair<std::string, std::string>>;

/// Thread: built on one thread, then read from any; the memo of discriminating sets has its own lock.
class BenchmarkData {
public:
    /// Reads the first existing regular file of `results_candidates` and the first present path of
    /// `platforms_candidates`, writing the loading lines to stderr; `verbose` adds one line per row.
    BenchmarkData(std::span<const std::filesystem::path> results_candidates,
                  std::span<const std::filesystem::path> platforms_candidates, bool verbose);

    /// The process-wide tables from the shipped files; the first call loads them.
    static const BenchmarkData& instance();

    /// The results rows of one (kit, mode, platform) key in file order; nullptr when there is none.
    [[nodiscard]] const std::vector<BenchmarkRow>* bucket(std::string_view tarkel, std::string_view mode,
                                                          std::string_view platform) const;
    /// Platform ids of the results, in order of first occurrence.
    [[nodiscard]] const std::vector<std::string>& result_platforms() const { return result_platforms_; }
    /// Rows in the results table (failed runs included).
    [[nodiscard]] std::size_t row_count() const;

    /// The measurement of one track on one platform, or nullptr: only the discriminating parameters
    /// must match (numerically equal labels match), and a row of another sample rate does not.
    /// `sample_rate_hz` none or 0 matches every rate. Keys are used exactly as passed. The entry
    /// belongs to the table and lives as long as it.
    [[nodiscard]] const MeasurementEntry* row(std::string_view tarkel, std::string_view mode, const ParamMap& params,
                                              std::string_view platform,
                                              std::optional<std::int64_t> sample_rate_hz = std::nullopt) const;
    /// Names that take two or more distinct label texts over all rows of (kit, mode). Memoised.
    [[nodiscard]] std::set<std::string> _discriminating(std::string_view tarkel, std::string_view mode) const;

    /// Platforms with results: the described ones in platforms-file order, then the others in
    /// results order.
    [[nodiscard]] std::vector<std::string> chipsets() const;
    [[nodiscard]] std::string chipset_label(std::string_view platform_id) const;
    [[nodiscard]] std::string platform_class(std::string_view platform_id) const;
    [[nodiscard]] PlatformDetails platform_details(std::string_view platform_id) const;
    /// The "ClockMHz" detail when it is a number above 0.
    [[nodiscard]] std::optional<double> clock_mhz(std::string_view platform_id) const;

private:
    struct Key {
        std::string kit, mode, platform;
        auto operator<=>(const Key&) const = default;
    };
    void load_results(std::span<const std::filesystem::path> candidates, bool verbose);
    void load_platforms(std::span<const std::filesystem::path> candidates);
    [[nodiscard]] const PlatformDetails* details_of(std::string_view platform_id) const;
    [[nodiscard]] std::string detail(std::string_view platform_id, std::string_view column) const;

    std::vector<std::pair<Key, std::vector<BenchmarkRow>>> rows_;  // keys in order of first row
    std::map<Key, std::size_t> row_index_;                         // key -> position in rows_
    std::vector<std::string> result_platforms_;
    std::vector<std::pair<std::string, PlatformDetails>> platforms_;
    std::map<std::string, std::size_t, std::less<>> platform_index_;

    mutable std::mutex memo_mutex_;  // guards memo_
    mutable std::map<std::pair<std::string, std::string>, std::set<std::string>> memo_;
};

inline constexpr std::string_view RESULTS_FILENAME = "benchmark_results.csv";
inline constexpr std::string_view PLATFORMS_FILENAME = "benchmark_platforms.csv";

/// What the tables the build ships in place of a maker's carry in their Source (results) and Note
/// (platforms) columns: their figures are estimated from the bundled module, not measured.
inline constexpr std::string_view STAND_IN_NOTE =
    "stand-in estimate from the bundled module's instruction count; not a measurement";

/// Whether a platform's figures are those estimates: its "Note" detail holds STAND_IN_NOTE.
[[nodiscard]] bool is_stand_in(const PlatformDetails& details);

/// Candidates of benchmark_results.csv: beside the executable (shipped build), then
/// vmblock/library_header/tarkels/ under the source root.
[[nodiscard]] std::vector<std::filesystem::path> _results_paths();
/// The first candidate that is an existing regular file, looked up afresh at every call.
[[nodiscard]] std::optional<std::filesystem::path> results_path();
[[nodiscard]] std::optional<std::filesystem::path> results_path(std::span<const std::filesystem::path> candidates);
/// Candidates of benchmark_platforms.csv: beside the executable, then vmblock/zoo_benchmark/.
[[nodiscard]] std::vector<std::filesystem::path> _platforms_paths();

/// Whether TARKEL_VERBOSE_METRICS holds exactly "1" now.
[[nodiscard]] bool verbose_metrics_switch();

/// The parameter map of a Params cell ("AI=Small,AGC=Off"); a piece without '=' continues the
/// label of the last name in the map.
[[nodiscard]] ParamMap parse_params(std::optional<std::string_view> text);

/// Cell conversions: none for an absent, blank or non-numeric cell.
[[nodiscard]] std::optional<double> _to_float(std::optional<std::string_view> s);
/// The real cut toward zero; none beyond the 64-bit range or for an infinity.
[[nodiscard]] std::optional<std::int64_t> _to_int(std::optional<std::string_view> s);
[[nodiscard]] std::optional<std::int64_t> _nonneg_int(std::optional<std::string_view> text);
/// Bytes to whole KiB, rounded up.
[[nodiscard]] std::optional<std::int64_t> _bytes_to_kb(std::optional<std::string_view> s);

/// Whether two parameter labels name the same value (equal texts, or numbers within 1e-9
/// relative or absolute).
[[nodiscard]] bool _same_label(std::string_view a, std::string_view b);

/// The quick-filter class of a "Core" text: "Cortex-M", "Xtensa HiFi", "Xtensa LX", or its first word.
[[nodiscard]] std::string core_class(std::string_view core);
/// The chip part of an "MCU" text shown in a label.
[[nodiscard]] std::string _exact_chip(std::string_view mcu);

// The process-wide tables' queries (see BenchmarkData).
[[nodiscard]] const MeasurementEntry* row(std::string_view tarkel, std::string_view mode, const ParamMap& params,
                                          std::string_view platform,
                                          std::optional<std::int64_t> sample_rate_hz = std::nullopt);
[[nodiscard]] std::vector<std::string> chipsets();
[[nodiscard]] std::string chipset_label(std::string_view platform_id);
[[nodiscard]] std::string platform_class(std::string_view platform_id);
[[nodiscard]] PlatformDetails platform_details(std::string_view platform_id);
[[nodiscard]] std::optional<double> clock_mhz(std::string_view platform_id);

}  // namespace tarkel::kits
