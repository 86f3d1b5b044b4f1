/*
 * Checks the NPY codec and the NPZ archive layer on bytes the tests build themselves. The NpyArray
 * tests either turn values into file bytes and parse them back, or join a header and a payload by
 * hand through `npy` and `bytes_of` to get layouts and damage of their own choosing. The Npz tests
 * put archives into a temporary directory and open them with NpzReader, which refuses some files
 * on construction and others only when a member is read. Refusals are compared as text, often the
 * whole message, so a change of wording fails here. The tests share no files, but one of them
 * changes the process environment and restores it by unsetting the variable.
 */
#include "foundation/npz.h"

#include "foundation/file_io.h"

#include "foundation/tests/archive_writer.h"
#include "foundation/tests/program_child.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// The NPY and NPZ layer on hand-made bytes. What the dense-array library itself writes and reads
// is checked against its own files in the polar tests, whose measurement files use this layer.
namespace tarkel::foundation {
namespace {

using tarkel::testing::message_of;

// An NPY file of `version` with the header text as given (padding and line break added) and the
// payload bytes after it.
std::string npy(std::string_view header, std::string_view payload, int version = 1) {
    // The line break is part of the header and is counted in its length: a header of 57 characters
    // is stored with the length 58.
    std::string text(header);
    text += '\n';
    std::string out = "\x93NUMPY";
    out += static_cast<char>(version);
    // The minor version is appended as a character of its own, because a zero byte inside the
    // magic's literal would end the string there.
    out += '\0';
    const std::size_t n = text.size();
    // Version 1 stores the header length in two bytes, so a header given to it here must stay
    // below 65536 bytes; the other versions get four. Both are written low byte first, whatever
    // the byte order of the elements.
    if (version == 1) {
        out += static_cast<char>(n & 0xff);
        out += static_cast<char>(n >> 8);
    } else {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return out + text + std::string(payload);
}

// The bytes of the values as they lie in memory, which match the '<' types of the headers on a
// little-endian host. With `big_endian` each run of sizeof(T) bytes is turned round: the uint32
// 4000000000 is 0xee6b2800, lies in memory as 00 28 6b ee and comes out as ee 6b 28 00. T must be
// trivially copyable, and bool will not do, since std::vector<bool> has no array of elements to
// copy from.
template <class T>
std::string bytes_of(std::vector<T> values, bool big_endian = false) {
    std::string out(values.size() * sizeof(T), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    if (big_endian)
        for (std::size_t i = 0; i < out.size(); i += sizeof(T))
            std::reverse(out.begin() + i, out.begin() + i + sizeof(T));
    return out;
}

// The file begins with 10 bytes before the dictionary: six of magic, two of version, two of header
// length. The dictionary here has 57 characters, so with 20 blanks and the line break the header
// would end at 88, and padding takes it to 128. The room lets a longer first extent be written
// over the old one without moving the payload.
TEST(NpyArray, WritesVersionOneHeadersAlignedWithRoomForTheFirstAxisToGrow) {
    const std::vector<double> values = {1.5, -2.0, 3.25};
    const std::string file = NpyArray::from_f8({3}, values).to_npy();
    const std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }";
    // The length 8 is given because the literal ends in a zero byte, which would otherwise be
    // taken for its end.
    EXPECT_EQ(file.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    EXPECT_EQ(file.substr(10, header.size()), header);
    // 20 blanks let the extent grow to 21 digits; then blanks up to the boundary and a line break.
    const std::size_t header_end =
        10 + static_cast<unsigned char>(file[8]) + (static_cast<unsigned char>(file[9]) << 8);
    EXPECT_EQ(header_end % 64, 0u);
    EXPECT_EQ(file[header_end - 1], '\n');
    EXPECT_EQ(file.substr(10 + header.size(), 20), std::string(20, ' '));
    EXPECT_EQ(file.substr(header_end), bytes_of(values));

    // A scalar has no axis to grow.
    const std::int64_t rate = 48000;
    // An empty shape stands for one element, the product of no extents, so the span holds exactly
    // one value.
    const std::string scalar = NpyArray::from_i8({}, std::span(&rate, 1)).to_npy();
    // The dictionary has 55 characters, so 58 of them take in the first three blanks of the
    // padding as well.
    EXPECT_EQ(scalar.substr(10, 58), "{'descr': '<i8', 'fortran_order': False, 'shape': (), }   ");
    // 10 + 55 + 1 bytes make 66, which rounds up to 128; the one int64 adds 8.
    EXPECT_EQ(scalar.size(), 128u + 8u);
}

TEST(NpyArray, RoundTripsEveryWrittenTypeAndTextBeyondTheBasicPlane) {
    // 0.1f and 1e-30f have no exact binary form, so comparing with == shows that the stored values
    // are the very same floats and not ones that went through rounded decimals.
    const std::vector<float> f4 = {0.1f, -3.0f, 1e-30f, std::numeric_limits<float>::infinity()};
    const NpyArray floats = NpyArray::parse(NpyArray::from_f4({2, 2}, f4).to_npy());
    EXPECT_EQ(floats.descr(), "<f4");
    EXPECT_EQ(floats.shape(), (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(floats.to_f32(), f4);

    const std::vector<std::complex<float>> c8 = {{0.1f, -2.0f}, {-0.0f, 1e-30f}};
    const NpyArray complexes = NpyArray::parse(NpyArray::from_c8({2}, c8).to_npy());
    EXPECT_EQ(complexes.descr(), "<c8");
    // The expected values are floats widened by the compiler: 0.1f as a double is about
    // 0.10000000149, not 0.1, so a conversion by way of decimal text would differ.
    EXPECT_EQ(complexes.to_c128(), (std::vector<std::complex<double>>{{0.1f, -2.0f}, {-0.0f, 1e-30f}}))
        << "widened exactly";
    EXPECT_EQ(complexes.to_f64(), (std::vector<double>{0.1f, -0.0f})) << "a real view keeps the real part";
    // Reals read as complex numbers get an imaginary part of zero, and the 2 x 2 shape is
    // flattened row by row.
    EXPECT_EQ(floats.to_c128(), (std::vector<std::complex<double>>{0.1f, -3.0f, 1e-30f, f4[3]}));
    const std::vector<std::string> one = {"{\"k\": 1}"};
    const NpyArray scalar_text = NpyArray::parse(NpyArray::from_texts({}, one).to_npy());
    EXPECT_TRUE(scalar_text.shape().empty());
    EXPECT_EQ(scalar_text.to_texts(), one) << "a text of no axes, as the calibration metadata is stored";

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a way through
    // double would bring back 9007199254740992.
    const std::vector<std::int64_t> i8 = {std::numeric_limits<std::int64_t>::min(), 0, 9007199254740993};
    EXPECT_EQ(NpyArray::parse(NpyArray::from_i8({3}, i8).to_npy()).to_i64(), i8) << "64-bit integers stay exact";

    // The third text is two code points but five bytes of UTF-8 and three units of UTF-16, so only
    // a count of code points gives the width 2. The shorter texts are filled up with zeros, which
    // must be dropped again on reading.
    const std::vector<std::string> texts = {"W", "Y\u00e9", "\U0001d4b5z", ""};
    const NpyArray text = NpyArray::parse(NpyArray::from_texts({4}, texts).to_npy());
    EXPECT_EQ(text.descr(), "<U2") << "as wide as the longest name in code points";
    EXPECT_EQ(text.to_texts(), texts);
    // A list of nothing but empty texts still gets width 1, so its elements take up payload bytes.
    EXPECT_EQ(NpyArray::from_texts({1}, std::vector<std::string>{""}).descr(), "<U1");
}

TEST(NpyArray, ReadsOtherVersionsByteOrdersLayoutsAndElementTypes) {
    struct Row {
        const char* name;
        std::string file;
        std::vector<double> values;
    };
    // In the column-major row the payload holds the columns (1, 4), (2, 5), (3, 6), and reading
    // gives the rows 1 2 3 and 4 5 6. For half precision, 0xc100 has the sign set, the exponent
    // field 16 and the fraction 256/1024, which is -1.25 * 2^1 = -2.5; 0x0001 is the smallest
    // subnormal, 2^-24. The booleans give their length because the literal contains a zero byte.
    const std::vector<Row> rows = {
        {"big-endian float64, version 2",
         npy("{'descr': '>f8', 'fortran_order': False, 'shape': (2,), }", bytes_of<double>({1.5, -7.0}, true), 2),
         {1.5, -7.0}},
        {"version 3",
         npy("{'descr': '<i2', 'fortran_order': False, 'shape': (2,), }", bytes_of<std::int16_t>({-3, 4}), 3),
         {-3, 4}},
        {"column-major 2 x 3 read row by row",
         npy("{'descr': '<i4', 'fortran_order': True, 'shape': (2, 3), }", bytes_of<std::int32_t>({1, 4, 2, 5, 3, 6})),
         {1, 2, 3, 4, 5, 6}},
        {"booleans",
         npy("{'descr': '|b1', 'fortran_order': False, 'shape': (3,), }", std::string("\x01\x00\x01", 3)),
         {1, 0, 1}},
        {"unsigned bytes", npy("{'descr': '|u1', 'fortran_order': False, 'shape': (2,), }", "\xff\x01"), {255, 1}},
        {"big-endian uint32",
         npy("{'descr': '>u4', 'fortran_order': False, 'shape': (1,), }", bytes_of<std::uint32_t>({4000000000u}, true)),
         {4000000000.0}},
        {"half precision",
         npy("{'descr': '<f2', 'fortran_order': False, 'shape': (3,), }",
             bytes_of<std::uint16_t>({0x3c00, 0xc100, 0x0001})),
         {1.0, -2.5, std::ldexp(1.0, -24)}},
        {"complex by its real part",
         npy("{'descr': '<c16', 'fortran_order': False, 'shape': (1,), }", bytes_of<double>({2.5, 9.0})),
         {2.5}},
        {"keys in another order, a scalar",
         npy("{'shape': (), 'fortran_order': False, 'descr': '<f8'}", bytes_of<double>({4.0})),
         {4.0}},
    };
    for (const Row& row : rows) {
        // Puts the row's name into the output of a failed check, which would otherwise show only
        // the line that the rows share.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NpyArray::parse(row.file).to_f64(), row.values);
    }
    // Each of the three code points takes four bytes and is swapped on its own. The lone surrogate
    // 0xd800 turns into U+FFFD instead of failing the member, and the zero at the end is padding,
    // so two characters remain.
    const NpyArray big_text = NpyArray::parse(npy("{'descr': '>U3', 'fortran_order': False, 'shape': (1,), }",
                                                  bytes_of<std::uint32_t>({0x61, 0xd800, 0}, true)));
    EXPECT_EQ(big_text.to_texts(), std::vector<std::string>{"a\ufffd"}) << "a surrogate is no character";
    EXPECT_EQ(
        NpyArray::parse(npy("{'descr': '|S4', 'fortran_order': False, 'shape': (1,), }", std::string("ok\0\0", 4)))
            .to_texts(),
        std::vector<std::string>{"ok"});
    // -2.9 tells truncation from rounding down, which would give -3.
    EXPECT_EQ(
        NpyArray::parse(npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", bytes_of<double>({2.9, -2.9})))
            .to_i64(),
        (std::vector<std::int64_t>{2, -2}))
        << "reals truncate toward zero";
}

TEST(NpyArray, RefusesWhatItMustNotDecode) {
    // Six elements of 8 bytes call for a payload of 48, so the rows with 47 and 49 bytes miss it
    // by one on either side.
    const std::string f8_header = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }";
    struct Row {
        const char* name;
        std::string file;
        std::string message;
    };
    // In the overflow row the extents multiply to 2^64, which wraps to 0 in 64 bits; the product
    // has to be checked as it is formed, or a huge array would look like an empty one. The cut
    // header keeps the 10 leading bytes and 20 of the 60 that its length field announces.
    const std::vector<Row> rows = {
        {"objects", npy("{'descr': '|O', 'fortran_order': False, 'shape': (1,), }", "\x80\x04"),
         "m holds serialised objects; refused"},
        {"structured", npy("{'descr': [('a', '<f8'), ('b', '<i4')], 'fortran_order': False, 'shape': (1,), }", ""),
         "m holds a structured array; refused"},
        {"raw bytes", npy("{'descr': '|V8', 'fortran_order': False, 'shape': (1,), }", std::string(8, '\0')),
         "m holds raw bytes; refused"},
        {"dates", npy("{'descr': '<M8[ns]', 'fortran_order': False, 'shape': (1,), }", std::string(8, '\0')),
         "m has the unsupported element type '<M8[ns]'"},
        {"payload short", npy(f8_header, std::string(47, '\0')), "m is damaged (47 bytes, 48 expected)"},
        {"payload long", npy(f8_header, std::string(49, '\0')), "m is damaged (49 bytes, 48 expected)"},
        {"shape overflows",
         npy("{'descr': '<f8', 'fortran_order': False, 'shape': (4294967296, 4294967296), }", std::string(8, '\0')),
         "m is damaged (8 bytes, more than can be addressed expected)"},
        {"no magic", "PK\x03\x04", "m is not an NPY array (no NPY magic)"},
        {"unknown version", npy(f8_header, "", 4), "m is not an NPY array (version 4 is not known)"},
        {"header cut", npy(f8_header, "").substr(0, 30), "m is not an NPY array (the header is cut short)"},
        {"no shape", npy("{'descr': '<f8', 'fortran_order': False, }", ""),
         "m is not an NPY array (the header lacks descr, fortran_order or shape)"},
        {"negative extent", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (-1,), }", ""),
         "m is not an NPY array (the shape is not a list of extents)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // "m" is the label passed to parse, and each message starts with it.
        EXPECT_EQ(message_of<NpzError>([&] { (void)NpyArray::parse(row.file, "m"); }), row.message);
    }
    // Parsing succeeds here and the conversion refuses, so the array must keep its label for
    // messages that come later.
    const NpyArray text = NpyArray::from_texts({1}, std::vector<std::string>{"a"});
    EXPECT_EQ(message_of<NpzError>([&] { (void)NpyArray::parse(text.to_npy(), "m").to_f64(); }),
              "m holds text, not numbers");
    // A NaN has no integer value, and casting it to one is undefined in C++, so it must be caught
    // before the cast. The member itself is valid and parses.
    const double nan = std::nan("");
    EXPECT_EQ(message_of<NpzError>(
                  [&] { (void)NpyArray::parse(NpyArray::from_f8({}, std::span(&nan, 1)).to_npy(), "m").to_i64(); }),
              "m value nan does not convert to an integer");
}

// Texts of width 0 hold no payload, so a shape of any size passes the payload check; a billion of
// them once became a billion texts when read (a calibration file of 242 bytes ended in bad_alloc).
TEST(NpyArray, TextsOfWidthZeroNeedAByteOfTheMemberEach) {
    for (const char* descr : {"<U0", "|S0"}) {
        SCOPED_TRACE(descr);
        // The dictionary is left open after 'shape' so that each case below can add its own extent
        // and the closing brace.
        const std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': ";
        const std::string few = npy(header + "(3,), }", "");
        // Three elements pass because the member, header included, is far longer than three bytes.
        EXPECT_EQ(NpyArray::parse(few, "m").to_texts(), (std::vector<std::string>{"", "", ""}));
        // The file has 77 bytes for a billion elements. The payload check alone would accept it,
        // since 1000000000 * 0 bytes are expected and none are there.
        const std::string billion = npy(header + "(1000000000,), }", "");
        EXPECT_EQ(message_of<NpzError>([&] { (void)NpyArray::parse(billion, "m"); }),
                  "m is damaged (1000000000 elements of width 0 in " + std::to_string(billion.size()) + " bytes)");
        // The count of elements must be checked for overflow by itself: multiplied by a width of
        // 0, the size in bytes would be 0 and hide it.
        const std::string unaddressable = npy(header + "(4294967296, 4294967296), }", "");
        EXPECT_EQ(message_of<NpzError>([&] { (void)NpyArray::parse(unaddressable, "m"); }),
                  "m is damaged (more elements of width 0 than can be addressed)");
    }
}

TEST(Npz, WritesMembersInOrderAndReadsThemBack) {
    const tarkel::testing::TempDir temp;
    const std::vector<double> angles = {0.0, 90.0};
    const std::vector<std::string> names = {"a", "bb"};
    const std::vector<std::pair<std::string, NpyArray>> members = {{"angles", NpyArray::from_f8({2}, angles)},
                                                                   {"channels", NpyArray::from_texts({2}, names)}};
    const std::filesystem::path path = temp / "m.npz";
    write_npz(path, members);

    const NpzReader npz(path, MAX_MEMBER_BYTES);
    EXPECT_EQ(npz.names(), (std::vector<std::string>{"angles", "channels"}));
    EXPECT_TRUE(npz.contains("angles"));
    // The ending ".npy" belongs to the stored entry and is no part of the member's name, so asking
    // with it finds nothing.
    EXPECT_FALSE(npz.contains("angles.npy"));
    EXPECT_EQ(npz.read("channels"), members[1].second);
    // read_raw gives the member's bytes after decompression but before decoding, so they equal
    // what to_npy made.
    EXPECT_EQ(npz.read_raw("angles"), members[0].second.to_npy());
    EXPECT_EQ(npz.read("angles").to_f64(), angles);

    // A member stored without ".npy" is listed and read under its own name.
    const std::string plain = NpyArray::from_f8({2}, angles).to_npy();
    // The ending is dropped from "sub/y.npy" while the directory part stays.
    tarkel::testing::write_archive(temp / "bare.npz", true, {{"x", plain}, {"sub/y.npy", plain}});
    const NpzReader bare(temp / "bare.npz", MAX_MEMBER_BYTES);
    EXPECT_EQ(bare.names(), (std::vector<std::string>{"x", "sub/y"}));
    EXPECT_EQ(bare.read("x").to_f64(), angles);
}

TEST(Npz, SourceDateEpochMakesTheSameBytesEveryTime) {
    const tarkel::testing::TempDir temp;
    const std::vector<double> angles = {0.0, 90.0};
    const std::vector<std::pair<std::string, NpyArray>> members = {{"angles", NpyArray::from_f8({2}, angles)}};
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1704067200", 1), 0);
    // The stamp has to come from the variable: with the clock, the first two archives would differ
    // in their entry times although their members are equal.
    write_npz(temp / "a.npz", members);
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1704067200", 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the archive's 2 s resolution
    write_npz(temp / "b.npz", members);
    // 366 days after the first stamp, far more than the archive's resolution, so a changed stamp
    // must show in the bytes.
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1735689600", 1), 0);
    write_npz(temp / "c.npz", members);
    // The environment belongs to the whole process, so a value left behind would also stamp the
    // archives of tests run later.
    unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(read_file(temp / "a.npz"), read_file(temp / "b.npz"));
    EXPECT_NE(read_file(temp / "a.npz"), read_file(temp / "c.npz")) << "the stamp is the one given";
}

TEST(Npz, AFailedWriteLeavesTheOldFileWhole) {
    const tarkel::testing::TempDir temp;
    const std::filesystem::path path = temp / "m.npz";
    const std::vector<double> one = {1.0};
    const std::vector<std::pair<std::string, NpyArray>> members = {{"x", NpyArray::from_f8({1}, one)}};
    write_npz(path, members);
    const std::string before = read_file(path);
    // The parent directory does not exist, so the write cannot begin; this comes as a
    // filesystem_error, not as an NpzError.
    const std::filesystem::path dir = temp / "no_such_dir" / "m.npz";
    EXPECT_THROW(write_npz(dir, members), std::filesystem::filesystem_error);
    EXPECT_EQ(read_file(path), before);
    // Past a file-size limit, in a child that ignores the signal as the command lines do: the
    // line names the file and the system's reason, not only the library's "Write error".
    std::vector<double> noise(1 << 15);
    // A linear congruential generator that wraps modulo 2^64. Its fixed start gives the same
    // values on every run, and the shift by 11 leaves 53 bits, which a double holds exactly.
    std::uint64_t state = 7;
    for (double& v : noise)
        v = static_cast<double>((state = state * 6364136223846793005u + 1442695040888963407u) >> 11);
    const std::vector<std::pair<std::string, NpyArray>> large = {{"x", NpyArray::from_f8({noise.size()}, noise)}};
    EXPECT_TRUE(tarkel::testing::holds_under_file_size_limit(4096, [&] {
        try {
            write_npz(path, large);
        } catch (const NpzError& error) {
            // Only the two ends of the message are compared; what stands between them is the
            // library's own wording.
            const std::string text = error.what();
            return text.starts_with(path.string() + ": cannot write the archive (") &&
                   text.ends_with(": File too large)");
        }
        // Reached only when the write went through, which means that the limit did not take hold,
        // so the child reports failure.
        return false;
    }));
    // The child wrote to the same path, so this shows that a write broken off partway does not
    // touch the old file either.
    EXPECT_EQ(read_file(path), before);
}

// A member is inflated only once its header passes: what it declares is checked against the caller's
// expectation, the 1 GiB budget and the entry's size first, and it inflates no further than that.
// A calibration of 65 KB whose text member declared 2^26 texts once took 2.1 GB before its single
// text was found missing.
TEST(Npz, ChecksAMembersHeaderBeforeInflatingIt) {
    const tarkel::testing::TempDir temp;
    const std::vector<double> values = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    const std::filesystem::path good = temp / "good.npz";
    const std::vector<std::pair<std::string, NpyArray>> members = {{"x", NpyArray::from_f8({2, 3}, values)}};
    write_npz(good, members);
    const NpzReader npz(good, MAX_MEMBER_BYTES);
    // The header alone gives the count, 2 * 3 = 6, and the element size, so a caller can judge a
    // member before reading its values.
    const NpyHeader header = npz.header("x");
    EXPECT_EQ(std::tuple(header.kind, header.item_size, header.shape, header.count, header.is_text()),
              std::tuple(NpyArray::Kind::real, std::size_t{8}, std::vector<std::size_t>{2, 3}, std::size_t{6}, false));
    // Left empty until the check runs, so that a read which never called it fails at the assertion
    // below.
    std::optional<NpyHeader> seen;
    EXPECT_EQ(npz.read("x", [&](const NpyHeader& h) { seen = h; }).to_f64(), values);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->shape, header.shape);
    // The check's refusal is the caller's own; the label names the array in the header's messages.
    EXPECT_EQ(message_of<NpzError>([&] {
                  (void)npz.read(
                      "x", [](const NpyHeader& h) { throw NpzError("wanted one, got " + std::to_string(h.count)); });
              }),
              "wanted one, got 6");
    // An empty check accepts every header, and the label takes the place of the path and member
    // name in the message.
    EXPECT_EQ(message_of<NpzError>([&] { (void)npz.read("x", {}, "entry 'x'").to_texts(); }),
              "entry 'x' holds numbers, not text");

    // The header declares two elements, 16 bytes, while the payload brings three, 24 bytes; the
    // entry's own size is truthful.
    const std::string f8 = "{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }";
    const std::string three = npy(f8, bytes_of<double>({1.0, 2.0, 3.0}));
    // An entry declaring 2 MiB of elements, as its header does, whose stream holds 3 MiB: more than
    // the archive reader inflates ahead, so the reader stops at the declared size itself.
    const std::string declared_reals = "{'descr': '<f8', 'fortran_order': False, 'shape': (262144,), }";
    const std::string declared_npy = npy(declared_reals, std::string(std::size_t{2} << 20, '\0'));
    // The archive is built with the 3 MiB stream first and only its declared size is then changed.
    // As that size agrees with the header, the checks made beforehand all pass and only the
    // inflating can notice the excess.
    const std::string past_zip = tarkel::testing::with_declared_size(
        tarkel::testing::archive_bytes(true, {{"m.npy", npy(declared_reals, std::string(std::size_t{3} << 20, '\0'))}}),
        static_cast<std::uint32_t>(declared_npy.size()));
    const std::string past_message =
        "inflates past its declared " + std::to_string(declared_npy.size()) + " bytes; refused";
    // A version 2 prefix whose length bytes 00 00 20 00, low byte first, mean 0x200000 = 2097152.
    // Only "{}" follows, so the refusal must come from the length field and not from reading that
    // much.
    std::string long_header = "\x93NUMPY\x02";
    long_header += '\0';
    long_header += std::string("\x00\x00\x20\x00", 4) + "{}";
    struct Row {
        const char* name;
        std::string zip;
        std::string message;  // after "<path>: member 'm' "
        bool checked;         // whether the caller's check saw the header
    };
    // The `checked` column fixes the order of the tests. The header's length and the budget come
    // before the caller's check: 2^28 reals would be 2 GiB and never reach it. The comparison of
    // sizes comes after it, so the member with three elements is seen by the check first. The 2^26
    // texts take 64 MiB, within the budget, and only the caller's own limit stops them.
    const std::vector<Row> rows = {
        {"2^26 texts, declared and stored",
         tarkel::testing::archive_bytes(
             true, {{"m.npy", npy("{'descr': '|S1', 'fortran_order': False, 'shape': (67108864,), }",
                                  std::string(std::size_t{1} << 26, '\0'))}}),
         "refused by the caller", true},
        {"2^28 reals declared, none stored",
         tarkel::testing::archive_bytes(
             true, {{"m.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (268435456,), }", "")}}),
         "is larger than 1 GiB; refused", false},
        {"a header of 2 MiB", tarkel::testing::archive_bytes(true, {{"m.npy", long_header}}),
         "is not an NPY array (a header of 2097152 bytes, more than 1048576)", false},
        {"more elements stored than declared", tarkel::testing::archive_bytes(true, {{"m.npy", three}}),
         "is damaged (24 bytes, 16 expected)", true},
        {"an entry inflating past its declared size", past_zip, past_message, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = temp.write("m.npz", row.zip);
        const NpzReader archive(path, MAX_MEMBER_BYTES);
        bool checked = false;
        const std::string message = message_of<NpzError>([&] {
            (void)archive.read("m", [&](const NpyHeader& h) {
                // Set before the throw, so a header that the check refuses counts as seen too.
                checked = true;
                // The limit of 1048576 elements lets the rows with 2 and 262144 elements through
                // and stops the one with 67108864.
                if (h.count > (std::size_t{1} << 20))
                    throw NpzError(path.string() + ": member 'm' refused by the caller");
            });
        });
        EXPECT_EQ(message, path.string() + ": member 'm' " + row.message);
        EXPECT_EQ(checked, row.checked);
    }
    // The bytes as stored stop at the entry's declared size too.
    const std::filesystem::path past = temp.write("past.npz", past_zip);
    EXPECT_EQ(message_of<NpzError>([&] { (void)NpzReader(past, MAX_MEMBER_BYTES).read_raw("m"); }),
              past.string() + ": member 'm' " + past_message);
}

TEST(Npz, NamesTheFileAndTheMemberInEveryRefusal) {
    const tarkel::testing::TempDir temp;
    // An extent of 0 makes a valid array without payload.
    const std::string good = NpyArray::from_f8({0}, std::vector<double>{}).to_npy();
    const std::filesystem::path junk = temp.write("junk.npz", "this is no archive at all");
    // Only the start is compared, because the reason in brackets is the archive library's.
    EXPECT_TRUE(message_of<NpzError>([&] {
                    NpzReader{junk, MAX_MEMBER_BYTES};
                }).starts_with(junk.string() + ": not an NPZ archive ("));
    EXPECT_THROW((NpzReader{temp / "missing.npz", MAX_MEMBER_BYTES}), std::filesystem::filesystem_error);
    // The text has 25 bytes. That the size is named, and not the missing archive, shows that the
    // limit is applied before the content is judged.
    EXPECT_EQ(message_of<FileRefusedError>([&] { NpzReader{junk, 10}; }), junk.string() + ": larger than 10 bytes");
    // This device yields zeros without end, so it has to be refused by its file type; reading it
    // until its end would never finish.
    EXPECT_EQ(message_of<FileRefusedError>([&] {
                  NpzReader{"/dev/zero", MAX_MEMBER_BYTES};
              }),
              "/dev/zero: not a regular file");

    const std::filesystem::path path = temp / "a.npz";
    tarkel::testing::write_archive(path, true, {{"good.npy", good}, {"bad.npy", "junk"}});
    // Opening succeeds although "bad.npy" is no array: members are decoded when they are read, so
    // one damaged member leaves the others readable.
    const NpzReader npz(path, MAX_MEMBER_BYTES);
    EXPECT_EQ(message_of<NpzError>([&] { (void)npz.read("angles"); }), path.string() + ": member 'angles' missing");
    EXPECT_EQ(message_of<NpzError>([&] { (void)npz.read("bad"); }),
              path.string() + ": member 'bad' is not an NPY array (no NPY magic)");
    EXPECT_NO_THROW((void)npz.read("good"));

    // Two members of one name: numpy would read the last, an earlier reader here the first.
    const std::string other = NpyArray::from_f8({1}, std::vector<double>{7.0}).to_npy();
    // "w.npy" and "w" both give the member name 'w', so the clash must be looked for in the names
    // after the ending is dropped. The member between the two shows that neighbours alone are not
    // enough to compare.
    for (const std::string second : {"w.npy", "w"}) {
        SCOPED_TRACE(second);
        const std::filesystem::path twice = temp / "twice.npz";
        tarkel::testing::write_archive(twice, true, {{"w.npy", good}, {"nb.npy", good}, {second, other}});
        EXPECT_EQ(message_of<NpzError>([&] {
                      NpzReader{twice, MAX_MEMBER_BYTES};
                  }),
                  twice.string() + ": member 'w' is stored twice; refused");
    }
}

// The members are counted in the archive's directory before any is looked at: one of more than
// MAX_MEMBERS is refused in one line, whatever its end record claims and wherever its directory
// lies, found where the archive reader finds it (whose reading of the same archives at the bound
// shows that). An archive of a million empty members cost ubf --show-cal 9.9 s and 326 MB.
TEST(Npz, AnArchiveOfMoreMembersThanAnyTheProgramReadsIsRefusedFromItsDirectory) {
    using tarkel::testing::directory_size;
    using tarkel::testing::with_directory_size;
    using tarkel::testing::with_end64;
    using tarkel::testing::with_end64_directory_size;
    const tarkel::testing::TempDir temp;
    // The pair lies on either side of the limit, 4096 members against 4097, so a comparison that
    // is off by one fails in one of them.
    const std::string at_bound = tarkel::testing::archive_bytes(true, tarkel::testing::empty_members(MAX_MEMBERS));
    const std::string past = tarkel::testing::archive_bytes(true, tarkel::testing::empty_members(MAX_MEMBERS + 1));
    const std::string before(1000, 'x');  // what a self-extracting archive has before its own
    struct Row {
        const char* name;
        std::string bytes;
        bool refused;
    };
    // With 1000 bytes in front, the offsets stored in the archive no longer match places in the
    // file. Raising the directory's size by 500 makes a start counted back from its end fall 500
    // bytes before the first record. Each change is made to both archives: a count that loses its
    // way would let the larger one through, and one that is too strict would refuse the smaller.
    const std::vector<Row> rows = {
        {"at the bound", at_bound, false},
        {"past it", past, true},
        {"past it, its end record claiming one member", tarkel::testing::with_stated_members(past, 1), true},
        {"at the bound after other data", before + at_bound, false},
        {"past it after other data", before + past, true},
        {"at the bound, with a 64-bit end record", with_end64(at_bound), false},
        {"past it, with a 64-bit end record", with_end64(past), true},
        // The archive reader finds the directory at the 64-bit record's offset, whatever its size says.
        {"at the bound, its 64-bit end record's directory size 0", with_end64_directory_size(with_end64(at_bound), 0),
         false},
        {"past it, its 64-bit end record's directory size 0", with_end64_directory_size(with_end64(past), 0), true},
        // ... and looks forward for the first record from a start that lies too early.
        {"at the bound after other data, its directory size raised",
         before + with_directory_size(at_bound, directory_size(at_bound) + 500), false},
        {"past it after other data, its directory size raised",
         before + with_directory_size(past, directory_size(past) + 500), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path path = temp.write("members.npz", row.bytes);
        if (row.refused) {
            // Constructing the reader is enough to be refused; no member has to be asked for.
            EXPECT_EQ(message_of<NpzError>([&] {
                          NpzReader{path, MAX_MEMBER_BYTES};
                      }),
                      path.string() + ": more than 4096 members; refused");
        } else {
            // Counting the names shows that the archive reader also finds all 4096 members in the
            // altered file, so the alteration alone does not make it unreadable.
            EXPECT_EQ(NpzReader(path, MAX_MEMBER_BYTES).names().size(), MAX_MEMBERS);
        }
    }
}

// A 64-bit end record's locator names where that record lies; one that points past the file, or so
// far that the record's end would wrap around, names no directory, and the archive reader refuses
// the file in its own words.
TEST(Npz, ALocatorPointingPastTheFileLeavesTheArchiveToTheArchiveReader) {
    const tarkel::testing::TempDir temp;
    const std::string small = tarkel::testing::with_end64(tarkel::testing::archive_bytes(
        true, {{"m.npy", NpyArray::from_f8({2}, std::vector<double>{1.0, 2.0}).to_npy()}}));
    // 2^40 lies far beyond this small file. The other offset is 2^64 - 16, where adding just 16
    // gives 0 in 64 bits, so a test of the form offset + size <= file size would wrongly pass.
    for (const std::uint64_t offset : {std::uint64_t{1} << 40, ~std::uint64_t{0} - 15}) {
        SCOPED_TRACE(offset);
        const std::filesystem::path path =
            temp.write("located.npz", tarkel::testing::with_end64_located_at(small, offset));
        const std::string message = message_of<NpzError>([&] { NpzReader{path, MAX_MEMBER_BYTES}; });
        // The start of the message tells this refusal from the one for too many members, which
        // also comes as an NpzError.
        EXPECT_TRUE(message.starts_with(path.string() + ": not an NPZ archive (")) << message;
    }
}

}  // namespace
}  // namespace tarkel::foundation
