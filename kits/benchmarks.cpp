/*
 * Loads two CSV tables, measurement results and platform descriptions, and answers lookups on
 * them. Each load takes the first candidate path that exists, reads it as UTF-8 text, splits it
 * into records and picks cells by header name. Rows are kept in vectors in file order, while maps
 * hold positions into those vectors, so lookups are quick and listings keep the order of the
 * files. A file that is absent or unreadable is reported through write_err and leaves its table
 * empty. The constructor loads both tables; lookups then only read them, apart from a
 * mutex-guarded memo. The free functions at the end forward to one process-wide instance built on
 * first use.
 */
#include "kits/benchmarks.h"

#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"
#include "kits/csv_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarkel::kits {
namespace fs = std::filesystem;

using foundation::strip;
using foundation::write_err;

namespace {

fs::path repo_dir() {
    // weakly_canonical accepts a path whose tail does not exist. Its error is taken through ec so
    // that a failure falls back to the plain absolute path instead of throwing.
    std::error_code ec;
    fs::path root = fs::weakly_canonical(foundation::source_root(), ec);
    return ec ? fs::absolute(foundation::source_root()) : root;
}

// Returns the whole file, or none with the cause in reason, which is left untouched on success.
// Only filesystem_error is turned into a reason; any other exception passes through to the caller.
std::optional<std::string> read_text(const fs::path& path, std::string& reason) {
    std::string text;
    try {
        text = foundation::read_file(path);
    } catch (const fs::filesystem_error& error) {
        reason = foundation::read_failure(error);
        return std::nullopt;
    }
    std::size_t bad = 0;
    if (!foundation::is_valid_utf8(text, &bad)) {
        reason = "not valid UTF-8 text (byte " + std::to_string(bad) + ")";
        return std::nullopt;
    }
    return text;
}

// Column name to cell position, the last column of a repeated name winning.
class Columns {
public:
    explicit Columns(const std::vector<std::string>& header) {
        for (std::size_t i = 0; i < header.size(); ++i) index_[header[i]] = i;
    }
    // None covers both an absent column and a record shorter than the header. The view points into
    // record, so it must not outlive it.
    std::optional<std::string_view> cell(const std::vector<std::string>& record, std::string_view name) const {
        auto it = index_.find(name);
        if (it == index_.end() || it->second >= record.size()) return std::nullopt;
        return record[it->second];
    }

private:
    // The transparent std::less<> lets find() take a string_view without building a string for
    // each cell read.
    std::map<std::string, std::size_t, std::less<>> index_;
};

// An absent cell and a blank one both come out as the empty string, so callers need a single test.
std::string trimmed(std::optional<std::string_view> cell) { return std::string(strip(cell.value_or(""))); }

std::string literal_of(const std::optional<std::int64_t>& v) {
    return v ? foundation::literal_int(*v) : foundation::literal_none();
}

std::string params_literal(const ParamMap& params) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, label] : params) pairs.emplace_back(foundation::quoted(name), foundation::quoted(label));
    return foundation::literal_record(pairs);
}

// The result points into params and holds only while that list is unchanged; null means the name
// is not there, which differs from an empty label.
const std::string* find_param(const ParamMap& params, std::string_view name) {
    for (const auto& [key, label] : params)
        if (key == name) return &label;
    return nullptr;
}

}  // namespace

// ---- cells ----

std::optional<double> _to_float(std::optional<std::string_view> s) {
    // An absent cell is parsed as empty text. NaN is refused here, but an infinity is not, which
    // is why _to_int and _same_label test for one themselves.
    const std::optional<double> value = foundation::parse_real(s.value_or(""), foundation::NumberText::ascii);
    if (!value || std::isnan(*value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> _to_int(std::optional<std::string_view> s) {
    auto value = _to_float(s);
    if (!value) return std::nullopt;
    // Truncation goes toward zero, so 12.9 gives 12 and -0.5 gives 0.
    double truncated = std::trunc(*value);
    // The range is checked before the cast because casting an out-of-range double is undefined.
    // The upper bound is 2^63, which a double holds exactly while the largest int64 is not
    // representable, hence >= above but < below, where -2^63 is itself valid.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

std::optional<std::int64_t> _nonneg_int(std::optional<std::string_view> text) {
    auto value = _to_int(text);
    // The sign is tested after truncation, so -0.5 passes as 0 while -1 is refused.
    if (!value || *value < 0) return std::nullopt;
    return value;
}

std::optional<std::int64_t> _bytes_to_kb(std::optional<std::string_view> s) {
    auto bytes = _nonneg_int(s);
    if (!bytes) return std::nullopt;
    // Rounds up to whole KiB: 0 gives 0, 1024 gives 1 and 1025 gives 2. Adding the remainder's
    // unit after the division avoids the overflow that adding 1023 first could cause near the top
    // of the range.
    return *bytes / 1024 + (*bytes % 1024 != 0 ? 1 : 0);
}

// Splits "name=label" pairs at commas while letting a label contain commas itself. For "a=1,
// b=x,y" the pieces are "a=1", " b=x" and "y"; the last has no '=', so it is joined back on and
// the result is a: "1", b: "x,y". Absent or empty text gives an empty list.
ParamMap parse_params(std::optional<std::string_view> text) {
    ParamMap params;
    std::string_view rest = text.value_or("");
    while (true) {
        auto comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        // Only the first '=' splits, so "k=a=b" gives k the label "a=b".
        auto eq = piece.find('=');
        if (eq != std::string_view::npos) {
            std::string name(strip(piece.substr(0, eq)));
            std::string label(strip(piece.substr(eq + 1)));
            // A repeated name replaces the earlier label but keeps its place in the list.
            auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
            if (it != params.end())
                it->second = std::move(label);
            else
                params.emplace_back(std::move(name), std::move(label));
        } else if (!params.empty()) {
            // The comma removed by the split is put back and the piece is added unstripped, so
            // "b=x, y" keeps its inner space. A piece without '=' ahead of the first pair has no
            // label to join and is dropped.
            params.back().second += ',';
            params.back().second += piece;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return params;
}

bool _same_label(std::string_view a, std::string_view b) {
    // Equal text settles it without parsing, which also covers labels that are not numbers.
    // Otherwise both must be numeric, so "16000" matches "16000.0" but "fast" matches no number.
    if (a == b) return true;
    auto x = _to_float(a), y = _to_float(b);
    if (!x || !y) return false;
    // Infinities are compared directly: the tolerance below would itself be infinite and let an
    // infinity match any finite number.
    if (std::isinf(*x) || std::isinf(*y)) return *x == *y;
    // The tolerance is relative for large values and has a floor of 1e-9 for small ones: for 16000
    // it is 0.000016, for 0.5 it is 1e-9.
    double tolerance = std::max(1e-9 * std::max(std::fabs(*x), std::fabs(*y)), 1e-9);
    return std::fabs(*x - *y) <= tolerance;
}

std::string MeasurementEntry::literal() const {
    // The list fixes the field order of the verbose log, and a field without a value is still
    // printed, as literal_none.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {foundation::quoted("retval"), literal_of(retval)},
        {foundation::quoted("mcps"), mcps ? foundation::repr_real(*mcps) : foundation::literal_none()},
        {foundation::quoted("heap_kb"), literal_of(heap_kb)},
        {foundation::quoted("stack_kb"), literal_of(stack_kb)},
        {foundation::quoted("text_kb"), literal_of(text_kb)},
        {foundation::quoted("data_kb"), literal_of(data_kb)},
        {foundation::quoted("bss_kb"), literal_of(bss_kb)},
        {foundation::quoted("sample_rate_hz"), literal_of(sample_rate_hz)},
        {foundation::quoted("frame_size_samples"), literal_of(frame_size_samples)},
        {foundation::quoted("algorithmic_latency_samples"), literal_of(algorithmic_latency_samples)},
    };
    return foundation::literal_record(pairs);
}

// ---- where the tables are ----

std::vector<fs::path> _results_paths() {
    // Order is preference: the bundle's copy, if there is a bundle folder, comes before the one in
    // the source tree.
    std::vector<fs::path> paths;
    if (auto dir = foundation::bundle_dir()) paths.push_back(*dir / RESULTS_FILENAME);
    paths.push_back(repo_dir() / "vmblock" / "library_header" / "tarkels" / RESULTS_FILENAME);
    return paths;
}

std::optional<fs::path> results_path(std::span<const fs::path> candidates) {
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // The error_code overload makes an inaccessible candidate count as not found, so the
        // search moves on instead of throwing. A folder of that name is passed over too.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Looks at the disk on each call, so it can name a file that instance() did not load because it
// appeared later.
std::optional<fs::path> results_path() { return results_path(_results_paths()); }

std::vector<fs::path> _platforms_paths() {
    std::vector<fs::path> paths;
    if (auto dir = foundation::bundle_dir()) paths.push_back(*dir / PLATFORMS_FILENAME);
    paths.push_back(repo_dir() / "vmblock" / "zoo_benchmark" / PLATFORMS_FILENAME);
    return paths;
}

bool verbose_metrics_switch() {
    const char* value = std::getenv("TARKEL_VERBOSE_METRICS");
    // Only the exact value "1" switches the row log on; unset, "0" and "true" all leave it off.
    return value && std::string_view(value) == "1";
}

// ---- loading ----

BenchmarkData::BenchmarkData(std::span<const fs::path> results_candidates,
                             std::span<const fs::path> platforms_candidates, bool verbose) {
    // Neither load depends on the other, so one table may be filled while the other is empty;
    // chipsets() and chipset_label() cope with platforms known to just one of them.
    load_results(results_candidates, verbose);
    load_platforms(platforms_candidates);
}

const BenchmarkData& BenchmarkData::instance() {
    // A function-local static is initialised once even when several threads arrive together. Paths
    // and the verbose switch are read at that moment, so later changes to the files or the
    // environment have no effect on it.
    static const BenchmarkData data(_results_paths(), _platforms_paths(), verbose_metrics_switch());
    return data;
}

void BenchmarkData::load_results(std::span<const fs::path> candidates, bool verbose) {
    auto path = results_path(candidates);
    if (!path) {
        write_err("[benchmarks] no " + std::string(RESULTS_FILENAME) + " found\n");
        return;
    }
    write_err("[benchmarks] loading results CSV: " + path->string() + "\n");
    std::string reason;
    auto text = read_text(*path, reason);
    // There is no early return here: an unreadable file becomes an empty record list, and the
    // closing summary still reports zero rows.
    if (!text) write_err("[benchmarks] cannot read " + path->string() + ": " + reason + "; no results loaded\n");
    auto records = text ? read_csv_records(*text) : std::vector<std::vector<std::string>>{};
    if (!records.empty()) {
        Columns columns(records.front());
        // Record 0 is the header that columns was built from, so data starts at 1.
        for (std::size_t r = 1; r < records.size(); ++r) {
            const auto& record = records[r];
            if (record.empty()) continue;
            auto cell = [&](std::string_view name) { return columns.cell(record, name); };
            MeasurementEntry entry;
            entry.retval = _to_int(cell("RetVal"));
            std::string kit = trimmed(cell("Tarkel"));
            std::string mode = trimmed(cell("Mode"));
            std::string platform = trimmed(cell("Platform"));
            // Rows without a kit or a mode, and those of the kit "noop", are left out. A blank
            // platform is accepted and kept under the empty id.
            if (kit.empty() || kit == "noop" || mode.empty()) continue;
            ParamMap params = parse_params(cell("Params"));
            auto sample_rate = _to_int(cell("SampleRateHz"));
            // A zero or negative rate is stored as unknown, and row() lets a row of unknown rate
            // match whatever rate is asked for.
            if (sample_rate && *sample_rate <= 0) sample_rate.reset();
            // The cost figures are taken only from a run that returned 1. Other rows are still
            // stored, so a lookup can find them and see their retval without any figures. An
            // absent retval compares unequal to 1.
            if (entry.retval == 1) {
                entry.mcps = _to_float(cell("MCPS"));
                entry.heap_kb = _bytes_to_kb(cell("HeapUsedBytes"));
                entry.stack_kb = _bytes_to_kb(cell("StackUsedBytes"));
                entry.text_kb = _bytes_to_kb(cell("TextSectionBytes"));
                entry.data_kb = _bytes_to_kb(cell("DataSectionBytes"));
                entry.bss_kb = _bytes_to_kb(cell("BssSectionBytes"));
            }
            entry.sample_rate_hz = sample_rate;
            entry.frame_size_samples = _nonneg_int(cell("FrameSizeSamples"));
            entry.algorithmic_latency_samples = _nonneg_int(cell("AlgorithmicLatencySamples"));
            // Logging has to come before the key is built, because kit, mode and later params are
            // moved from below.
            if (verbose)
                write_err("[benchmarks]   " + kit + " / " + mode + " / " + params_literal(params) + " / " + platform +
                          " -> " + entry.literal() + "\n");

            Key key{std::move(kit), std::move(mode), platform};
            // The size is taken before the append, so a new key maps to the position its bucket is
            // about to get. A key seen before keeps its bucket, and its rows gather there in file
            // order, which decides the winner in row().
            auto [it, added] = row_index_.try_emplace(key, rows_.size());
            if (added) rows_.emplace_back(std::move(key), std::vector<BenchmarkRow>{});
            rows_[it->second].second.push_back({std::move(params), sample_rate, entry});
            // Keeps each platform once, in order of first appearance; chipsets() relies on that
            // order.
            if (std::find(result_platforms_.begin(), result_platforms_.end(), platform) == result_platforms_.end())
                result_platforms_.push_back(std::move(platform));
        }
    }
    std::vector<std::string> platforms;
    for (const auto& platform : result_platforms_) platforms.push_back(foundation::quoted(platform));
    write_err("[benchmarks] loaded " + std::to_string(row_count()) +
              " row(s); platforms=" + foundation::literal_list(platforms) + "\n");
}

void BenchmarkData::load_platforms(std::span<const fs::path> candidates) {
    std::optional<fs::path> path;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // Accepts a candidate of any file type, where results_path() insists on a regular file.
        if (fs::exists(candidate, ec)) {
            path = candidate;
            break;
        }
    }
    if (path) {
        write_err("[benchmarks] loading platforms CSV: " + path->string() + "\n");
        std::string reason;
        auto text = read_text(*path, reason);
        if (!text) write_err("[benchmarks] cannot read " + path->string() + ": " + reason + "; no platforms loaded\n");
        auto records = text ? read_csv_records(*text) : std::vector<std::vector<std::string>>{};
        if (!records.empty()) {
            const auto& header = records.front();
            Columns columns(header);
            for (std::size_t r = 1; r < records.size(); ++r) {
                const auto& record = records[r];
                if (record.empty()) continue;
                std::string id = trimmed(columns.cell(record, "Platform"));
                if (id.empty()) continue;
                PlatformDetails details;
                for (std::size_t c = 0; c < header.size(); ++c) {
                    // The id is the key of the table, so it is not repeated among the details.
                    if (header[c] == "Platform") continue;
                    // A record shorter than the header gets empty values for the missing cells, so
                    // each platform carries every other column of the header.
                    std::string value(strip(c < record.size() ? std::string_view(record[c]) : std::string_view()));
                    // With a repeated header name the last column's value wins, as in Columns, but
                    // it stays at the first one's position.
                    auto it = std::find_if(details.begin(), details.end(),
                                           [&](const auto& d) { return d.first == header[c]; });
                    if (it != details.end())
                        it->second = std::move(value);
                    else
                        details.emplace_back(header[c], std::move(value));
                }
                // A repeated id replaces the earlier details as a whole and keeps the platform's
                // original place. try_emplace copies the id, so moving it into the vector
                // afterwards is fine.
                auto [it, added] = platform_index_.try_emplace(id, platforms_.size());
                if (added)
                    platforms_.emplace_back(std::move(id), std::move(details));
                else
                    platforms_[it->second].second = std::move(details);
            }
        }
    }
    write_err("[benchmarks] loaded " + std::to_string(platforms_.size()) + " platform row(s)\n");
}

std::size_t BenchmarkData::row_count() const {
    std::size_t count = 0;
    for (const auto& [key, bucket] : rows_) count += bucket.size();
    return count;
}

// ---- row lookup ----

const std::vector<BenchmarkRow>* BenchmarkData::bucket(std::string_view tarkel, std::string_view mode,
                                                       std::string_view platform) const {
    // The result points into rows_, so it stays valid only while that vector does not grow; null
    // means the combination has no rows.
    auto it = row_index_.find(Key{std::string(tarkel), std::string(mode), std::string(platform)});
    return it == row_index_.end() ? nullptr : &rows_[it->second].second;
}

std::set<std::string> BenchmarkData::_discriminating(std::string_view tarkel, std::string_view mode) const {
    // Finds the parameters that tell rows of one kit and mode apart: those with at least two
    // different labels over all platforms. Rows {a=1, b=x} and {a=2, b=x} give just a. The lock is
    // held throughout, so concurrent callers compute a set once, and the returned copy is made
    // before it is released.
    std::lock_guard lock(memo_mutex_);
    auto memo_key = std::make_pair(std::string(tarkel), std::string(mode));
    if (auto it = memo_.find(memo_key); it != memo_.end()) return it->second;
    std::map<std::string, std::set<std::string>> labels;
    for (const auto& [key, rows] : rows_) {
        if (key.kit != tarkel || key.mode != mode) continue;
        for (const auto& row : rows)
            for (const auto& [name, label] : row.params) labels[name].insert(label);
    }
    std::set<std::string> names;
    for (const auto& [name, values] : labels)
        if (values.size() > 1) names.insert(name);
    return memo_.emplace(std::move(memo_key), std::move(names)).first->second;
}

// Returns the first row in file order that fits, as a pointer into the table, or null. Only
// discriminating parameters are compared: with rows {a=1, b=x} and {a=2, b=x}, a request for
// {a=2.0, b=z} skips the first, since 2.0 is not 1, and takes the second, b never being looked at.
const MeasurementEntry* BenchmarkData::row(std::string_view tarkel, std::string_view mode, const ParamMap& params,
                                           std::string_view platform,
                                           std::optional<std::int64_t> sample_rate_hz) const {
    const auto* rows = bucket(tarkel, mode, platform);
    if (!rows || rows->empty()) return nullptr;
    const auto discriminating = _discriminating(tarkel, mode);
    for (const auto& row : *rows) {
        // The rate excludes a row only when both sides know theirs; a request without one, or with
        // 0, accepts any rate.
        if (sample_rate_hz && *sample_rate_hz != 0 && row.sample_rate_hz && *row.sample_rate_hz != *sample_rate_hz)
            continue;
        bool matches = true;
        for (const auto& name : discriminating) {
            const std::string* row_label = find_param(row.params, name);
            // A row that does not state the parameter raises no objection, but a request that
            // lacks one the row does state is a mismatch.
            if (!row_label) continue;
            const std::string* track_label = find_param(params, name);
            if (!track_label || !_same_label(*track_label, *row_label)) {
                matches = false;
                break;
            }
        }
        if (matches) return &row.entry;
    }
    return nullptr;
}

// ---- platforms ----

std::string core_class(std::string_view core) {
    // The words are views into core, split at runs of whitespace, and none is empty, so front()
    // below always has a character.
    std::vector<std::string_view> words;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    for (std::size_t i = core.find_first_not_of(blanks); i != std::string_view::npos;) {
        std::size_t end = core.find_first_of(blanks, i);
        words.push_back(core.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        i = end == std::string_view::npos ? end : core.find_first_not_of(blanks, end);
    }
    if (words.empty()) return {};
    // "Arm Cortex M7" gives "Cortex-M"; the letter is raised to upper case so that "m7" falls into
    // the same class.
    if (words.size() >= 3 && words[0] == "Arm" && words[1] == "Cortex") {
        char first = words[2].front();
        if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
        return std::string("Cortex-") + first;
    }
    // "Xtensa LX7" gives "Xtensa LX". An Xtensa core with another second word falls through to the
    // plain first word.
    if (words[0] == "Xtensa" && words.size() >= 2) {
        if (words[1] == "HiFi" || words[1] == "Fusion") return "Xtensa HiFi";
        if (words[1].starts_with("LX")) return "Xtensa LX";
    }
    return std::string(words[0]);
}

std::string _exact_chip(std::string_view mcu) {
    std::string_view text = strip(mcu);
    // Takes the text in the last parentheses when the cell ends with them: in "Board (AB12)" the "
    // (" is at 5, so start is 7, stop is 11 and the result is "AB12". Without them the whole cell
    // is the chip.
    auto open = text.rfind(" (");
    if (open != std::string_view::npos && text.ends_with(")")) {
        // The last " (" cannot overlap the final ")" unless the text is exactly " ()"-shaped.
        std::size_t start = open + 2;
        std::size_t stop = text.size() - 1;
        return std::string(strip(start <= stop ? text.substr(start, stop - start) : std::string_view()));
    }
    // A lone dash counts as no chip, so chipset_label() then shows the core alone.
    if (text == "-") return {};
    return std::string(text);
}

const PlatformDetails* BenchmarkData::details_of(std::string_view platform_id) const {
    auto it = platform_index_.find(platform_id);
    return it == platform_index_.end() ? nullptr : &platforms_[it->second].second;
}

std::string BenchmarkData::detail(std::string_view platform_id, std::string_view column) const {
    // An unknown platform, an unknown column and a blank cell all give the same empty string.
    if (const auto* details = details_of(platform_id))
        for (const auto& [name, value] : *details)
            if (name == column) return value;
    return {};
}

// Lists platforms that have results: first the described ones in the platform table's order, then
// the undescribed ones in the results' order. With descriptions A, B, C and results C, D, A the
// answer is A, C, D.
std::vector<std::string> BenchmarkData::chipsets() const {
    std::vector<std::string> ids;
    auto has_results = [&](const std::string& id) {
        return std::find(result_platforms_.begin(), result_platforms_.end(), id) != result_platforms_.end();
    };
    for (const auto& [id, details] : platforms_)
        if (has_results(id)) ids.push_back(id);
    for (const auto& id : result_platforms_)
        if (!platform_index_.contains(id)) ids.push_back(id);
    return ids;
}

std::string BenchmarkData::chipset_label(std::string_view platform_id) const {
    // Without a core the raw id is the label. Otherwise core "Arm Cortex M7" with MCU "Board
    // (AB12)" reads "Arm Cortex M7 (AB12)".
    std::string core = detail(platform_id, "Core");
    if (core.empty()) return std::string(platform_id);
    std::string chip = _exact_chip(detail(platform_id, "MCU"));
    return chip.empty() ? core : core + " (" + chip + ")";
}

std::string BenchmarkData::platform_class(std::string_view platform_id) const {
    return core_class(detail(platform_id, "Core"));
}

PlatformDetails BenchmarkData::platform_details(std::string_view platform_id) const {
    const auto* details = details_of(platform_id);
    return details ? *details : PlatformDetails{};
}

std::optional<double> BenchmarkData::clock_mhz(std::string_view platform_id) const {
    auto clock = _to_float(detail(platform_id, "ClockMHz"));
    // Zero and negative clocks count as unknown, so a value returned is above zero.
    if (clock && *clock > 0) return clock;
    return std::nullopt;
}

// ---- the process-wide tables ----

const MeasurementEntry* row(std::string_view tarkel, std::string_view mode, const ParamMap& params,
                            std::string_view platform, std::optional<std::int64_t> sample_rate_hz) {
    // The first call to any of these wrappers loads both files on the calling thread. The pointer
    // returned refers to the static tables and so lasts until the program exits.
    return BenchmarkData::instance().row(tarkel, mode, params, platform, sample_rate_hz);
}
std::vector<std::string> chipsets() { return BenchmarkData::instance().chipsets(); }
std::string chipset_label(std::string_view platform_id) { return BenchmarkData::instance().chipset_label(platform_id); }
std::string platform_class(std::string_view platform_id) {
    return BenchmarkData::instance().platform_class(platform_id);
}
PlatformDetails platform_details(std::string_view platform_id) {
    return BenchmarkData::instance().platform_details(platform_id);
}
std::optional<double> clock_mhz(std::string_view platform_id) {
    return BenchmarkData::instance().clock_mhz(platform_id);
}

bool is_stand_in(const PlatformDetails& details) {
    // The marker may stand anywhere in the Note cell, with other text around it. Details without a
    // Note column, including the empty ones of an unknown platform, give false.
    return std::ranges::any_of(details, [](const auto& detail) {
        return detail.first == "Note" && detail.second.find(STAND_IN_NOTE) != std::string::npos;
    });
}

}  // namespace tarkel::kits
