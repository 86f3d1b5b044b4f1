#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_error.h"
#include "dod1_builder.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

using testing::container;
using testing::f32_bytes;
using testing::with_header_length;

std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * scale;
    return v;
}

/// Two capsules, hop 32 (F = 33): header text with the given arrays table and meta object.
std::string small(const std::string& arrays, const std::string& meta, const std::string& data,
                  const std::string& framing = "\"nfft\":64,\"hop\":32") {
    return container("{\"format\":\"dod-1\",\"channels\":[0,1],\"ref\":0," + framing +
                         ",\"sr\":16000,\"gain_db\":null,\"arrays\":" + arrays + ",\"meta\":" + meta + "}",
                     data);
}

const std::string W_ENTRY = "\"w\":{\"dtype\":\"c64\",\"shape\":[33,2],\"offset\":0,\"nbytes\":528}";
const std::string W_DATA = f32_bytes(ramp(132, 0.5f));

template <typename E>
std::string failure(const std::string& raw) {
    return tarkel::testing::message_of<E>([&] { (void)from_dod1(raw, "stem"); });
}

TEST(Dod1Reader, CrcIsTheStandardOne) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(check.data()), 9), 0xCBF43926u);
}

// The calibrator's worked example: a 454-byte header padded to 456, w, eq and nb with zero fill.
TEST(Dod1Reader, WorkedHeaderOfTheCalibrator) {
    const std::string json =
        R"({"format":"dod-1","channels":[0,1],"ref":0,"nfft":1024,"hop":512,"sr":16000,"gain_db":6.0,)"
        R"("arrays":{"w":{"dtype":"c64","shape":[513,2],"offset":0,"nbytes":8208},)"
        R"("eq":{"dtype":"f32","shape":[513],"offset":8208,"nbytes":2052},)"
        R"("nb":{"dtype":"f32","shape":[513],"offset":10264,"nbytes":2052}},)"
        R"("meta":{"omni_ch":0,"preset":"stream_live","take_channels":2,"speech_floor_db":null,)"
        R"("author":"custom","source":"room1","created":"2026-01-01 12:00:00","name":"cal"}})";
    ASSERT_EQ(json.size(), 454u);
    const std::vector<float> w = ramp(2052, 0.25f);
    const std::vector<float> eq = ramp(513, -1.0f);
    const std::vector<float> nb = ramp(513, 2.0f);
    const std::string data = f32_bytes(w) + f32_bytes(eq) + std::string(4, '\0') + f32_bytes(nb) + std::string(4, '\0');
    const std::string raw = container(json, data);
    ASSERT_EQ(raw.size(), 12788u);
    ASSERT_EQ(raw.substr(4, 4), std::string("\xc8\x01\x00\x00", 4));

    const Calibration cal = from_dod1(raw, "ignored");
    EXPECT_EQ(cal.name, "cal");
    EXPECT_EQ(cal.description, "preset: stream_live\nauthor: custom\nsource: room1\ncreated: 2026-01-01 12:00:00");
    EXPECT_EQ(cal.channels, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(cal.ref_channel, 0);
    EXPECT_EQ(cal.omni_channel, 0);
    EXPECT_EQ(cal.nb_take_channels, 2);
    EXPECT_EQ(cal.block_size, 512);
    EXPECT_EQ(cal.sample_rate, 16000);
    EXPECT_EQ(cal.tuning, (std::map<std::string, double>{{"gain_db", 6.0}, {"speech_floor_db", -120.0}}));
    ASSERT_TRUE(cal.w && cal.eq && cal.nb);
    EXPECT_EQ(cal.w->values, w);
    EXPECT_EQ(cal.w->shape, (std::vector<std::size_t>{513, 2, 2}));
    EXPECT_EQ(cal.eq->values, eq);
    EXPECT_EQ(cal.nb->values, nb);
    EXPECT_FALSE(cal.d || cal.kappa || cal.phi_prior || cal.gate_thresholds || cal.wind || cal.front);

    // The checksum is tested before anything else: every changed byte is caught.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string flipped = raw;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
        if (i < 4) continue;  // the magic itself: not a container at all
        ASSERT_EQ(failure<DodError>(flipped), ".dod checksum failed") << "byte " << i;
    }
}

TEST(Dod1Reader, RefusalsInOrder) {
    struct Row {
        const char* name;
        std::string raw;
        const char* message;
    };
    const std::string nb_c64 = "\"nb\":{\"dtype\":\"c64\",\"shape\":[33],\"offset\":0,\"nbytes\":132}";
    const std::vector<Row> rows{
        {"text file", "const vmblock_generalized_beamformer_calib_t x = {};", "not an old binary .dod file"},
        {"too short", std::string("DOD1\0\0\0\0\0\0\0", 11), "not an old binary .dod file"},
        {"format", container(R"({"format":"dod-2"})", ""), "unsupported .dod format 'dod-2'"},
        {"no format", container(R"({"channels":[0]})", ""), "unsupported .dod format None"},
        {"numeric format", container(R"({"format":2})", ""), "unsupported .dod format 2"},
        {"framing", small("{" + W_ENTRY + "}", "{}", W_DATA, "\"nfft\":512,\"hop\":128"), "unsupported framing"},
        {"real w", small("{\"w\":{\"dtype\":\"f32\",\"shape\":[1],\"offset\":0,\"nbytes\":528}}", "{}", W_DATA),
         "w: unexpected dtype f32"},
        {"complex nb", small("{" + nb_c64 + "}", "{}", std::string(132, '\0')), "nb: unexpected dtype c64"},
        {"odd dtype",
         small("{\"nb\":{\"dtype\":\"f64\",\"shape\":[33],\"offset\":0,\"nbytes\":132}}", "{}", std::string(132, '\0')),
         "nb: unexpected dtype f64"},
        {"gate count",
         small("{\"gate_thr\":{\"dtype\":\"f32\",\"shape\":[5],\"offset\":0,\"nbytes\":20}}", "{}",
               std::string(24, '\0')),
         "gate_thr holds 5 values; the engine only ever used 4"},
        {"gate dtype before arrays",
         small("{\"w\":{\"dtype\":\"f32\",\"shape\":[1],\"offset\":0,\"nbytes\":4},"
               "\"gate_thr\":{\"dtype\":\"c64\",\"shape\":[2],\"offset\":0,\"nbytes\":16}}",
               "{}", std::string(16, '\0')),
         "gate_thr: unexpected dtype c64"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failure<DodError>(row.raw), row.message);
    }
}

TEST(Dod1Reader, MalformedContainers) {
    struct Row {
        const char* name;
        std::string raw;
    };
    const std::vector<Row> rows{
        {"not JSON", container("{\"format\":", "")},
        {"not an object", container("[1, 2]", "")},
        {"not UTF-8", container("{\"format\":\"\xff\"}", "")},
        {"no hop", container(R"({"format":"dod-1","nfft":64,"channels":[0],"ref":0,"sr":1})", "")},
        {"text hop", container(R"({"format":"dod-1","nfft":64,"hop":"32","channels":[0],"ref":0,"sr":1})", "")},
        {"no channels", container(R"({"format":"dod-1","nfft":64,"hop":32,"ref":0,"sr":1})", "")},
        {"arrays a list", small("[1]", "{}", "")},
        {"entry lacks nbytes", small("{\"w\":{\"dtype\":\"c64\",\"offset\":0}}", "{}", W_DATA)},
        {"offset past the data", small("{\"w\":{\"dtype\":\"c64\",\"offset\":600,\"nbytes\":528}}", "{}", W_DATA)},
        {"values past the data", small("{\"w\":{\"dtype\":\"c64\",\"offset\":8,\"nbytes\":528}}", "{}", W_DATA)},
        {"huge nbytes",
         small("{\"w\":{\"dtype\":\"c64\",\"offset\":4,\"nbytes\":18446744073709551615}}", "{}", W_DATA)},
        {"negative offset", small("{\"w\":{\"dtype\":\"c64\",\"offset\":-8,\"nbytes\":528}}", "{}", W_DATA)},
        {"real offset", small("{\"w\":{\"dtype\":\"c64\",\"offset\":0.5,\"nbytes\":528}}", "{}", W_DATA)},
        {"short w", small("{\"w\":{\"dtype\":\"c64\",\"offset\":0,\"nbytes\":520}}", "{}", W_DATA)},
        {"text take channels", small("{}", "{\"take_channels\":\"two\"}", "")},
        {"text in a wind list", small("{}", "{\"wind_lf_ref\":1,\"wind_gain_ch\":[1,\"x\"]}", "")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = failure<Dod1FormatError>(row.raw);
        EXPECT_TRUE(message.starts_with("malformed .dod header: ")) << message;
    }
    // A channel entry that is not a number.
    const std::string bad_channel =
        container(R"({"format":"dod-1","channels":[0,"1"],"ref":0,"nfft":64,"hop":32,"sr":1})", "");
    EXPECT_TRUE(failure<Dod1FormatError>(bad_channel).starts_with("malformed .dod header: "));
}

TEST(Dod1Reader, MetadataMeaningsAndDescriptionForms) {
    const std::string meta =
        R"({"kit":"board A","take_channels":0,"list":["a","b",1.5],"tiny":1e-05,"big":1.5e16,"two":2.0,)"
        R"("yes":true,"none":null,"obj":{"k":"v's","n":-Infinity},"odd":NaN,"count":7,)"
        R"("wind_lf_ref":-20.5,"wind_lf_ref_ch":[1,2],"wind_gain_ch":[1,2,3],"stat_nr":"high",)"
        R"("dyn_post":0,"front":{"omni":1.9,"grads":[0,1],"sign":[1,-1],"lobe":[0.5]},"name":"")";
    const Calibration cal = from_dod1(small("{" + W_ENTRY + ",\"eq\":null}", meta + "}", W_DATA), "cal_v2");
    EXPECT_EQ(cal.name, "cal_v2");
    EXPECT_EQ(cal.description,
              "kit: board A\nlist: ['a', 'b', 1.5]\ntiny: 1e-05\nbig: 1.5e+16\ntwo: 2.0\nyes: True\nnone: None\n"
              "obj: {'k': \"v's\", 'n': -inf}\nodd: nan\ncount: 7");
    EXPECT_EQ(cal.nb_take_channels, 0);
    EXPECT_EQ(cal.tuning, (std::map<std::string, double>{{"dyn_post", 0.0}}));  // "high" is no number
    ASSERT_TRUE(cal.wind);
    EXPECT_EQ(cal.wind->lf_ref_db, -20.5);
    EXPECT_EQ(cal.wind->gain, 0.0);
    EXPECT_EQ(cal.wind->lf_ref_db_per_channel, FloatArray({1.0f, 2.0f}));
    EXPECT_FALSE(cal.wind->gain_per_channel);  // M + 1 values
    ASSERT_TRUE(cal.front);
    EXPECT_EQ(cal.front->omni_channel, 1);  // truncated toward zero
    EXPECT_EQ(cal.front->gradients, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(cal.front->sign, FloatArray({1.0f, -1.0f}));
    EXPECT_FALSE(cal.front->lobe);
    EXPECT_FALSE(cal.eq);
    EXPECT_FALSE(cal.gate_thresholds);

    // Unusable front gates are no front gates.
    for (const std::string front : {R"({"omni":0,"grads":[0,1],"sign":[1]})",
                                    R"({"omni":0,"grads":[0,0,0,0,0,0,0,0,0],"sign":[1,1,1,1,1,1,1,1,1]})",
                                    R"({"omni":"0","grads":[0],"sign":[1]})", R"([1])"}) {
        const Calibration c = from_dod1(small("{}", "{\"front\":" + front + "}", ""), "s");
        EXPECT_FALSE(c.front) << front;
    }
    // Only engine keys: no description; a text name that is not empty names the record.
    const Calibration named =
        from_dod1(small("{}", R"({"name":"Desk","omni_ch":null,"speech_floor_db":-70})", ""), "s");
    EXPECT_EQ(named.name, "Desk");
    EXPECT_FALSE(named.description);
    EXPECT_FALSE(named.omni_channel);
    EXPECT_EQ(named.tuning, (std::map<std::string, double>{{"speech_floor_db", -70.0}}));
    EXPECT_FALSE(from_dod1(small("{}", "null", ""), "s").description);

    // The shape of an entry is never consulted, and a container without w converts.
    const std::string wrong_shape = "\"w\":{\"dtype\":\"c64\",\"shape\":[7],\"offset\":0,\"nbytes\":528}";
    EXPECT_EQ(from_dod1(small("{" + wrong_shape + "}", "{}", W_DATA), "s").w->values, ramp(132, 0.5f));
    const Calibration without_w = from_dod1(small("{}", "{}", ""), "s");
    EXPECT_FALSE(without_w.w);
    EXPECT_THROW(without_w.check(), DodError);
}

// The header length is judged before the header is read: one running past the file says so, one
// past the bound is refused unparsed, and a header of exactly the bound, or one reaching right up
// to the trailer, reads.
TEST(Dod1Reader, HeaderLengthsPastTheFileOrTheBoundAreRefusedUnread) {
    const std::string json =
        "{\"format\":\"dod-1\",\"channels\":[0,1],\"ref\":0,\"nfft\":64,\"hop\":32,\"sr\":16000,"
        "\"arrays\":{" +
        W_ENTRY + "}}";
    const std::string raw = container(json, W_DATA);
    const auto room = static_cast<std::uint32_t>(raw.size() - dod1::MIN_SIZE);
    struct Row {
        const char* name;
        std::string raw;
        std::string message;
    };
    const std::vector<Row> rows{
        {"one byte past the trailer", with_header_length(raw, room + 1),
         "old/x.dod: header length " + std::to_string(room + 1) + " runs past the end of the file"},
        {"the largest length", with_header_length(raw, 0xFFFFFFFF),
         "old/x.dod: header length 4294967295 runs past the end of the file"},
        {"eight bytes past the bound", container(json + std::string(DOD1_MAX_HEADER_BYTES + 8 - json.size(), ' '), ""),
         "old/x.dod: header of 16777224 bytes is longer than the 16 MiB a header may hold"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tarkel::testing::message_of<Dod1FormatError>([&] { (void)from_dod1(row.raw, "s", "old/x.dod"); }),
                  row.message);
    }
    const std::string at_the_bound = container(json + std::string(DOD1_MAX_HEADER_BYTES - json.size(), ' '), W_DATA);
    ASSERT_EQ(dod1::read_le32(at_the_bound, 4), DOD1_MAX_HEADER_BYTES);
    EXPECT_EQ(from_dod1(at_the_bound, "s").w->values, ramp(132, 0.5f));
    // A header reaching right up to the trailer leaves an empty data region.
    const std::string no_data = container(R"({"format":"dod-1","channels":[0],"ref":0,"nfft":64,"hop":32,"sr":1})", "");
    ASSERT_EQ(dod1::read_le32(no_data, 4), no_data.size() - dod1::MIN_SIZE);
    EXPECT_EQ(from_dod1(no_data, "s").name, "s");
}

// Provenance past the bound is cut where a character starts, so the description stays UTF-8 (the
// two-byte characters after "kit: " start at odd offsets and the bound is even), and one line says so.
TEST(Dod1Reader, ADescriptionPastItsBoundIsCutWithOneLine) {
    std::string accented;
    while (accented.size() < DOD1_MAX_DESCRIPTION_BYTES) accented += "\xc3\xa9";
    const std::string whole = "kit: " + accented;
    {
        const tarkel::testing::CapturedStderr err;
        const Calibration cal = from_dod1(small("{}", "{\"kit\":\"" + accented + "\"}", ""), "s", "old/x.dod");
        EXPECT_EQ(cal.description, whole.substr(0, DOD1_MAX_DESCRIPTION_BYTES - 1));
        EXPECT_EQ(err.text(), "[calibration] old/x.dod: description of " + std::to_string(whole.size()) +
                                  " bytes cut to its first " + std::to_string(DOD1_MAX_DESCRIPTION_BYTES - 1) + "\n");
    }
    const std::string fits = accented.substr(0, DOD1_MAX_DESCRIPTION_BYTES - 6) + "x";  // "kit: " + this fills it
    const tarkel::testing::CapturedStderr err;
    EXPECT_EQ(from_dod1(small("{}", "{\"kit\":\"" + fits + "\"}", ""), "s").description, "kit: " + fits);
    EXPECT_EQ(err.text(), "");
}

// Metadata of 50,000 provenance keys, every third one given again later: one description line per
// key in the order keys first appear, each with its last value.
TEST(Dod1Reader, WideMetadataKeepsItsOrderAndTheLastValueOfARepeatedKey) {
    constexpr int keys = 50'000;
    constexpr int first_seen = 37'500;
    std::string meta = "{";
    std::vector<std::string> lines(first_seen);
    for (int i = 0; i < keys; ++i) {
        const int key = i < first_seen ? i : 3 * (i - first_seen);
        meta += (i ? ",\"p" : "\"p") + std::to_string(key) + "\":" + std::to_string(i);
        lines[static_cast<std::size_t>(key)] = "p" + std::to_string(key) + ": " + std::to_string(i);
    }
    std::string expected;
    for (const std::string& line : lines) expected += (expected.empty() ? "" : "\n") + line;
    EXPECT_EQ(from_dod1(small("{}", meta + "}", ""), "s").description, expected);
}

// A header that is one object of 50,000 keys, none of them a key of the format, took seconds in a
// JSON reader quadratic in an object's keys; it is refused for its missing format.
TEST(Dod1Reader, AHeaderOfFiftyThousandKeysIsRefusedForItsFormat) {
    const std::string raw = foundation::read_file(std::string(TARKEL_TEST_SOURCE_DIR) +
                                                  "/calibration/tests/fixtures/dod1_wide_50000_keys.dod");
    EXPECT_EQ(failure<DodError>(raw), "unsupported .dod format None");
}

// The header goes through the JSON reader's depth limit: metadata nested up to it reads as a
// description line, one level more is refused in one line naming the source, and a header
// nested 100,000 deep is refused the same way rather than exhausting the stack.
TEST(Dod1Reader, NestingUpToTheJsonLimit) {
    const auto nested = [](std::size_t lists) { return std::string(lists, '[') + std::string(lists, ']'); };
    // The header object and the metadata object are two of the 512 levels.
    const Calibration deepest = from_dod1(small("{}", "{\"deep\":" + nested(510) + "}", ""), "s");
    EXPECT_EQ(deepest.description, "deep: " + nested(510));
    struct Row {
        const char* name;
        std::string raw;
        const char* where;
        std::string message;
    };
    const std::vector<Row> rows{
        {"one level past the limit", small("{}", "{\"deep\":" + nested(511) + "}", ""), "<dod>",
         "<dod>: header nests deeper than 512 levels"},
        {"100,000 levels", container("{\"format\":\"dod-1\",\"meta\":" + nested(100'000) + "}", ""), "old/deep.dod",
         "old/deep.dod: header nests deeper than 512 levels"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tarkel::testing::message_of<Dod1FormatError>([&] { (void)from_dod1(row.raw, "s", row.where); }),
                  row.message);
    }
}

// A calibration is applied as stored, so an array value that is no finite number is refused where
// the container is read, naming the file, the entry and the first such index in file order.
TEST(Dod1Reader, RefusesAnArrayHoldingANonFiniteValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> w = ramp(132, 0.5f);
    w[2 * (5 * 2 + 1) + 1] = nan;  // bin 5, capsule 1, imaginary part
    std::vector<float> nb = ramp(33, 1.0f);
    nb[7] = -inf;
    const std::string nb_entry = "\"nb\":{\"dtype\":\"f32\",\"shape\":[33],\"offset\":528,\"nbytes\":132}";
    const std::string gate_entry = "\"gate_thr\":{\"dtype\":\"f32\",\"shape\":[4],\"offset\":664,\"nbytes\":16}";
    const std::string fill(4, '\0');
    struct Row {
        const char* name;
        std::string raw;
        std::string message;
    };
    const std::vector<Row> rows{
        {"a weight", small("{" + W_ENTRY + "}", "{}", f32_bytes(w)),
         "old/cal.dod: entry 'w' holds a non-finite value at [5, 1]"},
        {"a noise floor", small("{" + W_ENTRY + "," + nb_entry + "}", "{}", W_DATA + f32_bytes(nb) + fill),
         "old/cal.dod: entry 'nb' holds a non-finite value at [7]"},
        {"the first in file order",
         small("{" + W_ENTRY + "," + nb_entry + "," + gate_entry + "}", "{}",
               W_DATA + f32_bytes(nb) + fill + f32_bytes({-40.0f, inf, -45.0f, -50.0f})),
         "old/cal.dod: entry 'nb' holds a non-finite value at [7]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tarkel::testing::message_of<DodError>([&] { (void)from_dod1(row.raw, "s", "old/cal.dod"); }),
                  row.message);
    }
    nb[7] = 3.0f;
    const Calibration finite =
        from_dod1(small("{" + W_ENTRY + "," + nb_entry + "," + gate_entry + "}", "{}",
                        W_DATA + f32_bytes(nb) + fill + f32_bytes({-40.0f, -3.4e38f, -45.0f, 0.0f})),
                  "s");
    EXPECT_EQ(finite.gate_thresholds->values, (std::vector<float>{-40.0f, -3.4e38f, -45.0f, 0.0f}));
}

}  // namespace
}  // namespace tarkel::calibration
