/*
 * Checks the equaliser from its text form through to filter coefficients, packed bytes, C source
 * and resolved configuration values. The text tests compare parsed results and exact error
 * messages. The design tests compare coefficients with fixed values, closed-form formulas and a
 * sine run through the sections in the time domain. Most design cases go through one_stage and
 * response_at, which place a single stage in front of an idle default tail and read one frequency
 * back. The last test passes designed and undesigned values through a variant-based map. Each test
 * builds its own data, so the tests can run in any order.
 */
#include "calibration/eq_design.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tarkel::calibration {
namespace {

// Rate used wherever a test does not name another one. Nyquist is therefore 24000 Hz, which the
// edge-frequency checks rely on.
constexpr double FS = 48000.0;

// Fixes the expected exception type to EqError, so the tests that use it only have to compare the
// message text.
std::string message_of(const std::function<void()>& call) { return tarkel::testing::message_of<EqError>(call); }

// Replaces slot 0 of the default stages and sets the running count to 1. The other nine slots stay
// in the Eq but do not run, so a design made from it has one section, that of `s`, with
// `master_db` folded in.
Eq one_stage(const Stage& s, double master_db = 0.0) {
    std::vector<Stage> stages = DEFAULT_STAGES();
    stages[0] = s;
    return Eq(stages, 1, master_db);
}

// Wraps the frequency in a one-element array because response_db takes a sequence. `.at(0)` throws
// if the result comes back empty, where plain indexing would be undefined.
double response_at(const Eq& eq, double freq_hz, double fs = FS) {
    const double freqs[] = {freq_hz};
    return eq.response_db(freqs, fs).at(0);
}

// The separator goes in front of every byte but the first, so there is no trailing space to upset
// an exact comparison: {0xaa, 0xbf} becomes "aa bf". Two digits and the terminator need three of
// the four characters in `buf`.
std::string hex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// ---- text form ----

TEST(EqTextForm, FlatSpellingsGiveTheDefaultEq) {
    // Covers an empty string, mixed case, surrounding blanks and empty pieces between semicolons.
    // Eq equality also looks at idle stages, so each of these texts must leave the whole default
    // tail in place, not just a running count of zero.
    for (const char* text : {"", "flat", "OFF", "  None  ", ";;", "flat;off"}) {
        SCOPED_TRACE(text);
        Eq eq = parse_spec(text);
        EXPECT_EQ(eq, Eq());
        EXPECT_EQ(eq.stages(), DEFAULT_STAGES());
        EXPECT_TRUE(eq.is_flat());
        EXPECT_EQ(format_spec(eq), "flat");
        EXPECT_EQ(eq.summary(), "Off");
        EXPECT_EQ(repr(eq), "Eq('flat')");
    }
}

TEST(EqTextForm, ParsesStagesAndMasterGain) {
    struct Row {
        const char* text;
        double master_db;
        std::vector<Stage> active;
    };
    // An empty gain field means 0 dB, and an empty or absent Q means 0.707. The last `gain:` wins
    // wherever it stands, so "gain:1;gain:2" gives 2. Type names match without regard to case,
    // spaces, hyphens or underscores. The high-pass row keeps its gain of 3 in the parsed stage
    // even though that kind does not use it. The row with 10 Hz, 1000000 Hz, Q 0.1, Q 30 and ±24
    // dB shows that the limits themselves are accepted.
    const std::vector<Row> rows = {
        {"gain:-2;peaking:1000:3:1.4;highpass:80::0.707",
         -2.0,
         {Stage("peaking", 1000, 3, 1.4), Stage("highpass", 80, 0, 0.707)}},
        {"gain:-3", -3.0, {}},
        {"gain:1;gain:2", 2.0, {}},
        {"peaking:1000:3;gain:-2", -2.0, {Stage("peaking", 1000, 3, 0.707)}},
        {"  GAIN : 3  ", 3.0, {}},
        {"flat;peaking:1000:3", 0.0, {Stage("peaking", 1000, 3, 0.707)}},
        {"Low Shelf:200:-3:0.7", 0.0, {Stage("lowshelf", 200, -3, 0.7)}},
        {"low-shelf: 200 : -3 : 0.7", 0.0, {Stage("lowshelf", 200, -3, 0.7)}},
        {"LOW_SHELF:200:-3:0.7", 0.0, {Stage("lowshelf", 200, -3, 0.7)}},
        {"Band-Pass:500::2", 0.0, {Stage("bandpass", 500, 0, 2)}},
        {"peaking:1000::2", 0.0, {Stage("peaking", 1000, 0, 2)}},
        {"peaking:1000: :", 0.0, {Stage("peaking", 1000, 0, 0.707)}},
        {"highpass:80:3:0.707", 0.0, {Stage("highpass", 80, 3, 0.707)}},
        {"peaking:10:-24:0.1;peaking:1000000:24:30;gain:24",
         24.0,
         {Stage("peaking", 10, -24, 0.1), Stage("peaking", 1000000, 24, 30)}},
        {"gain:-24", -24.0, {}},
        {"peaking: +1.5e3 :-.5:1.", 0.0, {Stage("peaking", 1500, -0.5, 1.0)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Eq eq = parse_spec(row.text);
        EXPECT_EQ(eq.master_db(), row.master_db);
        // This has to be fatal: the loop below uses the expected count as the index of the first
        // idle slot.
        ASSERT_EQ(eq.n_active(), static_cast<int>(row.active.size()));
        EXPECT_EQ(std::vector<Stage>(eq.active().begin(), eq.active().end()), row.active);
        ASSERT_EQ(eq.stages().size(), 10u);
        // Parsing fills slots from the front and leaves the rest at their defaults. With two
        // parsed stages, slots 2 to 9 are compared.
        for (std::size_t i = row.active.size(); i < 10; ++i) EXPECT_EQ(eq.stages()[i], DEFAULT_STAGES()[i]);
    }
}

TEST(EqTextForm, RejectsBadTextWithItsMessage) {
    const std::string known = "; known: peaking, lowshelf, highshelf, lowpass, highpass, notch, bandpass";
    const std::string expected = ": expected <type>:<Hz>[:<gain dB>[:<Q>]]";
    // Each piece ends in a semicolon, so text can be appended directly as a further stage. Adding
    // "bogus:1" must report the unknown type and not the count, which pins the order: every piece
    // is parsed before the total is compared with ten.
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "peaking:1000:1;";
    struct Row {
        std::string text;
        std::string message;
    };
    // Malformed numbers and out-of-range numbers give different messages. "nan", "Infinity" and
    // "1e999" read as numbers and then fail the range check, and "1e-999" underflows to 0 and
    // fails it too. Values are printed with six significant digits, so 1000001 appears as 1e+06
    // although it lies above the limit. Blanks around a whole piece are trimmed before quoting,
    // while inner ones stay, as in ' 2 3'. Text holding an apostrophe is quoted with double
    // quotes. A high-pass gain is range-checked even though the design ignores it.
    const std::vector<Row> rows = {
        {"gain", "EQ master gain '' is not a number"},
        {"gain:-2:5", "EQ master gain '-2:5' is not a number"},
        {"peaking", "EQ stage 'peaking'" + expected},
        {"peaking:", "EQ stage 'peaking:'" + expected},
        {" peaking: :3 ", "EQ stage 'peaking: :3'" + expected},
        {"peaking:1:2:3:4", "EQ stage 'peaking:1:2:3:4'" + expected},
        {":1000", "unknown EQ stage type ''" + known},
        {"flat:100", "unknown EQ stage type 'flat'" + known},
        {"shelf :100", "unknown EQ stage type 'shelf '" + known},
        {"peaking:abc", "EQ frequency 'abc' is not a number"},
        {"peaking:1000Hz", "EQ frequency '1000Hz' is not a number"},
        {"peaking:0x10", "EQ frequency '0x10' is not a number"},
        {"peaking:1e", "EQ frequency '1e' is not a number"},
        {"peaking:nan(1)", "EQ frequency 'nan(1)' is not a number"},
        {"peaking:1_000", "EQ frequency '1_000' is not a number"},
        {"peaking:.", "EQ frequency '.' is not a number"},
        {"peaking: 1000:x ", "EQ gain 'x' is not a number"},
        {"peaking:1000:1: 2 3", "EQ Q ' 2 3' is not a number"},
        {"peaking:5", "EQ frequency 5 is outside 10 to 1e+06"},
        {"peaking:9.99", "EQ frequency 9.99 is outside 10 to 1e+06"},
        {"peaking:1000001", "EQ frequency 1e+06 is outside 10 to 1e+06"},
        {"peaking:nan", "EQ frequency nan is outside 10 to 1e+06"},
        {"peaking:-NaN", "EQ frequency nan is outside 10 to 1e+06"},
        {"peaking:Infinity", "EQ frequency inf is outside 10 to 1e+06"},
        {"peaking:1e999", "EQ frequency inf is outside 10 to 1e+06"},
        {"peaking:1e-999", "EQ frequency 0 is outside 10 to 1e+06"},
        {"peaking:1000:24.01", "EQ gain 24.01 is outside -24 to 24"},
        {"highpass:80:30", "EQ gain 30 is outside -24 to 24"},
        {"peaking:1000:0:0.05", "EQ Q 0.05 is outside 0.1 to 30"},
        {"peaking:1000:0:0.099", "EQ Q 0.099 is outside 0.1 to 30"},
        {"peaking:1000:0:30.01", "EQ Q 30.01 is outside 0.1 to 30"},
        {"gain:-inf", "EQ master gain -inf is outside -24 to 24"},
        {eleven, "EQ has 11 stages; at most 10"},
        {eleven + "bogus:1", "unknown EQ stage type 'bogus'" + known},
        {"peaking:it's", "EQ frequency \"it's\" is not a number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(message_of([&] { (void)parse_spec(row.text); }), row.message);
    }
}

TEST(EqTextForm, TenStagesParseAndThreeKeepTheDefaultTail) {
    // Ten notches at 100 to 109 Hz sit exactly on the stage limit. The trailing semicolon leaves
    // an empty piece, which must not count as an eleventh stage.
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "notch:" + std::to_string(100 + i) + ";";
    EXPECT_EQ(parse_spec(ten).n_active(), 10);

    Eq three = parse_spec("peaking:100;peaking:200;peaking:300");
    ASSERT_EQ(three.stages().size(), 10u);
    // The three parsed stages overwrite slots 0 to 2 only, so slot 3 still has its default 250 Hz
    // and slot 9 its 16000 Hz.
    EXPECT_EQ(three.stages()[3].freq_hz(), 250.0);
    EXPECT_EQ(three.stages()[9].freq_hz(), 16000.0);
}

TEST(EqTextForm, FormatsTheShortestForm) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The master gain is written first wherever it stood in the input, and a zero stage gain
    // becomes an empty field, including -0. Q is always written. Formatting can lose information:
    // the high-pass gain of 3 is dropped because that kind does not use it, and 12345.678 is
    // rounded to six significant digits, 12345.7.
    const std::vector<Row> rows = {
        {"gain:-2;highpass:80::0.707", "gain:-2;highpass:80::0.707"},
        {"peaking:1000:3;gain:-2", "gain:-2;peaking:1000:3:0.707"},
        {"gain:-3", "gain:-3"},
        {"highpass:80:3:0.707", "highpass:80::0.707"},
        {"peaking:12345.678:-0:1", "peaking:12345.7::1"},
        {"lowshelf:1000000:1.25", "lowshelf:1e+06:1.25:0.707"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(format_spec(parse_spec(row.in)), row.out);
    }
    // The formatter can emit an exponent with a plus sign, so the parser has to read that spelling
    // back.
    EXPECT_EQ(parse_spec("peaking:1e+06").stages()[0].freq_hz(), 1000000.0);
    // Running stages are written even at 0 dB. Leaving them out would change the running count
    // when the text is parsed again.
    EXPECT_EQ(format_spec(Eq(DEFAULT_STAGES(), 2)), "peaking:31.5::1.41;peaking:63::1.41");
    EXPECT_EQ(repr(parse_spec("gain:-2;highpass:80::0.707")), "Eq('gain:-2;highpass:80::0.707')");
}

TEST(EqTextForm, DescribesAndSummarises) {
    // Kinds that do not use gain leave it out of the description, as the low-pass with a stored
    // gain of 5 shows. The sign is always printed, so a stored -0.0 reads "-0 dB" here, although
    // format_spec drops it.
    EXPECT_EQ(describe_stage(Stage("peaking", 1000, 3, 1.4)), "Peaking 1000 Hz, +3 dB, Q 1.4");
    EXPECT_EQ(describe_stage(Stage("lowpass", 80, 5, 0.707)), "Low-pass 80 Hz, Q 0.707");
    EXPECT_EQ(describe_stage(DEFAULT_STAGES()[0]), "Peaking 31.5 Hz, +0 dB, Q 1.41");
    EXPECT_EQ(describe_stage(Stage("highshelf", 8000, -0.0, 2)), "High shelf 8000 Hz, -0 dB, Q 2");
    // An unknown kind can be stored in a Stage and is only refused on use. Here the exception is
    // std::out_of_range, whereas parsing and design report an unknown kind as EqError.
    EXPECT_THROW((void)describe_stage(Stage("bogus")), std::out_of_range);

    // The summary counts running stages, not slots, and leaves out whichever part is zero. With
    // both at zero it reads "Off", as the flat spellings test shows.
    EXPECT_EQ(Eq(DEFAULT_STAGES(), 3, -2).summary(), "3 stages, -2 dB");
    EXPECT_EQ(Eq(DEFAULT_STAGES(), 1).summary(), "1 stage");
    EXPECT_EQ(Eq(DEFAULT_STAGES(), 10).summary(), "10 stages");
    EXPECT_EQ(Eq(DEFAULT_STAGES(), 2, 1.5).summary(), "2 stages, +1.5 dB");
    EXPECT_EQ(Eq(DEFAULT_STAGES(), 0, 1.5).summary(), "+1.5 dB");
    EXPECT_FALSE(Eq(DEFAULT_STAGES(), 2).is_flat());  // running stages at 0 dB still run
    EXPECT_FALSE(parse_spec("gain:-3").is_flat());
}

TEST(EqValue, WithStageEqualityAndHash) {
    const Eq base = parse_spec("peaking:1000:3;lowpass:5000");
    // Only the fields named in the braces are replaced; the kind, frequency and Q of the stage
    // carry over, which the hand-built list below confirms.
    const Eq changed = with_stage(base, 0, {.gain_db = 6.0});
    std::vector<Stage> stages = base.stages();
    stages[0] = Stage("peaking", 1000, 6, 0.707);
    EXPECT_EQ(changed, Eq(stages, 2));
    EXPECT_EQ(base.stages()[0].gain_db(), 3.0);  // the original is untouched
    // Valid indexes are 0 to 9, whatever the running count. `base` runs two stages, yet slot 5 is
    // edited below.
    EXPECT_THROW((void)with_stage(base, 10, {}), std::out_of_range);
    EXPECT_THROW((void)with_stage(base, -1, {}), std::out_of_range);

    // A stage that does not run still makes two EQs different, and hashes follow equality.
    const Eq idle = with_stage(base, 5, {.q = 3.0});
    EXPECT_NE(idle, base);
    // The text form lists running stages only, so unequal Eqs can share one text. Text is
    // therefore no substitute for equality when looking for changes.
    EXPECT_EQ(format_spec(idle), format_spec(base));
    std::unordered_set<Eq> set{base, changed, idle, parse_spec("peaking:1000:3;lowpass:5000")};
    // Four values go in, but the last one parses to the same value as `base`, leaving three.
    EXPECT_EQ(set.size(), 3u);
    // 0.0 and -0.0 compare equal, so their hashes must match. Hashing the raw bits of the gain
    // would break that and let an unordered_set hold both.
    EXPECT_EQ(std::hash<Eq>{}(Eq(DEFAULT_STAGES(), 0, 0.0)), std::hash<Eq>{}(Eq(DEFAULT_STAGES(), 0, -0.0)));
}

// ---- design ----

TEST(EqDesign, GoldenSectionsAndBlocks) {
    // Peaking 1000 Hz, +3 dB, Q 1.0 at 48 kHz: values and bytes published with the block format.
    const Eq peak = one_stage(Stage("peaking", 1000, 3, 1.0));
    const Sections rows = peak.sections(FS);
    ASSERT_EQ(rows.size(), 1u);
    // Order is b0, b1, b2, a1, a2 with everything divided by a0. Here alpha = sin(7.5°) / 2 =
    // 0.06526 and A = 10^(3/40) = 1.1885, so a0 = 1 + alpha / A = 1.05491 and b0 = (1 + alpha * A)
    // / a0 = 1.02147. For a peaking stage b1 and a1 are the same number.
    const SectionF expected{1.02147412f, -1.879673f, 0.874418557f, -1.879673f, 0.89589262f};
    EXPECT_EQ(rows[0], expected);
    // Each section takes 20 bytes, five little-endian float32 values in the order above. The
    // first, 1.02147412, is 0x3f82bfaa and so starts with aa. The second and fourth groups match
    // because b1 equals a1.
    EXPECT_EQ(hex(peak.to_bytes(FS)), "aa bf 82 3f 20 99 f0 bf e5 d9 5f 3f 20 99 f0 bf 38 59 65 3f");
    EXPECT_NEAR(response_at(peak, 1000), 3.0, 0.005);

    const Eq gain_only(DEFAULT_STAGES(), 0, -6.0);
    // With no running stage, the master gain needs a row of its own: b0 = 10^(-6/20) = 0.501187
    // and zeros elsewhere, which is a plain multiplication.
    EXPECT_EQ(hex(gain_only.to_bytes(FS)), "ce 4d 00 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

    const Eq flat;
    // A flat Eq designs to nothing at all, not to an identity row. An empty chain counts as
    // stable, and its response is exactly 0 dB, even at 0 Hz and Nyquist.
    EXPECT_TRUE(flat.sections(FS).empty());
    EXPECT_TRUE(flat.to_bytes(FS).empty());
    EXPECT_TRUE(flat.stable(FS));
    const double freqs[] = {0, 20, 1000, 23999, 24000};
    for (double db : flat.response_db(freqs, FS)) EXPECT_EQ(db, 0.0);

    // A master gain too small to move 10^(dB/20) off 1.0 adds no row.
    EXPECT_TRUE(Eq(DEFAULT_STAGES(), 0, 1e-18).sections(FS).empty());
}

TEST(EqDesign, CArrayTexts) {
    // Standard C has no zero-length arrays, so a flat Eq still prints one identity row, and the
    // note beside it tells the reader to use 0 sections. The header line counts stages, not rows.
    EXPECT_EQ(c_array(Eq(), FS),
              "/* 0 stage(s), master +0 dB, at 48000 Hz */\n"
              "const float eq_biquads[1][5] = {\n"
              "    { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f },  /* flat: use 0 sections */\n"
              "};");
    EXPECT_EQ(c_array(Eq(DEFAULT_STAGES(), 0, -6.0), FS),
              "/* 0 stage(s), master -6 dB, at 48000 Hz */\n"
              "const float eq_biquads[1][5] = {\n"
              "    { 0.501187205f, 0.0f, 0.0f, 0.0f, 0.0f },  /* master gain */\n"
              "};");
    std::vector<Stage> stages = DEFAULT_STAGES();
    stages[0] = Stage("highpass", 80, 0, 0.707);
    stages[1] = Stage("peaking", 1000, 3, 1.4);
    // Only the first row carries the master gain, and only in its three b values. The high-pass b0
    // is 0.992621 before the gain, and times 10^(-2/20) = 0.794328 it gives the 0.788467 shown.
    // The row comment names the gain so the scaled numbers can be explained later.
    EXPECT_EQ(c_array(Eq(stages, 2, -2.0), FS),
              "/* 2 stage(s), master -2 dB, at 48000 Hz */\n"
              "const float eq_biquads[2][5] = {\n"
              "    { 0.788467228f, -1.57693446f, 0.788467228f, -1.98518848f, 0.985297322f },"
              "  /* High-pass 80 Hz, Q 0.707, with the -2 dB master gain */\n"
              "    { 1.01557016f, -1.90805042f, 0.908944726f, -1.90805042f, 0.924514949f },"
              "  /* Peaking 1000 Hz, +3 dB, Q 1.4 */\n"
              "};");
    // Exponent form for tiny values, 0.0f for an exact zero, the given name, the rate's integer part.
    const std::string lowpass = c_array(one_stage(Stage("lowpass", 10, 0, 0.707)), FS);
    // Nine significant digits are enough to recover any float32 exactly, so the printed array and
    // the packed bytes can describe the same filter.
    EXPECT_NE(lowpass.find("{ 4.27971997e-07f, "), std::string::npos) << lowpass;
    const std::string bandpass = c_array(one_stage(Stage("bandpass", 1000, 0, 1)), 44100.9, "bp");
    EXPECT_NE(bandpass.find(", 0.0f, "), std::string::npos) << bandpass;
    EXPECT_NE(bandpass.find("at 44100 Hz */\nconst float bp[1][5] = {"), std::string::npos) << bandpass;
}

// Each kind against its closed-form cookbook property, evaluated on the float32 sections. The
// tolerances cover float32 rounding of the coefficients (well under 0.01 dB away from a zero).
TEST(EqDesign, CookbookPropertiesOfEachKind) {
    // The bilinear transform maps infinite analogue frequency to Nyquist, so high-pass and
    // high-shelf stages reach their limiting gain exactly there.
    const double nyquist = FS / 2;
    EXPECT_NEAR(response_at(one_stage(Stage("peaking", 2000, -7.5, 2.0)), 2000), -7.5, 0.01);
    EXPECT_NEAR(response_at(one_stage(Stage("peaking", 2000, -7.5, 2.0)), 20), 0.0, 0.01);

    const Eq low_shelf = one_stage(Stage("lowshelf", 300, 6, 0.707));
    EXPECT_NEAR(response_at(low_shelf, 0), 6.0, 0.01);
    EXPECT_NEAR(response_at(low_shelf, nyquist), 0.0, 0.01);
    EXPECT_NEAR(response_at(low_shelf, 300), 3.0, 0.01);  // half the gain at the shelf midpoint
    const Eq high_shelf = one_stage(Stage("highshelf", 3000, -9, 0.707));
    EXPECT_NEAR(response_at(high_shelf, 0), 0.0, 0.01);
    EXPECT_NEAR(response_at(high_shelf, nyquist), -9.0, 0.01);

    // At its corner frequency a second-order low-pass or high-pass has a gain equal to Q, so this
    // Q makes the expected level there simply 20 log10(Q).
    const double q_butterworth = 1.0 / std::numbers::sqrt2;
    const double minus_3db = 20 * std::log10(q_butterworth);  // -3.0103 dB
    EXPECT_NEAR(response_at(one_stage(Stage("lowpass", 1000, 0, q_butterworth)), 1000), minus_3db, 0.01);
    EXPECT_NEAR(response_at(one_stage(Stage("highpass", 1000, 0, q_butterworth)), 1000), minus_3db, 0.01);
    EXPECT_NEAR(response_at(one_stage(Stage("lowpass", 1000, 0, q_butterworth)), 0), 0.0, 0.01);
    EXPECT_NEAR(response_at(one_stage(Stage("highpass", 1000, 0, q_butterworth)), nyquist), 0.0, 0.01);
    // These filters have an exact zero at one end of the band, where the logarithm would be minus
    // infinity. The response stops at a finite floor of -240 dB, an amplitude of 1e-12.
    EXPECT_EQ(response_at(one_stage(Stage("lowpass", 1000)), nyquist), -240.0);
    EXPECT_EQ(response_at(one_stage(Stage("highpass", 1000)), 0), -240.0);

    const Eq notch = one_stage(Stage("notch", 1000, 0, 5));
    // Only a bound is asked for, since rounding the coefficients to float32 can move the zero
    // slightly off the notch frequency and leave a small residue.
    EXPECT_LT(response_at(notch, 1000), -60.0);
    EXPECT_NEAR(response_at(notch, 100), 0.0, 0.01);
    const Eq bandpass = one_stage(Stage("bandpass", 1000, 0, 5));
    EXPECT_NEAR(response_at(bandpass, 1000), 0.0, 0.01);
    EXPECT_EQ(bandpass.sections(FS)[0][1], 0.0f);
    // The band-pass is the bilinear transform of (s/Q) / (s^2 + s/Q + 1) with f0 prewarped, so
    // |H| = 1 / sqrt(1 + Q^2 (W - 1/W)^2) with W = tan(pi f / fs) / tan(pi f0 / fs).
    for (double f : {100.0, 800.0, 1250.0, 10000.0}) {
        const double w = std::tan(std::numbers::pi * f / FS) / std::tan(std::numbers::pi * 1000 / FS);
        // The 25 is Q squared for the Q of 5 above and must change with it. At 800 Hz, W = tan(3°)
        // / tan(3.75°) = 0.7996, so W - 1/W = -0.4511 and the level is -10 log10(1 + 25 * 0.2035)
        // = -7.84 dB.
        const double closed = -10 * std::log10(1 + 25 * (w - 1 / w) * (w - 1 / w));
        EXPECT_NEAR(response_at(bandpass, f), closed, 0.01) << f;
    }
}

TEST(EqDesign, ClampsFrequencyAndQAndIgnoresGainWhereItDoesNothing) {
    // Compares the double coefficients from design, before float32 rounding, so a small difference
    // cannot be hidden. Equality can be exact because clamped inputs feed identical numbers into
    // the same formulas.
    auto row = [](const Stage& s) { return design(s, FS); };
    EXPECT_EQ(row(Stage("peaking", 5, 3, 1)), row(Stage("peaking", 10, 3, 1)));
    // 23520 Hz is 0.49 * 48000, just under Nyquist. At Nyquist itself sin(w0) is 0, which would
    // make alpha 0 and put the poles on the unit circle.
    EXPECT_EQ(row(Stage("peaking", 30000, 3, 1)), row(Stage("peaking", 23520, 3, 1)));
    EXPECT_EQ(row(Stage("peaking", 1000, 3, 100)), row(Stage("peaking", 1000, 3, 30)));
    EXPECT_EQ(row(Stage("peaking", 1000, 3, 0.01)), row(Stage("peaking", 1000, 3, 0.1)));
    for (const char* kind : {"lowpass", "highpass", "notch", "bandpass"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(row(Stage(kind, 700, -20, 2)), row(Stage(kind, 700, 15, 2)));
    }
    // Out of the text form's ranges, still stable: the cap keeps every kind a stable biquad.
    for (std::string_view kind : KIND_KEYS) {
        SCOPED_TRACE(std::string(kind));
        // The outer values of both lists lie beyond the clamps, and the inner ones are at or near
        // the edges of the usable range. The full 24 dB gain stresses the peaking and shelf kinds,
        // whose denominators depend on it.
        for (double freq : {1.0, 10.0, 23000.0, 1e9})
            for (double q : {0.001, 0.1, 30.0, 1e6})
                EXPECT_TRUE(one_stage(Stage(std::string(kind), freq, 24, q)).stable(FS)) << freq << " " << q;
    }
}

TEST(EqDesign, MasterGainFoldsIntoTheFirstSectionOnly) {
    std::vector<Stage> stages = DEFAULT_STAGES();
    stages[0] = Stage("highpass", 80, 0, 0.707);
    stages[1] = Stage("peaking", 1000, 3, 1.4);
    const Eq plain(stages, 2, 0.0);
    const Eq gained(stages, 2, -2.0);
    const Sections a = plain.sections(FS), b = gained.sections(FS);
    ASSERT_EQ(b.size(), 2u);
    const double g = std::pow(10.0, -2.0 / 20.0);
    // The reference is built from unrounded doubles because the gain is applied before the
    // conversion to float32. Scaling the already rounded a[0][k] could differ in the last bit and
    // fail the exact comparison.
    const Section first = design(stages[0], FS);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b[0][k], static_cast<float>(first[k] * g)) << k;
    // The a values must stay as they were: scaling them would move the poles and change the
    // filter's shape, not its level.
    EXPECT_EQ(b[0][3], a[0][3]);
    EXPECT_EQ(b[0][4], a[0][4]);
    // Sections run in series, so applying -2 dB to both would give -4 dB overall.
    EXPECT_EQ(b[1], a[1]);

    const double freqs[] = {1000};
    EXPECT_NEAR(gained.response_db(freqs, FS).at(0) - plain.response_db(freqs, FS).at(0), -2.0, 1e-4);
    // The third argument selects one stage and leaves the master gain out, so both Eqs agree
    // although their first sections differ. Stage 1 alone gives its 3 dB at 1000 Hz. The index is
    // limited by the running count, so 2 is refused here even though slot 2 exists.
    EXPECT_EQ(gained.response_db(freqs, FS, 0), plain.response_db(freqs, FS, 0));
    EXPECT_NEAR(gained.response_db(freqs, FS, 1).at(0), 3.0, 0.01);
    EXPECT_THROW((void)gained.response_db(freqs, FS, 2), std::out_of_range);
    EXPECT_THROW((void)gained.response_db(freqs, FS, -1), std::out_of_range);
}

// Runs a sine through the float32 sections as a kit would (direct form I, a0 = 1) and compares the
// steady-state level with response_db. A sign or order slip in either the block layout or the
// response evaluation shows as a mismatch of whole dBs.
TEST(EqDesign, SineThroughTheSectionsMatchesTheResponse) {
    std::vector<Stage> stages = DEFAULT_STAGES();
    stages[0] = Stage("highpass", 120, 0, 0.9);
    stages[1] = Stage("peaking", 1000, 6, 2.0);
    stages[2] = Stage("highshelf", 6000, -4, 0.707);
    stages[3] = Stage("notch", 15000, 0, 4);
    const Eq eq(stages, 4, -1.5);
    const Sections rows = eq.sections(FS);
    ASSERT_EQ(rows.size(), 4u);

    const std::vector<double> test_freqs = {60, 250, 1000, 3000, 9000, 15000, 20000};
    const std::vector<double> expected = eq.response_db(test_freqs, FS);
    // The first half second lets the start-up transient die away before measuring. A new test
    // frequency must be a whole number of Hz, or the one-second window no longer holds whole
    // cycles and the sums below pick up an error.
    const int settle = 24000, window = 48000;  // whole cycles of every test frequency in one second
    for (std::size_t t = 0; t < test_freqs.size(); ++t) {
        SCOPED_TRACE(test_freqs[t]);
        // Built afresh for each frequency, so the tail of the previous sine cannot leak into this
        // measurement.
        std::vector<std::array<double, 4>> state(rows.size(), {0, 0, 0, 0});  // x1, x2, y1, y2
        double sum_sin = 0, sum_cos = 0;
        for (int n = 0; n < settle + window; ++n) {
            const double phase = 2 * std::numbers::pi * test_freqs[t] * n / FS;
            double x = std::sin(phase);
            for (std::size_t s = 0; s < rows.size(); ++s) {
                const SectionF& c = rows[s];
                auto& st = state[s];
                // The stored a values belong to the denominator 1 + a1 z^-1 + a2 z^-2, so they are
                // subtracted here.
                const double y = c[0] * x + c[1] * st[0] + c[2] * st[1] - c[3] * st[2] - c[4] * st[3];
                // The braces build a complete new array from the old values before it is assigned.
                // Shifting element by element would need a fixed order to avoid overwriting x1 or
                // y1 too early.
                st = {x, st[0], y, st[2]};
                x = y;
            }
            if (n >= settle) {
                sum_sin += x * std::sin(phase);
                sum_cos += x * std::cos(phase);
            }
        }
        // Over whole cycles, a sine of amplitude A and phase p gives sums of (A * window / 2)
        // cos(p) and (A * window / 2) sin(p). Their hypotenuse removes the phase shift added by
        // the filters, and 2 / window brings back A.
        const double amplitude = 2.0 / window * std::hypot(sum_sin, sum_cos);
        const double level_db = 20 * std::log10(amplitude);
        // The notch frequency is a deep zero: only require it to be deep there.
        if (test_freqs[t] == 15000) {
            EXPECT_LT(level_db, -50.0);
        } else {
            EXPECT_NEAR(level_db, expected[t], 0.01);
        }
    }
}

TEST(EqDesign, StabilityTest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Section sec;
        bool stable;
    };
    // Both poles lie inside the unit circle when |a2| < 1 and |a1| < 1 + a2, with equality
    // refused. For a1 = -1.5 and a2 = 0.5 the denominator factors as (z - 1)(z - 0.5), so one pole
    // sits on the circle; -1.49 is just inside. Numerator values do not affect the poles, yet a
    // NaN there must also fail.
    const std::vector<Row> rows = {
        {"poles at radius 0.9", {1, 0, 0, -1.8 * std::cos(0.3), 0.81}, true},
        {"a2 on the unit circle", {1, 0, 0, 0, 1.0}, false},
        {"a2 = -1", {1, 0, 0, 0, -1.0}, false},
        {"real pole on the circle: |a1| = 1 + a2", {1, 0, 0, -1.5, 0.5}, false},
        {"real pole outside", {1, 0, 0, 1.6, 0.5}, false},
        {"just inside", {1, 0, 0, -1.49, 0.5}, true},
        {"nan numerator", {nan, 0, 0, 0, 0}, false},
        {"inf denominator", {1, 0, 0, std::numeric_limits<double>::infinity(), 0}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_stable(row.sec), row.stable);
    }
}

TEST(EqDesign, BadKindAndBadRateAreInvalidArguments) {
    const std::string known = "; known: peaking, lowshelf, highshelf, lowpass, highpass, notch, bandpass";
    EXPECT_EQ(message_of([] { (void)design(Stage("shelf"), FS); }), "unknown EQ stage type 'shelf'" + known);
    EXPECT_EQ(message_of([] { (void)one_stage(Stage("shelf")).to_bytes(FS); }),
              "unknown EQ stage type 'shelf'" + known);
    const double freqs[] = {1000};
    // NaN compares false with everything, so a plain `rate <= 0` test would let it through;
    // infinity passes that test too. The flat Eq and the empty span have no section to design, so
    // the calls below also show that the rate is checked before any shortcut for an empty chain.
    for (double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        EXPECT_THROW((void)design(Stage(), rate), EqError);
        EXPECT_THROW((void)Eq().response_db(freqs, rate), EqError);
        EXPECT_THROW((void)response_db(std::span<const SectionF>(), freqs, rate), EqError);
        EXPECT_THROW((void)c_array(Eq(), rate), EqError);
        EXPECT_THROW((void)Eq().to_bytes(rate), EqError);
    }
    EXPECT_EQ(message_of([] { (void)design(Stage(), 0.0); }), "EQ sample rate 0 Hz is not a positive finite number");
}

// ---- configuration values ----

using Value = std::variant<double, Bytes, Eq>;
using Config = std::map<std::string, Value>;

TEST(EqConfig, ResolveDesignsOnlyEqsOfBiquadParameters) {
    // Only "eq" and "designed" are blobs of the biquad type. The others differ in blob type, have
    // no type, or are not blobs. "stranger" appears in the configuration without any entry here.
    const std::vector<ParamShape> params = {
        {"eq", "blob", BLOB_TYPE_BIQUADS}, {"calib", "blob", 1},
        {"gain", "float", std::nullopt},   {"designed", "blob", BLOB_TYPE_BIQUADS},
        {"untyped", "blob", std::nullopt},
    };
    const Eq eq = parse_spec("peaking:1000:3:1");
    // Three bytes cannot be a whole 20-byte section, so getting them back unchanged shows that
    // existing bytes are passed through and not interpreted.
    const Bytes earlier = {1, 2, 3};
    const std::optional<Config> config =
        Config{{"eq", eq}, {"calib", eq}, {"gain", 2.5}, {"designed", earlier}, {"untyped", eq}, {"stranger", eq}};

    const std::optional<Config> resolved = resolve_config<Config>(params, config, FS);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(std::get<Bytes>(resolved->at("eq")), eq.to_bytes(FS));
    EXPECT_EQ(std::get<Eq>(resolved->at("calib")), eq);
    EXPECT_EQ(std::get<double>(resolved->at("gain")), 2.5);
    EXPECT_EQ(std::get<Bytes>(resolved->at("designed")), earlier);
    EXPECT_EQ(std::get<Eq>(resolved->at("untyped")), eq);
    EXPECT_EQ(std::get<Eq>(resolved->at("stranger")), eq);
    EXPECT_EQ(std::get<Eq>(config->at("eq")), eq);  // the caller's map keeps its Eq

    // A missing configuration stays missing and an empty one stays empty, so callers can still
    // tell the two apart.
    EXPECT_EQ(resolve_config<Config>(params, std::nullopt, FS), std::nullopt);
    EXPECT_EQ(resolve_config<Config>(params, Config{}, FS), Config{});

    // The rate reaches the design step for an Eq and has no effect on bytes, which already belong
    // to whatever rate they were made for.
    EXPECT_EQ(std::get<Bytes>(blob_bytes(Value(eq), 16000.0)), eq.to_bytes(16000.0));
    EXPECT_EQ(std::get<Bytes>(blob_bytes(Value(earlier), 16000.0)), earlier);
    // A design failure comes out of resolve_config as EqError; the entry is neither skipped nor
    // left undesigned.
    EXPECT_THROW((void)resolve_config<Config>(params, Config{{"eq", one_stage(Stage("bogus"))}}, FS), EqError);
}

}  // namespace
}  // namespace tarkel::calibration
