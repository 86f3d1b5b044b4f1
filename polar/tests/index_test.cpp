/*
 * Checks how a kit label and a mode label are resolved through the measurement index, at three
 * levels. A table of small JSON documents drives entry_for directly and compares either the
 * entry's fields or the exact error text. Files on disk then go through load_index, which answers
 * an unusable one with a null pointer. Last, an index object made by index_over shows that a
 * lookup error becomes a line on stderr and an empty result instead of an exception.
 */
#include "polar/index.h"

#include "polar/measurement_file.h"
#include "polar/polar_pattern.h"

#include "foundation/console.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using foundation::Value;
using tarkel::testing::message_of;

// Describes one of three outcomes, tested in this order: a non-empty error means the lookup must
// throw, found = false means it returns nothing, and otherwise the remaining fields are compared
// with the entry. With an error set, the other fields are not read.
struct Expect {
    bool found = true;
    // Without an id the entry is expected to have no file and runs() to be false.
    std::optional<std::int64_t> id{};
    std::vector<std::optional<std::string>> order{};
    kits::ParamMap params{};
    std::optional<std::string> reason{};
    std::string error{};
};
const Expect NONE{.found = false};
// A reason may come along with an id: an entry can be skipped for an AI reason and still run on a
// measurement.
Expect runs(std::int64_t id, std::vector<std::optional<std::string>> order = {}, kits::ParamMap params = {},
            std::optional<std::string> reason = std::nullopt) {
    return Expect{.id = id, .order = std::move(order), .params = std::move(params), .reason = std::move(reason)};
}
// The entry exists but cannot run; it only carries the reason. An empty string is still a reason
// and differs from nullopt, which is what a skip without a "reason" member relies on.
Expect skipped(std::string reason) { return Expect{.reason = std::move(reason)}; }
Expect fails(std::string error) { return Expect{.error = std::move(error)}; }

// A single kit object, meant to be pasted into a "kits" list. The null inside the input order must
// survive as an empty position, and the second mode has no params, so both cases are covered by
// one kit.
constexpr const char* QUAD = R"({"tarkel": "Tarkel Quad", "measurement_id": 7, "binary_input_order": ["W", null, "Y"],
    "modes": [{"mode": "Delay and Sum", "params": {"AGC": "Off", "Beam": "Front"}}, {"mode": "Beam"}]})";
// Two list elements with the same label but different ids, told apart only by the part of their
// mode names before " · ". The text already contains the comma between them.
constexpr const char* BOOMS =
    R"({"tarkel": "Grellis", "measurement_id": 21, "modes": [{"mode": "Left · Beam"}, {"mode": "Left · Omni"}]},
    {"tarkel": "Grellis", "measurement_id": 22, "modes": [{"mode": "Right · Beam"}]})";

// Labels must match exactly, including case and trailing blanks. A listed mode wins over a skip
// entry for the same mode, and among several fitting skip entries the first one decides. A skip
// without "mode" covers all modes of its kit, but one with a null mode covers none.
TEST(PolarIndexLookup, FollowsTheMatchingRules) {
    struct Row {
        const char* name;
        std::string document;
        std::string tarkel, mode;
        Expect expect;
    };
    // This document has no "skipped" member at all, so its rows also show that the member may be
    // absent.
    const std::string quad = std::string(R"({"schema": 1, "kits": [)") + QUAD + "]}";
    // Takes the inside of each list, not the list itself, so an empty string gives an empty list
    // and several elements need their own commas.
    const auto with = [](std::string kits, std::string skipped) {
        return R"({"schema": 1, "kits": [)" + kits + R"(], "skipped": [)" + skipped + "]}";
    };
    // A skip reason that begins with "ai", ignoring case and leading blanks, lets the mode run on
    // a measurement of the same kit; "Aim" passes, "A.I." does not. With several kit entries, the
    // part before " · " picks one: "Right · Denoise" takes 22 from the entry listing "Right ·
    // Beam", while plain "Denoise" fits neither and stays skipped. An entry with an empty modes
    // list is not considered.
    const std::vector<Row> rows = {
        {"listed", quad, "Tarkel Quad", "Delay and Sum",
         runs(7, {"W", std::nullopt, "Y"}, {{"AGC", "Off"}, {"Beam", "Front"}})},
        {"listed without params", quad, "Tarkel Quad", "Beam", runs(7, {"W", std::nullopt, "Y"})},
        {"an empty index", "{}", "Tarkel Quad", "Beam", NONE},
        {"no kit", quad, "", "Beam", NONE},
        {"no mode", quad, "Tarkel Quad", "", NONE},
        {"another case", quad, "Tarkel Quad", "delay and sum", NONE},
        {"a trailing blank", quad, "Tarkel Quad ", "Beam", NONE},
        {"a kit that neither lists nor skips the mode", quad, "Tarkel Quad", "Omni", NONE},
        {"first listing wins across two kit entries",
         with(
             R"({"tarkel": "K", "measurement_id": 1, "binary_input_order": ["a"], "modes": [{"mode": "M", "params": {"AGC": "Off"}}]},
                 {"tarkel": "K", "measurement_id": 2, "modes": [{"mode": "M", "params": {"AGC": "On"}}]})",
             ""),
         "K", "M", runs(1, {"a"}, {{"AGC", "Off"}})},
        {"listed twice: the shared settings, in the first listing's order",
         with(
             R"({"tarkel": "K", "measurement_id": 1, "modes": [{"mode": "M", "params": {"X": "On", "AGC": "Off", "N": null}},
                 {"mode": "M", "params": {"AGC": "Off", "X": "Off", "Gain": 1.0}}]})",
             ""),
         "K", "M", runs(1, {}, {{"AGC", "Off"}, {"N", "None"}})},
        {"listed twice, once without params",
         with(
             R"({"tarkel": "K", "measurement_id": 1, "modes": [{"mode": "M", "params": {"AGC": "Off"}}, {"mode": "M"}]})",
             ""),
         "K", "M", runs(1)},
        {"listed and skipped", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "Beam", "reason": "no"})"),
         "Tarkel Quad", "Beam", runs(7, {"W", std::nullopt, "Y"})},
        {"skipped", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "Omni", "reason": "AGC cannot be turned off"})"),
         "Tarkel Quad", "Omni", skipped("AGC cannot be turned off")},
        {"the earlier skip decides",
         with(
             QUAD,
             R"({"tarkel": "Tarkel Quad", "mode": "Omni", "reason": "one"}, {"tarkel": "Tarkel Quad", "reason": "two"})"),
         "Tarkel Quad", "Omni", skipped("one")},
        {"a skip without mode names every mode", with(QUAD, R"({"tarkel": "Tarkel Quad", "reason": "all"})"),
         "Tarkel Quad", "Omni", skipped("all")},
        {"a null mode names none", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": null, "reason": "x"})"),
         "Tarkel Quad", "Omni", NONE},
        {"a skip without reason", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "Omni"})"), "Tarkel Quad", "Omni",
         skipped("")},
        {"a skip by prefix keeps the asked label", with("", R"({"tarkel": "Tarkel", "prefix": true, "reason": "old"})"),
         "Tarkel Duo", "Beam", skipped("old")},
        {"a prefix only with the flag", with("", R"({"tarkel": "Tarkel", "reason": "old"})"), "Tarkel Duo", "Beam",
         NONE},
        {"an AI reason runs on the single kit entry",
         with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "Denoise · AI", "reason": "  ai: denoiser"})"), "Tarkel Quad",
         "Denoise · AI", runs(7, {"W", std::nullopt, "Y"}, {}, "  ai: denoiser")},
        {"Aim counts", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "X", "reason": "Aim"})"), "Tarkel Quad", "X",
         runs(7, {"W", std::nullopt, "Y"}, {}, "Aim")},
        {"A.I. does not", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "X", "reason": "A.I."})"), "Tarkel Quad", "X",
         skipped("A.I.")},
        {"an AI reason without a kit entry", with("", R"({"tarkel": "Tarkel Quad", "mode": "X", "reason": "AI"})"),
         "Tarkel Quad", "X", skipped("AI")},
        {"an AI reason on the right boom", with(BOOMS, R"({"tarkel": "Grellis", "reason": "AI stage"})"), "Grellis",
         "Right · Denoise", runs(22, {}, {}, "AI stage")},
        {"an AI reason on the left boom", with(BOOMS, R"({"tarkel": "Grellis", "reason": "AI stage"})"), "Grellis",
         "Left · Denoise", runs(21, {}, {}, "AI stage")},
        {"an AI reason without a boom", with(BOOMS, R"({"tarkel": "Grellis", "reason": "AI stage"})"), "Grellis",
         "Denoise", skipped("AI stage")},
        {"an empty modes list never serves",
         with(
             R"({"tarkel": "G", "measurement_id": 1, "modes": []}, {"tarkel": "G", "measurement_id": 2, "modes": [{"mode": "L · A"}]})",
             R"({"tarkel": "G", "reason": "AI"})"),
         "G", "L · B", runs(2, {}, {}, "AI")},
        {"an id as text", with(R"({"tarkel": "K", "measurement_id": "12", "modes": [{"mode": "M"}]})", ""), "K", "M",
         runs(12)},
        {"an id as a real", with(R"({"tarkel": "K", "measurement_id": 12.0, "modes": [{"mode": "M"}]})", ""), "K", "M",
         runs(12)},
        {"a reason that is no text", with(QUAD, R"({"tarkel": "Tarkel Quad", "mode": "X", "reason": 3})"),
         "Tarkel Quad", "X", skipped("3")},
        {"kits not a list", R"({"kits": {}})", "K", "M", fails("index: 'kits' is not a list")},
        {"a kit entry not an object", with(QUAD + std::string(", 5"), ""), "K", "M",
         fails("index: kit entry 2 is not an object")},
        {"modes not a list", with(R"({"tarkel": "Tarkel Quad", "modes": 1})", ""), "Tarkel Quad", "M",
         fails("index: 'modes' of kit entry 'Tarkel Quad' is not a list")},
        {"no measurement id", with(R"({"tarkel": "Tarkel Quad", "modes": [{"mode": "M"}]})", ""), "Tarkel Quad", "M",
         fails("index: kit entry 'Tarkel Quad' has no measurement_id")},
        {"a measurement id that is no integer",
         with(R"({"tarkel": "Tarkel Quad", "measurement_id": "x", "modes": [{"mode": "M"}]})", ""), "Tarkel Quad", "M",
         fails("index: measurement_id 'x' of 'Tarkel Quad' is not an integer")},
        {"a boolean id", with(R"({"tarkel": "Tarkel Quad", "measurement_id": true, "modes": [{"mode": "M"}]})", ""),
         "Tarkel Quad", "M", fails("index: measurement_id True of 'Tarkel Quad' is not an integer")},
        {"an input order that is no list",
         with(R"({"tarkel": "Tarkel Quad", "measurement_id": 1, "binary_input_order": null, "modes": [{"mode": "M"}]})",
              ""),
         "Tarkel Quad", "M", fails("index: binary_input_order of 'Tarkel Quad' is not a list")},
        {"a malformed skip before the match", with(QUAD, R"({"mode": "X"}, {"tarkel": "Tarkel Quad", "reason": "r"})"),
         "Tarkel Quad", "X", fails("index: skipped entry 1 has no 'tarkel'")},
        {"a malformed skip after the match", with(QUAD, R"({"tarkel": "Tarkel Quad", "reason": "r"}, {"mode": "X"})"),
         "Tarkel Quad", "X", skipped("r")},
    };
    // Only used to build the expected path; the lookup returns a file name under it without
    // needing the folder to exist.
    const std::filesystem::path folder = "/data/polar";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Value document = foundation::parse_json(row.document);
        if (!row.expect.error.empty()) {
            // Errors depend on how far the search gets. A malformed skip entry placed before the
            // matching one raises an error, but the same entry placed after it is not reached and
            // the lookup succeeds.
            EXPECT_EQ(message_of<PolarError>([&] { (void)entry_for(&document, row.tarkel, row.mode, folder); }),
                      row.expect.error);
            continue;
        }
        const std::optional<PolarEntry> entry = entry_for(&document, row.tarkel, row.mode, folder);
        // Has to stop on a mismatch, since the entry is dereferenced below.
        ASSERT_EQ(entry.has_value(), row.expect.found);
        if (!entry) continue;
        // The entry carries the label that was asked for, not the one in the index: a prefix skip
        // for "Tarkel" still answers with "Tarkel Duo".
        EXPECT_EQ(entry->tarkel, row.tarkel);
        // Ids written as "12" or 12.0 are read as 12. A boolean is refused, although it could be
        // taken for a number.
        EXPECT_EQ(entry->measurement_id, row.expect.id);
        EXPECT_EQ(entry->file,
                  row.expect.id ? std::optional(folder / (std::to_string(*row.expect.id) + ".npz")) : std::nullopt);
        // A missing order gives an empty list, and null inside the list gives an empty position.
        // Null in place of the whole list is an error.
        EXPECT_EQ(entry->binary_input_order, row.expect.order);
        // If one kit entry lists a mode twice, only settings with equal values in both listings
        // remain. In that row AGC is Off twice and stays, X differs and goes, and N is null once
        // and absent once, which counts as equal and is kept as "None". Across two kit entries
        // nothing is merged; the first one supplies everything.
        EXPECT_EQ(entry->reference_params, row.expect.params);
        // The reason is kept as written, including the leading blanks that are ignored when
        // testing for "ai".
        EXPECT_EQ(entry->skipped_reason, row.expect.reason);
        EXPECT_EQ(entry->runs(), row.expect.id.has_value());
    }
    // A null document, which is what load_index returns for an unusable file, means no entry and
    // not an error.
    EXPECT_FALSE(entry_for(nullptr, "Tarkel Quad", "Beam"));
    const Value document = foundation::parse_json(std::string(R"({"schema": 1, "kits": [)") + QUAD + "]}");
    EXPECT_EQ(entry_for(&document, "Tarkel Quad", "Beam")->file, polar_dir() / "7.npz")
        << "the polar data folder by default";
}

TEST(PolarIndexFile, ReadsOnlyAUsableDocument) {
    const tarkel::testing::TempDir temp;
    // A folder with a file's name: the path exists, but there is no text to read from it.
    std::filesystem::create_directories(temp / "folder.json");
    struct Row {
        const char* name;
        std::optional<std::string> text;
        bool usable;
    };
    // The top level must be an object whose schema is the number 1. 1.0 is equal to it and
    // accepted, while the text "1" is not. A byte-order mark or a byte that is not UTF-8 makes the
    // file unusable even if the rest would parse.
    const std::vector<Row> rows = {
        {"a good file", R"({"schema": 1, "kits": [], "zeta": 0, "alpha": 1})", true},
        {"schema 1.0", R"({"schema": 1.0})", true},
        {"schema as text", R"({"schema": "1"})", false},
        {"schema 2", R"({"schema": 2})", false},
        {"no schema", R"({"kits": []})", false},
        {"a list", "[1]", false},
        {"a number", "1", false},
        {"a byte-order mark", "\xEF\xBB\xBF{\"schema\": 1}", false},
        {"invalid UTF-8", "{\"schema\": 1, \"x\": \"\xff\"}", false},
        {"not JSON", "{schema: 1}", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same path, so the test would also fail if a document were
        // remembered by file name instead of being read again.
        const std::filesystem::path path = temp.write("index.json", *row.text);
        const std::shared_ptr<const Value> document = load_index(path);
        ASSERT_EQ(document != nullptr, row.usable);
        if (document) {
            EXPECT_EQ(*document, foundation::parse_json(*row.text)) << "members in document order";
        }
    }
    // A missing file and a folder are treated like bad content: a null pointer and no exception.
    EXPECT_FALSE(load_index(temp / "missing.json"));
    EXPECT_FALSE(load_index(temp / "folder.json"));
}

TEST(PolarIndexSeam, ALookupFailureIsOneLineAndNoEntry) {
    // "kits" is a number here, so any lookup with non-empty labels fails in the same way.
    const auto document = std::make_shared<const Value>(foundation::parse_json(R"({"schema": 1, "kits": 3})"));
    const std::shared_ptr<const PolarIndex> index = index_over(document, "/data/polar");
    // Must exist before the first lookup, because the lines are written while the lookups run.
    tarkel::testing::CapturedStderr err;
    // The same pair is asked twice but reported once. The other mode then gets its own line
    // although the error text is identical, so repeats are recognised by kit and mode, not by
    // message.
    EXPECT_FALSE(index->entry_for("Tarkel Quad", "Delay and Sum"));
    EXPECT_FALSE(index->entry_for("Tarkel Quad", "Delay and Sum"));
    EXPECT_FALSE(index->entry_for("Tarkel Quad", "Beam"));
    EXPECT_EQ(
        err.text(),
        "[polar] index lookup failed for 'Tarkel Quad' / 'Delay and Sum': PolarError: index: 'kits' is not a list\n"
        "[polar] index lookup failed for 'Tarkel Quad' / 'Beam': PolarError: index: 'kits' is not a list\n");
}

}  // namespace
}  // namespace tarkel::polar
