/*
 * Pins down the exact text of the JSON output by comparing whole results instead of searching for
 * parts. JsonWriter is driven call by call from begin_object to finish, while json_document,
 * json_line and json_compact lay out a finished Value and json_string quotes a bare text. Misuse
 * of the writer, and a value that has no JSON form, must end in InternalError. Each test builds
 * its own writers and values, so the tests share no state and can run in any order.
 */
#include "foundation/json_writer.h"

#include "foundation/error.h"
#include "foundation/json_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace tarkel::foundation {
namespace {

TEST(JsonWriter, LaysOutDocumentsIndentedByTwoWithOneLinePerValue) {
    // Expected text: json.dumps(doc, indent=2) + "\n" of the same document in Python 3.
    const char* expected =
        "{\n  \"schema\": 1,\n  \"name\": \"Delay \\u00b7 Sum\",\n  \"e\": [],\n  \"o\": {},\n  \"vals\": [\n"
        "    0.1,\n    10.0,\n    33.33333333333333,\n    NaN,\n    Infinity,\n    -Infinity,\n    null,\n"
        "    true\n  ],\n  \"nest\": {\n    \"k\": \"tab\\there \\\"q\\\" \\\\ \\u00e9 \\ud83d\\ude00\",\n"
        "    \"n\": -3\n  }\n}\n";
    JsonWriter json;
    json.begin_object();
    // The comma operator runs its left side first, so key is called before value; it only serves
    // to keep a pair on one line.
    json.key("schema"), json.value(1);
    json.key("name"), json.value("Delay \xc2\xb7 Sum");
    json.key("e"), json.begin_array(), json.end_array();
    json.key("o"), json.begin_object(), json.end_object();
    json.key("vals");
    json.begin_array();
    // 10.0 must keep its ".0" although it is whole. The three non-finite numbers come out as the
    // bare words NaN, Infinity and -Infinity, which Python writes although strict JSON has no such
    // tokens.
    for (double v : {0.1, 10.0, 33.33333333333333, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        json.value(v);
    json.value(nullptr);
    json.value(true);
    json.end_array();
    json.key("nest");
    json.begin_object();
    json.key("k"), json.value("tab\there \"q\" \\ \xc3\xa9 \xf0\x9f\x98\x80");
    json.key("n"), json.value(-3);
    json.end_object();
    json.end_object();
    EXPECT_EQ(json.finish(), expected);
}

TEST(JsonWriter, WritesAKeyedRecordInItsOwnMemberOrder) {
    // Members out of alphabetical order, a real that is whole, an integer, nesting and non-ASCII:
    // each must come back as written, not sorted or turned into another kind of number.
    const Value doc =
        parse_json("{\"z\": 1, \"a\": 2.0, \"m\": [true, null, \"\u00e9\"], \"o\": {\"k\": -0.5}, \"e\": {}}");
    EXPECT_EQ(json_document(doc),
              "{\n  \"z\": 1,\n  \"a\": 2.0,\n  \"m\": [\n    true,\n    null,\n    \"\\u00e9\"\n  ],\n"
              "  \"o\": {\n    \"k\": -0.5\n  },\n  \"e\": {}\n}\n");

    struct Private : Opaque {};
    // An Opaque pointer has no JSON text, so the whole document is refused instead of being
    // written without that member.
    Object with_private;
    with_private.set("_iface", Value(std::shared_ptr<const Opaque>(std::make_shared<Private>())));
    EXPECT_THROW((void)json_document(Value(with_private)), InternalError);
}

TEST(JsonString, EscapesControlsAndReplacesBrokenUtf8) {
    struct Row {
        const char* text;
        const char* expected;
    };
    // The "bad" row is split into two literals because a hex escape takes as many hex digits as
    // follow: "\xffbyte" would read the b as part of the escape.
    const Row rows[] = {
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\b\f", "\"\\b\\f\""},
        {"bad\xff"
         "byte",
         "\"bad\\ufffdbyte\""},
        {"cut\xe2\x82", "\"cut\\ufffd\""},              // one truncated sequence, one replacement
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // an encoded surrogate is not UTF-8
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(json_string(row.text), row.expected);
    }
}

TEST(JsonWriter, RefusesMalformedUse) {
    JsonWriter unclosed;
    unclosed.begin_array();
    EXPECT_THROW((void)unclosed.finish(), InternalError);

    JsonWriter keyless;
    // Inside an object a value is accepted only after a key.
    keyless.begin_object();
    EXPECT_THROW(keyless.value(1), InternalError);

    JsonWriter mismatched;
    mismatched.begin_object();
    EXPECT_THROW(mismatched.end_array(), InternalError);
}

TEST(JsonLine, WritesOneLineWithTheStandardSeparatorsAndSortsKeysAtEveryLevel) {
    // z goes in before a, and the accented key before "id" and "B", so document order and sorted
    // order differ at both levels. Sorted, "B" precedes the lower-case keys and the accented key
    // comes last.
    Object inner;
    inner.set("z", Value(Value::Array{Value(1), Value(2.5), Value(nullptr)}));
    inner.set("a", Value(std::numeric_limits<double>::quiet_NaN()));
    Object outer;
    outer.set("\u00e9t\u00e9", Value("\U0001f3a4 \"q\"\n"));
    outer.set("id", Value(7));
    outer.set("B", Value(Value::Array{}));
    outer.set("rig", Value(std::move(inner)));
    outer.set("empty", Value(Object{}));
    const Value doc(std::move(outer));
    EXPECT_EQ(
        json_line(doc, true),
        R"({"B": [], "empty": {}, "id": 7, "rig": {"a": NaN, "z": [1, 2.5, null]}, "\u00e9t\u00e9": "\ud83c\udfa4 \"q\"\n"})");
    EXPECT_EQ(
        json_line(doc),
        R"({"\u00e9t\u00e9": "\ud83c\udfa4 \"q\"\n", "id": 7, "B": [], "rig": {"z": [1, 2.5, null], "a": NaN}, "empty": {}})")
        << "document order unless asked";
    EXPECT_EQ(json_compact(doc),
              R"({"\u00e9t\u00e9":"\ud83c\udfa4 \"q\"\n","id":7,"B":[],"rig":{"z":[1,2.5,null],"a":NaN},"empty":{}})")
        << "the compact layout: no blank between tokens";
    // A lone number is a whole document too; its exponent has at least two digits, 1e-05 and not
    // 1e-5.
    EXPECT_EQ(json_line(Value(1e-05)), "1e-05");
    EXPECT_EQ(json_line(Value(-std::numeric_limits<double>::infinity())), "-Infinity");
}

}  // namespace
}  // namespace tarkel::foundation
