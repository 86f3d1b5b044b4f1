/*
 * Looks up measured figures for a kit, mode, parameter set and chipset, and derives memory,
 * latency and CPU load from them. TrackMetrics::lookup turns one measurement entry into a cell,
 * and compare calls it for each known chipset to build table rows. Missing figures travel as empty
 * optionals through the arithmetic and become the UNAVAILABLE text only in the formatting
 * functions. The free lookup and compare work on one shared instance.
 */
#include "kits/tarkel_metrics.h"

#include "foundation/console.h"
#include "foundation/text.h"

#include <cmath>

namespace tarkel::kits {

// A missing side is ignored rather than making the sum missing: 12 and none give 12, and only none
// with none gives none.
std::optional<std::int64_t> _sum_metric(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return *a + *b;
}

std::optional<double> _samples_to_ms(std::optional<std::int64_t> samples, std::optional<std::int64_t> sample_rate_hz) {
    // A zero rate counts as unknown, which avoids a division by zero. Otherwise 160 samples at
    // 16000 Hz give 10 ms.
    if (!samples || !sample_rate_hz || *sample_rate_hz == 0) return std::nullopt;
    return static_cast<double>(*samples) * 1000.0 / static_cast<double>(*sample_rate_hz);
}

const TrackMetrics& TrackMetrics::instance() {
    // Built on first use, when the verbose switch is read; the value passed then stays with this
    // instance.
    static const TrackMetrics metrics(BenchmarkData::instance(), verbose_metrics_switch());
    return metrics;
}

std::optional<MetricsCell> TrackMetrics::lookup(std::optional<std::string_view> tarkel,
                                                std::optional<std::string_view> mode, const ParamMap& params,
                                                std::optional<std::string_view> chipset,
                                                std::optional<std::int64_t> sample_rate_hz) const {
    // An absent or empty name ends the lookup before the data is queried, so such calls leave no
    // trace line either.
    if (!tarkel || tarkel->empty() || !mode || mode->empty() || !chipset || chipset->empty()) return std::nullopt;
    const MeasurementEntry* entry = data_.row(*tarkel, *mode, params, *chipset, sample_rate_hz);
    // Written before the miss check below, so failed lookups are traced too, with the none literal
    // as result.
    if (verbose_) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [name, label] : params)
            pairs.emplace_back(foundation::quoted(name), foundation::quoted(label));
        foundation::write_err("[metrics] lookup " + foundation::quoted(*tarkel) + " / " + foundation::quoted(*mode) +
                              " / " + foundation::literal_record(pairs) + " @ " + std::string(*chipset) + "/" +
                              (sample_rate_hz ? foundation::literal_int(*sample_rate_hz) : foundation::literal_none()) +
                              "Hz -> " + (entry ? entry->literal() : foundation::literal_none()) + "\n");
    }
    if (!entry) return std::nullopt;

    MetricsCell cell;
    cell.mcps = entry->mcps;
    cell.frame_size_samples = entry->frame_size_samples;
    cell.algorithmic_latency_samples = entry->algorithmic_latency_samples;
    // The rate comes from the measurement entry, not from the request, and the conversions to
    // milliseconds below depend on it.
    cell.sample_rate_hz = entry->sample_rate_hz;
    cell.heap_kb = entry->heap_kb;
    cell.stack_kb = entry->stack_kb;
    cell.text_kb = entry->text_kb;
    cell.data_kb = entry->data_kb;
    cell.bss_kb = entry->bss_kb;
    cell.retval = entry->retval;
    // The total covers whichever of the five parts are known: heap 10, stack 4, data 2 and bss 1
    // with no text figure give 17. It is none only when all five are.
    cell.ram_kb = _sum_metric(
        _sum_metric(_sum_metric(cell.heap_kb, cell.stack_kb), _sum_metric(cell.text_kb, cell.data_kb)), cell.bss_kb);
    const auto rate = cell.sample_rate_hz;
    const auto frame = cell.frame_size_samples;
    const auto algo = cell.algorithmic_latency_samples;
    cell.buffering_ms = _samples_to_ms(frame, rate);
    cell.processing_samples = frame;
    cell.processing_ms = _samples_to_ms(frame, rate);
    cell.algorithmic_ms = _samples_to_ms(algo, rate);
    // One frame is counted for buffering and one for processing, plus the algorithmic delay. A
    // frame of 160 and a delay of 40 give 360 samples, or 22.5 ms at 16000 Hz. Unlike the memory
    // total, this needs both figures, since a partial latency would look too small.
    if (frame && algo) cell.latency_samples = 2 * *frame + *algo;
    // From the total in samples, so the figure is not a sum of three rounded parts.
    cell.latency_ms = _samples_to_ms(cell.latency_samples, rate);
    return cell;
}

std::vector<ComparisonRow> TrackMetrics::compare(std::optional<std::string_view> tarkel,
                                                 std::optional<std::string_view> mode, const ParamMap& params,
                                                 std::optional<std::int64_t> sample_rate_hz) const {
    std::vector<ComparisonRow> rows;
    if (!tarkel || tarkel->empty() || !mode || mode->empty()) return rows;
    // Each chipset gets a row even without a measurement; its cell is then empty while the
    // platform columns are still filled.
    for (const auto& platform : data_.chipsets()) {
        ComparisonRow row;
        row.cell = lookup(tarkel, mode, params, platform, sample_rate_hz);
        row.clock_mhz = data_.clock_mhz(platform);
        row.platform = platform;
        row.label = data_.chipset_label(platform);
        row.details = data_.platform_details(platform);
        row.platform_class = data_.platform_class(platform);
        // Load needs both a measured MCPS figure and a non-zero clock: 120 MCPS at 480 MHz gives
        // 25 percent.
        if (row.cell && row.cell->mcps && row.clock_mhz && *row.clock_mhz != 0.0)
            row.cpu_load_pct = *row.cell->mcps * 100.0 / *row.clock_mhz;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Two passes, so a later row with a latency beats an earlier one without. Only when no row has one
// does the first filled cell serve, and its latency is then none.
std::optional<MetricsCell> latency_of(const std::vector<ComparisonRow>& rows) {
    for (const auto& row : rows)
        if (row.cell && row.cell->latency_ms) return row.cell;
    for (const auto& row : rows)
        if (row.cell) return row.cell;
    return std::nullopt;
}

std::string _fmt_num(std::optional<double> v, std::string_view suffix) {
    if (!v) return std::string(UNAVAILABLE);
    return foundation::format_g(*v, 6) + std::string(suffix);
}

std::string _fmt_num(std::optional<std::int64_t> v, std::string_view suffix) {
    if (!v) return std::string(UNAVAILABLE);
    return std::to_string(*v) + std::string(suffix);
}

std::string fmt_latency_ms(std::optional<double> v) {
    if (!v) return std::string(UNAVAILABLE);
    // Infinities and NaN are handled before the choice of decimals, which makes sense only for
    // finite values.
    if (!std::isfinite(*v)) return foundation::format_g(*v) + " ms";
    // Values below 10 get two decimals and others one, so 9.5 shows as 9.50 ms and 22.5 as 22.5
    // ms. The choice uses the value before rounding.
    return foundation::format_fixed(*v, *v < 10 ? 2 : 1) + " ms";
}

// The texts are load, latency and memory in that order. A missing cell makes all three
// unavailable, while a missing figure affects only its own text.
FormattedCell fmt_cell(const std::optional<MetricsCell>& cell) {
    if (!cell) return {std::string(UNAVAILABLE), std::string(UNAVAILABLE), std::string(UNAVAILABLE)};
    return {_fmt_num(cell->mcps, " MCPS"), fmt_latency_ms(cell->latency_ms), _fmt_num(cell->ram_kb, " KiB")};
}

std::optional<MetricsCell> lookup(std::optional<std::string_view> tarkel, std::optional<std::string_view> mode,
                                  const ParamMap& params, std::optional<std::string_view> chipset,
                                  std::optional<std::int64_t> sample_rate_hz) {
    return TrackMetrics::instance().lookup(tarkel, mode, params, chipset, sample_rate_hz);
}

std::vector<ComparisonRow> compare(std::optional<std::string_view> tarkel, std::optional<std::string_view> mode,
                                   const ParamMap& params, std::optional<std::int64_t> sample_rate_hz) {
    return TrackMetrics::instance().compare(tarkel, mode, params, sample_rate_hz);
}

}  // namespace tarkel::kits
