/*
 * Tests the text calibration format from the bottom up: token splitting, literal values, parsing
 * into a Calibration, then whole files with their size and memory bounds. Most parser tests take
 * the text that to_c writes for a small record, edit it with a checked substitution, and compare
 * either the record read back or the exact error message with its line number. Records are passed
 * through one normalising helper on both sides before they are compared, because array shapes and
 * a few optional values have more than one equal form. Messages are matched word for word, so a
 * change of wording or of the reported line in the reader has to be made here too.
 */
#include "calibration/dod_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_tokens.h"
#include "calibration/dod_writer.h"
#include "calibration/tests/calibration_builder.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::calibration {
namespace {

namespace fs = std::filesystem;

// Replaces the first occurrence of the pattern. A pattern that is absent throws, because an edit
// that silently did nothing would leave a test checking the unedited text after the writer's
// layout changed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("fixture text lacks: " + from);
    return text.replace(at, from.size(), to);
}

/// 1 + the line feeds before the first occurrence of `needle`.
std::int64_t line_of(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) throw std::logic_error("no " + needle);
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
}

// Line of the last character that is not blank, which is where errors found after the last token
// are reported: "a\nb\n\n" gives 2. The text must hold at least one such character, so the
// empty-text row of the mutation table writes its line as a plain 1.
std::int64_t last_line(const std::string& text) {
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

// The second argument becomes the prefix of the message, as in "cal.dod:12: reason". Its default
// is the same "<dod>" that the expected messages of plain parse calls carry.
std::string parse_error(const std::string& text, const std::string& where = "<dod>") {
    return tarkel::testing::message_of<DodError>([&] { (void)parse(text, where); });
}

// Two capsules with the channel map (1, 0) and a block size of 32, which gives 33 bins. The w and
// d arrays then hold 33 * 2 * 2 = 132 values and nb holds 33; the line and count arithmetic in the
// tests below depends on these sizes.
Calibration minimal() {
    using namespace calibration::testing;
    return minimal_calibration("desk", {1, 0}, 16000, ramp_fill(0.5f), ramp_fill(0.5f), constant_fill(0.5f));
}

/// The values of every array as flat vectors, and the speech floor as the reader gives it back.
Calibration normalized(Calibration cal) {
    // Rebuilding an array from its values alone discards the shape, so a flat array and one of
    // shape 33 x 2 x 2 compare equal when their values do. Arrays inside wind and front are left
    // as they are. Tests that care about shapes must check them on the record before this step.
    for (auto* a : {&cal.w, &cal.d, &cal.nb, &cal.eq, &cal.kappa, &cal.phi_prior, &cal.gate_thresholds}) {
        if (*a) **a = FloatArray((*a)->values);
    }
    // An empty description and an absent one count as the same record.
    if (cal.description && cal.description->empty()) cal.description.reset();
    // Floors at or below the threshold are folded into one value, so two records that differ only
    // in how far below it they lie still compare equal.
    if (auto it = cal.tuning.find("speech_floor_db"); it != cal.tuning.end() && it->second <= SPEECH_FLOOR_OFF_DB) {
        it->second = SPEECH_FLOOR_OFF;
    }
    return cal;
}

// ---- tokens ----

std::vector<Token> tokens_of(Tokens& tk) {
    // Takes tokens until the end marker, which stays unread and is not part of the result.
    std::vector<Token> out;
    while (tk.peek().kind != TokenKind::Eof) out.push_back(tk.next());
    return out;
}

std::vector<std::string> texts_of(const std::string& source) {
    std::vector<std::string> out;
    Tokens tk(source, "t");
    for (const Token& t : tokens_of(tk)) out.emplace_back(t.text);
    return out;
}

// Only constructs the tokenizer and takes no token from it, so each message expected through this
// helper must come from the constructor. A stray character anywhere in the source is therefore
// reported before any parsing starts.
std::string token_error(const std::string& source) {
    return tarkel::testing::message_of<DodError>([&] { (void)Tokens(source, "t"); });
}

TEST(DodTokens, FirstMatchWinsAndUnicodeClasses) {
    using V = std::vector<std::string>;
    // The suffix f belongs to a number only after a point or an exponent, so this splits in two,
    // whereas 2e5F below stays whole.
    EXPECT_EQ(texts_of("1f"), (V{"1", "f"}));
    // An integer takes a single u; the second one starts a name.
    EXPECT_EQ(texts_of("10uU"), (V{"10u", "U"}));
    EXPECT_EQ(texts_of("0x1G"), (V{"0x1", "G"}));
    EXPECT_EQ(texts_of("1.5.3"), (V{"1.5", ".3"}));
    // There are no binary literals and, as the next case shows, no digit separators: the number
    // ends at the 0 and a name begins.
    EXPECT_EQ(texts_of("0b101"), (V{"0", "b101"}));
    EXPECT_EQ(texts_of("1_000"), (V{"1", "_000"}));
    EXPECT_EQ(texts_of(". x .5"), (V{".", "x", ".5"}));
    // An exponent without digits is not part of the number, so "1e-" falls apart into three
    // tokens. A hex float may lack digits around its point, as 0x.p1 does, and still be one token.
    EXPECT_EQ(texts_of("0x1.8p3f 2e5F 1e- 0x.p1"), (V{"0x1.8p3f", "2e5F", "1", "e", "-", "0x.p1"}));
    // The literal is cut in two because a hex escape takes as many hex digits as follow it, and
    // the letter b would be read as part of the escape. The same holds for the split literals
    // below.
    EXPECT_EQ(texts_of("a\xc2\xa0"
                       "b"),
              (V{"a", "b"}));                                   // no-break space separates
    EXPECT_EQ(texts_of("a\xc3\xa9 x"), (V{"a\xc3\xa9", "x"}));  // a name continues with é
    // This letter may continue a name but may not begin one.
    EXPECT_EQ(token_error("\xc3\xa9"
                          "a"),
              "t:1: unexpected character '\xc3\xa9'");
    // A byte order mark is valid Unicode but no token, and the message shows it as an escape
    // because the character itself would be invisible.
    EXPECT_EQ(token_error("\xef\xbb\xbf"
                          "const"),
              "t:1: unexpected character '\\ufeff'");
    EXPECT_EQ(token_error("x\n+1"), "t:2: unexpected character '+'");
    // The message encloses the character in double quotes when the character is itself a single
    // quote.
    EXPECT_EQ(token_error("'a'"), "t:1: unexpected character \"'\"");
    EXPECT_EQ(token_error("a @"), "t:1: unexpected character '@'");
    // A string may not run over a bare line break, so the opening quote is what gets reported, on
    // its own line.
    EXPECT_EQ(token_error("\"open\nx\""), "t:1: unexpected character '\"'");
    // Comments do not nest. The first closing mark ends the comment, leaving c, * and /, and the
    // lone slash is refused; without that slash the next case is accepted.
    EXPECT_EQ(token_error("/* a /* b */ c */"), "t:1: unexpected character '/'");
    EXPECT_EQ(texts_of("/* a /* b */ c *"), (V{"c", "*"}));
    EXPECT_EQ(token_error("x /* never closed"), "t:1: unexpected character '/'");
    EXPECT_EQ(token_error("a\\b"), "t:1: unexpected character '\\\\'");
}

TEST(DodTokens, PreprocessorLinesAndLineNumbers) {
    // The one permitted include is skipped like blank space, both with trailing blanks and a CRLF
    // ending and when it follows a token on the same line, so x is the sole token left.
    EXPECT_EQ(
        texts_of(
            "#include \"vmblock_generalized_beamformer.h\" \t\r\nx #include \"vmblock_generalized_beamformer.h\"\n"),
        (std::vector<std::string>{"x"}));
    // The include must match exactly: extra space after the hash, another header, another
    // directive or a trailing comment is refused, and the message quotes the whole line.
    for (const char* line : {"#  include \"vmblock_generalized_beamformer.h\"", "#include <stdio.h>", "#define X 1",
                             "#include \"vmblock_generalized_beamformer.h\" // why"}) {
        EXPECT_EQ(
            token_error(std::string("a\n") + line + "\n"),
            std::string("t:2: only #include \"vmblock_generalized_beamformer.h\" is allowed, not ") + "'" + line + "'")
            << line;
    }
    Tokens crlf("a\r\nb\r\n\"s\\\nt\"\r\nc", "t");
    std::vector<std::int64_t> lines;
    for (const Token& t : tokens_of(crlf)) lines.push_back(t.line);
    EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 2, 3, 5}));
    // Line feeds alone are counted; a bare carriage return separates tokens but does not start a
    // new line.
    Tokens bare_cr("a\rb\rc", "t");
    EXPECT_EQ(tokens_of(bare_cr).back().line, 1);

    Tokens tail("a\nb /* c */\n\n// d\n", "t");
    tail.next();
    tail.next();
    EXPECT_FALSE(tail.accept("x"));
    try {
        tail.ident();
        ADD_FAILURE();
    } catch (const DodError& e) {
        EXPECT_STREQ(e.what(), "t:2: unexpected end of file");
    }
    Tokens empty("  /* only */ #include \"vmblock_generalized_beamformer.h\"\n", "t");
    EXPECT_THROW(empty.next(), DodError);
    try {
        empty.string();
    } catch (const DodError& e) {
        EXPECT_STREQ(e.what(), "t:1: unexpected end of file");
    }
}

TEST(DodTokens, IntegersFloatsAndStrings) {
    for (const char* text : {"0x1Fu", "0X1f", "31"}) {
        Tokens tk(text, "t");
        EXPECT_EQ(tk.integer().value, 31u) << text;
    }
    // A run of zeros is plain zero, but a zero ahead of other digits, as in 010 or 08 below, is
    // refused instead of being read as octal or decimal.
    Tokens zero("00", "t");
    EXPECT_EQ(zero.integer().decimal, "0");
    Tokens arabic("\xd9\xa1\xd9\xa2", "t");  // Arabic-Indic digits one, two
    EXPECT_EQ(arabic.integer().value, 12u);
    // This is 2 to the power 96. An integer too wide for 64 bits is still a valid token: its exact
    // decimal text is kept and its value is left empty, so callers must test the value before
    // using it.
    Tokens wide("0x1000000000000000000000000", "t");
    const ExactInt w = wide.integer();
    EXPECT_EQ(w.decimal, "79228162514264337593543950336");
    EXPECT_FALSE(w.value);
    for (const char* text : {"010", "08", "1.5", "1e3", "0x1p3", "x", "- 1"}) {
        Tokens tk(text, "t");
        try {
            (void)tk.integer();
            ADD_FAILURE() << text;
        } catch (const DodError& e) {
            // Each of the other texts is a single token and is quoted whole; "- 1" is two tokens
            // and the error names the first.
            const std::string found = std::string(text) == "- 1" ? "-" : text;
            EXPECT_EQ(std::string(e.what()), "t:1: expected an integer, found '" + found + "'");
        }
    }

    struct FloatRow {
        const char* text;
        double value;
    };
    // The sign is a token of its own, so a comment may stand between it and the number. Integer
    // spellings are accepted where a float is wanted. A decimal with the suffix f gives the
    // float32 value widened to double, hence the cast in the 0.1f row.
    for (const FloatRow& row : std::vector<FloatRow>{{"- /* c */ 1.5", -1.5},
                                                     {"0x10", 16.0},
                                                     {"10u", 10.0},
                                                     {"0.1f", static_cast<double>(0.1f)},
                                                     {"2e0", 2.0}}) {
        Tokens tk(row.text, "t");
        EXPECT_EQ(tk.float_(), row.value) << row.text;
    }
    Tokens negative_zero("-0", "t");
    // The sign bit is tested directly because negative zero compares equal to zero.
    EXPECT_TRUE(std::signbit(negative_zero.float_()));
    Tokens twice("- - 1", "t");
    try {
        (void)twice.float_();
        ADD_FAILURE();
    } catch (const DodError& e) {
        EXPECT_STREQ(e.what(), "t:1: expected a float, found '-'");
    }
    Tokens octal("010", "t");
    EXPECT_THROW((void)octal.float_(), DodError);
    // The literal is 1 + 2^-24, one bit finer than the 23 fraction bits of a float32. A hex
    // literal that would need rounding is refused, whereas the decimal 0.1f above is rounded.
    Tokens inexact("\n0x1.000001p+0f", "t");
    try {
        (void)inexact.float_();
        ADD_FAILURE();
    } catch (const DodError& e) {
        EXPECT_STREQ(e.what(), "t:2: 0x1.000001p+0f is not exactly a float32 value");
    }

    // Adjacent strings are joined as in C, across comments and line breaks.
    Tokens joined("\"a\" /* x */\n \"b\"", "t");
    EXPECT_EQ(joined.string(), "ab");
    // The token reads q, an escaped quote, an escaped backslash, n, then an escaped line feed.
    // Escapes must be decoded from left to right: looking for \n first would turn the escaped
    // backslash and its n into a line feed.
    Tokens escapes("\"q\\\"\\\\n\\n\"", "t");
    EXPECT_EQ(escapes.string(), "q\"\\n\n");
    Tokens continued("\"a\\\nb\" x", "t");
    EXPECT_EQ(continued.string(), "a\\\nb");
    EXPECT_EQ(continued.peek().line, 2);
    Tokens bad("\"ok\"\n\"b\\t\"", "t");
    try {
        (void)bad.string();
        ADD_FAILURE();
    } catch (const DodError& e) {
        EXPECT_STREQ(e.what(), "t:1: unsupported escape \\t");
    }
}

// ---- parser and builder ----

TEST(DodReader, ReadsWhatTheWriterWrote) {
    const Calibration cal = minimal();
    const Calibration back = parse(to_c(cal));
    EXPECT_EQ(normalized(back), normalized(cal));
    // Shapes are checked on the record as read, since the comparison above ignores them.
    EXPECT_EQ(back.w->shape, (std::vector<std::size_t>{33, 2, 2}));
    EXPECT_EQ(back.nb->shape, (std::vector<std::size_t>{33}));
}

TEST(DodReader, MutationTableWithLines) {
    const std::string base = to_c(minimal());
    const std::string wind_struct =
        "static const vmblock_generalized_beamformer_calib_wind_t desk_wind = { .lf_ref_db = 1, .gain = 0 };\n";
    // The reason is the message without its file and line prefix, which the loop at the end of the
    // test puts in front.
    struct Row {
        const char* name;
        std::string text;
        std::string reason;
        std::int64_t line;
    };
    // Starts from the unedited text at each call, so no row sees the edit of another.
    auto with = [&](const std::string& from, const std::string& to) { return replaced(base, from, to); };
    // Stops inside the object's name. It marks the spot where the calibration begins, used to
    // insert definitions ahead of it or to cut the text before it.
    const std::string calib_head = "const vmblock_generalized_beamformer_calib_t vmblock";
    std::vector<Row> rows;
    auto add = [&](const char* name, std::string text, std::string reason, std::int64_t line) {
        rows.push_back({name, std::move(text), std::move(reason), line});
    };
    {
        const std::string t = with("float desk_w[", "double desk_w[");
        add("type", t, "unexpected type 'double'", line_of(t, "double desk_w"));
    }
    {
        const std::string t = with("float desk_d[", "float desk_w[");
        // The last match is the renamed array; the first one is the genuine desk_w, and the error
        // belongs to the second definition.
        add("defined twice", t, "desk_w is defined twice",
            1 + std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.rfind("float desk_w[")), '\n'));
    }
    {
        const std::string t = with("float desk_nb[33]", "float desk_nb[34]");
        // The values can only be counted once the list has been read, so the error lies 8 lines
        // below the declaration.
        add("count", t, "desk_nb declares 34 values and holds 33", line_of(t, "float desk_nb") + 8);
    }
    // No file holds more values than bytes: a product is refused at the first factor that takes it
    // past the file's length, quoting what the dimension wrote up to there, the rest unread.
    {
        // The product is 33 after two factors, and the third takes it past the file's length. That
        // factor stands on the third line of the dimension, hence the offset of 2, and the line
        // breaks appear as \n in the quoted text.
        const std::string t = with("float desk_nb[33]", "float desk_nb[3 *\n 11 *\n 4294967296 *\n 4294967296 * n]");
        add("product past the file", t,
            "desk_nb declares '3 *\\n 11 *\\n 4294967296' values, more than the file could hold",
            line_of(t, "float desk_nb") + 2);
    }
    {
        // 2^64 + 33, which a 64-bit product would take for the 33 values held.
        const std::string t = with("float desk_nb[33]", "float desk_nb[18446744073709551649]");
        add("count never wraps", t, "desk_nb declares '18446744073709551649' values, more than the file could hold",
            line_of(t, "float desk_nb"));
    }
    {
        const std::string t = with("float desk_nb[33]", "float desk_nb[" + std::string(200, '9') + "]");
        // Quoted source is cut after 40 characters and ends in an ellipsis, so a message stays
        // short whatever the file holds.
        add("dimension of many digits", t,
            "desk_nb declares '" + std::string(40, '9') + "\u2026' values, more than the file could hold",
            line_of(t, "float desk_nb"));
    }
    {
        const std::string t = with("    .ref_channel = 0,", "    .ref_channel = 0,\n    .ref_channel = 0,");
        // The search finds the first setting, while the error names the repeated one on the next
        // line.
        add("set twice", t, ".ref_channel is set twice", line_of(t, ".ref_channel") + 1);
    }
    {
        const std::string t = with(calib_head, "static " + calib_head);
        add("static calibration", t, "the calibration itself must not be static (firmware links to it)", last_line(t));
    }
    {
        const std::string t = base + "const vmblock_generalized_beamformer_calib_t other = {\n .name = \"x\",\n};\n";
        add("second calibration", t, "a .dod file defines exactly one vmblock_generalized_beamformer_calib_t",
            last_line(t));
    }
    {
        const std::string t = base.substr(0, base.find(calib_head));
        add("no calibration", t, "no vmblock_generalized_beamformer_calib_t in the file", last_line(t));
    }
    add("empty text", "", "no vmblock_generalized_beamformer_calib_t in the file", 1);
    {
        // References are resolved as they are read, so a definition further down does not count
        // even though it is in the file.
        const std::string t = with(".eq = NULL,", ".eq = late,") + "static const float late[1] = { 1 };\n";
        add("array declared below", t, "late is not a float array defined above", line_of(t, ".eq = late"));
    }
    {
        const std::string t =
            with("static const _Alignas(8) float desk_nb", "static const _Alignas(float) float desk_nb");
        add("alignment by type", t, "expected an integer, found 'float'", line_of(t, "_Alignas(float)"));
    }
    {
        const std::string t =
            with("static const _Alignas(8) float desk_nb[33]", "static const _Alignas(8) float desk_nb[33 * n]");
        add("name in a dimension", t, "expected an integer, found 'n'", line_of(t, "desk_nb[33 * n]"));
    }
    {
        const std::string t = with(".nb_channels = 2,", ".nb_chanels = 2,");
        add("no such field", t, "vmblock_generalized_beamformer_calib_t has no field .nb_chanels",
            line_of(t, ".nb_chan"));
    }
    {
        const std::string t = with(".w = desk_w,", ".w = desk_x,");
        add("array reference", t, "desk_x is not a float array defined above", line_of(t, "desk_x"));
    }
    {
        const std::string t = with(".wind = NULL,", ".wind = &desk_w,");
        add("struct reference", t, "desk_w is not a vmblock_generalized_beamformer_calib_wind_t defined above",
            line_of(t, "&desk_w"));
    }
    {
        const std::string t = with(".wind = NULL,", ".wind = desk_w,");
        add("no ampersand", t, "expected '&', found 'desk_w'", line_of(t, ".wind"));
    }
    {
        const std::string t = with("{ 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f }", "{ 0x0p+0f, 0x0p+0f, 0x0p+0f }");
        add("gate count", t, ".gate_thresholds holds 4 values, not 3", line_of(t, ".gate_thresholds"));
    }
    {
        // The magic has to be given by its macro name, and a number in its place is refused. The
        // version, in contrast, may be a plain number.
        const std::string t = with("= VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC,", "= 0x43464247,");
        add("numeric magic", t, ".magic must be VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC", line_of(t, ".magic"));
    }
    {
        const std::string t = with("= VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1,", "= 2,");
        add("version", t, "unsupported calibration version 2", line_of(t, ".version"));
    }
    {
        // This is 2^64 + 1, which would pass as version 1 if it were cut to 64 bits.
        const std::string t =
            with("= VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1,", "= 18446744073709551617,");
        add("wide version", t, "unsupported calibration version 18446744073709551617", line_of(t, ".version"));
    }
    {
        const std::string t =
            with("= VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1,", "= " + std::string(5000, '7') + ",");
        add("version of many digits", t, "unsupported calibration version " + std::string(40, '7') + "\u2026",
            line_of(t, ".version"));
    }
    {
        const std::string t = with(".tuning_present = 0,", ".tuning_present = 1,");
        add("numeric bits", t, ".tuning_present is 0 or VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_* bits",
            line_of(t, ".tuning_present"));
    }
    {
        // A literal 0 stands alone and cannot be combined with bits. After it the parser wants a
        // comma or the closing brace, so the bar is what it reports.
        const std::string t =
            with(".tuning_present = 0,", ".tuning_present = 0 | VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GAIN,");
        add("zero then a bit", t, "expected '}', found '|'", line_of(t, ".tuning_present"));
    }
    {
        const std::string t =
            with(".tuning_present = 0,", ".tuning_present = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_LOUD,");
        add("unknown bit", t, "unknown tuning bit 'VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_LOUD'",
            line_of(t, ".tuning_present"));
    }
    {
        const std::string t = with("VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(1, 0)", "CHANNEL_MAP_2(1, 0)");
        add("map name", t, "expected VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_<n>(...), found 'CHANNEL_MAP_2'",
            line_of(t, "CHANNEL_MAP_2"));
    }
    {
        // The number in the macro name must equal the count of channels in the parentheses.
        const std::string t = with("MAP_2(1, 0)", "MAP_3(1, 0)");
        add("map count", t, "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_3 takes 3 channels, got 2", line_of(t, "MAP_3"));
    }
    {
        const std::string t = with("MAP_2(1, 0)", "MAP_03(1, 0)");
        add("map digits as written", t, "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_03 takes 03 channels, got 2",
            line_of(t, "MAP_03"));
    }
    {
        const std::string t = with("MAP_2(1, 0)", "MAP_0(1)");
        add("map digits 0", t, "VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_0 takes 0 channels, got 1", line_of(t, "MAP_0"));
    }
    {
        // Unlike the brace lists, the channel list takes no trailing comma.
        const std::string t = with("MAP_2(1, 0)", "MAP_2(1, 0,)");
        add("map trailing comma", t, "expected an integer, found ')'", line_of(t, "MAP_2"));
    }
    {
        const std::string t = with("MAP_2(1, 0)", "MAP_INVALID()");
        add("invalid map with parentheses", t, "expected '}', found '('", line_of(t, "MAP_INVALID"));
    }
    {
        // The doubled equals sign comes first in the text, yet the later @ is reported, because
        // stray characters are looked for before any grammar is checked.
        const std::string t = with(".nb_channels = 2,", ".nb_channels = = 2,") + "\n\n@\n";
        add("stray character wins over grammar", t, "unexpected character '@'", last_line(t));
    }
    {
        const std::string t = with("#include \"vmblock_generalized_beamformer.h\"", "#include <stdio.h>");
        add("foreign include", t,
            "only #include \"vmblock_generalized_beamformer.h\" is allowed, not '#include <stdio.h>'",
            line_of(t, "#include"));
    }
    {
        const std::string t = with("0x1p-1f, ", "0x1.000001p-1f, ");
        add("inexact literal", t, "0x1.000001p-1f is not exactly a float32 value", line_of(t, "0x1.000001p-1f"));
    }
    {
        const std::string t = with(".name = \"desk\",", ".name = \"de\\qsk\",");
        add("escape", t, "unsupported escape \\q", line_of(t, ".name"));
    }
    {
        const std::string t = with(".name = \"desk\",", ".name = NULL,");
        add("NULL name", t, "expected a string, found 'NULL'", line_of(t, ".name"));
    }
    {
        // The 9 is the length of ".magic = ", so the text ends right after the equals sign and the
        // parser runs out where a value must follow.
        const std::string t = base.substr(0, base.find(".magic = ") + 9);
        add("cut short", t, "unexpected end of file", last_line(t));
    }
    {
        const std::string t = with(".ref_channel = 0,", ".ref_channel = VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID,");
        add("ref_channel takes no macro", t, "expected an integer, found 'VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID'",
            line_of(t, ".ref_channel = VMBLOCK"));
    }
    // Builder: every failure names the line of the last token.
    {
        // Two fields are removed to show that one message lists all that are missing instead of
        // stopping at the first.
        const std::string t = with("    .w = desk_w,\n", "");
        const std::string u = replaced(t, "    .gate_thresholds = { 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f },\n", "");
        add("fields left out", u, "the calibration does not set .w, .gate_thresholds", last_line(u));
    }
    {
        // A tuning bit promises that its field is set. The opposite case, a field without its bit,
        // is accepted and the value dropped, as the test of tolerated forms shows.
        const std::string t =
            with(".tuning_present = 0,", ".tuning_present = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_SPEECH_BAND,");
        add("speech band bit without a value", t, "the calibration does not set .speech_band_db", last_line(t));
    }
    {
        const std::string t = with(".nb_channels = 2,", ".nb_channels = 3,");
        add("channel count", t, ".nb_channels is 3 but the channel map lists 2", last_line(t));
    }
    {
        const std::string t = with(".take_to_calib_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(1, 0)",
                                   ".take_to_calib_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID");
        add("invalid map counts no channels", t, ".nb_channels is 2 but the channel map lists 0", last_line(t));
    }
    {
        // A block size of 64 means 65 bins, so the array should hold 65 * 2 * 2 = 260 values, but
        // it still holds the 33 * 2 * 2 = 132 of the smaller block.
        const std::string t = with(".block_size = 32,", ".block_size = 64,");
        add("array size", t, "an array holds 132 values where 260 are expected", last_line(t));
    }
    {
        // This is 2^64, one past the largest 64-bit value. The parser accepts it as an integer and
        // the range is judged when the record is built, which is why the error names the last line
        // and not that of the field.
        const std::string t = with(".block_size = 32,", ".block_size = 0x10000000000000000,");
        add("integer beyond 64 bits", t, ".block_size value 18446744073709551616 is out of range", last_line(t));
    }
    {
        const std::string t = with(".ref_channel = 0,", ".ref_channel = 5,");
        add("check", t, "reference capsule 5 out of range", last_line(t));
    }
    {
        // The struct is spliced in ahead of the calibration because a reference must point to
        // something already defined.
        const std::string t =
            replaced(with(".wind = NULL,", ".wind = &desk_wind,"), calib_head, wind_struct + calib_head);
        add("wind struct", t, "the wind struct does not set .lf_ref_db_per_channel, .gain_per_channel", last_line(t));
    }
    {
        // Declares two gradients but maps one. The rows below repair this step by step so that
        // each is left with a single fault: the count is corrected first, then the sign array is
        // shortened to one value where the omni channel is the fault, or the sign is removed where
        // its absence is.
        const std::string front =
            "static const float desk_s[2] = { 1, 1 };\n"
            "static const vmblock_generalized_beamformer_calib_front_t desk_front = {\n"
            "    .omni_channel = 0, .nb_gradients = 2, .gradient_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0),\n"
            "    .sign = desk_s, .lobe = NULL,\n};\n";
        const std::string t = replaced(with(".front = NULL,", ".front = &desk_front,"), calib_head, front + calib_head);
        add("front gradients", t, ".nb_gradients does not match the gradient channel map", last_line(t));
        const std::string u = replaced(replaced(t, ".nb_gradients = 2", ".nb_gradients = 1"), ".omni_channel = 0,",
                                       ".omni_channel = VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID,");
        const std::string v = replaced(u, "desk_s[2] = { 1, 1 }", "desk_s[1] = { 1 }");
        add("front without omni", v, "bad front gate", last_line(v));
        const std::string x =
            replaced(replaced(t, ".nb_gradients = 2", ".nb_gradients = 1"), ".sign = desk_s", ".sign = NULL");
        add("front without sign", x, "front gate: sign/lobe need 1 values", last_line(x));
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_error(row.text, "cal.dod"), "cal.dod:" + std::to_string(row.line) + ": " + row.reason);
    }
}

TEST(DodReader, AcceptsTheToleratedForms) {
    const Calibration cal = minimal();
    std::string text = to_c(cal);
    // Fields in another order, comments between tokens, trailing commas, "static" left out,
    // _Alignas on the calibration, product dimensions (one with a factor 0, which no later factor
    // however large takes past 0), integers in other spellings.
    text = replaced(
        text, "    .magic = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC,\n    .name = \"desk\",\n",
        "    .name = /* who */ \"de\" \"sk\",\n    .magic = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC, // m\n");
    // Drops both the static keyword and the alignment, and writes the 33 as a product; the shape
    // check further down confirms that the product becomes a single dimension.
    text = replaced(text, "static const _Alignas(8) float desk_nb[33]", "const float desk_nb[3 * 11]");
    text = replaced(text, "const vmblock_generalized_beamformer_calib_t vmblock",
                    "const _Alignas(16) vmblock_generalized_beamformer_calib_t vmblock");
    text = replaced(text, ".block_size = 32,", ".block_size = 0x20u,");
    text = replaced(text, ".version = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1,", ".version = 0x1,");
    text = replaced(text, ".tuning_present = 0,", ".tuning_present = 0u,");
    // The speech band value is set here while its tuning bit stays clear, so it must not appear in
    // the record read back.
    text = replaced(text, "    .front = NULL,\n};", "    .front = NULL,\n    .speech_band_db = 1.5,\n};");
    text = replaced(text, "static const _Alignas(8) float desk_w",
                    "static const float unused[0] = {};\nstatic const float nothing[7 * 0 * " + std::string(60, '9') +
                        " * 4294967296] = {};\nstatic const _Alignas(0) float desk_w");
    // Gives the edited text CRLF line endings, so the tolerated forms are read with both
    // tolerances at once.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf +=
        "static const float vmblock_generalized_beamformer_calib_desk[1] = { 1, };\r\n";  // the object's name is free
    const Calibration back = parse(crlf);
    EXPECT_EQ(normalized(back), normalized(cal));  // speech_band_db without its bit is dropped
    EXPECT_EQ(back.nb->shape, (std::vector<std::size_t>{33}));

    // Tuning bits in any order and repeated; gate thresholds with a trailing comma.
    std::string tuned = replaced(to_c(cal), ".tuning_present = 0,",
                                 ".tuning_present = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GATE | "
                                 "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GAIN | "
                                 "VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GATE,");
    // The last threshold is beyond the float32 range and is expected back as the largest finite
    // float32, not as infinity. Integers and hex floats may be mixed in the list.
    tuned = replaced(tuned, "{ 0x0p+0f, 0x0p+0f, 0x0p+0f, 0x0p+0f }", "{ 1, 2.5, -0x1p+1f, 1e39, }");
    // The macro that switches the speech floor off is accepted for another tuning field too, where
    // it reads as -120.
    tuned = replaced(tuned, ".gain_db = 0x0p+0f,", ".gain_db = VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SPEECH_FLOOR_OFF,");
    const Calibration t = parse(tuned);
    // The gate bit, although given twice, adds no entry to the tuning map; its values are found in
    // gate_thresholds.
    EXPECT_EQ(t.tuning, (std::map<std::string, double>{{"gain_db", -120.0}}));
    ASSERT_TRUE(t.gate_thresholds);
    EXPECT_EQ(t.gate_thresholds->values, (std::vector<float>{1.0f, 2.5f, -2.0f, 0x1.fffffep+127f}));
    // An integer literal beyond the float32 range becomes an infinity in an array.
    const Calibration inf = parse(replaced(to_c(cal), "0x1p-1f, ", "1000000000000000000000000000000000000000, "));
    // The replaced literal is the first of its spelling in the text, which is element 1 of w.
    EXPECT_TRUE(std::isinf(inf.w->values[1]));
}

TEST(DodReader, SeededRoundTripOfRandomRecords) {
    // The fixed seed makes each run produce the same 60 records, and the traced round number tells
    // which one failed.
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const Calibration cal = testing::random_calibration(rng, testing::RandomFloats::finite);
        const Calibration back = parse(to_c(cal));
        EXPECT_EQ(normalized(back), normalized(cal));
    }
}

TEST(DodReader, OnlyDodErrorsEscapeForMangledText) {
    Calibration cal = minimal();
    // Wind, front and tuning values are filled in so that the random edits also fall on the struct
    // definitions and tuning bits that the minimal record lacks.
    cal.wind = Wind{.lf_ref_db = 1.0, .gain_per_channel = FloatArray{1, 2}};
    cal.front = Front{.omni_channel = 0, .gradients = {1}, .sign = FloatArray{1}};
    cal.tuning = {{"gain_db", 2.0}, {"speech_band_db", 1.0}};
    const std::string text = to_c(cal);
    std::mt19937 rng(99);
    // Mostly characters the grammar gives a meaning to, so that many edits get past the tokenizer
    // and disturb the parser. The @ and # are there to be refused early.
    const std::string alphabet = "{}[]()=,;.&|*-\"\\/#@ \n0x1pfuNULLabc_9";
    for (int i = 0; i < 3000; ++i) {
        std::string t = text;
        // One to three edits, each of which overwrites a character, erases up to 12 or inserts
        // one. At most 36 characters can disappear, so the text is never empty and the remainder
        // by its size is always defined.
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 3) {
                case 0:
                    t[at] = alphabet[rng() % alphabet.size()];
                    break;
                case 1:
                    t.erase(at, 1 + rng() % 12);
                    break;
                default:
                    t.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
            }
        }
        // Text that still parses and text refused with a DodError both pass. Handlers are tried in
        // order, so the general one sees what the first did not take, prints the mangled text and
        // ends the loop.
        try {
            (void)parse(t);
        } catch (const DodError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what() << "\n" << t;
            break;
        }
    }
}

// ---- files ----

TEST(DodReader, FilesAndTheirRefusals) {
    const tarkel::testing::TempDir temp;
    const fs::path dir = temp.path();
    auto put = [&](const std::string& name, const std::string& bytes) { return temp.write(name, bytes); };
    auto message = [](const fs::path& p) { return tarkel::testing::message_of<DodError>([&] { (void)read(p); }); };
    const std::string text = to_c(minimal());
    EXPECT_EQ(normalized(read(put("ok.dod", text))), normalized(minimal()));

    // The length 10 is given explicitly because the bytes contain zeros, at which a plain literal
    // would end. The two bytes appended are not valid UTF-8, which shows that the old format is
    // recognised before the encoding is checked.
    const fs::path legacy = put("old.dod", std::string("DOD1\x10\0\0\0{}", 10) + "\xff\xfe");
    EXPECT_EQ(message(legacy), legacy.string() + ": the old binary .dod format; convert it with `dod_calib convert \"" +
                                   legacy.string() + "\" <out.dod>`");
    // Four ways to break UTF-8: a byte that never occurs in it, an overlong form, an encoded
    // surrogate, and a sequence cut off by the end of the file.
    for (const std::string& bad :
         {text + "\xff", std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), text.substr(0, 40) + "\xe2\x82"}) {
        const fs::path p = put("bad.dod", bad);
        EXPECT_EQ(message(p), p.string() + ": not a text .dod file");
    }
    // A byte order mark is valid UTF-8, so the file passes the encoding check and is refused by
    // the tokenizer, with a line number.
    const fs::path bom = put("bom.dod", "\xef\xbb\xbf" + text);
    EXPECT_EQ(message(bom), bom.string() + ":1: unexpected character '\\ufeff'");
    // Reading a file decides by the first four characters, even if the rest is text. Parsing a
    // string makes no such check, and the same words give an ordinary syntax error.
    const fs::path dod1_text = put("text.dod", "DOD1 const");
    EXPECT_NE(message(dod1_text).find("old binary"), std::string::npos);
    EXPECT_EQ(parse_error("DOD1 const"), "<dod>:1: expected 'const', found 'DOD1'");

    // Trouble with the path itself, a missing file or a directory, arrives as a filesystem error
    // and not as a DodError, so callers have to handle both kinds.
    EXPECT_THROW((void)read(dir / "missing.dod"), fs::filesystem_error);
    EXPECT_THROW((void)read(dir), fs::filesystem_error);
    EXPECT_FALSE(is_legacy("DOD"));
    EXPECT_TRUE(is_legacy("DOD1"));
}

// A product of sizes is checked as it grows. A source of the most factors its 4 MiB hold (349,523
// of 999999999, or a million of 2 one to a line) is refused at the factor that takes the product
// past the file's length, in one line quoting a few dozen characters of the dimension; what
// follows that factor, here a name no dimension may hold, is never reached. Multiplied out exactly
// as big integers, such a product once cost minutes and a line of megabytes.
TEST(DodReader, AProductOfSizesIsRefusedAtTheFirstFactorPastTheFile) {
    const tarkel::testing::TempDir temp;
    struct Row {
        const char* name;
        std::string factor;  // with what separates it from the next
        std::string quoted;  // the dimension as the line quotes it
        std::int64_t line;
    };
    // Each piece stands for four source characters, its line break being shown as \n in the
    // message, so ten pieces fill the 40 characters that are quoted before the ellipsis.
    std::string ten_lines;
    for (int i = 0; i < 10; ++i) ten_lines += "2 *\\n";
    const std::vector<Row> rows = {
        {"999999999 times over", "999999999 * ", "'999999999'", 1},
        // 2^22 values are the file's 4 MiB; the 23rd factor passes them.
        {"2 on every line", "2 *\n", "'" + ten_lines + "\u2026'", 23},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string head = "static const float x[";
        const std::string tail = "n] = {};\n";
        std::string text = head;
        const std::size_t factors = (DOD_MAX_BYTES - head.size() - tail.size()) / row.factor.size();
        text.reserve(DOD_MAX_BYTES);
        for (std::size_t i = 0; i < factors; ++i) text += row.factor;
        // The division above rounds down, so spaces make up the remainder, and the file comes out
        // at exactly the size limit: it is let in for its size and refused for its product.
        text += std::string(DOD_MAX_BYTES - text.size() - tail.size(), ' ') + tail;
        const fs::path path = temp.write("factors.dod", text);
        ASSERT_EQ(fs::file_size(path), DOD_MAX_BYTES);
        EXPECT_EQ(tarkel::testing::message_of<DodError>([&] { (void)read(path); }),
                  path.string() + ":" + std::to_string(row.line) + ": x declares " + row.quoted +
                      " values, more than the file could hold");
    }
}

/// The largest calibration of the calibrator's own framing, nfft 1024 over 8 capsules, with every
/// array and random finite values, whose literals are the longest.
Calibration largest_calibration() {
    std::mt19937 rng(7);
    const auto array = [&](std::size_t n) { return testing::random_floats(rng, testing::RandomFloats::finite, n); };
    Calibration cal;
    cal.name = "largest";
    cal.channels = {0, 1, 2, 3, 4, 5, 6, 7};
    cal.block_size = 512;
    cal.sample_rate = 16000;
    // The bins are the block size plus one. That makes 8208 values each for w and d, 513 each for
    // nb, eq and kappa, and 513 * 8 * 8 * 2 = 65664 for phi_prior, 83619 in all, so phi_prior
    // dominates the size of the text.
    const std::size_t bins = 513, capsules = 8;
    cal.w = array(bins * capsules * 2);
    cal.d = array(bins * capsules * 2);
    cal.nb = array(bins);
    cal.eq = array(bins);
    cal.kappa = array(bins);
    cal.phi_prior = array(bins * capsules * capsules * 2);
    return cal;
}

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// What the measuring child's first touch of code and libraries costs, as a refused file shows (the
// sanitizer's shadow of what it touches about doubles it).
constexpr std::uint64_t first_touch = (tarkel::testing::ADDRESS_SANITIZED ? 4 : 2) * MiB;

// A calibration source past 4 MiB is no calibration this program makes (a 100 MB one in the user's
// folder cost every development-channel run 1.7 GB): it is refused in one line naming it before a
// byte is read. One within the bound, the largest the calibrator makes or one padded to the bound,
// is read in twice its size of memory (once cost 16 times): the text is read where it lies, never
// decoded into a copy or cut into a list of tokens.
TEST(DodReader, ASourcePastTheBoundIsRefusedUnreadAndOneWithinItReadsInLittleMoreThanItsSize) {
    const tarkel::testing::TempDir temp;
    const fs::path huge = temp / "huge.dod";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "/*";
    }
    fs::resize_file(huge, 100'000'000);  // one comment that never closes, as far as it goes
    // The pieces add up to the limit plus one byte. The comment is properly closed, so size alone
    // can be the reason for refusing the file.
    const fs::path over = temp.write("over.dod", "/*" + std::string(DOD_MAX_BYTES - 3, ' ') + "*/");
    for (const fs::path& path : {huge, over}) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_EQ(tarkel::testing::message_of<DodError>([&] { (void)read(path); }),
                  path.string() + ": larger than 4 MiB");
        // Memory is measured for the callable alone. The expected refusal is swallowed inside it,
        // while a read that succeeds throws, which leaves the result empty and fails the assertion
        // below.
        const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
            try {
                (void)read(path);
            } catch (const DodError&) {
                return;
            }
            throw std::runtime_error("read");
        });
        ASSERT_TRUE(growth);
        // The larger file is 100 MB, so growth below a few MiB shows that its contents were not
        // loaded.
        EXPECT_LT(*growth, first_touch) << *growth / 1024 << " KiB";
    }

    const Calibration largest = largest_calibration();
    const std::string text = to_c(largest);
    // Checks the values once in this process first, so a reading fault shows up as a plain
    // mismatch and not as a failed measurement.
    ASSERT_EQ(read(temp.write("probe.dod", text)).phi_prior->values, largest.phi_prior->values);
    const fs::path made = temp.write("largest.dod", text);
    // The same record's text padded to the bound by an array that nothing references.
    std::string padding = "static const float pad[N] = {";
    std::size_t values = 0;
    // The 40 spare bytes cover what may still be added after the test: one literal of 19
    // characters, the digits of the count that replaces N, and the closing of the array.
    while (text.size() + padding.size() + 40 < DOD_MAX_BYTES) {
        // The last hex digit is even, so the fraction fits the 23 bits of a float32 and the
        // literal is not refused as inexact.
        padding += "-0x1.abcdeep-100f, ";
        ++values;
    }
    // The count is known only after the loop, and it must match the number of values or the array
    // is refused.
    padding = replaced(padding, "[N]", "[" + std::to_string(values) + "]") + "};\n";
    const fs::path at_bound = temp.write("at_bound.dod", padding + text);
    ASSERT_LE(fs::file_size(at_bound), DOD_MAX_BYTES);
    for (const fs::path& path : {made, at_bound}) {
        SCOPED_TRACE(path.filename().string());
        const std::uint64_t size = fs::file_size(path);
        const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
            // The values are compared inside the measured call, so a wrong result cannot pass
            // merely by using little memory.
            if (read(path).phi_prior->values != largest.phi_prior->values) throw std::runtime_error("not read back");
        });
        ASSERT_TRUE(growth) << "the file did not read back";
        // Twice the file: its bytes and the arrays decoded from them (four times where the
        // sanitizer's quarantine keeps what the reader frees); the decoded copy and token list
        // it once held cost sixteen.
        const std::uint64_t per_byte = tarkel::testing::ADDRESS_SANITIZED ? 4 : 2;
        // For a file of 4 MiB the limit is 2 * 4 + 2 = 10 MiB, or 4 * 4 + 4 = 20 MiB under the
        // address sanitizer.
        EXPECT_LE(*growth, per_byte * size + first_touch)
            << *growth / 1024 << " KiB for a file of " << size / 1024 << " KiB";
    }
}

}  // namespace
}  // namespace tarkel::calibration
