/*
 * Checks the writer and reader of .dod calibration files down to single bytes, exact error texts
 * and files on disk. A fixed worked calibration goes through dod::save or dod::to_bytes with a
 * clock that stands still, so the expected file is known completely. The refusal tests take those
 * bytes, damage or edit them, make the checksum right again where the fault lies behind it, and
 * compare the message word for word. The same file is also read back through dod::from_bytes, the
 * beamformer's converter and a Python script, which ties the readers to one layout.
 */
#include "dod_calibrator/ubf/product/dod.h"

#include "calibration/dod1_container.h"
#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_error.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/subprocess.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <functional>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;
using foundation::Object;
using foundation::Value;
using tarkel::testing::message_of;

// 2026-01-01 12:00:00 in local time, whatever the zone.
std::time_t new_year_noon() {
    std::tm t{};
    // tm_year counts from 1900, so 126 is 2026, and tm_mon counts from zero.
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = 12;
    // A negative tm_isdst lets mktime work out whether summer time applies. A plain 0 would shift
    // the result by an hour in zones that have summer time in January, and the "created" texts
    // expected below would no longer match.
    t.tm_isdst = -1;
    return std::mktime(&t);
}
// Handed to each save and to_bytes call in place of a running clock. The "created" entry is part
// of the header, so without a fixed time neither the bytes nor the checksum could be compared.
const CalClock noon = [] { return new_year_noon(); };

// Every element differs from the others, so swapped rows, columns or parts show up: element 0 is
// (-3.0, 1/3) and element 1 is (-2.9, 0.25). Most of these values have no exact single-precision
// form, which makes the narrowing visible too.
NdArray<cd> complex_values(Shape shape) {
    NdArray<cd> a(shape);
    for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = cd(0.1 * k - 3.0, 1.0 / (k + 3.0));
    return a;
}
NdArray<double> real_values(std::size_t n) {
    NdArray<double> a(Shape{n});
    for (std::size_t k = 0; k < n; ++k) a(k) = 0.01 * k + 0.3;
    return a;
}

// The calibration of the worked example: 513 bins, two capsules, w, eq and nb.
CalFile worked_calibration() {
    // 513 bins go with nfft 1024, as 1024 / 2 + 1 = 513; the arrays have to agree on that first
    // dimension.
    CalFile cal{.w = complex_values(Shape{513, 2}),
                .nb = real_values(513),
                .channels = {0, 1},
                .ref = 0,
                .nfft = 1024,
                .hop = 512,
                .sr = 16000};
    cal.eq = real_values(513);
    cal.gain_db = 6.0;
    cal.g_wpe = complex_values(Shape{513, 20, 2});  // never written
    // The values from here on exercise the metadata filter: this zero is written, because 0 is a
    // real channel number, while the zero talker_level_db below is dropped from the header.
    cal.meta.set("omni_ch", 0);
    cal.meta.set("preset", "stream_live");
    cal.meta.set("talker_level_db", 0.0);
    cal.meta.set("take_channels", 2);
    // A null that has to survive: it is written as null and must still be null after reading, not
    // vanish as an unset key.
    cal.meta.set("speech_floor_db", nullptr);
    cal.meta.set("ref_ch", 0);  // what the enhancer file adds: not carried
    return cal;
}

// Passed as the metadata argument, apart from the calibration's own metadata. In the header its
// keys come after the ones carried from the calibration and before "created" and "name".
Object provenance() {
    Object meta;
    meta.set("author", "custom");
    meta.set("source", "room1");
    return meta;
}

// Builds the expected array bytes without the writer under test: each value is narrowed to float
// and its bit pattern appended in little-endian order, so the comparison holds on any host byte
// order.
std::string floats(const NdArray<double>& a) {
    std::string out;
    for (double v : a.values())
        calibration::dod1::append_le32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
    return out;
}
std::string floats(const NdArray<cd>& a) {
    std::string out;
    // Real part first, then imaginary, 8 bytes for each element; 513 x 2 elements give the 8208
    // bytes of "w".
    for (cd v : a.values()) {
        calibration::dod1::append_le32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v.real())));
        calibration::dod1::append_le32(out, std::bit_cast<std::uint32_t>(static_cast<float>(v.imag())));
    }
    return out;
}

// The values as single precision holds them, widened back.
NdArray<cd> single(const NdArray<cd>& a) { return a.cast<cf>().cast<cd>(); }
NdArray<double> single(const NdArray<double>& a) { return a.cast<float>().cast<double>(); }

std::string worked_file(const fs::path& folder) {
    // The path has no extension and its "out" folder is not made here, so save must supply both.
    // The name argument is empty and no metadata carries a name, so "cal" comes from the file's
    // stem.
    const fs::path written = dod::save(worked_calibration(), folder / "out" / "cal", "", provenance(), noon);
    EXPECT_EQ(written, folder / "out" / "cal.dod");
    return foundation::read_file(written);
}

// The bytes with the trailer made right again, so that a crafted fault gets past the checksum.
std::string resealed(std::string bytes) {
    // Only the last four bytes are replaced; the new sum covers everything before them, magic and
    // length included. The input must hold at least four bytes, or the unsigned subtraction wraps.
    bytes.resize(bytes.size() - 4);
    calibration::dod1::append_le32(bytes, calibration::dod1::crc32_of(bytes));
    return bytes;
}

// Pins the whole layout: magic, header length, JSON header, padding, the arrays in the order w,
// eq, nb, and the CRC trailer. Any change in key order, number format or padding fails here, and
// would also change files that other readers already understand.
TEST(Dod1Writer, TheWorkedExampleByteForByte) {
    const tarkel::testing::TempDir temp;
    const std::string file = worked_file(temp.path());
    const std::string header =
        R"({"format":"dod-1","channels":[0,1],"ref":0,"nfft":1024,"hop":512,"sr":16000,"gain_db":6.0,"arrays":{"w":{"dtype":"c64","shape":[513,2],"offset":0,"nbytes":8208},"eq":{"dtype":"f32","shape":[513],"offset":8208,"nbytes":2052},"nb":{"dtype":"f32","shape":[513],"offset":10264,"nbytes":2052}},"meta":{"omni_ch":0,"preset":"stream_live","take_channels":2,"speech_floor_db":null,"author":"custom","source":"room1","created":"2026-01-01 12:00:00","name":"cal"}})";
    // The sizes are asserted first, so that the substr calls below stay within the string.
    ASSERT_EQ(header.size(), 454u);
    ASSERT_EQ(file.size(), 12788u);
    EXPECT_EQ(file.substr(0, 4), "DOD1");
    // The stored length is 0x1C8 = 456, not 454: it counts the two padding spaces, which bring the
    // data area to 8 + 456 = 464, a multiple of 8.
    EXPECT_EQ(file.substr(4, 4), std::string("\xC8\x01\x00\x00", 4));
    EXPECT_EQ(file.substr(8, 454), header);
    EXPECT_EQ(file.substr(462, 2), "  ");
    const CalFile cal = worked_calibration();
    // Header offsets count from the data area, not from the start of the file: "w" has offset 0
    // and lies at 464, "eq" has 8208 and lies at 464 + 8208 = 8672.
    EXPECT_EQ(file.substr(464, 8208), floats(*cal.w));
    EXPECT_EQ(file.substr(8672, 2052), floats(*cal.eq));
    // 2052 is not a multiple of 8, so four zeros follow "eq" and "nb" starts at 464 + 10264 =
    // 10728. The header's nbytes leaves this fill out.
    EXPECT_EQ(file.substr(10724, 4), std::string(4, '\0'));
    EXPECT_EQ(file.substr(10728, 2052), floats(*cal.nb));
    EXPECT_EQ(file.substr(12780, 4), std::string(4, '\0'));
    // The last array is filled up as well, so the trailer starts at 12784, and its sum covers
    // every byte before it.
    EXPECT_EQ(calibration::dod1::read_le32(file, 12784), calibration::dod1::crc32_of(file.substr(0, 12784)));
    EXPECT_EQ(dod::to_bytes(cal, "cal", provenance(), noon), file) << "two writes in one second are identical";

    // Only w: no fill after complex values; a gate_thr of one value is followed by four zeros.
    CalFile bare{.w = complex_values(Shape{3, 1}), .channels = {5}, .nfft = 4, .hop = 2};
    bare.gate_thr = real_values(1);
    const std::string small = dod::to_bytes(bare, "b", std::nullopt, noon);
    const std::uint32_t h = calibration::dod1::read_le32(small, 4);
    EXPECT_EQ((8 + h) % 8, 0u);
    // 8 bytes of magic and length, h of header, 3 x 8 = 24 of "w", 4 + 4 of gate_thr with its
    // fill, and 4 of checksum.
    EXPECT_EQ(small.size(), 8 + h + 24 + 8 + 4);
    EXPECT_EQ(small.substr(8 + h + 24, 8), floats(*bare.gate_thr) + std::string(4, '\0'));
}

// Each case edits a small calibration, writes it, and compares the header's "meta" text exactly,
// so which keys are kept, which source wins and the order of the keys are all fixed.
TEST(Dod1Writer, CarriesTheMetadataItShould) {
    struct Case {
        std::string name;
        std::function<void(CalFile&)> edit;
        // Takes precedence when not empty; otherwise a name is looked for in the metadata argument
        // and then in the calibration's own metadata.
        std::string name_argument;
        std::optional<Object> meta;
        std::string want;  // the "meta" member of the header
    };
    // Sets the keys in the order listed, which matters because the expected texts depend on key
    // order.
    const auto with = [](std::initializer_list<std::pair<const char*, Value>> entries) {
        Object o;
        for (const auto& [k, v] : entries) o.set(k, v);
        return o;
    };
    const std::vector<Case> cases = {
        {"null wind keys kept, unset descriptive keys dropped, a zero stat_nr kept",
         [&](CalFile& c) {
             // The wanted text lists omni_ch before wind_gain although they are set the other way
             // round here: carried keys follow the writer's order. The calibration's own "created"
             // gives way to the clock, unlike one given in the argument.
             c.meta = with({{"kit", ""},
                            {"wind_gain", nullptr},
                            {"front", Value(Object{})},
                            {"take_channels", 0},
                            {"stat_nr", 0},
                            {"omni_ch", nullptr},
                            {"device", false},
                            {"eq_target", Value::Array{}},
                            {"note", "not carried"},
                            {"created", "2020-01-01 00:00:00"},
                            {"source", "take 4"}});
         },
         "n", std::nullopt,
         R"({"omni_ch":null,"wind_gain":null,"source":"take 4","stat_nr":0,"created":"2026-01-01 12:00:00","name":"n"})"},
        {"the argument overrides, its created is kept, and a non-empty name wins",
         [&](CalFile& c) {
             c.meta = with({{"preset", "full"}, {"name", "from meta"}, {"dyn_post", 0.5}});
         },
         "arg", with({{"preset", "mine"}, {"created", "yesterday"}, {"name", "from argument meta"}}),
         R"({"preset":"mine","name":"arg","dyn_post":0.5,"created":"yesterday"})"},
        {"with no name the metadata's serves, in its text form",
         [&](CalFile& c) {
             c.meta = with({{"name", 7}});
         },
         "", std::nullopt, R"({"name":"7","created":"2026-01-01 12:00:00"})"},
        {"the argument's name serves before the calibration's",
         [&](CalFile& c) {
             c.meta = with({{"name", "cal"}});
         },
         "", with({{"name", "given"}}), R"({"name":"given","created":"2026-01-01 12:00:00"})"},
        {"no name anywhere",
         [&](CalFile& c) {
             // An empty name is dropped like other unset text, so the writer adds "name" at the
             // end, after "created". In the two cases above the metadata supplied a name, which
             // therefore stands first.
             c.meta = with({{"name", ""}});
         },
         "", std::nullopt, R"({"created":"2026-01-01 12:00:00","name":""})"},
        {"texts beyond ASCII as lower-case escapes",
         [&](CalFile& c) {
             c.meta = with({{"device", "b\xc3\xa9nch \xf0\x9d\x92\xb5"}});
         },
         "x", std::nullopt, R"({"device":"b\u00e9nch \ud835\udcb5","created":"2026-01-01 12:00:00","name":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalFile cal{.w = complex_values(Shape{3, 1}), .channels = {0}, .nfft = 4, .hop = 2};
        c.edit(cal);
        const std::string file = dod::to_bytes(cal, c.name_argument, c.meta, noon);
        const std::size_t at = file.find("\"meta\":");
        ASSERT_NE(at, std::string::npos);
        const std::string header = file.substr(8, calibration::dod1::read_le32(file, 4));
        // at counts from the start of the file, so 8 is taken off to index the header, and 7 is
        // the length of "meta" with its quotes and colon. The length stops short of the last
        // non-space character, the header's own closing brace.
        EXPECT_EQ(header.substr(at - 8 + 7, header.find_last_not_of(' ') - (at - 8 + 7)), c.want);
    }
}

// Covers what save does with the path: the extension, the name taken from the stem, and that a
// refused or failed write leaves the disk as it was.
TEST(Dod1Writer, SaveFixesTheExtension) {
    const tarkel::testing::TempDir temp;
    const CalFile cal{.w = complex_values(Shape{3, 1}), .channels = {0}, .nfft = 4, .hop = 2};
    // Columns are the path given, the file written and the stored name. An existing extension is
    // accepted in any case and left as spelled, another one is replaced, and the leading dot of
    // ".hidden" does not start an extension.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"room.DOD", "room.DOD", "room"},
        {"room.npz", "room.dod", "room"},
        {"room", "room.dod", "room"},
        {"room.old.bin", "room.old.dod", "room.old"},
        {".hidden", ".hidden.dod", ".hidden"}};
    for (const auto& [given, written, name] : cases) {
        const fs::path path = dod::save(cal, temp / "a" / given, "", std::nullopt, noon);
        EXPECT_EQ(path, temp / "a" / written);
        EXPECT_EQ(dod::load(path).meta.find("name")->as_text(), name) << given;
    }

    // No beam weights: the refusal, and no file made.
    CalFile eq_only = cal.eq_only();
    eq_only.eq = real_values(3);
    EXPECT_EQ(
        message_of<calibration::DodError>([&] { (void)dod::save(eq_only, temp / "b" / "x", "", std::nullopt, noon); }),
        "a .dod needs beam weights; this calibration has none");
    EXPECT_FALSE(fs::exists(temp / "b" / "x.dod"));

    // A failing write keeps the file it would replace.
    const fs::path kept = temp / "a" / "room.dod";
    const std::string before = foundation::read_file(kept);
    CalFile bad = cal;
    struct NoJson : foundation::Opaque {};
    // An opaque value cannot be turned into JSON, so this save fails while the header is being
    // built.
    bad.meta.set("source", Value(std::make_shared<const NoJson>()));
    EXPECT_EQ(message_of<UbfError>([&] { (void)dod::save(bad, kept, "", std::nullopt, noon); }),
              "calibration metadata 'source' has no JSON form");
    if (::geteuid() != 0) {  // root writes into a read-only folder anyway
        // Replacing the contents of an existing file needs no write permission on its folder, but
        // creating an entry does. The exception thus shows that save puts a new file beside the
        // old one instead of truncating it. The name "other" would change the bytes if the write
        // did get through.
        fs::permissions(temp / "a", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW((void)dod::save(cal, kept, "other", std::nullopt, noon), fs::filesystem_error);
        // Write permission has to return before the end of the test, or the temporary folder could
        // not be emptied.
        fs::permissions(temp / "a", fs::perms::owner_all);
    }
    EXPECT_EQ(foundation::read_file(kept), before);
    EXPECT_THROW((void)dod::load(temp / "missing.dod"), fs::filesystem_error);
}

// Fixes the order of the checks: length and magic first, then the checksum, then the format tag.
// The order decides which message a user sees for a file with several faults.
TEST(Dod1Reader, RefusesDamageInOrder) {
    const tarkel::testing::TempDir temp;
    const std::string file = worked_file(temp.path());
    const std::string magic = "not a Vavoroziziv Uzizevirar calibration (.dod)";
    const std::string checksum = ".dod checksum failed: the file is damaged or truncated";
    const auto message = [](const std::string& bytes) {
        return message_of<calibration::DodError>([&] { (void)dod::from_bytes(bytes); });
    };
    std::size_t wrong = 0;
    std::string flipped = file;
    // All 12788 x 8 = 102304 single-bit errors are tried. Bits 0 to 31 are the magic; every later
    // flip, even in the header length or the trailer itself, must be reported as a checksum
    // failure, before the damaged content is used.
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
        flipped[bit / 8] ^= static_cast<char>(1 << (bit % 8));
        if (message(flipped) != (bit < 32 ? magic : checksum)) ++wrong;
        // Restores the byte, so that each round differs from the good file in one bit only.
        flipped[bit / 8] = file[bit / 8];
    }
    EXPECT_EQ(wrong, 0u) << "single-bit flips with another message";
    // The largest cut still leaves 788 bytes with an intact magic, so the checksum and not the
    // magic refuses it.
    for (std::size_t cut : {1u, 4u, 100u, 12000u})
        EXPECT_EQ(message(file.substr(0, file.size() - cut)), checksum) << cut;
    // The trailer is taken from the last four bytes, so appended bytes displace it and the sum no
    // longer fits.
    EXPECT_EQ(message(file + std::string(1, '\0')), checksum);
    EXPECT_EQ(message(file + "1234"), checksum);
    // 12 bytes is the least a file can have: magic, length and checksum. Anything shorter is
    // refused as a foreign file, even when it starts with the right magic.
    for (std::size_t n = 0; n < 12; ++n) EXPECT_EQ(message(file.substr(0, n)), magic) << n;
    EXPECT_EQ(message("PK\x03\x04 an enhancer calibration file"), magic);

    // Another format under a valid checksum; {found} in its literal form.
    const auto with_format = [&](const std::string& literal) {
        std::string bytes = file;
        const std::string tag = R"("format":"dod-1")";
        std::string replacement = literal.empty() ? std::string() : R"("format":)" + literal;
        // Padding to the tag's length keeps the header length and array positions valid, so the
        // format is the only fault. JSON allows spaces between tokens.
        replacement.resize(tag.size(), ' ');
        // An empty literal stands for a missing key: renaming it keeps the length, and the reader
        // reports it as None, just as it does a null.
        if (literal.empty()) replacement = R"("formax":"dod-1")";
        bytes.replace(bytes.find(tag), tag.size(), replacement);
        return resealed(bytes);
    };
    EXPECT_EQ(message(with_format(R"("dod-2")")), "unsupported .dod format 'dod-2' (this reads dod-1)");
    EXPECT_EQ(message(with_format("")), "unsupported .dod format None (this reads dod-1)");
    EXPECT_EQ(message(with_format("null")), "unsupported .dod format None (this reads dod-1)");
    EXPECT_EQ(message(with_format("2")), "unsupported .dod format 2 (this reads dod-1)");
    EXPECT_EQ(message(with_format("true")), "unsupported .dod format True (this reads dod-1)");
    EXPECT_EQ(message(with_format("[1]")), "unsupported .dod format [1] (this reads dod-1)");
}

// With the checksum made right again, the header itself must be refused. These faults are expected
// as Dod1FormatError, and the message names the array or key at fault.
TEST(Dod1Reader, MalformedContentUnderAValidChecksum) {
    const tarkel::testing::TempDir temp;
    const std::string file = worked_file(temp.path());
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string bytes = file;
        std::string padded = to;
        // Every replacement must be no longer than the text it replaces, since resize would cut
        // off the rest.
        padded.resize(from.size(), ' ');
        const std::size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), padded);
        return resealed(bytes);
    };
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {R"("offset":8208)", R"("offset":-8)", "malformed .dod header: array 'eq' offset is not a byte count (-8)"},
        {R"("offset":8208)", R"("offset":0.5)", "malformed .dod header: array 'eq' offset is not a byte count (0.5)"},
        {R"("nbytes":2052},"nb")", R"("nbytes":9052},"nb")",
         "malformed .dod header: array 'eq' lies outside the data area"},
        {R"("shape":[513],"offset":8208)", R"("shape":[512],"offset":8208)",
         "malformed .dod header: array 'eq' holds 2052 bytes, not a [512] f32 array"},
        {R"("dtype":"f32","shape":[513],"offset":8208)", R"("dtype":"f64","shape":[513],"offset":8208)",
         "malformed .dod header: array 'eq' has the unknown dtype 'f64'"},
        {R"("nfft":1024)", R"("nfft":"x" )", "malformed .dod header: 'nfft' is not an integer ('x')"},
        {R"("sr":16000,)", R"("sx":16000,)", "malformed .dod header: the header lacks 'sr'"},
        {R"({"w":{"dtype")", R"({"w":{"dtypo")", "malformed .dod header: array 'w' lacks 'dtype'"},
    };
    for (const auto& [from, to, want] : cases)
        EXPECT_EQ(message_of<calibration::Dod1FormatError>([&] { (void)dod::from_bytes(edited(from, to)); }), want)
            << to;
    // The text is no longer valid JSON. Only the prefix is compared, leaving the parser's own
    // wording free.
    EXPECT_TRUE(message_of<calibration::Dod1FormatError>([&] {
                    (void)dod::from_bytes(edited("{\"format\"", "[\"format\""));
                }).starts_with("malformed .dod header: "));
}

// Shows that reading gives back what was written, apart from the loss to single precision and the
// metadata filter, and that a second, separate reader understands the same bytes.
TEST(Dod1Reader, RoundTripAndTheBeamformerConverter) {
    const tarkel::testing::TempDir temp;
    const std::string file = worked_file(temp.path());
    const CalFile cal = worked_calibration();
    const CalFile back = dod::from_bytes(file);
    ASSERT_TRUE(back.w && back.eq && back.nb);
    // Compared with the narrowed originals: the file holds 32-bit floats, so the double values
    // themselves would not be equal.
    EXPECT_EQ(*back.w, single(*cal.w));
    EXPECT_EQ(*back.eq, single(*cal.eq));
    EXPECT_EQ(*back.nb, single(*cal.nb));
    EXPECT_FALSE(back.d || back.kappa || back.gate_thr || back.phi_prior || back.g_wpe);
    EXPECT_EQ(back.channels, cal.channels);
    // The header carries no wpe_taps or wpe_delay; 10 and 3 are what the calibration has when the
    // file does not say.
    EXPECT_EQ(std::tuple(back.ref, back.nfft, back.hop, back.sr, back.wpe_taps, back.wpe_delay),
              std::tuple(0, 1024, 512, 16000, 10, 3));
    EXPECT_EQ(back.gain_db, 6.0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.meta) keys.push_back(key);
    // "format" comes last because the stored metadata has none and the reader adds it;
    // talker_level_db and ref_ch are missing because the writer dropped them.
    EXPECT_EQ(keys, (std::vector<std::string>{"omni_ch", "preset", "take_channels", "speech_floor_db", "author",
                                              "source", "created", "name", "format"}));
    EXPECT_TRUE(back.meta.find("speech_floor_db")->is_null());

    // The beamformer's own converter reads the same file.
    const calibration::Calibration beam = calibration::from_dod1(file, "stem");
    EXPECT_EQ(beam.name, "cal");
    EXPECT_EQ(beam.channels, cal.channels);
    ASSERT_TRUE(beam.w.has_value());
    EXPECT_EQ(beam.w->size(), 513u * 2 * 2);
    // This converter keeps a flat float array with real and imaginary parts in turn, so index 3 is
    // the imaginary part of element 1, here 0.25.
    EXPECT_EQ(beam.w->values[3], static_cast<float>(cal.w->data()[1].imag()));

    // The stored "format" is forced, in its place; no meta gives {"format": "dod-1"}; a null gain is none.
    CalFile tagged{.w = complex_values(Shape{3, 1}), .channels = {0}, .nfft = 4, .hop = 2};
    Object meta;
    meta.set("format", "old");
    meta.set("created", "then");
    const CalFile reread = dod::from_bytes(dod::to_bytes(tagged, "t", meta, noon));
    EXPECT_EQ(foundation::json_compact(Value(reread.meta)), R"({"format":"dod-1","created":"then","name":"t"})");
    EXPECT_FALSE(reread.gain_db.has_value());
    std::string bare = dod::to_bytes(tagged, "t", std::nullopt, noon);
    const std::size_t at = bare.find(",\"meta\":");
    const std::size_t end = bare.rfind('}');
    // Blanks the "meta" member with its leading comma but keeps the header's closing brace. The
    // length stays the same, so only the checksum has to be made again.
    bare.replace(at, end - at, std::string(end - at, ' '));
    EXPECT_EQ(foundation::json_compact(Value(dod::from_bytes(resealed(bare)).meta)), R"({"format":"dod-1"})");
}

// An outside reader: the standard library's struct, json and zlib, and numpy.frombuffer.
TEST(Dod1Writer, PythonReadsTheFileByItsLayout) {
    // A missing interpreter and a missing numpy both give a non-zero status, and the test is then
    // skipped, not failed.
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no numpy (Debian's python3-numpy); the file was not read by Python";
    const tarkel::testing::TempDir temp;
    (void)worked_file(temp.path());
    const fs::path script = fs::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/product/tests/fixtures/read_dod1.py";
    const foundation::ProcessOutcome python = foundation::run_process(
        {"/usr/bin/python3", script.string(), (temp / "out" / "cal.dod").string()}, std::chrono::seconds(60));
    // One line for the checksum and one for each array in header order, with dtype, shape and
    // comparison result. The script's error output is shown on a mismatch.
    EXPECT_EQ(python.stdout_tail, "crc ok\nw c64 (513, 2) equal\neq f32 (513,) equal\nnb f32 (513,) equal\n")
        << python.stderr_tail;
}

}  // namespace
}  // namespace tarkel::ubf
