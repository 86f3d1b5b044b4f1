#include "transcription/scoring.h"

#include "foundation/json_writer.h"
#include "foundation/keyed_hash.h"
#include "foundation/text.h"
#include "transcription/transcription.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace tarkel::transcription {
namespace {

bool is_word_char(char32_t c) { return c == U'_' || foundation::is_letter_or_number(c); }

enum class Op : std::uint8_t { equal, substitute, remove, insert };

const char* op_name(Op op) {
    switch (op) {
        case Op::equal:
            return "equal";
        case Op::substitute:
            return "substitute";
        case Op::remove:
            return "delete";
        case Op::insert:
            return "insert";
    }
    return "";
}

// The backtrace's choices: a deletion, an insertion where the diagonal ties, else a pair.
constexpr std::uint8_t PAIR = 0;
constexpr std::uint8_t DELETE = 1;
constexpr std::uint8_t INSERT = 2;

using Word = std::uint64_t;
constexpr std::size_t WORD_BITS = 64;

// The rows of `a` where each of its items stands, as one bit per row: a symbol standing in at
// least one row of 64 on average keeps a bit row of its own; a rarer one keeps its rows' numbers
// and has its bits set in a scratch row for one column and cleared after, so the rows held never
// outgrow 64 bit rows however many the distinct items.
class ItemRows {
public:
    ItemRows(std::span<const int> a, std::span<const int> b) : words_((a.size() + WORD_BITS - 1) / WORD_BITS) {
        std::unordered_map<int, int> ids;
        std::vector<int> row_ids(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            row_ids[i] = ids.emplace(a[i], static_cast<int>(ids.size())).first->second;
        std::vector<std::size_t> counts(ids.size() + 1, 0);
        for (const int id : row_ids) ++counts[static_cast<std::size_t>(id) + 1];
        dense_of_.assign(ids.size(), NONE);
        for (std::size_t id = 0; id < ids.size(); ++id) {
            if (counts[id + 1] >= words_) {
                dense_of_[id] = dense_.size() / words_;
                dense_.resize(dense_.size() + words_, 0);
            }
        }
        // Positions of the rare items, grouped by item.
        std::partial_sum(counts.begin(), counts.end(), counts.begin());
        starts_ = counts;
        positions_.resize(a.size());
        std::vector<std::size_t> fill = counts;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto id = static_cast<std::size_t>(row_ids[i]);
            if (dense_of_[id] != NONE)
                dense_[dense_of_[id] * words_ + i / WORD_BITS] |= Word{1} << (i % WORD_BITS);
            else
                positions_[fill[id]++] = static_cast<std::uint32_t>(i);
        }
        scratch_.assign(words_, 0);
        zero_.assign(words_, 0);
        column_ids_.resize(b.size());
        for (std::size_t j = 0; j < b.size(); ++j) {
            const auto found = ids.find(b[j]);
            column_ids_[j] = found == ids.end() ? -1 : found->second;
        }
    }

    [[nodiscard]] std::size_t words() const { return words_; }

    /// The bit rows matching column j (from 0) of `b`; release() it before the next column.
    const Word* take(std::size_t j) {
        const int id = column_ids_[j];
        if (id < 0) return zero_.data();
        const auto item = static_cast<std::size_t>(id);
        if (dense_of_[item] != NONE) return dense_.data() + dense_of_[item] * words_;
        for (std::size_t k = starts_[item]; k < starts_[item + 1]; ++k)
            scratch_[positions_[k] / WORD_BITS] |= Word{1} << (positions_[k] % WORD_BITS);
        return scratch_.data();
    }
    void release(std::size_t j) {
        const int id = column_ids_[j];
        if (id < 0) return;
        const auto item = static_cast<std::size_t>(id);
        if (dense_of_[item] != NONE) return;
        for (std::size_t k = starts_[item]; k < starts_[item + 1]; ++k) scratch_[positions_[k] / WORD_BITS] = 0;
    }

private:
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::size_t words_;
    std::vector<std::size_t> dense_of_;  // an item's bit row in dense_, or NONE
    std::vector<Word> dense_;
    std::vector<std::size_t> starts_;  // an item's rare positions: starts_[id] .. starts_[id + 1]
    std::vector<std::uint32_t> positions_;
    std::vector<Word> scratch_, zero_;
    std::vector<int> column_ids_;
};

// One column of the unit-cost table as differences down it: bit i - 1 of `plus` set where
// D[i][j] - D[i - 1][j] is +1, of `minus` where it is -1, 0 elsewhere.
struct ColumnDeltas {
    std::vector<Word> plus, minus;
};

// The next column's vertical differences from this one's, 64 rows a word, over the first
// `words` words, the top row rising by one per column (D[0][j] = j). With `Across`, the horizontal
// differences D[i][j] - D[i][j - 1] of the new column land in `across_plus` and `across_minus`.
template <bool Across>
void advance_column(Word* plus, Word* minus, const Word* equal, std::size_t words, Word* across_plus = nullptr,
                    Word* across_minus = nullptr) {
    // The difference along the row above the word: +1 at the top.
    Word carry_plus = 1, carry_minus = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const Word pv = plus[w], mv = minus[w];
        const Word xv = equal[w] | mv;
        const Word eq = equal[w] | carry_minus;
        const Word xh = (((eq & pv) + pv) ^ pv) | eq;
        const Word ph = mv | ~(xh | pv);
        const Word mh = pv & xh;
        if constexpr (Across) {
            across_plus[w] = ph;
            across_minus[w] = mh;
        }
        const Word shifted_plus = (ph << 1) | carry_plus;
        const Word shifted_minus = (mh << 1) | carry_minus;
        carry_plus = ph >> (WORD_BITS - 1);
        carry_minus = mh >> (WORD_BITS - 1);
        plus[w] = shifted_minus | ~(xv | shifted_plus);
        minus[w] = shifted_plus & xv;
    }
}

int bit_delta(const Word* plus, const Word* minus, std::size_t row) {
    const Word bit = Word{1} << (row % WORD_BITS);
    return (plus[row / WORD_BITS] & bit) ? 1 : (minus[row / WORD_BITS] & bit) ? -1 : 0;
}

// The full unit-cost table of `a` (rows) against `b` (columns), its differences computed 64 rows
// at a time, and its backtrace. The forward pass keeps every `span`-th column's differences; the
// backtrace then computes the columns of one stretch again from the column before it, above the
// row it has reached only, with their horizontal differences, and walks through them. With span
// about sqrt(m / 2) the memory is some n sqrt(2 m) / 16 bytes and the work one and a half passes
// over the table, each 64 cells one word step; the choices are the full table's own, cell by cell.
std::vector<Op> bit_parallel_backtrace(std::span<const int> a, std::span<const int> b) {
    const std::size_t n = a.size(), m = b.size();
    ItemRows rows(a, b);
    const std::size_t words = rows.words();
    const std::size_t span =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(static_cast<double>(m) / 2.0)));
    // Column 0: D[i][0] = i, every difference +1.
    std::vector<Word> plus(words, ~Word{0}), minus(words, 0);
    std::vector<Word> checkpoints;  // column c * span's two rows of words, for c = 0, 1, ...
    checkpoints.reserve((m / span + 1) * 2 * words);
    for (std::size_t j = 0; j < m; ++j) {
        if (j % span == 0) {
            checkpoints.insert(checkpoints.end(), plus.begin(), plus.end());
            checkpoints.insert(checkpoints.end(), minus.begin(), minus.end());
        }
        advance_column<false>(plus.data(), minus.data(), rows.take(j), words);
        rows.release(j);
    }
    int cost = static_cast<int>(m);
    for (std::size_t i = 0; i < n; ++i) cost += bit_delta(plus.data(), minus.data(), i);

    // A stretch's columns, four rows of words each: down +, down -, across +, across -.
    std::vector<Word> stretch(span * 4 * words);
    std::vector<Op> reversed;
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
        const std::size_t first = (j - 1) / span * span;  // the stretch holds columns first + 1 .. j
        const std::size_t above = (i + WORD_BITS - 1) / WORD_BITS;
        const Word* start = checkpoints.data() + first / span * 2 * words;
        std::copy(start, start + above, plus.begin());
        std::copy(start + words, start + words + above, minus.begin());
        for (std::size_t c = first; c < j; ++c) {
            Word* column = stretch.data() + (c - first) * 4 * words;
            advance_column<true>(plus.data(), minus.data(), rows.take(c), above, column + 2 * words,
                                 column + 3 * words);
            rows.release(c);
            std::copy(plus.begin(), plus.begin() + static_cast<std::ptrdiff_t>(above), column);
            std::copy(minus.begin(), minus.begin() + static_cast<std::ptrdiff_t>(above), column + words);
        }
        while (i > 0 && j > first) {
            const Word* column = stretch.data() + (j - 1 - first) * 4 * words;
            const int down = bit_delta(column, column + words, i - 1);
            if (down == 1) {
                reversed.push_back(Op::remove);
                --i;
                cost -= 1;
                continue;
            }
            const int across = bit_delta(column + 2 * words, column + 3 * words, i - 1);
            const int across_above = i > 1 ? bit_delta(column + 2 * words, column + 3 * words, i - 2) : 1;
            const int diagonal = cost - down - across_above;
            if (across == 1 && diagonal == cost) {
                reversed.push_back(Op::insert);
                --j;
                cost -= 1;
            } else {
                reversed.push_back(a[i - 1] == b[j - 1] ? Op::equal : Op::substitute);
                --i;
                --j;
                cost = diagonal;
            }
        }
    }
    reversed.insert(reversed.end(), i, Op::remove);
    reversed.insert(reversed.end(), j, Op::insert);
    return reversed;
}

// At least the number of edits turning `a` into `b`: each surplus item of one side against the
// other's counts is deleted, inserted or substituted.
std::size_t distance_floor(std::span<const int> a, std::span<const int> b) {
    std::unordered_map<int, std::ptrdiff_t> balance;
    for (const int item : a) ++balance[item];
    for (const int item : b) --balance[item];
    std::size_t surplus_a = 0, surplus_b = 0;
    for (const auto& [item, count] : balance)
        (count > 0 ? surplus_a : surplus_b) += static_cast<std::size_t>(std::abs(count));
    return std::max(surplus_a, surplus_b);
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
                    if (std::abs(d) <= e - 1) row = table.at(e - 1, d) + 1;               // a pair
                    if (d + 1 <= e - 1) row = std::max(row, table.at(e - 1, d + 1) + 1);  // a deletion
                    if (d - 1 >= 1 - e) row = std::max(row, table.at(e - 1, d - 1));      // an insertion
                }
                if (d < -n || d > m || row < std::max<std::ptrdiff_t>(0, -d)) {
                    row = NONE;
                } else {
                    // A step past the diagonal's last cell stays on it: neighbouring cells differ
                    // by at most one edit.
                    row = std::min(row, std::min(n, m - d));
                    while (row < n && row + d < m &&
                           a[static_cast<std::size_t>(row)] == b[static_cast<std::size_t>(row + d)])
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

// The reaches' own memory at most: 4 MiB.
constexpr std::size_t MOST_REACHES = std::size_t{1} << 20;

// The fewest unit-cost edits turning `a` into `b`, as operations in reading order, the fixed
// tie-break taken cell by cell along the backtrace. Texts close for their length read the costs
// from their furthest-reaching rows, tried while those stay under an eighth of the bit-parallel
// table's word steps (and its floor on the distance lets that come out before any work); others
// take the whole table 64 rows a word step. Either way the result is the full table's, tie-break
// included, in memory far below the product of the lengths.
void align_middle(std::span<const int> a, std::span<const int> b, std::vector<Op>& ops) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<Op> reversed;
    if (n > 0 && m > 0) {
        const std::size_t word_steps = m * ((n + WORD_BITS - 1) / WORD_BITS);
        const std::size_t most_cells = std::min(word_steps / 8, MOST_REACHES);
        const std::size_t floor = distance_floor(a, b);
        const std::optional<FurthestReach> reach =
            (floor + 1) * (floor + 1) <= most_cells ? FurthestReach::fill(a, b, most_cells) : std::nullopt;
        if (reach) {
            const auto choice = [&](std::size_t i, std::size_t j) -> std::uint8_t {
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
            reversed = bit_parallel_backtrace(a, b);
        }
    } else {
        reversed.assign(n, Op::remove);
        reversed.insert(reversed.end(), m, Op::insert);
    }
    ops.insert(ops.end(), reversed.rbegin(), reversed.rend());
}

// Whether align_middle spends at most `budget` steps on the pair: the bit-parallel table's word
// steps (one and a half passes), or, tried only where the floor on the distance allows it, the
// furthest reaches filled up to the budget.
bool middle_within(std::span<const int> a, std::span<const int> b, std::size_t budget) {
    const std::size_t word_steps = b.size() * ((a.size() + WORD_BITS - 1) / WORD_BITS);
    if (word_steps + word_steps / 2 <= budget) return true;
    const std::size_t floor = distance_floor(a, b);
    return (floor + 1) * (floor + 1) <= budget && FurthestReach::fill(a, b, budget).has_value();
}

// The lengths of the longest common prefix of the two, then of the longest common suffix of what
// remains.
std::pair<std::size_t, std::size_t> common_ends(std::span<const int> reference, std::span<const int> hypothesis) {
    std::size_t prefix = 0;
    while (prefix < reference.size() && prefix < hypothesis.size() && reference[prefix] == hypothesis[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < reference.size() - prefix && suffix < hypothesis.size() - prefix &&
           reference[reference.size() - 1 - suffix] == hypothesis[hypothesis.size() - 1 - suffix])
        ++suffix;
    return {prefix, suffix};
}

bool items_within(std::span<const int> reference, std::span<const int> hypothesis, std::size_t budget) {
    const auto [prefix, suffix] = common_ends(reference, hypothesis);
    return middle_within(reference.subspan(prefix, reference.size() - prefix - suffix),
                         hypothesis.subspan(prefix, hypothesis.size() - prefix - suffix), budget);
}

// The words as integers, equal words equal integers.
std::pair<std::vector<int>, std::vector<int>> interned(const std::vector<std::string>& reference,
                                                       const std::vector<std::string>& hypothesis) {
    std::unordered_map<std::string, int, foundation::KeyedHash, std::equal_to<>> ids;
    auto intern = [&](const std::vector<std::string>& words) {
        std::vector<int> items;
        items.reserve(words.size());
        for (const auto& word : words) items.push_back(ids.emplace(word, static_cast<int>(ids.size())).first->second);
        return items;
    };
    std::vector<int> ref_items = intern(reference);
    return {std::move(ref_items), intern(hypothesis)};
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
    const auto [prefix, suffix] = common_ends(reference, hypothesis);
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
            case Op::equal:
                result.hits += count;
                break;
            case Op::substitute:
                result.substitutions += count;
                break;
            case Op::remove:
                result.deletions += count;
                break;
            case Op::insert:
                result.insertions += count;
                break;
        }
    }
    const double errors = result.substitutions + result.deletions + result.insertions;
    const double reference_items = result.hits + result.substitutions + result.deletions;
    result.wer = reference_items > 0 ? errors / reference_items : 0.0;
    result.mer = reference_items + result.insertions > 0 ? errors / (reference_items + result.insertions) : 0.0;
    return result;
}

WordAlignment _process_words(std::string_view reference, std::string_view hypothesis) {
    WordAlignment out{
        .result = {}, .ref_words = normalized_words(reference), .hyp_words = normalized_words(hypothesis)};
    if (out.ref_words.empty()) empty_reference();
    const auto [ref_items, hyp_items] = interned(out.ref_words, out.hyp_words);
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

bool alignments_within(std::string_view reference, std::string_view hypothesis, std::size_t budget) {
    const auto [ref_words, hyp_words] = interned(normalized_words(reference), normalized_words(hypothesis));
    if (!items_within(ref_words, hyp_words, budget)) return false;
    const std::u32string ref_chars = _char_tokens(reference).chars, hyp_chars = _char_tokens(hypothesis).chars;
    return items_within(std::vector<int>(ref_chars.begin(), ref_chars.end()),
                        std::vector<int>(hyp_chars.begin(), hyp_chars.end()), budget);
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
    json.key("wer");
    json.value(wer);
    json.key("mer");
    json.value(mer);
    json.key("wil");
    json.value(wil);
    json.key("wip");
    json.value(wip);
    json.key("hits");
    json.value(hits);
    json.key("substitutions");
    json.value(substitutions);
    json.key("deletions");
    json.value(deletions);
    json.key("insertions");
    json.value(insertions);
    json.key("reference_words");
    json.value(reference_words);
    json.key("hypothesis_words");
    json.value(hypothesis_words);
    json.key("cer");
    json.value(cer);
    json.key("characters");
    json.begin_object();
    json.key("hits");
    json.value(characters.hits);
    json.key("substitutions");
    json.value(characters.substitutions);
    json.key("deletions");
    json.value(characters.deletions);
    json.key("insertions");
    json.value(characters.insertions);
    json.key("reference_characters");
    json.value(characters.reference_characters);
    json.key("hypothesis_characters");
    json.value(characters.hypothesis_characters);
    json.end_object();
    json.end_object();
}

}  // namespace tarkel::transcription
