/*
 * Estimates the direction of a recording's main talker by rendering evenly spread excerpts and
 * letting their loud, directional blocks vote. Arguments are checked first, then JoinedRows
 * presents the chosen row ranges as one run, readings_of feeds that run block by block through a
 * ViewRenderer and collects one reading per settled block, and front_from_readings reduces the
 * readings to one angle or to none. The renderer carries state from block to block, so it is reset
 * before each excerpt. Both estimate_front overloads end in the same path, the shorter one passing
 * the whole recording as a single range.
 */
#include "ambisonics/field_analysis.h"

#include "ambisonics/view_renderer.h"
#include "foundation/text.h"
#include "signal/invalid_argument.h"
#include "signal/series_math.h"

#include <complex>
#include <memory>
#include <string>

namespace tarkel::ambisonics {

namespace {

constexpr auto PIECE = static_cast<std::size_t>(HOP);
// A shorter run cannot give a reading: a block counts only when it starts NFFT rows or more into
// its excerpt, and it needs HOP rows of its own.
constexpr std::size_t LEAST_ROWS = static_cast<std::size_t>(NFFT + HOP);
constexpr std::size_t LEAST_READINGS = 20;
constexpr std::size_t LEAST_SELECTED = 10;
constexpr double LOUD_PERCENTILE = 70.0;
constexpr double LEAST_DIRECTIVITY = 0.3;
constexpr double LEAST_RESULTANT = 0.5;

/// Row ranges of one recording seen as one run of rows, without a copy.
class JoinedRows {
public:
    // offsets_[i] is the joined index at which range i begins: ranges (10, 15) and (20, 22) give
    // offsets 0 and 5 and a total of 7. The ranges are held as a span, so the caller's array must
    // outlive this object.
    JoinedRows(signal::AudioView capsules, std::span<const RowRange> ranges) : capsules_(capsules), ranges_(ranges) {
        const auto rows = static_cast<std::int64_t>(capsules.frames());
        for (const auto& [start, end] : ranges) {
            // This must come before the casts to std::size_t, where a negative start would wrap to
            // a huge row. An empty range passes and adds no rows.
            if (start < 0 || end < start || end > rows)
                throw signal::InvalidArgument("rows [" + std::to_string(start) + ", " + std::to_string(end) +
                                              ") are not within the recording's " + std::to_string(rows) + " rows");
            offsets_.push_back(total_);
            total_ += static_cast<std::size_t>(end - start);
        }
    }

    // These four members are the interface has_live_z expects, so the Z test can run on the joined
    // rows directly.
    [[nodiscard]] bool is_vector() const { return capsules_.is_vector(); }
    [[nodiscard]] std::size_t frames() const { return total_; }
    [[nodiscard]] std::size_t channels() const { return capsules_.channels(); }
    [[nodiscard]] float operator()(std::size_t row, std::size_t column) const {
        return capsules_(source_row(row), column);
    }

    /// Joined rows [first, first + count) into `out`, interleaved.
    void copy(std::size_t first, std::size_t count, std::span<float> out) const {
        const std::size_t columns = channels();
        // Needs first + count ≤ frames(); within that bound each pass copies at least one row, so
        // the loop ends. With ranges (10, 15) and (20, 22), first = 3 and count = 4 copy rows 13
        // and 14, then rows 20 and 21.
        for (std::size_t r = 0; r < count;) {
            // Whole stretches of one range at a time.
            const auto range = static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end(), first + r) -
                                                        offsets_.begin() - 1);
            const std::size_t within = first + r - offsets_[range];
            const std::size_t length = static_cast<std::size_t>(ranges_[range].second - ranges_[range].first) - within;
            const std::size_t take = std::min(length, count - r);
            const std::size_t source = static_cast<std::size_t>(ranges_[range].first) + within;
            for (std::size_t t = 0; t < take; ++t)
                for (std::size_t c = 0; c < columns; ++c) out[(r + t) * columns + c] = capsules_(source + t, c);
            r += take;
        }
    }

private:
    // The last offset not above `row` names the range. An empty range shares its offset with the
    // one after it, and taking the last of equals skips the empty one. `row` must be below total_.
    [[nodiscard]] std::size_t source_row(std::size_t row) const {
        const auto range =
            static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end(), row) - offsets_.begin() - 1);
        return static_cast<std::size_t>(ranges_[range].first) + (row - offsets_[range]);
    }

    signal::AudioView capsules_;
    std::span<const RowRange> ranges_;
    std::vector<std::size_t> offsets_;
    std::size_t total_ = 0;
};

void check_arguments(signal::AudioView capsules, int n_chunks, double chunk_s) {
    // A NaN would slip past the `span <= 0.0` test in readings_of and reach a cast to an integer.
    if (!std::isfinite(chunk_s))
        throw signal::InvalidArgument("chunk length must be a finite number of seconds, got " +
                                      foundation::repr_real(chunk_s));
    if (n_chunks < 0)
        throw signal::InvalidArgument("number of excerpts must not be negative, got " + std::to_string(n_chunks));
    if (capsules.is_vector() || (capsules.channels() != 3 && capsules.channels() != 4))
        throw signal::InvalidArgument(
            "capsules must have 3 or 4 columns, got " +
            (capsules.is_vector() ? std::string("a plain vector") : std::to_string(capsules.channels())));
}

/// The excerpts' first rows: `n_chunks` values spread evenly from 0 to `last` (both included),
/// each truncated, without repeats, ascending.
std::vector<std::size_t> excerpt_starts(std::size_t last, int n_chunks) {
    std::vector<std::size_t> starts;
    if (n_chunks == 1) starts.push_back(0);
    if (n_chunks > 1) {
        // For last = 10 and five excerpts the step is 2.5, giving 0, 2, 5, 7 and 10. The final
        // start is pushed as `last` itself, so rounding in the product cannot shift it.
        const double step = static_cast<double>(last) / static_cast<double>(n_chunks - 1);
        for (int j = 0; j < n_chunks - 1; ++j) starts.push_back(static_cast<std::size_t>(j * step));
        starts.push_back(last);
    }
    // std::unique drops only neighbouring repeats, hence the ascending order. With last = 2 and
    // five excerpts, 0, 0, 1, 1, 2 becomes 0, 1, 2.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

std::vector<FrontReading> readings_of(const JoinedRows& rows, ViewRenderer& renderer, int n_chunks, double chunk_s) {
    std::vector<FrontReading> readings;
    const std::size_t n = rows.frames();
    if (n < LEAST_ROWS) return readings;
    // Kept as a double so that a very long chunk_s cannot overflow an integer; it is cast only
    // once it is known to be no more than n.
    const double span = std::trunc(chunk_s * renderer.sample_rate()) + NFFT;
    if (span <= 0.0) return readings;  // a negative excerpt length holds no block
    // A run no longer than one excerpt is rendered once from row 0, without consulting n_chunks.
    const std::vector<std::size_t> starts = static_cast<double>(n) <= span
                                                ? std::vector<std::size_t>{0}
                                                : excerpt_starts(n - static_cast<std::size_t>(span), n_chunks);
    const std::size_t columns = rows.channels();
    std::vector<float> block(PIECE * columns);
    for (const std::size_t start : starts) {
        // Excerpts are not adjacent in the recording, so what the renderer holds from the previous
        // one must not leak into this one.
        renderer.reset();
        const std::size_t length =
            std::min(n - start, static_cast<std::size_t>(std::min(span, static_cast<double>(n))));
        // Only whole blocks are rendered; a remainder shorter than HOP rows is left out.
        for (std::size_t i = 0; i + PIECE <= length; i += PIECE) {
            rows.copy(start + i, PIECE, block);
            (void)renderer.process(signal::AudioView::matrix(block.data(), PIECE, columns), 0.0);
            // Blocks starting within the first NFFT rows are rendered to fill the renderer after
            // its reset, but are not read.
            if (i >= static_cast<std::size_t>(NFFT)) {
                const FieldStats stats = renderer.stats();
                readings.push_back({stats.azimuth(), stats.level_db(), stats.directivity()});
            }
        }
    }
    return readings;
}

}  // namespace

std::vector<FrontReading> front_readings(signal::AudioView capsules, std::span<const RowRange> ranges,
                                         ViewRenderer& renderer, int n_chunks, double chunk_s) {
    check_arguments(capsules, n_chunks, chunk_s);
    return readings_of(JoinedRows(capsules, ranges), renderer, n_chunks, chunk_s);
}

std::optional<double> estimate_front(signal::AudioView capsules, ViewRenderer* renderer, int n_chunks, double chunk_s,
                                     const foundation::ShippedFolders& folders) {
    const RowRange whole{0, static_cast<std::int64_t>(capsules.frames())};
    return estimate_front(capsules, std::span<const RowRange>(&whole, 1), renderer, n_chunks, chunk_s, folders);
}

std::optional<double> estimate_front(signal::AudioView capsules, std::span<const RowRange> ranges,
                                     ViewRenderer* renderer, int n_chunks, double chunk_s,
                                     const foundation::ShippedFolders& folders) {
    // This overload calls readings_of directly, so it checks for itself, and does so before the
    // cost of building a renderer.
    check_arguments(capsules, n_chunks, chunk_s);
    const JoinedRows rows(capsules, ranges);
    std::unique_ptr<ViewRenderer> own;
    if (renderer == nullptr) {
        own = std::make_unique<ViewRenderer>(std::nullopt, SAMPLE_RATE, RENDER_BEAM, std::nullopt, folders);
        // Z is tested on the joined rows only, so sound outside the ranges has no say, and the
        // scan is skipped when there is no Z calibration.
        own->set_use_z(own->has_z_calibration() && has_live_z(rows));
        renderer = own.get();
    }
    return front_from_readings(readings_of(rows, *renderer, n_chunks, chunk_s));
}

std::optional<double> front_from_readings(std::span<const FrontReading> readings) {
    if (readings.size() < LEAST_READINGS) return std::nullopt;

    // A NaN level would break the selection's ordering; as a percentile over NaN it selects nothing.
    std::vector<double> levels;
    levels.reserve(readings.size());
    for (const FrontReading& r : readings) {
        if (std::isnan(r.level_db)) return std::nullopt;
        levels.push_back(r.level_db);
    }
    // With 20 distinct levels the rank is 0.7 × 19 = 13.3, so six readings lie above the
    // threshold, short of LEAST_SELECTED. Equal levels can let more through.
    const double threshold = signal::percentile(levels, LOUD_PERCENTILE);

    std::complex<double> vec = 0.0;
    double weight = 0.0;
    std::size_t selected = 0;
    for (const FrontReading& r : readings) {
        // Written as a negated conjunction so that a NaN directivity fails the test and is
        // skipped.
        if (!(r.level_db >= threshold && r.directivity >= LEAST_DIRECTIVITY)) continue;
        // Summing unit vectors avoids the jump at ±π: 179° and −179° average to 180°, where
        // averaging the numbers would give 0°.
        vec += r.directivity * std::complex<double>(std::cos(r.azimuth), std::sin(r.azimuth));
        weight += r.directivity;
        ++selected;
    }
    // The ratio is 1 when all selected readings agree and falls as they spread: two equal weights
    // 90° apart give 0.71, opposite ones 0. Testing the count first means weight is at least about
    // 10 × 0.3 when it divides.
    if (selected < LEAST_SELECTED || std::abs(vec) / weight < LEAST_RESULTANT) return std::nullopt;
    return std::atan2(vec.imag(), vec.real());
}

}  // namespace tarkel::ambisonics
