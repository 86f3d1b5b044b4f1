#include "dod_calibrator/ubf/product/take.h"

#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tarkel::ubf::take {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/product/tests/fixtures";

bool same_row(const LabelRow& a, const LabelRow& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.start, b.start) && same(a.end, b.end) && a.name == b.name;
}

// Python's reading of the corpus (make_label_fixtures.py): every line end of splitlines, a
// byte-order mark, no-break spaces, signs, exponents, underscores, digits of another script,
// non-finite values, empty fields, a tab in a name and bad UTF-8 in a name and in a number.
TEST(TakeLabels, ReadAsPythonReadsThem) {
    std::vector<LabelRow> want;
    std::istringstream expected(foundation::read_file(FIXTURES / "labels_expected.txt"));
    for (std::string line; std::getline(expected, line);) {
        const foundation::Value row = foundation::parse_json(line);
        want.push_back({std::strtod(row.as_array()[0].as_text().c_str(), nullptr),
                        std::strtod(row.as_array()[1].as_text().c_str(), nullptr), row.as_array()[2].as_text()});
    }
    const std::vector<LabelRow> got = _parse_labels(FIXTURES / "labels_corpus.txt");
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(same_row(got[i], want[i])) << i << ": " << got[i].start << " " << got[i].end << " " << got[i].name;

    const tarkel::testing::TempDir temp;
    EXPECT_TRUE(_parse_labels(temp.write("empty.txt", "")).empty());
    EXPECT_TRUE(_parse_labels(temp.write("blank.txt", "\n \n\t\r\n")).empty());
    EXPECT_THROW((void)_parse_labels(temp / "missing.txt"), fs::filesystem_error);
    EXPECT_THROW((void)_parse_labels(temp.path()), fs::filesystem_error) << "a folder";
}

TEST(TakeLabels, StandardSpansByName) {
    const std::string S(STD_LABEL);
    const auto row = [](double t, std::string name) { return LabelRow{t, t + 1, std::move(name)}; };
    struct Case {
        std::string name;
        std::vector<LabelRow> rows;
        // key and the start of the row it holds, in record order; empty for none
        std::vector<std::pair<std::string, double>> want;
        bool none = false;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}, true},
        {"no main row", {row(0, "3Q clean prefix"), row(1, "noise only")}, {}, true},
        {"the standard naming",
         {row(9, S + " noise only"), row(0, S), row(1, S + " clean prefix"), row(2, S + " fade-in")},
         {{"speech", 0}, {"prefix", 1}, {"fadein", 2}, {"noise", 9}}},
        {"the standard main row alone", {row(0, S)}, {{"speech", 0}}},
        {"older part rows under a standard main row",
         {row(0, S), row(1, "3Q clean prefix"), row(2, "3Q fade-in"), row(3, "3Q noise only")}, {{"speech", 0}}},
        {"the older naming",
         {row(0, "3Q standard (SNR=26dB)"), row(1, "3Q clean prefix"), row(2, "3Q fade-in"), row(3, "3Q noise only"),
          row(4, S + " noise only")},
         {{"speech", 0}, {"prefix", 1}, {"fadein", 2}, {"noise", 3}}},
        {"a standard main row after an older one wins",
         {row(0, "3Q standard"), row(1, "3Q noise only"), row(2, S), row(3, S + "noise only")},
         {{"speech", 2}, {"noise", 3}}},
        {"the first of repeats", {row(0, S), row(1, S), row(2, S + " noise only"), row(3, S + " noise only")},
         {{"speech", 0}, {"noise", 2}}},
        {"case, extra text and near tags",
         {row(0, "standard 3quest (snr=26db)"), row(1, S + " extra"), row(2, S + " fade in"), row(3, S + " fadein"),
          row(4, S + " Clean prefix"), row(5, S + " noise-only"), row(6, S)},
         {{"speech", 6}}},
        {"extra text still fills a part", {row(0, S), row(1, S + " extra clean prefix")}, {{"speech", 0}, {"prefix", 1}}},
        {"one row, two parts", {row(0, S), row(1, S + ": clean prefix, noise only")},
         {{"speech", 0}, {"prefix", 1}, {"noise", 1}}},
        {"an older main row holding a tag", {row(0, "3Q standard noise only")}, {{"speech", 0}, {"noise", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SpanRows> spans = _standard_spans(c.rows);
        ASSERT_EQ(spans.has_value(), !c.none);
        if (!spans) continue;
        std::vector<std::pair<std::string, double>> got;
        for (const auto& [key, r] : spans->items()) got.emplace_back(key, r.start);
        EXPECT_EQ(got, c.want);
    }
    // Rows come back whole, their times as read.
    const std::vector<LabelRow> odd = {{5.0, 1.0, S}, {-3.0, NAN, S + " noise only"}};
    const SpanRows spans = *_standard_spans(odd);
    EXPECT_TRUE(same_row(*spans.find("noise"), odd[1]));
}

}  // namespace
}  // namespace tarkel::ubf::take
