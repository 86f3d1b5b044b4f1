#include "transcription/scoring.h"

#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "transcription/transcription.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_map>

namespace tarkel::transcription {
namespace {

bool is_word_char(char32_t c) { return c == U'_' || foundation::is_letter_or_number(c); }

enum class Op : std::uint8_t { equal, substitute, remove, insert };

const char* op_name(Op op) {
    switch (op) {
        case Op::equal: return "equal";
        case Op::substitute: return "substitute";
        case Op::remove: return "delete";
        case Op::insert: return "insert";
    }
    return "";
}

// The backtrace's choice at one cell, two bits each, four cells a byte: the table holds no costs,
// only what the fixed tie-break would take there.
constexpr std::uint8_t PAIR = 0;
constexpr std::uint8_t DELETE = 1;
constexpr std::uint8_t INSERT = 2;

// The cells of a band of diagonals: row i (from 1) holds columns i + lo .. i + hi.
class BandTable {
public:
    BandTable(std::size_t rows, std::ptrdiff_t lo, std::ptrdiff_t hi)
        : lo_(lo), width_(static_cast<std::size_t>(hi - lo + 1)), bits_((rows * width_ + 3) / 4, 0) {}
    void set(std::size_t i, std::size_t j, std::uint8_t code) {
        const std::size_t cell = index(i, j);
        bits_[cell / 4] |= static_cast<std::uint8_t>(code << (2 * (cell % 4)));
    }
    [[nodiscard]] std::uint8_t get(std::size_t i, std::size_t j) const {
        const std::size_t cell = index(i, j);
        return (bits_[cell / 4] >> (2 * (cell % 4))) & 3;
    }

private:
    [[nodiscard]] std::size_t index(std::size_t i, std::size_t j) const {
        return (i - 1) * width_ +
               static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(i) - lo_);
    }
    std::ptrdiff_t lo_;
    std::size_t width_;
    std::vector<std::uint8_t> bits_;
};

// The unit-cost table of `a` against `b` over the cells that a path of at most `k` edits can
// reach, with each cell's backtrace choice: cell (i, j) lies on such a path only when
// |j - i| + |(m - n) - (j - i)| <= k, since an alignment needs at least that many edits to pass
// through it. Every cell an alignment of at most k edits passes through, and every neighbour the
// tie-break compares it with on equal terms, then holds the full table's value, so when the last
// cell costs at most k the choices along the backtrace are the full table's own. Returns that
// cost, or none when the alignment needs more than k edits.
std::optional<int> fill_band(std::span<const int> a, std::span<const int> b, std::size_t k, std::optional<BandTable>& table) {
    constexpr int FAR = std::numeric_limits<int>::max() / 2;
    const auto n = static_cast<std::ptrdiff_t>(a.size());
    const auto m = static_cast<std::ptrdiff_t>(b.size());
    const std::ptrdiff_t delta = m - n;
    const std::ptrdiff_t spare = (static_cast<std::ptrdiff_t>(k) - std::abs(delta)) / 2;
    const std::ptrdiff_t lo = std::min<std::ptrdiff_t>(0, delta) - spare;
    const std::ptrdiff_t hi = std::max<std::ptrdiff_t>(0, delta) + spare;
    table.emplace(a.size(), lo, hi);
    std::vector<int> previous(static_cast<std::size_t>(m + 2), FAR), current(static_cast<std::size_t>(m + 2), FAR);
    for (std::ptrdiff_t j = 0; j <= std::min(m, hi); ++j) previous[static_cast<std::size_t>(j)] = static_cast<int>(j);
    for (std::ptrdiff_t i = 1; i <= n; ++i) {
        const std::ptrdiff_t first = std::max<std::ptrdiff_t>(1, i + lo);
        const std::ptrdiff_t last = std::min(m, i + hi);
        // The cell left of the band: column 0 where the band reaches it, else beyond reach.
        current[static_cast<std::size_t>(first - 1)] = first == 1 && -i >= lo ? static_cast<int>(i) : FAR;
        const int item = a[static_cast<std::size_t>(i - 1)];
        for (std::ptrdiff_t jj = first; jj <= last; ++jj) {
            const auto j = static_cast<std::size_t>(jj);
            const int remove = previous[j] + 1;
            const int insert = current[j - 1] + 1;
            const int diagonal = previous[j - 1] + (item == b[j - 1] ? 0 : 1);
            const int cost = std::min({remove, insert, diagonal});
            current[j] = cost;
            if (cost == remove) {
                table->set(static_cast<std::size_t>(i), j, DELETE);
            } else if (cost == insert && cost == previous[j - 1]) {
                table->set(static_cast<std::size_t>(i), j, INSERT);
            }
        }
        // The next row reads one column further right: beyond this row's band it is out of reach.
        if (last + 1 <= m) current[static_cast<std::size_t>(last + 1)] = FAR;
        std::swap(previous, current);
    }
    const int cost = previous[static_cast<std::size_t>(m)];
    if (cost > static_cast<int>(k)) return std::nullopt;
    return cost;
}

// The unit-cost table of `a` against `b` read from its furthest-reaching rows. Along a diagonal
// d = j - i a cell never costs less than the one before it, so the cells of d costing at most e
// are a prefix of it; the table keeps, for each e up to the alignment's own distance, the last
// row of each diagonal inside that prefix, and a cell's cost is the fewest e whose prefix holds it.
// Filled edit count by edit count, each reach sliding on along equal items, the work grows with
// the texts' length plus the square of their distance: a long transcript with a tenth of its
// words edited costs a few million cells instead of its length times its distance.
class FurthestReach {
public:
    static constexpr int FAR = std::numeric_limits<int>::max() / 2;

    /// The table, or none once it would hold more than `most_cells` reaches before the distance
    /// is found.
    static std::optional<FurthestReach> fill(std::span<const int> a, std::span<const int> b, std::size_t most_cells) {
        constexpr std::ptrdiff_t NONE = std::numeric_limits<int>::min() / 4;
        const auto n = static_cast<std::ptrdiff_t>(a.size());
        const auto m = static_cast<std::ptrdiff_t>(b.size());
        FurthestReach table;
        // Address space only: the pages come as the reaches fill them, and none is copied.
        table.reach_.reserve(most_cells);
        for (std::ptrdiff_t e = 0;; ++e) {
            if (static_cast<std::size_t>((e + 1) * (e + 1)) > most_cells) return std::nullopt;
            table.reach_.resize(static_cast<std::size_t>((e + 1) * (e + 1)));
            for (std::ptrdiff_t d = -e; d <= e; ++d) {
                std::ptrdiff_t row = e == 0 ? 0 : NONE;
                if (e > 0) {
                    if (std::abs(d) <= e - 1) row = table.at(e - 1, d) + 1;          // a pair
                    if (d + 1 <= e - 1) row = std::max(row, table.at(e - 1, d + 1) + 1);  // a deletion
                    if (d - 1 >= 1 - e) row = std::max(row, table.at(e - 1, d - 1));      // an insertion
                }
                if (d < -n || d > m || row < std::max<std::ptrdiff_t>(0, -d)) {
                    row = NONE;
                } else {
                    // A step past the diagonal's last cell stays on it: neighbouring cells differ
                    // by at most one edit.
                    row = std::min(row, std::min(n, m - d));
                    while (row < n && row + d < m && a[static_cast<std::size_t>(row)] == b[static_cast<std::size_t>(row + d)])
                        ++row;
                }
                table.reach_[static_cast<std::size_t>(e * e + d + e)] = static_cast<int>(row);
            }
            if (std::abs(m - n) <= e && table.at(e, m - n) >= n) {
                table.distance_ = e;
                return table;
            }
        }
    }

    /// The cost of cell (i, j), or FAR where it exceeds the alignment's distance.
    [[nodiscard]] int cost(std::ptrdiff_t i, std::ptrdiff_t j) const {
        const std::ptrdiff_t d = j - i;
        std::ptrdiff_t lo = std::abs(d), hi = distance_;
        if (lo > hi || at(hi, d) < i) return FAR;
        while (lo < hi) {
            const std::ptrdiff_t mid = (lo + hi) / 2;
            if (at(mid, d) >= i)
                hi = mid;
            else
                lo = mid + 1;
        }
        return static_cast<int>(lo);
    }

private:
    [[nodiscard]] std::ptrdiff_t at(std::ptrdiff_t e, std::ptrdiff_t d) const {
        return reach_[static_cast<std::size_t>(e * e + d + e)];
    }
    std::vector<int> reach_;  // edit count e's reaches at e * e, diagonals -e .. e
    std::ptrdiff_t distance_ = 0;
};

// The fewest unit-cost edits turning `a` into `b`, as operations in reading order, the fixed
// tie-break taken cell by cell along the backtrace. Close texts read the costs from their
// furthest-reaching rows; where those would outgrow a band table (texts far apart for their
// length), the table is filled only over a band of diagonals wide enough for the alignment's own
// number of edits (tried at a few dozen beyond the length difference, then twice as many until it
// suffices), so time and memory grow with the texts' length times their difference rather than
// with the product of their lengths. Either way the result is the full table's, tie-break included.
void align_middle(std::span<const int> a, std::span<const int> b, std::vector<Op>& ops) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<Op> reversed;
    if (n > 0 && m > 0) {
        const std::size_t difference = n > m ? n - m : m - n;
        // At distance e the reaches take 4 (e + 1)^2 bytes and a band n (e + 1) / 4: the reaches
        // are kept up to four times the band's memory (e + 1 <= n / 4, far quicker to fill) and
        // at most 128 MiB.
        const std::size_t quarter = n / 4;
        const std::size_t most_cells = std::clamp<std::size_t>(quarter * quarter, 4096, std::size_t{1} << 25);
        const std::optional<FurthestReach> reach = FurthestReach::fill(a, b, most_cells);
        std::optional<BandTable> table;
        if (!reach) {
            for (std::size_t extra = 64;; extra *= 2) {
                const std::size_t k = difference + std::min(extra, n + m);
                if (fill_band(a, b, k, table) || extra >= n + m) break;
            }
        }
        const auto choice = [&](std::size_t i, std::size_t j) -> std::uint8_t {
            if (!reach) return table->get(i, j);
            const auto row = static_cast<std::ptrdiff_t>(i), column = static_cast<std::ptrdiff_t>(j);
            const int cost = reach->cost(row, column);
            if (cost == reach->cost(row - 1, column) + 1) return DELETE;
            if (cost == reach->cost(row, column - 1) + 1 && cost == reach->cost(row - 1, column - 1)) return INSERT;
            return PAIR;
        };
        std::size_t i = n, j = m;
        while (i > 0 && j > 0) {
            switch (choice(i, j)) {
                case DELETE:
                    reversed.push_back(Op::remove);
                    --i;
                    break;
                case INSERT:
                    reversed.push_back(Op::insert);
                    --j;
                    break;
                default:
                    reversed.push_back(a[i - 1] == b[j - 1] ? Op::equal : Op::substitute);
                    --i;
                    --j;
            }
        }
        reversed.insert(reversed.end(), i, Op::remove);
        reversed.insert(reversed.end(), j, Op::insert);
    } else {
        reversed.assign(n, Op::remove);
        reversed.insert(reversed.end(), m, Op::insert);
    }
    ops.insert(ops.end(), reversed.rbegin(), reversed.rend());
}

[[noreturn]] void empty_reference() { throw TranscriptionError("the reference text is empty after normalization"); }

}  // namespace

std::string normalize_text(std::string_view text) {
    const std::u32string lowered = foundation::code_points(foundation::lower_unicode(text));
    std::u32string out;
    out.reserve(lowered.size());
    bool pending_space = false;
    auto space = [&] { pending_space = !out.empty(); };
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        const char32_t c = lowered[i];
        if (c == U'<' && i + 1 < lowered.size() && lowered[i + 1] == U'|') {
            // A special token: "<|", no bar, "|>". Where the first bar is not followed by ">",
            // no token starts here.
            const std::size_t bar = lowered.find(U'|', i + 2);
            if (bar != std::u32string::npos && bar + 1 < lowered.size() && lowered[bar + 1] == U'>') {
                space();
                i = bar + 1;
                continue;
            }
        }
        if (foundation::is_unicode_space(c) || !(is_word_char(c) || c == U'\'')) {
            space();
            continue;
        }
        if (pending_space) out += U' ';
        pending_space = false;
        out += c;
    }
    return foundation::encode_utf8(out);
}

std::vector<std::string> normalized_words(std::string_view text) {
    const std::string normalised = normalize_text(text);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < normalised.size()) {
        const std::size_t end = std::min(normalised.find(' ', start), normalised.size());
        words.push_back(normalised.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

AlignmentResult align_items(std::span<const int> reference, std::span<const int> hypothesis) {
    std::size_t prefix = 0;
    while (prefix < reference.size() && prefix < hypothesis.size() && reference[prefix] == hypothesis[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < reference.size() - prefix && suffix < hypothesis.size() - prefix &&
           reference[reference.size() - 1 - suffix] == hypothesis[hypothesis.size() - 1 - suffix])
        ++suffix;

    std::vector<Op> ops(prefix, Op::equal);
    align_middle(reference.subspan(prefix, reference.size() - prefix - suffix),
                 hypothesis.subspan(prefix, hypothesis.size() - prefix - suffix), ops);
    ops.insert(ops.end(), suffix, Op::equal);

    AlignmentResult result;
    std::size_t r = 0, h = 0;
    for (std::size_t k = 0; k < ops.size();) {
        const Op op = ops[k];
        std::size_t run = 0;
        while (k < ops.size() && ops[k] == op) {
            ++run;
            ++k;
        }
        const bool on_ref = op != Op::insert;
        const bool on_hyp = op != Op::remove;
        result.chunks.push_back({op_name(op), r, r + (on_ref ? run : 0), h, h + (on_hyp ? run : 0)});
        if (on_ref) r += run;
        if (on_hyp) h += run;
        const int count = static_cast<int>(run);
        switch (op) {
            case Op::equal: result.hits += count; break;
            case Op::substitute: result.substitutions += count; break;
            case Op::remove: result.deletions += count; break;
            case Op::insert: result.insertions += count; break;
        }
    }
    const double errors = result.substitutions + result.deletions + result.insertions;
    const double reference_items = result.hits + result.substitutions + result.deletions;
    result.wer = reference_items > 0 ? errors / reference_items : 0.0;
    result.mer = reference_items + result.insertions > 0 ? errors / (reference_items + result.insertions) : 0.0;
    return result;
}

WordAlignment _process_words(std::string_view reference, std::string_view hypothesis) {
    WordAlignment out{.result = {}, .ref_words = normalized_words(reference), .hyp_words = normalized_words(hypothesis)};
    if (out.ref_words.empty()) empty_reference();
    std::unordered_map<std::string, int> ids;
    auto intern = [&](const std::vector<std::string>& words) {
        std::vector<int> items;
        items.reserve(words.size());
        for (const auto& word : words) items.push_back(ids.emplace(word, static_cast<int>(ids.size())).first->second);
        return items;
    };
    const std::vector<int> ref_items = intern(out.ref_words);
    const std::vector<int> hyp_items = intern(out.hyp_words);
    out.result = align_items(ref_items, hyp_items);
    return out;
}

CharTokens _char_tokens(std::string_view text) {
    CharTokens tokens;
    bool gap = false;
    for (const char32_t c : foundation::code_points(normalize_text(text))) {
        if (foundation::is_unicode_space(c)) {
            gap = true;
            continue;
        }
        tokens.chars += c;
        tokens.spaced.push_back(gap && tokens.chars.size() > 1);
        gap = false;
    }
    return tokens;
}

CharAlignment _process_chars(std::string_view reference, std::string_view hypothesis) {
    CharAlignment out{.result = {}, .ref = _char_tokens(reference), .hyp = _char_tokens(hypothesis)};
    if (out.ref.chars.empty()) empty_reference();
    const std::vector<int> ref_items(out.ref.chars.begin(), out.ref.chars.end());
    const std::vector<int> hyp_items(out.hyp.chars.begin(), out.hyp.chars.end());
    out.result = align_items(ref_items, hyp_items);
    return out;
}

TranscriptionScore score(std::string_view reference, std::string_view hypothesis) {
    const WordAlignment words = _process_words(reference, hypothesis);
    const std::size_t n_ref = words.ref_words.size();
    const std::size_t n_hyp = words.hyp_words.size();
    const double hits = words.result.hits;
    const double preserved =
        n_ref == 0 || n_hyp == 0 ? 0.0 : hits * hits / (static_cast<double>(n_ref) * static_cast<double>(n_hyp));
    const CharAlignment chars = _process_chars(reference, hypothesis);
    return {
        .wer = words.result.wer * 100.0,
        .mer = words.result.mer * 100.0,
        .wil = (1.0 - preserved) * 100.0,
        .wip = preserved * 100.0,
        .hits = words.result.hits,
        .substitutions = words.result.substitutions,
        .deletions = words.result.deletions,
        .insertions = words.result.insertions,
        .reference_words = static_cast<int>(n_ref),
        .hypothesis_words = static_cast<int>(n_hyp),
        .cer = chars.result.wer * 100.0,
        .characters = {.hits = chars.result.hits,
                       .substitutions = chars.result.substitutions,
                       .deletions = chars.result.deletions,
                       .insertions = chars.result.insertions,
                       .reference_characters = static_cast<int>(chars.ref.chars.size()),
                       .hypothesis_characters = static_cast<int>(chars.hyp.chars.size())},
    };
}

void TranscriptionScore::write_json(foundation::JsonWriter& json) const {
    json.begin_object();
    json.key("wer"); json.value(wer);
    json.key("mer"); json.value(mer);
    json.key("wil"); json.value(wil);
    json.key("wip"); json.value(wip);
    json.key("hits"); json.value(hits);
    json.key("substitutions"); json.value(substitutions);
    json.key("deletions"); json.value(deletions);
    json.key("insertions"); json.value(insertions);
    json.key("reference_words"); json.value(reference_words);
    json.key("hypothesis_words"); json.value(hypothesis_words);
    json.key("cer"); json.value(cer);
    json.key("characters");
    json.begin_object();
    json.key("hits"); json.value(characters.hits);
    json.key("substitutions"); json.value(characters.substitutions);
    json.key("deletions"); json.value(characters.deletions);
    json.key("insertions"); json.value(characters.insertions);
    json.key("reference_characters"); json.value(characters.reference_characters);
    json.key("hypothesis_characters"); json.value(characters.hypothesis_characters);
    json.end_object();
    json.end_object();
}

}  // namespace tarkel::transcription
