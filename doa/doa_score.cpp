#include "doa/doa_score.h"

#include "doa/score_figure.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/label_rows.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "plot/figure.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double DEG_PER_RAD = 180.0 / std::numbers::pi;
constexpr double RAD_PER_DEG = std::numbers::pi / 180.0;

// ---- text helpers over code points ----

bool space(char32_t c) { return foundation::is_unicode_space(c); }

std::u32string_view strip(std::u32string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string utf8(std::u32string_view s) { return foundation::encode_utf8(s); }

// The line boundaries of a text read from a file: LF, CR (alone or before LF), vertical tab,
// form feed, the separators 0x1C to 0x1E, NEL and the Unicode line and paragraph separators.
bool line_boundary(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

std::vector<std::u32string_view> split_lines(std::u32string_view text) {
    std::vector<std::u32string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!line_boundary(text[i])) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::u32string_view> split_at_tabs(std::u32string_view line) {
    std::vector<std::u32string_view> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == U'\t') {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// The fields of `text` between runs of white space, at most `max_fields` of them (0: no limit);
// the last keeps the rest of the text from its first character on.
std::vector<std::u32string_view> split_at_space(std::u32string_view text, std::size_t max_fields = 0) {
    std::vector<std::u32string_view> fields;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && space(text[i])) ++i;
        if (i == text.size()) break;
        if (max_fields != 0 && fields.size() + 1 == max_fields) {
            fields.push_back(text.substr(i));
            break;
        }
        const std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

// The general number syntax of times and of the bare four-token notation.
std::optional<double> general_number(std::u32string_view field) { return foundation::parse_real(utf8(field)); }

// ---- the strict number of the parenthesised and bare notations ----
//
// [-+]?\d*\.?\d+(?:[eE][-+]?\d+)? with \d any decimal digit. Every notation follows a number with
// white space, a comma, a parenthesis or the end of the text, none of which a number can hold, so
// the longest match is the only one that can lead on: the scanner is greedy and the caller checks
// what comes after.

std::size_t digits_at(std::u32string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && foundation::decimal_digit_value(s[i]) >= 0) ++i;
    return i - at;
}

// The end of the number starting at `at`, or none.
std::optional<std::size_t> number_end(std::u32string_view s, std::size_t at) {
    std::size_t i = at;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) ++i;
    const std::size_t whole = digits_at(s, i);
    i += whole;
    if (i < s.size() && s[i] == U'.' && digits_at(s, i + 1) > 0) {
        i += 1 + digits_at(s, i + 1);
    } else if (whole == 0) {
        return std::nullopt;
    }
    if (i < s.size() && (s[i] == U'e' || s[i] == U'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == U'+' || s[j] == U'-')) ++j;
        const std::size_t exponent = digits_at(s, j);
        if (exponent > 0) i = j + exponent;
    }
    return i;
}

std::size_t skip_space(std::u32string_view s, std::size_t i) {
    while (i < s.size() && space(s[i])) ++i;
    return i;
}

// Reads a number at `i` into `out`, moving `i` past it.
bool read_number(std::u32string_view s, std::size_t& i, double& out) {
    const std::optional<std::size_t> end = number_end(s, i);
    if (!end) return false;
    const std::optional<double> value = general_number(s.substr(i, *end - i));
    if (!value) return false;
    out = *value;
    i = *end;
    return true;
}

// "(" number "," number "," number ")" with white space anywhere between, matched at `open`.
std::optional<Vec3> parenthesised_at(std::u32string_view s, std::size_t open) {
    Vec3 xyz{};
    std::size_t i = open + 1;
    for (int k = 0; k < 3; ++k) {
        i = skip_space(s, i);
        if (!read_number(s, i, xyz[static_cast<std::size_t>(k)])) return std::nullopt;
        i = skip_space(s, i);
        const char32_t expected = k < 2 ? U',' : U')';
        if (i >= s.size() || s[i] != expected) return std::nullopt;
        ++i;
    }
    return xyz;
}

// Exactly three numbers separated by runs of white space, nothing else.
std::optional<Vec3> bare_triple(std::u32string_view s) {
    Vec3 xyz{};
    std::size_t i = skip_space(s, 0);
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            const std::size_t after = skip_space(s, i);
            if (after == i) return std::nullopt;
            i = after;
        }
        if (!read_number(s, i, xyz[static_cast<std::size_t>(k)])) return std::nullopt;
    }
    if (skip_space(s, i) != s.size()) return std::nullopt;
    return xyz;
}

bool is_ignore_name(std::u32string_view text) {
    const std::string lowered = foundation::lower_unicode(utf8(strip(text)));
    return std::find(IGNORE_NAMES.begin(), IGNORE_NAMES.end(), lowered) != IGNORE_NAMES.end();
}

// ---- numbers ----

double round_places(double value, int places) {
    const std::string text = foundation::format_fixed(value, places);
    if (!std::isfinite(value)) return value;
    double rounded = value;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

// Python's floored modulo: the remainder takes the sign of the divisor, a zero one is +0.
double floored_mod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0.0) {
        if ((b < 0.0) != (m < 0.0)) m += b;
    } else {
        m = std::copysign(0.0, b);
    }
    return m;
}

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double mean(std::span<const double> values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

// The larger of the two as the built-in max of the scoring's reference keeps it: the first
// unless the second compares greater (so a NaN already held stays, and one offered later is
// passed over).
double keep_larger(double held, double offered) { return offered > held ? offered : held; }

std::string to_text(double value, int decimals) { return foundation::format_fixed(value, decimals); }

}  // namespace

// ---- the label file ----

std::string Label::text() const {
    std::string out = "Label(" + to_text(start, 3) + ", " + to_text(end, 3) + ", ";
    if (ignore || !xyz) return out + "IGNORED)";
    out += foundation::quoted(name) + ", (";
    for (std::size_t k = 0; k < 3; ++k) {
        if (k > 0) out += ", ";
        out += foundation::repr_real(round_places((*xyz)[k], 4));
    }
    return out + "))";
}

namespace {

// The stem as the label workflow names it: the file name less its last extension, where an
// extension is a dot with something on both sides ("a.b.wav" gives "a.b", ".take" and "take."
// stay whole).
fs::path sibling(const fs::path& audio_path, std::string_view suffix) {
    const std::string name = audio_path.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw signal::InvalidArgument("The recording path " + foundation::quoted(audio_path.string()) +
                                      " names no file.");
    const std::size_t dot = name.rfind('.');
    const std::string stem =
        (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) ? name.substr(0, dot) : name;
    return fs::path(audio_path).replace_filename(stem + std::string(suffix));
}

// The form of a UTF-16 text, named for the line that refuses it: by its byte-order mark, or by
// NUL bytes in every other byte of its start (an editor's "Unicode" may write no mark); none for
// other text. A UTF-8 label file holds no NUL, and read as UTF-8 a UTF-16 one gives no label and
// no other line to say why.
std::optional<std::string> utf16_form(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return "UTF-16 little-endian (byte-order mark FF FE)";
    if (bytes.starts_with("\xFE\xFF")) return "UTF-16 big-endian (byte-order mark FE FF)";
    const std::size_t pairs = std::min<std::size_t>(bytes.size(), 512) / 2;
    std::size_t nul_second = 0, nul_first = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const bool first = bytes[2 * i] == '\0', second = bytes[2 * i + 1] == '\0';
        nul_second += second && !first;
        nul_first += first && !second;
    }
    if (2 * nul_second > pairs) return "UTF-16 little-endian (NULs in alternate bytes)";
    if (2 * nul_first > pairs) return "UTF-16 big-endian (NULs in alternate bytes)";
    return std::nullopt;
}

}  // namespace

fs::path labels_path_for(const fs::path& audio_path) { return sibling(audio_path, ".txt"); }

fs::path score_path_for(const fs::path& audio_path) { return sibling(audio_path, SCORE_SUFFIX); }

std::optional<NamedVector> _parse_vector(std::string_view rest_utf8) {
    const std::u32string rest = foundation::code_points(rest_utf8);

    // The parenthesised triple anywhere, blanks and tabs taken out first, so that a sign written
    // apart from its digits still belongs to them; other white space stays.
    std::u32string packed;
    for (char32_t c : rest)
        if (c != U' ' && c != U'\t') packed += c;
    for (std::size_t open = packed.find(U'('); open != std::u32string::npos; open = packed.find(U'(', open + 1)) {
        if (const std::optional<Vec3> xyz = parenthesised_at(packed, open)) {
            const std::u32string_view before = std::u32string_view(rest).substr(0, rest.find(U'('));
            return NamedVector{utf8(strip(before)), *xyz};
        }
    }

    const std::u32string_view trimmed = strip(rest);
    if (const std::optional<Vec3> xyz = bare_triple(trimmed)) return NamedVector{"", *xyz};

    const std::vector<std::u32string_view> tokens = split_at_space(trimmed);
    if (tokens.size() == 4) {
        Vec3 xyz{};
        bool all = true;
        for (std::size_t k = 0; k < 3 && all; ++k) {
            const std::optional<double> value = general_number(tokens[k + 1]);
            all = value.has_value();
            if (all) xyz[k] = *value;
        }
        if (all) return NamedVector{utf8(tokens[0]), xyz};
    }
    return std::nullopt;
}

std::vector<Label> parse_labels(const fs::path& path, std::optional<double> recording_s) {
    std::string bytes;
    try {
        bytes = foundation::read_regular_file(path, foundation::SIDECAR_MAX_BYTES);
    } catch (const fs::filesystem_error&) {
        return {};
    } catch (const foundation::FileRefusedError& refused) {
        // Not the ground truth anyone wrote (past the cap, a FIFO, a device): no labels, said once.
        foundation::write_err("[doa-score] " + path.filename().string() + ": " + refused.reason() +
                              "; no labels read\n");
        return {};
    }
    if (const std::optional<std::string> utf16 = utf16_form(bytes)) {
        foundation::write_err("[doa-score] " + path.filename().string() + ": " + *utf16 +
                              " text, not UTF-8; no labels read\n");
        return {};
    }
    std::u32string text = foundation::code_points(bytes);
    // A byte-order mark (Windows editors write one) would glue itself to the first start time and
    // cost the first label.
    if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);

    std::vector<Label> labels;
    foundation::DroppedRows unreadable;
    std::size_t clipped = 0;
    std::string first_clipped;
    const std::vector<std::u32string_view> lines = split_lines(text);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::u32string_view line = strip(lines[row]);
        if (line.empty() || line.front() == U'#') continue;
        std::vector<std::u32string_view> fields = split_at_tabs(line);
        if (fields.size() < 3) fields = split_at_space(line, 3);
        if (fields.size() < 3) continue;
        std::optional<double> start = general_number(fields[0]);
        std::optional<double> end = general_number(fields[1]);
        if (!start || !end) continue;
        if (*end < *start) std::swap(start, end);
        // A time typed with a few digits too many would otherwise lay the score's grid out to it.
        if (recording_s && *end > *recording_s) {
            if (clipped++ == 0)
                first_clipped = "line " + std::to_string(row + 1) + " ends at " + foundation::repr_real(*end) + " s";
            end = *recording_s;
            start = std::min(*start, *recording_s);
        }

        std::u32string label_text(fields[2]);
        for (std::size_t k = 3; k < fields.size(); ++k) {
            label_text += U'\t';
            label_text += fields[k];
        }
        if (is_ignore_name(label_text)) {
            labels.push_back(Label{*start, *end, utf8(strip(label_text)), std::nullopt, true});
            continue;
        }
        std::optional<NamedVector> vector = _parse_vector(utf8(label_text));
        if (!vector || (vector->xyz[0] == 0.0 && vector->xyz[1] == 0.0 && vector->xyz[2] == 0.0)) {
            unreadable.add(row + 1, "times but no readable direction");
            continue;
        }
        std::string name = vector->name.empty() ? "gt" + std::to_string(labels.size() + 1) : vector->name;
        labels.push_back(Label{*start, *end, std::move(name), vector->xyz, false});
    }
    if (unreadable.count() > 0)
        foundation::write_err("[doa-score] " + path.filename().string() + ": " + unreadable.summary() + "\n");
    if (clipped > 0)
        foundation::write_err("[doa-score] " + path.filename().string() + ": " + first_clipped +
                              ", past the recording's end at " + to_text(*recording_s, 3) + " s; " +
                              std::to_string(clipped) + " label(s) clipped to it\n");
    return labels;
}

// ---- predictions, overlap spans and direction errors ----

std::vector<DoaPrediction> predictions_from_timeline(const DoaTimeline& timeline, std::int64_t sample_rate,
                                                     std::int64_t hop_size, double min_energy) {
    if (sample_rate <= 0)
        throw signal::InvalidArgument("DoA predictions need a positive sample rate, got " +
                                      std::to_string(sample_rate) + ".");
    const double rate = static_cast<double>(sample_rate);
    const double span = static_cast<double>(hop_size) / rate;
    const double floor = std::max(0.0, min_energy);
    std::vector<DoaPrediction> predictions;
    for (const DoaTimelineEntry& entry : timeline) {
        const double t0 = static_cast<double>(entry.sample_index) / rate;
        const double t1 = t0 + span;
        for (std::size_t slot = 0; slot < entry.tracks.size(); ++slot) {
            const DoaTrack& track = entry.tracks[slot];
            const double energy = track.energy;
            if (energy <= 0.0 || energy < floor) continue;
            if (track.x == 0.0f && track.y == 0.0f && track.z == 0.0f) continue;
            predictions.push_back(DoaPrediction{t0, t1, {track.x, track.y, track.z}, static_cast<int>(slot)});
        }
    }
    return predictions;
}

std::vector<TimeSpan> overlap_spans(std::span<const Label> labels) {
    std::vector<TimeSpan> intervals;
    for (const Label& label : labels)
        if (!label.ignore && label.xyz && label.end > label.start) intervals.emplace_back(label.start, label.end);
    if (intervals.size() < 2) return {};

    std::vector<double> edges;
    for (const auto& [start, end] : intervals) {
        edges.push_back(start);
        edges.push_back(end);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    // The depth at a time t, the intervals with start <= t < end, is the starts at or before t less
    // the ends at or before it (every interval ends after it starts). The midpoints only grow, so
    // one sweep over the sorted starts and ends counts them all.
    std::vector<double> starts;
    std::vector<double> ends;
    for (const auto& [start, end] : intervals) {
        starts.push_back(start);
        ends.push_back(end);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    std::size_t started = 0;
    std::size_t ended = 0;
    std::vector<TimeSpan> spans;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double a = edges[k];
        const double b = edges[k + 1];
        const double mid = 0.5 * (a + b);
        if (std::isnan(mid)) continue;  // between -inf and +inf: no interval holds it
        while (started < starts.size() && starts[started] <= mid) ++started;
        while (ended < ends.size() && ends[ended] <= mid) ++ended;
        if (started - ended < 2) continue;
        if (!spans.empty() && std::abs(spans.back().second - a) < 1e-09) {
            spans.back().second = b;
        } else {
            spans.emplace_back(a, b);
        }
    }
    return spans;
}

double _angular_error(const Vec3& a, const Vec3& b) {
    const double na = norm(a);
    const double nb = norm(b);
    if (na <= 0.0 || nb <= 0.0) return INF;
    const double dot = (a[0] / na) * (b[0] / nb) + (a[1] / na) * (b[1] / nb) + (a[2] / na) * (b[2] / nb);
    return std::acos(std::clamp(dot, -1.0, 1.0)) * DEG_PER_RAD;
}

double _azimuth_error(const Vec3& a, const Vec3& b) {
    if (norm(a) <= 0.0 || norm(b) <= 0.0) return INF;
    return _circ_abs_err(_azimuth_deg(b), _azimuth_deg(a));
}

double _azimuth_deg(const Vec3& xyz) { return std::atan2(xyz[0], xyz[2]) * DEG_PER_RAD; }

double _circ_abs_err(double est, double true_deg) {
    return std::abs(floored_mod(est - true_deg + 180.0, 360.0) - 180.0);
}

// ---- segment metrics ----

double _circ_mean_deg(std::span<const double> angles_deg) {
    double s = 0.0;
    double c = 0.0;
    for (double angle : angles_deg) {
        const double rad = angle * RAD_PER_DEG;
        s += std::sin(rad);
        c += std::cos(rad);
    }
    return std::atan2(s, c) * DEG_PER_RAD;
}

namespace {

// The time the spans hold, as disjoint half-open spans in order, so that whether a time lies in
// any of them is one binary search rather than a test against each.
std::vector<TimeSpan> union_of(std::vector<TimeSpan> spans) {
    std::erase_if(spans, [](const TimeSpan& span) { return !(span.first < span.second); });  // empty or NaN: no time
    std::sort(spans.begin(), spans.end());
    std::vector<TimeSpan> out;
    for (const TimeSpan& span : spans) {
        if (!out.empty() && span.first <= out.back().second)
            out.back().second = std::max(out.back().second, span.second);
        else
            out.push_back(span);
    }
    return out;
}

// Whether some span of the union holds `t` (first <= t < second); never for a NaN.
bool held(const std::vector<TimeSpan>& spans, double t) {
    const auto after = std::upper_bound(spans.begin(), spans.end(), t,
                                        [](double time, const TimeSpan& span) { return time < span.first; });
    return after != spans.begin() && t < std::prev(after)->second;
}

// The hops that may overlap a label, found without a pass over every hop per label (20,000 labels
// over a long recording took minutes): the hops a label can count (none that is skipped) of
// finite times sorted by start, and the longest of them, bound where an overlapping hop can
// start; the few of other times are always tried. near() gives a superset of the overlapping
// hops in their original order, so the caller's own test decides, exactly as a pass over all of
// them would, and a label walks no hop that nested or crowded labels made count for none.
class HopWindows {
public:
    HopWindows(std::span<const DoaPrediction> hops, const std::vector<bool>& skipped) {
        for (std::size_t p = 0; p < hops.size(); ++p) {
            if (skipped[p]) continue;
            const double start = hops[p].start_s;
            const double end = hops[p].end_s;
            if (std::isfinite(start) && std::isfinite(end)) {
                by_start_.emplace_back(start, p);
                longest_ = std::max(longest_, end - start);
            } else {
                other_.push_back(p);
            }
        }
        std::sort(by_start_.begin(), by_start_.end());
    }

    // Every hop that can overlap [start, end), in the order of the hops, into `out`.
    void near(double start, double end, std::vector<std::size_t>& out) const {
        out = other_;
        // An overlapping hop ends after `start` and is at most longest_ long, so it starts after
        // start - longest_; it starts before `end`. A NaN bound keeps every hop, as the test would.
        const bool bounded = !std::isnan(start) && !std::isnan(end);
        const auto first = bounded ? std::upper_bound(by_start_.begin(), by_start_.end(), start - longest_,
                                                      [](double t, const auto& hop) { return t < hop.first; })
                                   : by_start_.begin();
        const auto last = bounded ? std::lower_bound(first, by_start_.end(), end,
                                                     [](const auto& hop, double t) { return hop.first < t; })
                                  : by_start_.end();
        for (auto it = first; it != last; ++it) out.push_back(it->second);
        // Hops come in time order, so the sort is a check that finds them in order.
        if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    }

private:
    std::vector<std::pair<double, std::size_t>> by_start_;  // (start, hop index) of finite hops
    std::vector<std::size_t> other_;                        // hops with an infinite or NaN time
    double longest_ = 0.0;
};

}  // namespace

std::optional<SegmentMetrics> segment_metrics(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                                              const SegmentOptions& options) {
    std::vector<TimeSpan> skip_spans;
    for (const Label& label : labels)
        if (label.ignore) skip_spans.emplace_back(label.start, label.end);
    if (options.single_talker_only) {
        const std::vector<TimeSpan> overlaps = overlap_spans(labels);
        skip_spans.insert(skip_spans.end(), overlaps.begin(), overlaps.end());
    }
    skip_spans = union_of(std::move(skip_spans));
    // Whether a hop is skipped, and its azimuth, depend on the hop alone: worked out once here
    // rather than once per label.
    std::vector<bool> skipped(predictions.size());
    std::vector<double> azimuth(predictions.size());
    for (std::size_t p = 0; p < predictions.size(); ++p) {
        const double mid = 0.5 * (predictions[p].start_s + predictions[p].end_s);
        skipped[p] = held(skip_spans, mid);
        azimuth[p] = _azimuth_deg(predictions[p].xyz);
    }

    const HopWindows windows(predictions, skipped);
    SegmentMetrics metrics;
    metrics.single_talker_only = options.single_talker_only;
    std::vector<double> seg_err;
    std::vector<double> seg_sme;
    std::vector<std::size_t> near;
    for (const Label& label : labels) {
        if (label.ignore || !label.xyz) continue;
        ++metrics.n_labels;
        const double true_az = _azimuth_deg(*label.xyz);

        std::vector<std::pair<int, std::vector<double>>> by_slot;  // in order of first hop
        windows.near(label.start, label.end, near);
        for (const std::size_t p : near) {
            const DoaPrediction& hop = predictions[p];
            if (hop.end_s <= label.start || hop.start_s >= label.end) continue;
            auto it = std::find_if(by_slot.begin(), by_slot.end(), [&](const auto& s) { return s.first == hop.slot; });
            if (it == by_slot.end()) it = by_slot.insert(by_slot.end(), {hop.slot, {}});
            it->second.push_back(azimuth[p]);
        }

        const std::pair<int, std::vector<double>>* best = nullptr;
        double best_err = 0.0;
        for (const auto& candidate : by_slot) {
            if (candidate.second.size() < static_cast<std::size_t>(std::max(options.min_hops, 0))) continue;
            const double err = _circ_abs_err(_circ_mean_deg(candidate.second), true_az);
            if (!best || err < best_err) {
                best = &candidate;
                best_err = err;
            }
        }
        if (!best) continue;

        const std::vector<double>& az_list = best->second;
        std::vector<double> hop_errors;
        for (double az : az_list) hop_errors.push_back(_circ_abs_err(az, true_az));
        seg_err.push_back(best_err);
        seg_sme.push_back(mean(hop_errors));
        metrics.per_segment.push_back(SegmentEntry{label.start, label.end, best->first, true_az,
                                                   _circ_mean_deg(az_list), best_err, seg_sme.back(),
                                                   static_cast<int>(az_list.size())});
    }
    if (seg_err.empty()) return std::nullopt;

    metrics.acc_deg = mean(seg_err);
    std::vector<double> squared;
    for (double err : seg_err) squared.push_back((err - metrics.acc_deg) * (err - metrics.acc_deg));
    metrics.prec_a_deg = std::sqrt(mean(squared));
    metrics.sample_mean_err_deg = mean(seg_sme);
    metrics.worst_segment_deg = seg_err.front();
    for (double err : seg_err)
        if (std::isnan(err) || err > metrics.worst_segment_deg) metrics.worst_segment_deg = err;
    metrics.n_scored = static_cast<int>(metrics.per_segment.size());
    return metrics;
}

std::string segment_summary_line(const std::optional<SegmentMetrics>& result) {
    if (!result) return "";
    return "Acc=" + to_text(result->acc_deg, 1) + "\u00b0 | PrecA(seg)=" + to_text(result->prec_a_deg, 1) +
           "\u00b0 | SampleMeanErr=" + to_text(result->sample_mean_err_deg, 1) + "\u00b0";
}

// ---- time-grid scoring ----

namespace {

// An interval as the grid holds it: the bins [i0, i1) it covers and its direction.
struct Span {
    std::size_t i0, i1;
    const Vec3* xyz;
};

// The intervals covering the bin the sweep has reached: each enters at its first bin and leaves
// at its stop, in time linear in the intervals, and the set is never more than what covers one
// bin.
class CoverSweep {
public:
    explicit CoverSweep(std::span<const Span> spans) : spans_(spans), place_(spans.size()) {
        for (std::size_t k = 0; k < spans.size(); ++k) by_start_.push_back(k);
        by_stop_ = by_start_;
        std::sort(by_start_.begin(), by_start_.end(),
                  [&](std::size_t a, std::size_t b) { return spans[a].i0 < spans[b].i0; });
        std::sort(by_stop_.begin(), by_stop_.end(),
                  [&](std::size_t a, std::size_t b) { return spans[a].i1 < spans[b].i1; });
    }

    // Moves to bin `bin`: every bin in turn, from 0.
    void advance(std::size_t bin) {
        for (; stopped_ < by_stop_.size() && spans_[by_stop_[stopped_]].i1 <= bin; ++stopped_) {
            const std::size_t gone = by_stop_[stopped_];
            const std::size_t last = covering_.back();
            covering_[place_[gone]] = last;
            place_[last] = place_[gone];
            covering_.pop_back();
        }
        for (; started_ < by_start_.size() && spans_[by_start_[started_]].i0 <= bin; ++started_) {
            place_[by_start_[started_]] = covering_.size();
            covering_.push_back(by_start_[started_]);
        }
    }

    // The intervals over the bin, by their position in the spans, in no particular order.
    [[nodiscard]] const std::vector<std::size_t>& covering() const { return covering_; }

private:
    std::span<const Span> spans_;
    std::vector<std::size_t> by_start_;
    std::vector<std::size_t> by_stop_;
    std::vector<std::size_t> place_;  // where each covering interval sits in covering_
    std::vector<std::size_t> covering_;
    std::size_t started_ = 0;
    std::size_t stopped_ = 0;
};

}  // namespace

DoaScoreResult score(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                     const ScoreOptions& options) {
    if (labels.empty() || predictions.empty()) return {};
    const double grid_s = options.grid_s;
    if (!(grid_s > 0.0) || !std::isfinite(grid_s))
        throw signal::InvalidArgument("The DoA score's grid step must be a positive number of seconds, got " +
                                      foundation::repr_real(grid_s) + ".");

    double latest = predictions.front().end_s;
    for (const DoaPrediction& p : predictions) latest = keep_larger(latest, p.end_s);
    double latest_label = labels.front().end;
    for (const Label& label : labels) latest_label = keep_larger(latest_label, label.end);
    const double t_end = keep_larger(latest, latest_label) + 0.5;
    if (!std::isfinite(t_end))
        throw signal::InvalidArgument("The DoA score's time grid cannot end at " + foundation::repr_real(t_end) +
                                      " s.");
    const double bins = std::ceil(t_end / grid_s);
    if (bins > static_cast<double>(MAX_GRID_BINS))
        throw signal::InvalidArgument("The DoA score's time grid would need " + foundation::format_g(bins, 6) +
                                      " bins to reach " + foundation::repr_real(t_end) + " s.");
    const std::size_t n = bins > 0.0 ? static_cast<std::size_t>(bins) : 0;
    if (n == 0) return {};

    DoaScoreResult result;
    result.times.resize(n);
    for (std::size_t k = 0; k < n; ++k) result.times[k] = static_cast<double>(k) * grid_s;
    const std::vector<double>& times = result.times;
    // The number of instants below x (a NaN counting as above them all): the first bin an
    // interval starting at x covers, or the stop of one ending there.
    auto below = [&](double x) -> std::size_t {
        if (std::isnan(x)) return n;
        return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), x) - times.begin());
    };

    // Coverage from the edges alone: +1 in the bin where an interval starts and -1 in its stop,
    // summed along the grid, so a label costs two entries however long it is and however many
    // others it overlaps.
    std::vector<Span> spans;
    std::vector<int> label_edges(n + 1, 0);
    std::vector<int> ignore_edges(n + 1, 0);
    for (const Label& label : labels) {
        const std::size_t i0 = below(label.start);
        const std::size_t i1 = below(label.end);
        if (i1 <= i0) continue;
        if (label.ignore) {
            ++ignore_edges[i0];
            --ignore_edges[i1];
            continue;
        }
        if (!label.xyz)
            throw signal::InvalidArgument("The DoA label " + label.text() + " is neither a direction nor ignored.");
        spans.push_back(Span{i0, i1, &*label.xyz});
        ++label_edges[i0];
        --label_edges[i1];
    }

    std::vector<bool> ignored(n, false);
    std::vector<bool> gt_active(n, false);
    std::size_t overlap_bins = 0;
    std::size_t overlap_excluded_bins = 0;
    int depth = 0;
    int ignoring = 0;
    int max_depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        depth += label_edges[i];
        ignoring += ignore_edges[i];
        max_depth = std::max(max_depth, depth);
        const bool overlap = depth >= 2;
        ignored[i] = ignoring > 0 || (options.single_talker_only && overlap);
        gt_active[i] = depth > 0 && !ignored[i];
        if (overlap) ++overlap_bins;
        if (overlap && !gt_active[i]) ++overlap_excluded_bins;
    }
    if (spans.empty()) return {};

    std::vector<Span> hops;
    for (const DoaPrediction& prediction : predictions) {
        const std::size_t i0 = below(prediction.start_s);
        const std::size_t i1 = below(prediction.end_s);
        if (i1 > i0) hops.push_back(Span{i0, i1, &prediction.xyz});
    }

    // The labels and the predictions over each bin, kept up to date while the grid is swept, so
    // no bin holds a list of its own: every bin compares what covers it, pair by pair.
    auto error = options.azimuth_only ? _azimuth_error : _angular_error;
    CoverSweep label_cover(spans);
    CoverSweep hop_cover(hops);
    std::vector<bool> pred_active(n, false);
    std::vector<double> best_err(n, INF);
    for (std::size_t i = 0; i < n; ++i) {
        label_cover.advance(i);
        hop_cover.advance(i);
        pred_active[i] = !hop_cover.covering().empty();
        if (ignored[i]) continue;
        for (const std::size_t p : hop_cover.covering())
            for (const std::size_t g : label_cover.covering()) {
                const double err = error(*spans[g].xyz, *hops[p].xyz);
                if (!std::isnan(err) && err < best_err[i]) best_err[i] = err;
            }
    }

    std::vector<bool> detected(n, false);
    std::vector<bool> false_pos(n, false);
    std::vector<double> errors;
    std::size_t gt_bins = 0;
    std::size_t non_gt_bins = 0;
    std::size_t false_pos_bins = 0;
    std::size_t ignored_bins = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ignored[i]) {
            pred_active[i] = false;
            ++ignored_bins;
        }
        detected[i] = gt_active[i] && pred_active[i] && std::isfinite(best_err[i]);
        false_pos[i] = pred_active[i] && !gt_active[i];
        if (gt_active[i]) ++gt_bins;
        if (!gt_active[i] && !ignored[i]) ++non_gt_bins;
        if (false_pos[i]) ++false_pos_bins;
        if (detected[i]) errors.push_back(best_err[i]);
    }

    result.scored = true;
    result.grid_s = grid_s;
    result.segment = segment_metrics(labels, predictions,
                                     {.min_hops = MIN_SEGMENT_HOPS, .single_talker_only = options.single_talker_only});
    result.gt_active = std::move(gt_active);
    result.pred_active = std::move(pred_active);
    result.detected = std::move(detected);
    result.false_pos = std::move(false_pos);
    result.ignored = std::move(ignored);
    result.best_err = std::move(best_err);
    result.labels.assign(labels.begin(), labels.end());
    result.max_overlap = max_depth;
    result.single_talker_only = options.single_talker_only;
    result.azimuth_only = options.azimuth_only;
    result.overlap_time_s = static_cast<double>(overlap_bins) * grid_s;
    result.overlap_excluded_s = options.single_talker_only ? static_cast<double>(overlap_excluded_bins) * grid_s : 0.0;
    if (errors.empty()) {
        result.mean_error_deg = INF;
        result.median_error_deg = INF;
    } else {
        result.mean_error_deg = mean(errors);
        std::sort(errors.begin(), errors.end());
        const std::size_t half = errors.size() / 2;
        result.median_error_deg = errors.size() % 2 ? errors[half] : (errors[half - 1] + errors[half]) / 2.0;
    }
    result.detection_pct = gt_bins ? 100.0 * static_cast<double>(errors.size()) / static_cast<double>(gt_bins) : 0.0;
    result.false_alarm_pct =
        non_gt_bins ? 100.0 * static_cast<double>(false_pos_bins) / static_cast<double>(non_gt_bins) : 0.0;
    result.n_labels = static_cast<int>(spans.size());
    result.gt_time_s = static_cast<double>(gt_bins) * grid_s;
    result.ignored_time_s = static_cast<double>(ignored_bins) * grid_s;
    result.scored_time_s = static_cast<double>(errors.size()) * grid_s;
    return result;
}

std::string summary_line(const DoaScoreResult& result) {
    if (result.empty()) return "";
    std::string line = std::string(result.azimuth_only ? "azimuth error" : "angular error") + " " +
                       to_text(result.mean_error_deg, 1) + "\u00b0, detection " + to_text(result.detection_pct, 0) +
                       "%, false alarm " + to_text(result.false_alarm_pct, 0) + "%";
    if (result.segment) line += " | " + segment_summary_line(result.segment);
    return line;
}

// ---- scoring a finished pass ----

DoaScoreResult score_recording(const fs::path& audio_path, const DoaTimeline& timeline, std::int64_t sample_rate,
                               std::int64_t hop_size, const ScoreRecordingOptions& options) {
    // Outside the guard: a recording path that names no file is the caller's mistake, not a
    // failure of the scoring.
    const fs::path labels_path = options.labels_path.empty() ? labels_path_for(audio_path) : options.labels_path;
    try {
        const std::vector<Label> labels =
            options.labels ? *options.labels : parse_labels(labels_path, options.recording_s);
        if (labels.empty()) return {};
        const std::vector<DoaPrediction> predictions = predictions_from_timeline(timeline, sample_rate, hop_size);
        DoaScoreResult result = score(labels, predictions, {.azimuth_only = options.azimuth_only});
        if (result.empty()) return {};
        result.labels_path = labels_path;
        if (options.write_png) {
            if (options.renderer == nullptr) throw plot::FigureError("no figure renderer");
            const fs::path out = score_path_for(audio_path);
            render_score_png(out, result, *options.renderer, "", options.ring);
            result.score_out = out;
        }
        foundation::write_err("[doa-score] " + labels_path.filename().string() + ": " + std::to_string(labels.size()) +
                              " labels, " + summary_line(result) + "\n");
        return result;
    } catch (const std::exception& error) {
        foundation::write_err("[doa-score] scoring failed (" + foundation::describe_error(error) + ")\n");
    } catch (...) {
        foundation::write_err("[doa-score] scoring failed (" +
                              foundation::describe_exception(std::current_exception()) + ")\n");
    }
    return {};
}

}  // namespace tarkel::doa
