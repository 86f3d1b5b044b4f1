#include "foundation/json_value.h"

#include "foundation/keyed_hash.h"
#include "foundation/tests/chosen_keys.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::foundation {
namespace {

using tarkel::testing::keys_where;
using tarkel::testing::object_text;

// Python's json module is the outside reader of the same documents: each row's value as "int n"
// (integers of 64 signed bits), "real <repr>" (any other number, an integer too large for 64 bits
// as the nearest double or an infinity), or "error" for a text it refuses.
constexpr const char* JSON_REFERENCE_SCRIPT = R"(import json, math, sys
def form(v):
    if isinstance(v, int) and -2**63 <= v < 2**63:
        return "int %d" % v
    if isinstance(v, int):
        try:
            return "real " + repr(float(v))
        except OverflowError:
            return "real " + ("inf" if v > 0 else "-inf")
    return "real " + repr(v)
with open(sys.argv[1]) as src, open(sys.argv[2], "w") as out:
    for line in src:
        text = bytes.fromhex(line.strip()).decode("utf-8")
        try:
            out.write(form(json.loads(text)) + "\n")
        except ValueError:
            out.write("error\n")
)";

std::string our_form(std::string_view text) {
    try {
        const Value value = parse_json(text);
        if (value.is_int()) return "int " + std::to_string(value.as_int());
        if (value.is_real()) return "real " + repr_real(value.as_real());
        return "not a number";
    } catch (const JsonSyntaxError&) {
        return "error";
    }
}

TEST(ParseJson, ReadsNumbersAsPythonsJsonDoesOverATableOfEdgeCases) {
    const std::vector<std::string> table = {
        // integers and the 64-bit edges
        "0", "-0", "7", "-12", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "18446744073709551615", "18446744073709551616", "123456789012345678901234567890",
        "1" + std::string(400, '0'), "-1" + std::string(400, '0'),
        // reals whose conversion a reader gets wrong most easily
        "0.0", "-0.0", "0.1", "0.30000000000000004", "1E2", "1e+2", "1e-2", "2.5E-3", "9007199254740993",
        "9007199254740993.0", "1.00000000000000011102230246251565404236316680908203125",
        "1.000000000000000111022302462515654042363166809082031250000001",
        "3.14159265358979323846264338327950288419716939937510582097494459", "0.000000000000000000000000000000e310",
        "0e111", "0.0e400", "-0.0e400", "0E-999999999999999999999", "000.5", "2.2250738585072011e-308",
        "2.2250738585072014e-308", "2.2250738585072012e-308", "4.9e-324", "5e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "1e-400", "-1e-400", "1e-99999999999999999999", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.7976931348623159e308", "1e308", "1e309", "1e400", "-1e400",
        "1e99999999999999999999", "0." + std::string(350, '0') + "1e350", std::string(330, '9') + ".5e-20", "Infinity",
        "-Infinity",
        // what JSON's number grammar refuses
        "01", "-01", "+1", "- 1", "1.", ".5", "-.5", "1e", "1e+", "1.e5", "0x10", "1.5e3.0", "--1", "1_000", "infinity",
        "nan", " 12 ", "\t-0.5\n"};
    const auto reference = testing::python_reference(JSON_REFERENCE_SCRIPT, table);
    if (!reference) GTEST_SKIP() << "python3 is not installed";
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(quoted(table[i]));
        EXPECT_EQ(our_form(table[i]), (*reference)[i]);
    }
}

TEST(ParseJson, NumbersInsideContainersKeepTheirValues) {
    const Value list = parse_json(" [1e400, -0.0, 0e1, 0.000000000000000000000000000000e310, 7] ");
    const auto& items = list.as_array();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].as_real(), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(items[1].is_real() && items[1].as_real() == 0.0 && std::signbit(items[1].as_real()));
    EXPECT_TRUE(items[2].is_real() && items[2].as_real() == 0.0 && !std::signbit(items[2].as_real()));
    EXPECT_EQ(items[3].as_real(), 0.0);
    EXPECT_TRUE(items[4].is_int() && items[4].as_int() == 7);
    const Value record = parse_json("{\"a\": 0.0e400, \"b\": 2.2250738585072011e-308}");
    EXPECT_EQ(record.get("a")->as_real(), 0.0);
    EXPECT_EQ(record.get("b")->as_real(), 2.2250738585072011e-308);
}

TEST(ParseJson, NanAndInfinityReadAsBeforeAndBadNumbersGiveTheReadersMessages) {
    EXPECT_TRUE(std::isnan(parse_json("NaN").as_real()));
    EXPECT_EQ(parse_json("[Infinity]").as_array()[0].as_real(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_json("-Infinity").as_real(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_json("-Inf").as_real(), -std::numeric_limits<double>::infinity());
    struct Row {
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"[1.]", "Miss fraction part in number: line 1 column 4 (char 3)"},
        {"[1e+]", "Miss exponent in number: line 1 column 5 (char 4)"},
        {"[-x]", "Invalid value: line 1 column 3 (char 2)"},
        {"[Infinit]", "Invalid value: line 1 column 9 (char 8)"},
        {"[01]", "Missing a comma or ']' after an array element: line 1 column 3 (char 2)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(testing::message_of<JsonSyntaxError>([&] { (void)parse_json(row.text); }), row.message);
    }
}

// Nesting is bounded where it is read: a document of 100,000 nested lists (a few hundred KB)
// used to build a tree whose destruction recursed once per level and overflowed the stack.
TEST(ParseJson, RefusesNestingPastTheLimitAndTakesTheDeepestAllowed) {
    const auto nested = [](std::size_t depth, char open, char close, std::string_view inner = "") {
        return std::string(depth, open) + std::string(inner) + std::string(depth, close);
    };
    EXPECT_EQ(testing::message_of<JsonSyntaxError>([&] { (void)parse_json(nested(100'000, '[', ']')); }),
              "JSON nested deeper than 512 levels: line 1 column 513 (char 512)");
    EXPECT_EQ(testing::message_of<JsonSyntaxError>([&] { (void)parse_json(nested(513, '[', ']')); }),
              "JSON nested deeper than 512 levels: line 1 column 513 (char 512)");
    // Records count as lists do.
    std::string records;
    for (int i = 0; i < 600; ++i) records += "{\"a\": ";
    records += "1" + std::string(600, '}');
    EXPECT_TRUE(testing::message_of<JsonSyntaxError>([&] {
                    (void)parse_json(records);
                }).starts_with("JSON nested deeper than 512 levels: "));

    const Value deepest = parse_json(nested(MAX_JSON_DEPTH, '[', ']', "7"));
    const Value* at = &deepest;
    for (std::size_t level = 1; level < MAX_JSON_DEPTH; ++level) at = &at->as_array().at(0);
    EXPECT_EQ(at->as_array().at(0).as_int(), 7);
}

// A later duplicate replaces the value in the key's first place, in small records and in large
// ones alike; the large one has its duplicates spread through it, some long after the first.
TEST(ParseJson, DuplicateKeysKeepTheirFirstPlaceAndLastValue) {
    EXPECT_EQ(parse_json(R"({"a": 1, "b": 2, "a": 3})").as_object().members(),
              (std::vector<Object::Member>{{"a", Value(3)}, {"b", Value(2)}}));

    constexpr std::int64_t members = 100'000;
    constexpr std::int64_t distinct = 70'001;  // prime to the stride, so the keys come in a scattered order
    std::string text = "{";
    std::vector<Object::Member> expected;
    std::map<std::string, std::size_t> place;
    for (std::int64_t i = 0; i < members; ++i) {
        const std::string key = "k" + std::to_string(i * 7919 % distinct);
        text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
        if (const auto [at, fresh] = place.try_emplace(key, expected.size()); fresh)
            expected.emplace_back(key, Value(i));
        else
            expected[at->second].second = Value(i);
    }
    text += "}";
    ASSERT_LT(expected.size(), static_cast<std::size_t>(members));  // there are duplicates
    const Value parsed = parse_json(text);
    EXPECT_EQ(parsed.as_object().members(), expected);
    for (const auto& [key, value] : expected) ASSERT_EQ(*parsed.get(key), value) << key;
    EXPECT_EQ(parsed.get("k70001"), nullptr);
}

struct ParsedRecord {
    Value value;
    std::uint64_t work;  // the index's, while it was read
};

ParsedRecord parse_counting(const std::string& text) {
    const std::uint64_t before = _record_index_work();
    Value value = parse_json(text);
    return {std::move(value), _record_index_work() - before};
}

void expect_keys_in_order(const Value& parsed, const std::vector<std::string>& keys) {
    const Object& record = parsed.as_object();
    ASSERT_EQ(record.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(record.members()[i].first, keys[i]);
        ASSERT_EQ(*record.find(keys[i]), Value(static_cast<std::int64_t>(i))) << keys[i];
    }
}

// Keys chosen to share the low bits of the standard library's unseeded hash (those whose low 18
// bits are below 256, found by brute force here, as anyone can) once formed one run through the
// index, and 10^5 of them took seconds to read. The index's hash is keyed per process, so to it they
// are ordinary keys: they cost the index about what as many ordinary keys cost.
TEST(ParseJson, KeysChosenAgainstTheStandardHashCostWhatOrdinaryKeysCost) {
    constexpr std::size_t count = 100'000;
    const std::vector<std::string> chosen = keys_where(
        count, [](std::string_view key) { return (std::hash<std::string_view>{}(key) & ((1u << 18) - 1)) < 256; });
    std::vector<std::string> ordinary;
    for (std::size_t i = 0; i < count; ++i) ordinary.push_back("k" + std::to_string(i));

    const ParsedRecord against = parse_counting(object_text(chosen));
    const ParsedRecord plain = parse_counting(object_text(ordinary));
    expect_keys_in_order(against.value, chosen);
    expect_keys_in_order(plain.value, ordinary);
    EXPECT_LT(plain.work, 10 * count) << "a few probes a key";
    EXPECT_LT(against.work, 2 * plain.work)
        << against.work << " steps for the chosen keys, " << plain.work << " for ordinary ones";
}

// Someone who could see the keyed hash could still choose keys that share its slots: 16,384 keys
// homed in 512 of the 32,768 slots would form runs thousands long. The index keeps every key within
// a bound of its slot and takes such a record into a search tree instead: a few dozen steps a key,
// where the runs would cost thousands, and the record behaves as any other.
TEST(JsonValue, KeysSharingTheKeyedHashsSlotsStillCostLogarithmicWork) {
    constexpr std::size_t count = 16'384;
    const std::vector<std::string> chosen =
        keys_where(count, [](std::string_view key) { return (keyed_hash(key) & ((1u << 15) - 1)) < 512; });
    std::string text = object_text(chosen);
    text.back() = ',';
    text += "\"" + chosen[5] + "\":\"again\"}";  // a duplicate: the first place, the last value

    const ParsedRecord parsed = parse_counting(text);
    EXPECT_LT(parsed.work, 200 * count) << parsed.work / count << " steps a key";
    Object record = parsed.value.as_object();
    EXPECT_EQ(*record.find(chosen[5]), Value("again"));
    record.set(chosen[5], Value(std::int64_t{5}));
    expect_keys_in_order(Value(record), chosen);
    EXPECT_EQ(record.find("absent"), nullptr);

    Object copy = record;
    EXPECT_TRUE(copy.erase(chosen[0]));
    copy.set(chosen[0], Value(std::int64_t{0}));
    EXPECT_EQ(copy.members().back().first, chosen[0]);
    for (const std::string& key : chosen) ASSERT_NE(copy.find(key), nullptr) << key;
    EXPECT_EQ(*record.find(chosen[0]), Value(std::int64_t{0}));
    EXPECT_EQ(record.members().front().first, chosen[0]) << "the original is its own";
}

// Records built in code keep one member per key through sets, erasures and copies, also once they
// are large enough to be indexed.
TEST(JsonValue, RecordsOfAnySizeFindSetAndEraseTheirKeys) {
    for (const int size : {3, 16, 17, 40, 1000}) {
        SCOPED_TRACE(size);
        Object record;
        for (int i = 0; i < size; ++i) record.set("key" + std::to_string(i), Value(i));
        record.set("key0", Value("again"));  // in its place
        EXPECT_EQ(record.size(), static_cast<std::size_t>(size));
        EXPECT_EQ(record.members().front(), Object::Member("key0", Value("again")));
        EXPECT_TRUE(record.erase("key1"));
        EXPECT_FALSE(record.erase("key1"));
        EXPECT_FALSE(record.contains("key1"));
        for (int i = 2; i < size; ++i) ASSERT_EQ(*record.find("key" + std::to_string(i)), Value(i)) << i;
        record.set("key1", Value(-1));  // back, at the end
        EXPECT_EQ(record.members().back(), Object::Member("key1", Value(-1)));
        EXPECT_EQ(record.size(), static_cast<std::size_t>(size));

        Object copy = record;
        copy.set("key2", Value("changed"));
        copy.set("extra", Value(true));
        EXPECT_EQ(*record.find("key2"), Value(2));
        EXPECT_EQ(record.find("extra"), nullptr);
        EXPECT_EQ(*copy.find("key2"), Value("changed"));
        EXPECT_EQ(*copy.find("extra"), Value(true));
        copy.set("key2", Value(2));
        copy.erase("extra");
        EXPECT_EQ(copy, record);
    }
}

// A tree made in code has no depth limit: taking it apart must not recurse, whether it goes out
// of scope or is assigned over.
TEST(JsonValue, ATreeAMillionLevelsDeepGoesWithoutExhaustingTheStack) {
    constexpr int depth = 1'000'000;
    const auto build = [] {
        Value root = Value::Array();
        Value* tip = &root;
        for (int i = 0; i < depth; ++i) {
            Object record;
            record.set("next", Value::Array());
            tip->as_array().push_back(Value(std::move(record)));
            tip = tip->as_array().back().as_object().find("next");
        }
        tip->as_array().emplace_back(42);
        return root;
    };
    {
        Value tree = build();
        const Value* at = &tree;
        int levels = 0;
        while (at->is_array() && !at->as_array().empty() && !at->as_array()[0].is_int()) {
            at = at->as_array()[0].as_object().find("next");
            ++levels;
        }
        EXPECT_EQ(levels, depth);
    }
    Value replaced = build();
    replaced = Value("flat");
    EXPECT_EQ(replaced.as_text(), "flat");
}

}  // namespace
}  // namespace tarkel::foundation
