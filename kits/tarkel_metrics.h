#pragma once
#include "kits/benchmarks.h"  // ParamMap, PlatformDetails held by value

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The per-track figures of the track panes and the Benchmarks window, made from the benchmark
// measurement of one kit configuration: processing load (MCPS and share of a platform's CPU),
// memory (KiB) and latency (samples and ms), "N/A" wherever a figure is missing. Holds no tables
// of its own: every call asks the benchmark tables afresh.
//
// Latency model: one frame of input buffering + one frame of processing (the full tick is
// budgeted) + the algorithmic latency, all at the measurement's own sample rate.
namespace tarkel::kits {

/// The display text of a missing figure.
inline constexpr std::string_view UNAVAILABLE = "N/A";

/// One track's measurement on one platform, with the derived figures.
struct MetricsCell {
    std::optional<double> mcps;
    std::optional<std::int64_t> frame_size_samples;
    std::optional<std::int64_t> algorithmic_latency_samples;
    std::optional<std::int64_t> sample_rate_hz;
    std::optional<std::int64_t> heap_kb, stack_kb, text_kb, data_kb, bss_kb;
    std::optional<std::int64_t> retval;
    std::optional<std::int64_t> ram_kb;  ///< the known segments summed; none when none is known
    std::optional<double> buffering_ms;
    std::optional<std::int64_t> processing_samples;
    std::optional<double> processing_ms;
    std::optional<double> algorithmic_ms;
    std::optional<std::int64_t> latency_samples;  ///< 2 x frame + algorithmic; none unless both known
    std::optional<double> latency_ms;
};

/// One platform's row of a track's Benchmarks window.
struct ComparisonRow {
    std::string platform;
    std::string label;
    PlatformDetails details;
    std::string platform_class;  ///< the quick-filter class
    std::optional<double> clock_mhz;
    std::optional<MetricsCell> cell;  ///< none: not benchmarked on this platform
    std::optional<double> cpu_load_pct;
};

/// The three display texts of a cell.
struct FormattedCell {
    std::string mcps, latency, ram;
};

/// Track queries over one set of benchmark tables. Thread: any; holds no mutable state.
class TrackMetrics {
public:
    /// `verbose` turns on the "[metrics] lookup" trace line on stderr.
    TrackMetrics(const BenchmarkData& data, bool verbose) : data_(data), verbose_(verbose) {}

    /// The process-wide instance over BenchmarkData::instance(); the trace switch is read once.
    static const TrackMetrics& instance();

    /// The track's cell on one platform; none for a missing kit, mode or platform, or no measurement.
    [[nodiscard]] std::optional<MetricsCell> lookup(std::optional<std::string_view> tarkel,
                                                    std::optional<std::string_view> mode, const ParamMap& params,
                                                    std::optional<std::string_view> chipset,
                                                    std::optional<std::int64_t> sample_rate_hz = std::nullopt) const;
    /// One row per benchmarked platform, in chipsets() order; empty without a kit or a mode.
    [[nodiscard]] std::vector<ComparisonRow> compare(std::optional<std::string_view> tarkel,
                                                     std::optional<std::string_view> mode, const ParamMap& params,
                                                     std::optional<std::int64_t> sample_rate_hz = std::nullopt) const;

private:
    const BenchmarkData& data_;
    bool verbose_;
};

/// The cell carrying the configuration's latency: the first with a latency_ms, else the first
/// cell at all, else none.
[[nodiscard]] std::optional<MetricsCell> latency_of(const std::vector<ComparisonRow>& rows);
[[nodiscard]] FormattedCell fmt_cell(const std::optional<MetricsCell>& cell);
/// "1.33 ms" below 10, "12.0 ms" from 10 on, "N/A" for none.
[[nodiscard]] std::string fmt_latency_ms(std::optional<double> v);
/// A real in %g form, a whole number in decimal, then the suffix; "N/A" (without suffix) for none.
[[nodiscard]] std::string _fmt_num(std::optional<double> v, std::string_view suffix = "");
[[nodiscard]] std::string _fmt_num(std::optional<std::int64_t> v, std::string_view suffix = "");
/// samples x 1000 / rate; none for a missing sample count or a missing or zero rate.
[[nodiscard]] std::optional<double> _samples_to_ms(std::optional<std::int64_t> samples,
                                                   std::optional<std::int64_t> sample_rate_hz);
[[nodiscard]] std::optional<std::int64_t> _sum_metric(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

// The process-wide instance's queries.
[[nodiscard]] std::optional<MetricsCell> lookup(std::optional<std::string_view> tarkel,
                                                std::optional<std::string_view> mode, const ParamMap& params,
                                                std::optional<std::string_view> chipset,
                                                std::optional<std::int64_t> sample_rate_hz = std::nullopt);
[[nodiscard]] std::vector<ComparisonRow> compare(std::optional<std::string_view> tarkel,
                                                 std::optional<std::string_view> mode, const ParamMap& params,
                                                 std::optional<std::int64_t> sample_rate_hz = std::nullopt);

}  // namespace tarkel::kits
