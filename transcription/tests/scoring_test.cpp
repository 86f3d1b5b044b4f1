/*
 * Pins down text normalisation, the word and character scores and the marked-up alignments, mostly
 * through tables of worked examples. The aligner behind the scores is checked against a fixture
 * file, against edit distances found by breadth-first search, and against full_table_chunks, a
 * plain implementation kept here for comparison. Random inputs come from Dice with fixed seeds, so
 * a failing pair appears again on the next run. The tests share no state; some read files from the
 * source tree, and one needs a system Python.
 */
#include "transcription/scoring.h"

#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "tarkel_test_paths.h"
#include "transcription/alignment.h"
#include "transcription/transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

namespace tarkel::transcription {
namespace {

using tarkel::testing::message_of;

// The rows fix what separates words: special tokens, punctuation and combining marks turn into a
// space, runs of space shrink to one, and the ends are trimmed. The plain apostrophe is kept even
// at a word's edge, while U+2019 splits the word. Scores count these pieces, so "3.5" is two
// words.
TEST(Normalize, FoldsCasePunctuationSpecialTokensAndSpace) {
    // U+0130 lowers to "i" followed by a combining dot, and the dot then becomes a space, which
    // gives "i stanbul". The alignment table further down depends on this split.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Hello, World!", "hello world"},
        {"<|en|>Hi there", "hi there"},
        {"x<|endoftext|>y", "x y"},
        {"a<|b|c|>d", "a b c d"},  // the first bar is not followed by ">": no token there
        {"don't", "don't"},
        {"'quoted'", "'quoted'"},
        {"don\u2019t", "don t"},
        {"real-time", "real time"},
        {"3.5", "3 5"},
        {"snake_case", "snake_case"},
        {"42 x\u00b2 \u2167", "42 x\u00b2 \u2177"},  // digits, a superscript and a Roman numeral are words
        {"cafe\u0301 au lait", "cafe au lait"},      // the combining accent becomes a space
        {"e\u0301te\u0301", "e te"},
        {"\u0939\u093f\u0928\u094d\u0926\u0940", "\u0939 \u0928 \u0926"},  // Devanagari signs
        {"\u0130stanbul", "i stanbul"},
        {"Stra\u00dfe", "stra\u00dfe"},
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
        {"a\tb\u00a0c\nd\u3000e", "a b c d e"},
        {"  ... !!", ""},
        {"ab\xff"
         "cd",
         "ab cd"},  // a malformed byte reads as U+FFFD, no word
    };
    for (const auto& [text, normalised] : rows) EXPECT_EQ(normalize_text(text), normalised) << text;
}

TEST(Score, WorkedExamples) {
    struct Row {
        const char* name;
        std::string reference, hypothesis;
        TranscriptionScore expected;
    };
    // Values follow the field order of the JSON record. For the swap, one hit, one deletion and
    // one insertion against two words give wer 2/2 = 100, mer 2/3, wip (1/2)(1/2) = 25 and wil 100
    // - 25 = 75. With "one" against three words, wer is (1 + 2)/1 = 300, since insertions count
    // over the reference's length alone, while mer stays at 100.
    const std::vector<Row> rows = {
        {"an empty transcript",
         "the cat sat",
         "",
         {100.0, 100.0, 100.0, 0.0, 0, 0, 3, 0, 3, 0, 100.0, {0, 0, 9, 0, 9, 0}}},
        {"equal up to case and punctuation",
         "Hello, World!",
         "hello world",
         {0.0, 0.0, 0.0, 100.0, 2, 0, 0, 0, 2, 2, 0.0, {10, 0, 0, 0, 10, 10}}},
        {"one word against three",
         "one",
         "two three four",
         {300.0, 100.0, 100.0, 0.0, 0, 1, 0, 2, 1, 3, 1000.0 / 3.0, {2, 1, 0, 9, 3, 12}}},
        {"a swap is an insertion and a deletion",
         "x y",
         "y x",
         {100.0, 200.0 / 3.0, 75.0, 25.0, 1, 0, 1, 1, 2, 2, 100.0, {1, 0, 1, 1, 2, 2}}},
        {"spacing is no character error",
         "ab",
         "a b",
         {200.0, 100.0, 100.0, 0.0, 0, 1, 0, 1, 1, 2, 0.0, {2, 0, 0, 0, 2, 2}}},
        {"a script without spaces",
         "\u4eca\u5929\u5f88\u597d",
         "\u4eca\u5929\u4e0d\u597d",
         {100.0, 100.0, 100.0, 0.0, 0, 1, 0, 0, 1, 1, 25.0, {3, 1, 0, 0, 4, 4}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TranscriptionScore got = score(row.reference, row.hypothesis);
        EXPECT_DOUBLE_EQ(got.wer, row.expected.wer);
        EXPECT_DOUBLE_EQ(got.mer, row.expected.mer);
        EXPECT_DOUBLE_EQ(got.wil, row.expected.wil);
        EXPECT_DOUBLE_EQ(got.wip, row.expected.wip);
        EXPECT_DOUBLE_EQ(got.cer, row.expected.cer);
        // With the percentages set to zero on both copies, operator== compares the integer counts
        // exactly, the nested character counts included. The percentages themselves were compared
        // above with a tolerance of a few units in the last place.
        TranscriptionScore counts = got;
        counts.wer = counts.mer = counts.wil = counts.wip = counts.cer = 0.0;
        TranscriptionScore expected_counts = row.expected;
        expected_counts.wer = expected_counts.mer = expected_counts.wil = expected_counts.wip = expected_counts.cer =
            0.0;
        EXPECT_EQ(counts, expected_counts);
    }
}

// The hypothesis has a word each time, so the reference is the sole cause. The reverse is allowed:
// an empty transcript gets a score, as in the first worked example.
TEST(Score, AReferenceWithoutWordsIsRefusedByEveryEntry) {
    for (const std::string reference : {"", "   ", "?! ... --", "<|en|>"}) {
        SCOPED_TRACE(reference);
        const std::string expected = "the reference text is empty after normalization";
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)score(reference, "hi"); }), expected);
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)_process_words(reference, "hi"); }), expected);
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)_process_chars(reference, "hi"); }), expected);
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)align_words(reference, "hi"); }), expected);
        EXPECT_EQ(message_of<TranscriptionError>([&] { (void)align_chars(reference, "hi"); }), expected);
    }
}

TEST(Score, TheRecordWritesItsKeysInItsOrder) {
    foundation::JsonWriter json;
    // The mer shows the order of the arithmetic: 2/3 rounded and then multiplied by 100 ends in
    // ...666, while 200/3 would print as ...667. The worked examples accept either, so a reordered
    // formula is caught here.
    score("x y", "y x").write_json(json);
    EXPECT_EQ(json.finish(),
              "{\n  \"wer\": 100.0,\n  \"mer\": 66.66666666666666,\n  \"wil\": 75.0,\n  \"wip\": 25.0,\n"
              "  \"hits\": 1,\n  \"substitutions\": 0,\n  \"deletions\": 1,\n  \"insertions\": 1,\n"
              "  \"reference_words\": 2,\n  \"hypothesis_words\": 2,\n  \"cer\": 100.0,\n  \"characters\": {\n"
              "    \"hits\": 1,\n    \"substitutions\": 0,\n    \"deletions\": 1,\n    \"insertions\": 1,\n"
              "    \"reference_characters\": 2,\n    \"hypothesis_characters\": 2\n  }\n}\n");
}

TEST(CharTokens, FlagTheCharactersAfterAGap) {
    // The gap before "a" sets no flag because no character comes before it, and the two spaces
    // before "c" count as one gap. Both vectors have one entry per kept character.
    const CharTokens tokens = _char_tokens(" ab  cd");
    EXPECT_EQ(tokens.chars, U"abcd");
    EXPECT_EQ(tokens.spaced, (std::vector<bool>{false, false, true, false}));
}

// The fixture of make_alignment_cases.py: an implementation of the rule of its own, checked
// against python3-levenshtein.
TEST(AlignmentRule, AgreesWithTheIndependentReferenceOnEveryCase) {
    // Each line has eleven tab-separated fields: the kind, reference, hypothesis, hits,
    // substitutions, deletions, insertions, chunks, wer, mer and wip.
    std::ifstream in(std::string(TARKEL_TEST_SOURCE_DIR) + "/transcription/tests/data/alignment_cases.tsv");
    ASSERT_TRUE(in) << "alignment_cases.tsv missing";
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        // getline yields no field after a final tab, so an empty last column would be lost and the
        // count would come to ten.
        if (line.ends_with('\t')) f.emplace_back();
        ASSERT_EQ(f.size(), 11u) << line;
        SCOPED_TRACE(line);
        ++rows;
        // Any kind other than "words" is read as a character case.
        const AlignmentResult result =
            f[0] == "words" ? _process_words(f[1], f[2]).result : _process_chars(f[1], f[2]).result;
        EXPECT_EQ(result.hits, std::stoi(f[3]));
        EXPECT_EQ(result.substitutions, std::stoi(f[4]));
        EXPECT_EQ(result.deletions, std::stoi(f[5]));
        EXPECT_EQ(result.insertions, std::stoi(f[6]));
        // Chunks are written as type:reference range:hypothesis range with half-open ranges. "ab"
        // against "a" by characters would read equal:0-1:0-1,delete:1-2:1-1, the empty range 1-1
        // marking where the hypothesis lacks the item.
        std::string chunks;
        for (const auto& c : result.chunks)
            chunks += (chunks.empty() ? "" : ",") + c.type + ":" + std::to_string(c.ref_start_idx) + "-" +
                      std::to_string(c.ref_end_idx) + ":" + std::to_string(c.hyp_start_idx) + "-" +
                      std::to_string(c.hyp_end_idx);
        EXPECT_EQ(chunks, f[7]);
        // Compared without a tolerance, so the aligner has to round its ratios just as the
        // fixture's values were rounded.
        EXPECT_EQ(result.wer, *foundation::parse_real(f[8]));
        EXPECT_EQ(result.mer, *foundation::parse_real(f[9]));
        if (f[0] == "words") {
            // score() reports a percentage; scaling by 100 and back can disturb the last bits,
            // hence the small tolerance.
            EXPECT_NEAR(score(f[1], f[2]).wip / 100.0, *foundation::parse_real(f[10]), 1e-12);
        }
    }
    // Keeps a truncated fixture from passing with few or no cases.
    EXPECT_GT(rows, 300);
}

TEST(AlignmentRule, IsMinimalForEveryPairOverTwoLettersUpToSix) {
    std::vector<std::string> strings = {""};
    // The list grows while it is walked, so it is indexed and not iterated, as push_back may move
    // its storage. It ends with 1 + 2 + 4 + ... + 64 = 127 strings, which makes 126 references
    // against 127 hypotheses.
    for (std::size_t k = 0; k < strings.size(); ++k)
        if (strings[k].size() < 6)
            for (const char c : {'a', 'b'}) strings.push_back(strings[k] + c);
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t k = 0; k < strings.size(); ++k) index[strings[k]] = k;
    // Edit distances by breadth-first search over single edits among these strings: a shortest
    // edit path between two of them never needs a longer one.
    auto neighbours = [&](const std::string& s) {
        // Lists the strings one edit away: "ab" gives two deletions, two substitutions and six
        // insertions. Duplicates do no harm, because the search passes over a string that already
        // has a distance.
        std::vector<std::string> out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            out.push_back(s.substr(0, i) + s.substr(i + 1));
            out.push_back(s.substr(0, i) + (s[i] == 'a' ? 'b' : 'a') + s.substr(i + 1));
        }
        // A string of six gets no insertions: a seventh letter would make a string that is not in
        // `index`, and index.at would throw.
        if (s.size() < 6)
            for (std::size_t i = 0; i <= s.size(); ++i)
                for (const char c : {'a', 'b'}) out.push_back(s.substr(0, i) + c + s.substr(i));
        return out;
    };
    auto items = [](const std::string& s) { return std::vector<int>(s.begin(), s.end()); };
    for (const std::string& ref : strings) {
        if (ref.empty()) continue;
        // -1 marks a string not reached yet. The queue hands strings out in order of distance, so
        // the first distance a string gets is its smallest.
        std::vector<int> distance(strings.size(), -1);
        std::deque<std::size_t> queue{index[ref]};
        distance[index[ref]] = 0;
        while (!queue.empty()) {
            const std::size_t at = queue.front();
            queue.pop_front();
            for (const std::string& next : neighbours(strings[at])) {
                const std::size_t k = index.at(next);
                if (distance[k] < 0) {
                    distance[k] = distance[at] + 1;
                    queue.push_back(k);
                }
            }
        }
        for (std::size_t k = 0; k < strings.size(); ++k) {
            const AlignmentResult r = align_items(items(ref), items(strings[k]));
            // The first check shows the alignment is as short as possible, the next two that it is
            // complete: hits, substitutions and deletions each use one reference item, and hits,
            // substitutions and insertions each use one hypothesis item.
            ASSERT_EQ(r.substitutions + r.deletions + r.insertions, distance[k]) << ref << " / " << strings[k];
            ASSERT_EQ(static_cast<std::size_t>(r.hits + r.substitutions + r.deletions), ref.size());
            ASSERT_EQ(static_cast<std::size_t>(r.hits + r.substitutions + r.insertions), strings[k].size());
        }
    }
}

// The rule over the whole unit-cost table, cell by cell, as the header states it: what the
// furthest reaches and the bit-parallel table must reproduce exactly, chunk for chunk.
std::vector<AlignmentChunk> full_table_chunks(const std::vector<int>& ref, const std::vector<int>& hyp) {
    std::size_t prefix = 0, suffix = 0;
    while (prefix < ref.size() && prefix < hyp.size() && ref[prefix] == hyp[prefix]) ++prefix;
    // The suffix may take only what the prefix left, or short inputs would count items twice. For
    // "aa" against "aaa" the prefix takes both reference items, no suffix remains, and the extra
    // "a" becomes an insertion at the end.
    while (suffix < ref.size() - prefix && suffix < hyp.size() - prefix &&
           ref[ref.size() - 1 - suffix] == hyp[hyp.size() - 1 - suffix])
        ++suffix;
    const std::vector<int> a(ref.begin() + static_cast<std::ptrdiff_t>(prefix),
                             ref.end() - static_cast<std::ptrdiff_t>(suffix));
    const std::vector<int> b(hyp.begin() + static_cast<std::ptrdiff_t>(prefix),
                             hyp.end() - static_cast<std::ptrdiff_t>(suffix));
    const std::size_t n = a.size(), m = b.size();
    // c[i][j] is the smallest number of edits that turns the first i items of `a` into the first j
    // of `b`. The borders are plain deletions and plain insertions, and each inner cell needs its
    // upper, left and diagonal neighbours filled before it.
    std::vector<std::vector<int>> c(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) c[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j) c[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            c[i][j] = std::min({c[i - 1][j] + 1, c[i][j - 1] + 1, c[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::vector<std::string> ops;
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
        // The order of these tests is the tie-break. A deletion is taken whenever it lies on a
        // shortest path, an insertion when the diagonal cell also holds the same value. For "x y"
        // against "y x" the walk back from the corner deletes y, keeps x and inserts y, which
        // reads forwards as insert, equal, delete.
        if (c[i][j] == c[i - 1][j] + 1) {
            ops.emplace_back("delete");
            --i;
        } else if (c[i][j] == c[i][j - 1] + 1 && c[i][j] == c[i - 1][j - 1]) {
            ops.emplace_back("insert");
            --j;
        } else {
            // By now the diagonal step is sure to lie on a shortest path. A diagonal cell one
            // lower means a substitution; an equal one, with neither a deletion nor an insertion
            // possible, means the items match.
            ops.emplace_back(a[i - 1] == b[j - 1] ? "equal" : "substitute");
            --i;
            --j;
        }
    }
    // At most one of these loops does anything, since the walk ended with i or j at zero. What is
    // left lies along a border of the table.
    for (; i > 0; --i) ops.emplace_back("delete");
    for (; j > 0; --j) ops.emplace_back("insert");
    // The operations were gathered from the end to the start, so the prefix goes in before the
    // reversal and the suffix after it.
    ops.insert(ops.end(), prefix, "equal");
    std::reverse(ops.begin(), ops.end());
    ops.insert(ops.end(), suffix, "equal");
    std::vector<AlignmentChunk> chunks;
    std::size_t r = 0, h = 0;
    for (std::size_t k = 0; k < ops.size();) {
        // Neighbouring operations of one type become one chunk, so prefix items also join equal
        // items at the start of the middle part. The inner loop is what advances k.
        std::size_t run = 0;
        const std::string op = ops[k];
        while (k < ops.size() && ops[k] == op) ++run, ++k;
        // An insertion uses no reference items and a deletion no hypothesis items; the empty range
        // still records the position. Two items inserted at the very start give the ranges 0-0 and
        // 0-2.
        const std::size_t dr = op == "insert" ? 0 : run, dh = op == "delete" ? 0 : run;
        chunks.push_back({op, r, r + dr, h, h + dh});
        r += dr;
        h += dh;
    }
    return chunks;
}

// A reproducible stream of numbers below 1000.
class Dice {
public:
    explicit Dice(std::uint64_t seed) : state_(seed) {}
    int next() {
        // Unsigned arithmetic wraps modulo 2^64 by definition, so the sequence is the same on each
        // platform.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        // The result lies between 0 and 999, which also limits any alphabet drawn through it.
        return static_cast<int>((state_ >> 33) % 1000);
    }

private:
    std::uint64_t state_;
};

// `ref` with about `per_mille` of its items edited: substituted, kept with one inserted after,
// or deleted, the new items drawn from `alphabet` symbols.
std::vector<int> edited(const std::vector<int>& ref, int per_mille, int alphabet, Dice& dice) {
    std::vector<int> hyp;
    for (const int v : ref) {
        const int roll = dice.next();
        // A rate of 1000 edits each item, as the roll stops at 999. At a rate of 10, rolls 0, 3, 6
        // and 9 substitute, 1, 4 and 7 insert, and 2, 5 and 8 match no branch, which drops the
        // item. A substitute may happen to be the symbol it replaces.
        if (roll >= per_mille) {
            hyp.push_back(v);
        } else if (roll % 3 == 0) {
            hyp.push_back(dice.next() % alphabet);
        } else if (roll % 3 == 1) {
            hyp.push_back(v);
            hyp.push_back(dice.next() % alphabet);
        }
    }
    return hyp;
}

// A fatal assertion returns from this helper alone, so a caller that loops has to ask
// HasFatalFailure() if it wants to stop.
void expect_full_tables_chunks(const std::vector<int>& ref, const std::vector<int>& hyp) {
    const AlignmentResult fast = align_items(ref, hyp);
    const std::vector<AlignmentChunk> want = full_table_chunks(ref, hyp);
    ASSERT_EQ(fast.chunks.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) ASSERT_EQ(fast.chunks[k], want[k]) << "chunk " << k;
}

TEST(AlignmentRule, LongPairsTakeTheFullTablesAlignmentHoweverManyTheEdits) {
    // The rows share one generator, so adding, removing or reordering a row changes the inputs of
    // those after it.
    Dice dice(192);
    struct Row {
        const char* name;
        std::size_t length;
        int edit_per_mille;  // the share of items edited
        int alphabet;
    };
    for (const Row& row :
         {Row{"few edits", 3000, 10, 30}, Row{"a tenth edited", 2000, 100, 30}, Row{"half edited", 800, 500, 4},
          Row{"unrelated", 600, 1000, 3}, Row{"much longer hypothesis", 500, 30, 20}}) {
        SCOPED_TRACE(row.name);
        std::vector<int> ref(row.length);
        for (int& v : ref) v = dice.next() % row.alphabet;
        std::vector<int> hyp = edited(ref, row.edit_per_mille, row.alphabet, dice);
        // Adds 700 random items after an edited copy of a 500-item reference, so the lengths
        // differ far more than a few scattered edits would make them.
        if (std::string_view(row.name) == "much longer hypothesis")
            for (int k = 0; k < 700; ++k) hyp.push_back(dice.next() % row.alphabet);
        expect_full_tables_chunks(ref, hyp);
    }
}

// Where few symbols make ties at nearly every cell, any slip from the tie-break shows; the lengths
// cross the 64-row words of the bit-parallel table, and the close pairs take the furthest reaches.
TEST(AlignmentRule, RandomPairsOverFewSymbolsTakeTheFullTablesAlignment) {
    Dice dice(4242);
    struct Row {
        const char* name;
        int alphabet;
        int edit_per_mille;  // 1000: a hypothesis of its own, unrelated
        std::size_t longest;
        int pairs;
    };
    for (const Row& row :
         {Row{"two symbols, unrelated", 2, 1000, 200, 300}, Row{"two symbols, a few edits", 2, 40, 400, 150},
          Row{"three symbols, a third edited", 3, 330, 260, 300}, Row{"four symbols, a tenth edited", 4, 100, 400, 200},
          Row{"four symbols, unrelated", 4, 1000, 150, 300},
          Row{"rare symbols, some never in the reference", 900, 300, 300, 100}}) {
        SCOPED_TRACE(row.name);
        for (int pair = 0; pair < row.pairs; ++pair) {
            // With a longest of 200 the product runs from 0 to 199, so the reference has 1 to 200
            // items and is never empty. The unrelated hypothesis below lacks the added 1 and may
            // be empty.
            std::vector<int> ref(1 + static_cast<std::size_t>(dice.next()) * row.longest / 1000);
            for (int& v : ref) v = dice.next() % row.alphabet;
            std::vector<int> hyp;
            // For edited pairs an alphabet of 2 draws its new items from 3 symbols. An alphabet of
            // 900 asks for 1350, but Dice stops at 999, so 900 to 999 are the symbols foreign to
            // the reference.
            if (row.edit_per_mille == 1000) {
                hyp.resize(static_cast<std::size_t>(dice.next()) * row.longest / 1000);
                for (int& v : hyp) v = dice.next() % row.alphabet;
            } else {
                // Substitutes drawn from a wider alphabet bring symbols the reference never has.
                hyp = edited(ref, row.edit_per_mille, row.alphabet + row.alphabet / 2, dice);
            }
            SCOPED_TRACE("pair " + std::to_string(pair));
            expect_full_tables_chunks(ref, hyp);
            // Ends the test at the first pair that differs, while the traces still name its row
            // and number.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(AlignmentRule, AlignmentsWithinABudgetFollowTheTextsDistanceNotTheirLength) {
    const auto words = [](int count, int stride, const char* suffix) {
        const char* vocabulary[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
        std::string text;
        // Strides 2 and 3 share no factor with 7, so both run through the whole vocabulary in
        // different orders. Stride 3 gives alpha, delta, golf, charlie, foxtrot, bravo, echo and
        // then starts over.
        for (int k = 0; k < count; ++k) text += (k ? " " : "") + std::string(vocabulary[(k * stride) % 7]) + suffix;
        return text;
    };
    std::string changed = words(3000, 3, "");
    // One word near the start and one near the end are replaced by others of the same length, so
    // the two edits lie nearly the whole text apart.
    changed.replace(changed.find("echo", 100), 4, "ekko");
    changed.replace(changed.rfind("golf", changed.size() - 100), 4, "gulf");
    struct Row {
        const char* name;
        std::string reference, hypothesis;
        bool within;
    };
    for (const Row& row : std::vector<Row>{
             {"an hour's worth, the same words", words(3000, 3, ""), words(3000, 3, ""), true},
             {"long, two words changed far apart", words(3000, 3, ""), changed, true},
             {"short, in other words", words(200, 3, ""), words(200, 3, "ung"), false},
             {"the same words in another order", words(400, 3, ""), words(400, 2, ""), false},
             {"a reference without words", "...", words(3000, 3, ""), true},
         }) {
        SCOPED_TRACE(row.name);
        // The budget is the same for each row: 3000 words with two changes fit, while 200 words
        // that all differ do not. A reference without words answers true here, where score() would
        // throw.
        EXPECT_EQ(alignments_within(row.reference, row.hypothesis, 2000), row.within);
    }
}

// Our classes over every code point against Python's, where Python's Unicode 14 assigns the
// code point (ICU 72 carries Unicode 15): \w, \s and str.lower.
TEST(Normalize, CharacterClassesMatchPythonOnEveryAssignedCodePoint) {
    if (std::system("test -x /usr/bin/python3") != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
    tarkel::testing::TempDir dir;
    // Writes one line per code point: its value in hex, the word flag, the space flag, and the
    // lower-case form as hex values joined by commas, or "-" when it is unchanged. Unassigned code
    // points and surrogates are left out; surrogates cannot be written as UTF-8.
    const auto script = dir.write("classes.py", R"(import re, sys, unicodedata
word, space = re.compile(r"\w"), re.compile(r"\s")
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for cp in range(0x110000):
        c = chr(cp)
        if unicodedata.category(c) in ("Cn", "Cs"):
            continue
        lower = c.lower()
        out.write("%x %d %d %s\n" % (cp, bool(word.match(c)), bool(space.match(c)),
                                    "-" if lower == c else ",".join("%x" % ord(x) for x in lower)))
)");
    const auto table = dir / "classes.txt";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + table.string() + "'").c_str()), 0);
    std::ifstream in(table);
    int checked = 0;
    for (std::string hex, lower; in >> hex;) {
        int word = 0, space = 0;
        in >> word >> space >> lower;
        const auto cp = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
        ++checked;
        // Python's \w includes the underscore, which is neither a letter nor a number, so it is
        // added by hand.
        ASSERT_EQ(cp == U'_' || foundation::is_letter_or_number(cp), word == 1) << "U+" << hex;
        ASSERT_EQ(foundation::is_unicode_space(cp), space == 1) << "U+" << hex;
        std::u32string expected;
        // The lower-case form may be longer than one code point: U+0130 is listed as 69,307.
        if (lower == "-") {
            expected = cp;
        } else {
            std::stringstream parts(lower);
            for (std::string part; std::getline(parts, part, ',');)
                expected += static_cast<char32_t>(std::stoul(part, nullptr, 16));
        }
        // Each code point is lowered as a string of its own, so rules that look at neighbours play
        // no part: a lone capital sigma becomes the ordinary small one, not the final form in the
        // Normalize table.
        ASSERT_EQ(foundation::code_points(foundation::lower_unicode(foundation::encode_utf8(std::u32string(1, cp)))),
                  expected)
            << "U+" << hex;
    }
    // Keeps a table that was cut short from passing.
    EXPECT_GT(checked, 140000);
}

TEST(Alignment, SpansAndMarksOfTheWorkedExamples) {
    using Align = std::vector<AlignedSpan> (*)(std::string_view, std::string_view);
    struct Row {
        const char* name;
        Align align;
        std::string reference, hypothesis;
        std::string marks;
        std::vector<AlignedSpan> spans;  // checked when given
    };
    // Marks show an insertion as {+x+}, a deletion as [-x-] and a substitution as both, the
    // hypothesis first. Where words match, the hypothesis's own spelling is shown. If
    // normalisation splits a word, as in "well-known" or the dotted capital I, that side appears
    // in its normalised pieces.
    const std::vector<Row> rows = {
        {"words",
         align_words,
         "the quick brown fox jumps over the lazy dog",
         "the quick brown fox jump over lazy dog now",
         "the quick brown fox {+jump+}[-jumps-] over [-the-] lazy dog {+now+}",
         {}},
        {"the user's own words",
         align_words,
         "hello world",
         "Hello, world.",
         "Hello, world.",
         {{"equal", "hello world", "Hello, world."}}},
        {"an empty transcript", align_words, "The end.", "", "[-The end.-]", {{"delete", "The end.", ""}}},
        {"punctuation alone joins the word before",
         align_words,
         "he said no",
         "he said \u2014 no",
         "he said \u2014 no",
         {}},
        {"punctuation first and special tokens are dropped",
         align_words,
         "hi there",
         "\u2014 <|endoftext|> hi there",
         "hi there",
         {}},
        {"a hyphenated word shows as its pieces",
         align_words,
         "a well known fact",
         "a well-known fact",
         "a well known fact",
         {{"equal", "a well known fact", "a well known fact"}}},
        {"a dotted capital I makes that side plain",
         align_words,
         "\u0130stanbul is big",
         "Istanbul is big",
         "{+Istanbul+}[-i-] [-stanbul-] is big",
         {{"substitute", "i", "Istanbul"}, {"delete", "stanbul", ""}, {"equal", "is big", "is big"}}},
        {"characters without gaps", align_chars, "sunday", "saturday", "s{+at+}u{+r+}[-n-]day", {}},
        {"a merge inside a word",
         align_chars,
         "abcd",
         "axd",
         "a{+x+}[-bc-]d",
         {{"equal", "a", "a", ""}, {"substitute", "bc", "x", ""}, {"equal", "d", "d", ""}}},
        {"gaps become separators", align_chars, "x y", "y x", "{+y+} x [-y-]", {}},
        {"a merge puts the reference gap back",
         align_chars,
         "ab c",
         "x",
         "{+x+}[-ab c-]",
         {{"substitute", "ab c", "x", ""}}},
        {"a run keeps its inner gaps",
         align_chars,
         "a bc",
         "xyz",
         "{+xyz+}[-a bc-]",
         {{"substitute", "a bc", "xyz", ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<AlignedSpan> spans = row.align(row.reference, row.hypothesis);
        EXPECT_EQ(mark_alignment(spans), row.marks);
        if (!row.spans.empty()) {
            EXPECT_EQ(spans, row.spans);
            // The vectors have been compared as a whole already; this pass names the span that
            // differs through repr(). It stops at the shorter length, as the sizes may differ too.
            for (std::size_t i = 0; i < std::min(spans.size(), row.spans.size()); ++i)
                EXPECT_EQ(spans[i], row.spans[i]) << spans[i].repr();
        }
    }
    EXPECT_EQ(mark_alignment({}), "");
}

TEST(Alignment, SpansAccountForTheSameCountsAsTheScore) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"the quick brown fox jumps over the lazy dog", "the quick brown fox jump over lazy dog now"},
        {"a b c d e f", "b a c e e f g"},
        {"\u4eca\u5929\u5f88\u597d", "\u4eca\u5929 \u4e0d \u597d\u554a"},
        {"x y", ""},
    };
    // A span can hold several words or characters, so its text is split again and the pieces
    // counted, not the spans. `on_ref` picks the side: an insertion has text in the hypothesis
    // alone, a deletion in the reference alone.
    auto count = [](const std::vector<AlignedSpan>& spans, const std::string& kind, bool on_ref, bool chars) {
        int n = 0;
        for (const auto& span : spans) {
            if (span.kind != kind) continue;
            const std::string& text = on_ref ? span.ref : span.hyp;
            n += chars ? static_cast<int>(_char_tokens(text).chars.size())
                       : static_cast<int>(normalized_words(text).size());
        }
        return n;
    };
    for (const auto& [reference, hypothesis] : pairs) {
        SCOPED_TRACE(reference + " / " + hypothesis);
        const TranscriptionScore s = score(reference, hypothesis);
        const auto words = align_words(reference, hypothesis);
        EXPECT_EQ(count(words, "equal", true, false), s.hits);
        EXPECT_EQ(count(words, "delete", true, false), s.deletions);
        EXPECT_EQ(count(words, "insert", false, false), s.insertions);
        EXPECT_EQ(count(words, "substitute", true, false), s.substitutions);
        // For "abcd" against "axd" the middle is a single span, "bc" against "x", made of one
        // substitution and one deletion. Its reference side counts 2 = 1 + 1 and its hypothesis
        // side 1 = 1 + 0, so only sums per side can be compared with the score.
        const auto chars = align_chars(reference, hypothesis);
        EXPECT_EQ(count(chars, "equal", true, true), s.characters.hits);
        // Merged runs may hold a substitution beside a deletion or an insertion: their total holds.
        EXPECT_EQ(count(chars, "substitute", true, true) + count(chars, "delete", true, true),
                  s.characters.substitutions + s.characters.deletions);
        EXPECT_EQ(count(chars, "substitute", false, true) + count(chars, "insert", false, true),
                  s.characters.substitutions + s.characters.insertions);
    }
}

TEST(Alignment, SpansCompareHashAndPrintByField) {
    // The separator is left out here and defaults to a space, so this value equals the one that
    // spells it and differs from the one with an empty separator.
    const AlignedSpan a{"substitute", "it's", "its"};
    EXPECT_EQ(a, (AlignedSpan{"substitute", "it's", "its", " "}));
    EXPECT_NE(a, (AlignedSpan{"substitute", "it's", "its", ""}));
    EXPECT_EQ(std::hash<AlignedSpan>{}(a), std::hash<AlignedSpan>{}(AlignedSpan{"substitute", "it's", "its"}));
    // Follows Python's quoting: text that holds an apostrophe is put in double quotes, other text
    // in single ones.
    EXPECT_EQ(a.repr(), "AlignedSpan(kind='substitute', ref=\"it's\", hyp='its', sep=' ')");
}

}  // namespace
}  // namespace tarkel::transcription
