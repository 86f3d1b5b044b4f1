/*
 * Saves calibration records, loads them back and compares fields, metadata key order and archive
 * members, then feeds the loader damaged or oversized archives and compares its error texts. Most
 * round trips start from full_record, edit it, save it under a pinned clock and expect the arrays
 * back as single() narrows them. Refusal tests build archives by hand: some from a metadata text,
 * others from bare NPY headers without elements, so the expected message also shows how early the
 * loader stopped. Fixture files written by numpy cover the opposite direction, and a Python script
 * reads back what save writes. The last tests work on records in memory: the reference channel,
 * the reduction to the EQ curve and the one-line description.
 */
#include "dod_calibrator/ubf/calfile.h"

#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/npz.h"
#include "foundation/subprocess.h"
#include "foundation/tests/archive_writer.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>

namespace tarkel::ubf {
namespace {

namespace fs = std::filesystem;
using foundation::Object;
using foundation::Value;
using testing::expect_error;

constexpr std::time_t PINNED = 1767268800;  // 2026-01-01 12:00:00 UTC
// Handed to save in place of a running clock, so the 'created' text can be computed beforehand and
// two saves of one record do not differ by their time.
const CalClock pinned = [] { return PINNED; };

const fs::path FIXTURES = fs::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/tests/fixtures";

// What make_npz_fixtures.py stores: element k of a complex array ((k - 2.5) / 8, (k + 1) / 4),
// of a real one (k - 1.5) / 16.
NdArray<cd> complex_ramp(Shape shape) {
    NdArray<cd> a(shape);
    // Filled in flat storage order: element 0 is (-0.3125, 0.25), element 3 is (0.0625, 1.0).
    // These are binary fractions that single precision holds exactly, so the fixture tests compare
    // against them without passing through single().
    for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = cd((k - 2.5) / 8, (k + 1.0) / 4);
    return a;
}
NdArray<double> real_ramp(std::size_t n) {
    NdArray<double> a(Shape{n});
    // Starts at -0.09375 and rises by 0.0625, again exact in single precision. The subtraction is
    // done in double, so k = 0 gives a negative value and does not wrap around as unsigned
    // arithmetic would.
    for (std::size_t k = 0; k < n; ++k) a(k) = (k - 1.5) / 16;
    return a;
}

// Values that single precision does not hold, so a round trip shows the narrowing.
NdArray<cd> complex_tenths(Shape shape) {
    NdArray<cd> a(shape);
    // Element 0 has the real part 0.1, which becomes about 0.1000000015 as a float. A loader or
    // writer that kept double precision would therefore fail the comparison with single().
    for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = cd(0.1 * (k + 1), -0.3 * k);
    return a;
}
NdArray<double> real_tenths(std::size_t n) {
    NdArray<double> a(Shape{n});
    for (std::size_t k = 0; k < n; ++k) a(k) = 0.1 * k - 0.7;
    return a;
}
// Gives the values a saved array is expected to have after loading: narrowed to single precision,
// then widened again. The branch is chosen at compile time, so complex elements go through cf and
// real ones through float.
template <class T>
NdArray<T> single(const NdArray<T>& a) {
    if constexpr (std::is_same_v<T, cd>)
        return a.template cast<cf>().template cast<cd>();
    else
        return a.template cast<float>().template cast<double>();
}
template <class T>
void expect_same(const std::optional<NdArray<T>>& got, const NdArray<T>& want, const char* what) {
    // A missing array must stop here, because the checks below dereference the optional. ASSERT
    // returns from this helper alone; the calling test carries on with its next check.
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_EQ(got->shape().dims().size(), want.shape().dims().size()) << what;
    EXPECT_TRUE(std::equal(got->shape().dims().begin(), got->shape().dims().end(), want.shape().dims().begin()))
        << what;
    // Elements are compared exactly, without a tolerance, so expected values have to be narrowed
    // first wherever the file could not hold them. Passing both ends of both ranges makes a
    // differing element count a failure too.
    EXPECT_TRUE(std::equal(got->values().begin(), got->values().end(), want.values().begin(), want.values().end()))
        << what;
}

// A full record of nfft 4 (three bins), two capsules of channels 0 and 2, wpe over two taps.
CalFile full_record() {
    // The sizes depend on each other: 4 / 2 + 1 = 3 bins for w, nb, eq, d and kappa, and 2 taps
    // times 2 channels = 4 for the middle axis of g_wpe. A change to nfft, channels or wpe_taps
    // needs the arrays changed with it, or load refuses the file. The 4 values of gate_thr count
    // gate bands and follow from none of these.
    CalFile cal;
    cal.w = complex_tenths(Shape{3, 2});
    cal.nb = real_tenths(3);
    cal.channels = {0, 2};
    cal.ref = 1;
    cal.nfft = 4;
    cal.hop = 2;
    cal.sr = 16000;
    cal.g_wpe = complex_tenths(Shape{3, 4, 2});
    cal.wpe_taps = 2;
    cal.wpe_delay = 1;
    cal.eq = real_tenths(3);
    cal.d = complex_tenths(Shape{3, 2});
    cal.kappa = real_tenths(3);
    cal.gate_thr = real_tenths(4);
    cal.gain_db = 2.5;
    // The keys are deliberately out of alphabetical order, so a metadata object that sorted them
    // would fail the key order checks.
    cal.meta.set("device", "bench-7");
    cal.meta.set("zeta", 1);
    cal.meta.set("alpha", Value(Value::Array{1, 2.5, "caf\xc3\xa9"}));
    return cal;
}

// Lists keys in iteration order, so comparing two results checks the order as well as the set of
// keys.
std::vector<std::string> keys_of(const Object& meta) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : meta) keys.push_back(key);
    return keys;
}

// Builds the key order expected after a save: the record's own keys, then gain_db if there is one,
// then ten fixed keys ending in 'created'. It appends without looking for duplicates, so it fits
// records whose metadata names none of these keys; cases that do name one spell out their whole
// list.
std::vector<std::string> mirrored(std::vector<std::string> before, bool with_gain) {
    if (with_gain) before.push_back("gain_db");
    for (const char* key :
         {"ref_ch", "format", "channels", "ref", "nfft", "hop", "sr", "wpe_taps", "wpe_delay", "created"})
        before.push_back(key);
    return before;
}

TEST(CalFile, SaveAndLoadAsTheFileTableSays) {
    struct Case {
        std::string name;
        std::function<void(CalFile&)> edit;
        std::vector<std::string> meta_keys;
        // Receives the record that was saved, the one read back and a reader on the raw archive,
        // so a case can also look at member names that the loaded record does not show.
        std::function<void(const CalFile& saved, const CalFile& loaded, const foundation::NpzReader& npz)> check;
    };
    const std::vector<Case> cases = {
        {"every field, the meta keys first in their order, then the mirrored scalars", [](CalFile&) {},
         mirrored({"device", "zeta", "alpha"}, true),
         [](const CalFile& saved, const CalFile& loaded, const foundation::NpzReader& npz) {
             // The member order is part of what is checked: the metadata comes first, then the
             // arrays in this sequence, which differs from alphabetical order.
             EXPECT_EQ(npz.names(),
                       (std::vector<std::string>{"meta", "w", "nb", "g_wpe", "eq", "d", "kappa", "gate_thr"}));
             expect_same(loaded.w, single(*saved.w), "w");
             expect_same(loaded.nb, single(*saved.nb), "nb");
             expect_same(loaded.g_wpe, single(*saved.g_wpe), "g_wpe");
             expect_same(loaded.eq, single(*saved.eq), "eq");
             expect_same(loaded.d, single(*saved.d), "d");
             expect_same(loaded.kappa, single(*saved.kappa), "kappa");
             expect_same(loaded.gate_thr, single(*saved.gate_thr), "gate_thr");
             EXPECT_EQ(loaded.channels, saved.channels);
             EXPECT_EQ(std::tuple(loaded.ref, loaded.nfft, loaded.hop, loaded.sr, loaded.wpe_taps, loaded.wpe_delay),
                       std::tuple(1, 4, 2, 16000, 2, 1));
             EXPECT_EQ(loaded.gain_db, 2.5);
             // The field ref is an index into channels, while the key 'ref_ch' holds the channel
             // found there: ref 1 in {0, 2} gives 2.
             EXPECT_EQ(loaded.meta.find("ref_ch")->as_int(), 2);
             EXPECT_EQ(*loaded.meta.find("alpha"), *saved.meta.find("alpha"));
             EXPECT_EQ(loaded.meta.find("channels")->literal(), "[0, 2]");
         }},
        {"the required fields only: the meta entry alone",
         [](CalFile& c) {
             // Replaces the whole record, so what is not named here falls back to the defaults of
             // CalFile, among them the 10 taps and delay of 3 checked below.
             c = CalFile{.channels = {0, 1}};
         },
         mirrored({}, false),
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader& npz) {
             EXPECT_EQ(npz.names(), std::vector<std::string>{"meta"});
             EXPECT_FALSE(loaded.w || loaded.nb || loaded.g_wpe || loaded.eq || loaded.d || loaded.kappa ||
                          loaded.gate_thr);
             EXPECT_EQ(std::tuple(loaded.wpe_taps, loaded.wpe_delay), std::tuple(10, 3));
             EXPECT_FALSE(loaded.gain_db.has_value());
         }},
        {"phi_prior is never stored",
         [](CalFile& c) {
             c.phi_prior = complex_tenths(Shape{3, 2, 2});
         },
         mirrored({"device", "zeta", "alpha"}, true),
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader& npz) {
             EXPECT_FALSE(npz.contains("phi_prior"));
             EXPECT_FALSE(loaded.phi_prior.has_value());
         }},
        {"'ref' and 'nfft' of meta take the fields' values in their places",
         [](CalFile& c) {
             c.meta = Object{};
             // Both keys already exist with values that disagree with the fields, and 'ref' is
             // even a text. Save must overwrite them with 4 and 1 without moving them, so they
             // stay before the keys it appends.
             c.meta.set("nfft", 99);
             c.meta.set("x", 1);
             c.meta.set("ref", "seven");
         },
         {"nfft", "x", "ref", "gain_db", "ref_ch", "format", "channels", "hop", "sr", "wpe_taps", "wpe_delay",
          "created"},
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader&) {
             EXPECT_EQ(loaded.meta.find("nfft")->as_int(), 4);
             EXPECT_EQ(loaded.meta.find("ref")->as_int(), 1);
             EXPECT_EQ(loaded.nfft, 4);
         }},
        {"a 'gain_db' of meta stays when the field is absent",
         [](CalFile& c) {
             // With the field unset, save has nothing to write over the key and leaves it where it
             // stands. Load then fills the field from the key, so a record without a gain can come
             // back with one.
             c.gain_db.reset();
             c.meta.set("gain_db", 3.25);
         },
         {"device", "zeta", "alpha", "gain_db", "ref_ch", "format", "channels", "ref", "nfft", "hop", "sr", "wpe_taps",
          "wpe_delay", "created"},
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader&) {
             EXPECT_EQ(loaded.meta.find("gain_db")->as_real(), 3.25);
             EXPECT_EQ(loaded.gain_db, 3.25) << "read back from the key";
         }},
        {"no gain anywhere", [](CalFile& c) { c.gain_db.reset(); }, mirrored({"device", "zeta", "alpha"}, false),
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader&) {
             EXPECT_FALSE(loaded.gain_db.has_value());
         }},
        {"a stored 'created' is refreshed in its place",
         [](CalFile& c) {
             c.meta = Object{};
             c.meta.set("created", "2020-01-01 00:00:00");
         },
         {"created", "gain_db", "ref_ch", "format", "channels", "ref", "nfft", "hop", "sr", "wpe_taps", "wpe_delay"},
         [](const CalFile&, const CalFile& loaded, const foundation::NpzReader&) {
             EXPECT_EQ(loaded.meta.find("created")->as_text(), local_time_text(PINNED));
         }},
    };
    const tarkel::testing::TempDir temp;
    // The cases share one target path. The first save has to create the missing folders, and the
    // later ones replace the file left by the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalFile cal = full_record();
        c.edit(cal);
        // Copied after the edit and before the save, so the comparison of keys below would notice
        // if save put its mirrored keys into the caller's record and not just into the file.
        const CalFile before = cal;
        // The returned path is the one really written, with '.npz' appended to the name. Loading
        // has to use it, since load does not add the suffix itself.
        const fs::path written = cal.save(temp / "new" / "folder" / "room", pinned);
        EXPECT_EQ(written, temp / "new" / "folder" / "room.npz");
        EXPECT_EQ(keys_of(cal.meta), keys_of(before.meta)) << "save leaves the record alone";
        const CalFile loaded = CalFile::load(written);
        EXPECT_EQ(keys_of(loaded.meta), c.meta_keys);
        EXPECT_EQ(loaded.meta.find("format")->as_text(), "ubfcal-2");
        EXPECT_EQ(loaded.meta.find("created")->as_text(), local_time_text(PINNED));
        c.check(cal, loaded, foundation::NpzReader(written, foundation::MAX_MEMBER_BYTES));
    }
    // A name already ending ".npz" is kept; loading the name without it finds no file.
    EXPECT_EQ(full_record().save(temp / "kept.npz", pinned), temp / "kept.npz");
    EXPECT_THROW((void)CalFile::load(temp / "new" / "folder" / "room"), fs::filesystem_error);
}

TEST(CalFile, CreatedIsTheLocalTimeOfTheClock) {
    const char* old = std::getenv("TZ");
    // The value is copied before setenv runs, because the pointer from getenv may not survive a
    // change to the variable. Afterwards 'old' serves just to tell an unset variable from a set
    // one.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(local_time_text(PINNED), "2026-01-01 12:00:00");
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    // The zone is 5 hours 30 minutes ahead of UTC, so 12:00 becomes 17:30. The half hour would
    // expose a conversion that handles whole hours alone.
    EXPECT_EQ(local_time_text(PINNED), "2026-01-01 17:30:00");
    // TZ belongs to the whole process, so it is put back, or removed if it was unset, and tzset
    // makes the C library take up the change before other tests run.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// numpy reads what we write: member order, element types, shapes, the metadata and the archive.
TEST(CalFile, NumpyReadsTheFileWeWrite) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "/usr/bin/python3 has no numpy (Debian's python3-numpy); the file was not read by numpy";
    const tarkel::testing::TempDir temp;
    CalFile cal = full_record();
    // Values that plain JSON or a byte count would get wrong: two numbers that are not finite, and
    // a character of four UTF-8 bytes that is a single code point.
    cal.meta.set("odd",
                 Value(Value::Array{std::nan(""), -std::numeric_limits<double>::infinity(), "\xf0\x9d\x92\xb5"}));
    const fs::path path = cal.save(temp / "cal", pinned);
    const foundation::ProcessOutcome numpy = foundation::run_process(
        {"/usr/bin/python3", (FIXTURES / "read_calfile.py").string(), path.string()}, std::chrono::seconds(60));
    // Taken from the file and not from cal, because save adds the mirrored keys and the time to
    // the file alone. The width of numpy's <U type counts code points, so the expected header uses
    // code_points and not the byte length.
    const std::string meta_text = foundation::json_line(Value(CalFile::load(path).meta));
    EXPECT_EQ(
        numpy.stdout_tail,
        "meta <U" + std::to_string(foundation::code_points(meta_text).size()) +
            " ()\n"
            "w complex64 (3, 2)\nnb float32 (3,)\ng_wpe complex64 (3, 4, 2)\neq float32 (3,)\nd complex64 (3, 2)\n"
            "kappa float32 (3,)\ngate_thr float32 (4,)\n"
            "values equal\ntestzip None\n" +
            meta_text + "\n")
        << numpy.stderr_tail;
}

TEST(CalFile, LoadsWhatNumpyWrites) {
    const CalFile two = CalFile::load(FIXTURES / "numpy_ubfcal2.npz");
    // No single() here: the ramps survive single precision unchanged, so these are the exact
    // numbers the fixture holds.
    expect_same(two.w, complex_ramp(Shape{3, 2}), "w");
    expect_same(two.nb, real_ramp(3), "nb");
    expect_same(two.eq, real_ramp(3), "eq");
    expect_same(two.d, complex_ramp(Shape{3, 2}), "d");
    expect_same(two.kappa, real_ramp(3), "kappa");
    expect_same(two.gate_thr, real_ramp(4), "gate_thr");
    EXPECT_FALSE(two.g_wpe.has_value());
    EXPECT_EQ(two.channels, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(std::tuple(two.ref, two.nfft, two.hop, two.sr, two.wpe_taps, two.wpe_delay),
              std::tuple(1, 4, 2, 16000, 2, 1));
    EXPECT_EQ(two.gain_db, 1.5);
    // The file's key order is kept as it stands, with gain_db after the mirrored keys and no
    // 'ref_ch' or 'created'. Loading thus requires neither of those two and adds neither.
    EXPECT_EQ(keys_of(two.meta), (std::vector<std::string>{"device", "note", "format", "channels", "ref", "nfft", "hop",
                                                           "sr", "wpe_taps", "wpe_delay", "gain_db", "nested"}));
    EXPECT_EQ(two.meta.find("note")->as_text(), "caf\xc3\xa9");
    EXPECT_EQ(two.meta.find("nested")->literal(), "{'lobe': 'x', 'levels': [1, 2.5]}");

    // The older tag, big-endian weights and column-major filters; saving again writes the new tag.
    const CalFile one = CalFile::load(FIXTURES / "numpy_ubfcal1.npz");
    // Load leaves the tag in the metadata as the file has it; the new tag appears once the record
    // has been saved.
    EXPECT_EQ(one.meta.find("format")->as_text(), "ubfcal-1");
    expect_same(one.w, complex_ramp(Shape{3, 2}), "big-endian w");
    // The comparison runs over the flat values, so the loader must have rearranged column-major
    // elements into the array's own order. Copying them as stored would give the right shape with
    // the wrong sequence.
    expect_same(one.g_wpe, complex_ramp(Shape{3, 4, 2}), "column-major g_wpe");
    EXPECT_FALSE(one.gain_db.has_value());
    const tarkel::testing::TempDir temp;
    EXPECT_EQ(CalFile::load(one.save(temp / "again", pinned)).meta.find("format")->as_text(), "ubfcal-2");

    const fs::path object = FIXTURES / "numpy_object_w.npz";
    expect_error([&] { (void)CalFile::load(object); },
                 object.string() + ": entry 'w' holds serialised objects; refused");
}

// Writes an archive of the given meta text and members.
fs::path archive(const fs::path& path, std::optional<std::string> meta_text,
                 std::vector<std::pair<std::string, foundation::NpyArray>> more = {}) {
    std::vector<std::pair<std::string, foundation::NpyArray>> members;
    // The empty shape makes the text a zero-dimensional array, the form in which the loader
    // expects the metadata. With no meta text the member is left out entirely, which is how the
    // missing entry is tested.
    if (meta_text) members.emplace_back("meta", foundation::NpyArray::from_texts({}, std::span(&*meta_text, 1)));
    for (auto& m : more) members.push_back(std::move(m));
    foundation::write_npz(path, members);
    return path;
}

TEST(CalFile, RefusesFilesThatAreNoCalibration) {
    const tarkel::testing::TempDir temp;
    // The other required keys, complete and valid, so the cases built from this text can be
    // refused for their tag and for nothing else.
    const std::string keys =
        R"("channels": [0], "ref": 0, "nfft": 4, "hop": 2, "sr": 16000, "wpe_taps": 2, "wpe_delay": 1)";
    const std::vector<double> one = {1.0};
    struct Case {
        std::string name;
        std::optional<std::string> meta;
        std::string message;  // after "<path>: "
    };
    const std::vector<Case> cases = {
        {"foreign", R"({"format": "ubfcal-3", )" + keys + "}", "not a ubfcal-2 calibration"},
        {"untagged", "{" + keys + "}", "not a ubfcal-2 calibration"},
        {"tag not text", R"({"format": 2, )" + keys + "}", "not a ubfcal-2 calibration"},
        {"no nfft",
         R"({"format": "ubfcal-2", "channels": [0], "ref": 0, "hop": 2, "sr": 1, "wpe_taps": 2, "wpe_delay": 1})",
         "calibration metadata lacks 'nfft'"},
        {"no meta", std::nullopt, "calibration lacks the entry 'meta'"},
        {"bad integer",
         R"({"format": "ubfcal-2", "channels": [0], "ref": "one", "nfft": 4, "hop": 2, "sr": 1, "wpe_taps": 2, "wpe_delay": 1})",
         "calibration metadata 'ref' holds 'one', not an integer"},
        {"meta not a record", "[1]", "calibration metadata is not a keyed record"},
        {"meta not JSON", "{\"format\": ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The unrelated member 'x' means that even the archive without metadata is a proper,
        // non-empty one, so the refusal is about the missing entry.
        const fs::path path =
            archive(temp / (c.name + ".npz"), c.meta, {{"x", foundation::NpyArray::from_f8({1}, one)}});
        const std::string message = tarkel::testing::message_of<UbfError>([&] { (void)CalFile::load(path); });
        // An empty expected message stands for a reason whose wording is left open: the path must
        // come first and some text must follow it. The other cases fix the message completely.
        if (c.message.empty())
            EXPECT_TRUE(message.starts_with(path.string() + ": ") && message.size() > path.string().size() + 2)
                << message;
        else
            EXPECT_EQ(message, path.string() + ": " + c.message);
    }
    // The bytes open with the signature of a ZIP entry but end soon after, so a reader that looked
    // at the first four bytes alone would accept them.
    const fs::path junk = temp.write("junk.npz", "PK\x03\x04 cut short");
    EXPECT_TRUE(tarkel::testing::message_of<UbfError>([&] {
                    (void)CalFile::load(junk);
                }).starts_with(junk.string() + ": not an NPZ archive ("));
}

// Every stored array has the shape the calibration's own nfft, channels and taps give it, and the
// reader says so from the member's header: a member whose elements were never stored is refused
// by its shape, before anything is inflated or converted. The metadata is one text, from its
// header too.
TEST(CalFile, RefusesAnArrayOfTheWrongShapeFromItsHeader) {
    const tarkel::testing::TempDir temp;
    // Fixes the expected shapes for the table: 4 / 2 + 1 = 3 bins, 2 channels and 2 * 2 = 4 filter
    // rows, hence 3x2 for w and d, 3 for nb, eq and kappa, and 3x4x2 for g_wpe.
    const std::string meta =
        R"({"format": "ubfcal-2", "channels": [0, 2], "ref": 0, "nfft": 4, "hop": 2, "sr": 16000, )"
        R"("wpe_taps": 2, "wpe_delay": 1})";
    // A header declaring `shape` of `descr` with none of its elements after it.
    struct Case {
        std::string member;
        std::string npy;
        std::string message;  // after "<path>: entry '<member>' "
    };
    // The table also pins the order of the checks. A text member of the wrong shape is refused for
    // its shape, and the complaint about text appears once the shape fits. For the metadata,
    // <U2000000 takes 4 bytes per code point, which gives the 8000000 bytes in the message.
    const std::vector<Case> cases = {
        {"w", tarkel::testing::npy_file("<c8", "(4097, 2)"), "has shape 4097x2, its nfft 4 and 2 channels need 3x2"},
        {"w", tarkel::testing::npy_file("<U1", "(3, 3)"), "has shape 3x3, its nfft 4 and 2 channels need 3x2"},
        {"nb", tarkel::testing::npy_file("<f4", "(67108864,)"), "has shape 67108864, its nfft 4 need 3"},
        {"g_wpe", tarkel::testing::npy_file("<c8", "(3, 2, 2)"),
         "has shape 3x2x2, its nfft 4, 2 channels and 2 taps need 3x4x2"},
        {"eq", tarkel::testing::npy_file("<f4", "(3, 1)"), "has shape 3x1, its nfft 4 need 3"},
        {"d", tarkel::testing::npy_file("<c8", "(3, 1)"), "has shape 3x1, its nfft 4 and 2 channels need 3x2"},
        {"kappa", tarkel::testing::npy_file("<f4", "(1,)"), "has shape 1, its nfft 4 need 3"},
        {"gate_thr", tarkel::testing::npy_file("<f4", "(1, 1, 1, 1, 1)"), "has 5 axes; calibration arrays have 1 to 4"},
        {"gate_thr", tarkel::testing::npy_file("<f4", "(67108864,)"),
         "has shape 67108864, not one value for each of at most 64 gate bands"},
        {"gate_thr", tarkel::testing::npy_file("<f4", "(4, 1)"),
         "has shape 4x1, not one value for each of at most 64 gate bands"},
        {"w", tarkel::testing::npy_file("<U1000000", "(3, 2)"), "holds text, not numbers"},
        {"gate_thr", tarkel::testing::npy_file("|S100000000", "(4,)"), "holds text, not numbers"},
        {"meta", tarkel::testing::npy_file("<U2000000", "()"),
         "holds 8000000 bytes of text, more than the 4194304 calibration metadata may take"},
        {"meta", tarkel::testing::npy_file("|S1", "(67108864,)"), "holds 67108864 texts, not one"},
        {"meta", tarkel::testing::npy_file("<f8", "(67108864,)"), "holds numbers, not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member + " " + c.npy);
        std::vector<std::pair<std::string, std::string>> members;
        // A case about the metadata supplies its own 'meta' member, so the valid one is added for
        // the other cases, whose shapes cannot be judged without it.
        if (c.member != "meta")
            members.emplace_back("meta.npy", foundation::NpyArray::from_texts({}, std::span(&meta, 1)).to_npy());
        members.emplace_back(c.member + ".npy", c.npy);
        const fs::path path = temp / "cal.npz";
        tarkel::testing::write_archive(path, true, members);
        EXPECT_EQ(tarkel::testing::message_of<UbfError>([&] { (void)CalFile::load(path); }),
                  path.string() + ": entry '" + c.member + "' " + c.message);
    }
}

// A calibration's sizes come from its metadata, so they are held to plausible bounds before any
// array is looked at: the file alone never decides what the reader inflates. Each case declares
// its arrays in headers only, so a reader that looked further would call them damaged instead.
TEST(CalFile, RefusesSizesPastTheirBoundsBeforeAnyArray) {
    const tarkel::testing::TempDir temp;
    // Assembles the metadata from the three parts the cases vary: the channel list, the pair of
    // nfft and hop, and the taps. The rest is constant and valid, so a refusal comes from one of
    // those parts.
    const auto meta = [](const std::string& channels, const std::string& framing, const std::string& taps) {
        return R"({"format": "ubfcal-2", "channels": )" + channels + R"(, "ref": 0, )" + framing +
               R"(, "sr": 48000, "wpe_taps": )" + taps + R"(, "wpe_delay": 3})";
    };
    const std::string two = "[0, 1]", framing = R"("nfft": 1024, "hop": 512)";
    // Lists channels 0 to 64, which is 65 of them and one past the limit. The last case cuts the
    // text at its final comma and closes the bracket again, leaving 0 to 63, exactly 64 channels.
    std::string many = "[0";
    for (int c = 1; c < 65; ++c) many += ", " + std::to_string(c);
    many += "]";
    // Has the shape that nfft 1024 and two channels ask for, 1024 / 2 + 1 = 513 bins, so the hop
    // cases cannot be refused for their weights.
    const std::string w = tarkel::testing::npy_file("<c8", "(513, 2)");
    struct Case {
        std::string name;
        std::string meta;
        std::vector<std::pair<std::string, std::string>> members;  // name, NPY file
        std::string message;                                       // after "<path>: "
    };
    // The declared arrays agree with the metadata even where it is out of bounds: nfft 67108830
    // gives 33554416 bins, and 65 taps of 2 channels give 130 rows. A shape check alone would let
    // them through. In the last case w needs 32769 * 64 = 2097216 values and g_wpe 32769 * 4096 *
    // 64 = 8590196736, together the 8592293952 of the message.
    const std::vector<Case> cases = {
        {"an nfft of millions",
         meta(two, R"("nfft": 67108830, "hop": 33554415)", "10"),
         {{"w", tarkel::testing::npy_file("<c8", "(33554416, 2)")}},
         "calibration metadata 'nfft' holds 67108830, not 1 to 65536"},
        {"no frame",
         meta(two, R"("nfft": 0, "hop": 0)", "10"),
         {},
         "calibration metadata 'nfft' holds 0, not 1 to 65536"},
        {"no hop",
         meta(two, R"("nfft": 1024, "hop": 0)", "10"),
         {{"w", w}},
         "calibration metadata 'hop' holds 0, not 1 to its nfft 1024"},
        {"a hop past the frame",
         meta(two, R"("nfft": 1024, "hop": 2048)", "10"),
         {{"w", w}},
         "calibration metadata 'hop' holds 2048, not 1 to its nfft 1024"},
        {"65 channels",
         meta(many, framing, "10"),
         {{"w", tarkel::testing::npy_file("<c8", "(513, 65)")}},
         "calibration metadata 'channels' lists 65 channels, more than the 64 a calibration may have"},
        {"65 taps",
         meta(two, framing, "65"),
         {{"g_wpe", tarkel::testing::npy_file("<c8", "(513, 130, 2)")}},
         "calibration metadata 'wpe_taps' holds 65, not 0 to 64"},
        {"negative taps", meta(two, framing, "-1"), {}, "calibration metadata 'wpe_taps' holds -1, not 0 to 64"},
        // Each bound at its end, but filters of 64 taps over 64 channels at the longest frame.
        {"more than the arrays may hold together",
         meta(many.substr(0, many.rfind(',')) + "]", R"("nfft": 65536, "hop": 32768)", "64"),
         {{"w", tarkel::testing::npy_file("<c8", "(32769, 64)")},
          {"g_wpe", tarkel::testing::npy_file("<c8", "(32769, 4096, 64)")}},
         "the calibration's arrays need 8592293952 values, more than the 8388608 a calibration may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The span refers to the case's own string, and the metadata goes in first. The members
        // after it hold bare headers, so reading their elements would fail with a different
        // message.
        std::vector<std::pair<std::string, std::string>> members = {
            {"meta.npy", foundation::NpyArray::from_texts({}, std::span(&c.meta, 1)).to_npy()}};
        for (const auto& [name, npy] : c.members) members.emplace_back(name + ".npy", npy);
        const fs::path path = temp / "cal.npz";
        tarkel::testing::write_archive(path, true, members);
        EXPECT_EQ(tarkel::testing::message_of<UbfError>([&] { (void)CalFile::load(path); }),
                  path.string() + ": " + c.message);
    }
}

// What the bounds still take, each at its end: a reader accepts no less than before from a
// calibration any of its writers could make.
TEST(CalFile, LoadsACalibrationAtEveryBound) {
    const tarkel::testing::TempDir temp;
    std::vector<std::int64_t> channels(64);
    std::iota(channels.begin(), channels.end(), 0);
    // The hop equals the frame, the largest value allowed. The weights take 32769 * 64 = 2097216
    // values, well within the 8388608 for all arrays together. The 64 taps are set without storing
    // g_wpe, because filters of that size would break the total.
    CalFile widest{.w = complex_tenths(Shape{32769, 64}), .channels = channels, .nfft = 65536, .hop = 65536};
    widest.wpe_taps = 64;
    widest.gate_thr = real_tenths(64);
    const CalFile back = CalFile::load(widest.save(temp / "widest", pinned));
    expect_same(back.w, single(*widest.w), "w");
    expect_same(back.gate_thr, single(*widest.gate_thr), "gate_thr");
    EXPECT_EQ(std::tuple(back.nfft, back.hop, back.wpe_taps), std::tuple(65536, 65536, 64));

    // The lower end: nfft 1 gives 1 / 2 + 1 = 1 bin by integer division, so nb has one value. No
    // channels and no taps make the filter shape 1x0x0.
    CalFile narrowest{.channels = {}, .nfft = 1, .hop = 1};
    narrowest.nb = real_tenths(1);
    narrowest.wpe_taps = 0;
    narrowest.g_wpe = NdArray<cd>(Shape{1, 0, 0});
    narrowest.gate_thr = NdArray<double>(Shape{0});
    const CalFile small = CalFile::load(narrowest.save(temp / "narrowest", pinned));
    expect_same(small.nb, single(*narrowest.nb), "nb");
    // An array without elements still comes back as present. It is stored as an entry of its own
    // and not treated like an unset field.
    EXPECT_EQ(small.g_wpe->size(), 0u);
    EXPECT_EQ(small.gate_thr->size(), 0u);
}

// A calibration is applied as stored, so one value that is not a finite number would silence the
// run it is applied to: it is refused, naming the entry and the first such index.
TEST(CalFile, RefusesAnArrayHoldingANonFiniteValue) {
    const tarkel::testing::TempDir temp;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        std::function<void(CalFile&)> spoil;
        std::string message;  // after "<path>: "
    };
    // Indices are reported in storage order, not in the order of spoiling: (1, 0) lies before (2,
    // 1), and a bad imaginary part counts as well. 1e39 is finite as a double but exceeds the
    // float maximum of about 3.4e38, so it turns infinite when narrowed. With two bad entries the
    // earlier archive member is named, and kappa comes before gate_thr.
    const std::vector<Case> cases = {
        {"a NaN weight",
         [&](CalFile& c) {
             (*c.w)(2, 1) = cd(nan, 0.0);
             (*c.w)(1, 0) = cd(0.0, nan);
         },
         "entry 'w' holds a non-finite value at [1, 0]"},
        {"an infinite filter tap", [&](CalFile& c) { (*c.g_wpe)(2, 3, 1) = cd(1.0, -inf); },
         "entry 'g_wpe' holds a non-finite value at [2, 3, 1]"},
        {"a noise floor past single precision", [&](CalFile& c) { (*c.nb)(2) = 1e39; },
         "entry 'nb' holds a non-finite value at [2]"},
        {"the first entry in file order",
         [&](CalFile& c) {
             (*c.gate_thr)(0) = -inf;
             (*c.kappa)(1) = nan;
         },
         "entry 'kappa' holds a non-finite value at [1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalFile cal = full_record();
        c.spoil(cal);
        // Saving such a record succeeds; the refusal comes from load, which is why the save stands
        // outside the expected error.
        const fs::path path = cal.save(temp / "spoiled", pinned);
        EXPECT_EQ(tarkel::testing::message_of<UbfError>([&] { (void)CalFile::load(path); }),
                  path.string() + ": " + c.message);
    }
}

TEST(CalFile, AFailedSaveLeavesTheFileItReplaces) {
    const tarkel::testing::TempDir temp;
    const fs::path path = full_record().save(temp / "dir" / "cal", pinned);
    const std::string before = foundation::read_file(path);

    CalFile bad = full_record();
    // A value kind that JSON cannot express, used to make save fail while it turns the metadata
    // into text. The message names the key and carries no path, unlike the errors from load.
    struct NoJson : foundation::Opaque {};
    bad.meta.set("handle", Value(std::make_shared<const NoJson>()));
    expect_error([&] { (void)bad.save(path, pinned); }, "calibration metadata 'handle' has no JSON form");
    EXPECT_EQ(foundation::read_file(path), before);

    if (::geteuid() != 0) {  // root writes into a read-only folder anyway
        ::chmod((temp / "dir").c_str(), 0555);
        // Mode 0555 lets no entry be created, renamed or removed in the folder, so the save has to
        // fail. The clock is one second later, so a file that had been replaced after all would
        // differ in its 'created' text. The mode is restored before the file is compared and the
        // temporary folder goes away.
        EXPECT_THROW((void)full_record().save(path, [] { return PINNED + 1; }), fs::filesystem_error);
        ::chmod((temp / "dir").c_str(), 0755);
        EXPECT_EQ(foundation::read_file(path), before);
    }
}

TEST(CalFile, ReferenceChannel) {
    // A ref within the list selects an entry: 1 in {4, 6, 7} gives 6. Outside it, be it past the
    // end, negative or into an empty list, the ref itself is returned unchanged.
    const std::vector<std::tuple<std::vector<std::int64_t>, std::int64_t, std::int64_t>> cases = {
        {{4, 6, 7}, 1, 6}, {{4, 6, 7}, 3, 3}, {{4, 6, 7}, -1, -1}, {{}, 0, 0}};
    for (const auto& [channels, ref, want] : cases) {
        const CalFile cal{.channels = channels, .ref = ref};
        EXPECT_EQ(cal.ref_channel(), want) << "ref " << ref;
    }
}

TEST(CalFile, EqOnlyKeepsTheCurveAndTheChannelSet) {
    CalFile full = full_record();
    // Set to false beforehand to show that eq_only overwrites an existing key and does not keep it
    // or add a second one.
    full.meta.set("eq_only", false);
    const CalFile eq = full.eq_only();
    EXPECT_TRUE(eq.is_eq_only());
    EXPECT_FALSE(eq.nb || eq.g_wpe || eq.d || eq.kappa || eq.gate_thr || eq.gain_db || eq.phi_prior);
    expect_same(eq.eq, *full.eq, "eq");
    EXPECT_EQ(eq.channels, full.channels);
    // The frame sizes, rate and reference are carried over, while the taps go back from 2 to the
    // default 10 and the delay from 1 to 3, because the filters they described are dropped.
    EXPECT_EQ(std::tuple(eq.ref, eq.nfft, eq.hop, eq.sr, eq.wpe_taps, eq.wpe_delay), std::tuple(1, 4, 2, 16000, 10, 3));
    EXPECT_EQ(keys_of(eq.meta), (std::vector<std::string>{"device", "zeta", "alpha", "eq_only"}));
    EXPECT_TRUE(eq.meta.find("eq_only")->as_bool());
    // The source is untouched.
    EXPECT_FALSE(full.meta.find("eq_only")->as_bool());
    EXPECT_TRUE(full.w.has_value());
    EXPECT_EQ(full.wpe_taps, 2);

    CalFile source = full_record();
    // Without a curve to keep, the reduced record has neither weights nor EQ, and describe reports
    // it in the talker form rather than as EQ only.
    source.eq.reset();
    const CalFile none = source.eq_only();
    EXPECT_FALSE(none.w || none.eq);
    EXPECT_FALSE(source.meta.contains("eq_only"));
    EXPECT_TRUE(none.describe().starts_with("talker side only ("));
}

TEST(CalFile, DescribeInItsThreeForms) {
    CalFile full{
        .w = complex_tenths(Shape{513, 4}), .channels = {0, 1, 2, 3}, .ref = 1, .nfft = 1024, .hop = 512, .sr = 48000};
    // The shape does not fit the frame, which does no harm here: the description says whether
    // filters are stored, and the shapes are checked on loading.
    full.g_wpe = complex_tenths(Shape{1, 1, 1});
    full.eq = real_tenths(513);
    full.meta.set("created", "2026-03-02 14:05:09");
    full.meta.set("preset", "stream_live");
    full.meta.set("device", "bench-7");
    // The keys appear as device, preset, created although they were set the other way round, so
    // the order comes from describe and not from the metadata.
    EXPECT_EQ(full.describe(),
              "4 mics [0, 1, 2, 3], ref ch1, 1024/512 @ 48000 Hz, dereverb stored, EQ stored, dynamic stages none, "
              "device=bench-7, preset=stream_live, created=2026-03-02 14:05:09");
    EXPECT_EQ(full.ref_channel(), 1);

    CalFile source{
        .w = complex_tenths(Shape{513, 3}), .channels = {2, 3, 5}, .ref = 0, .nfft = 1024, .hop = 512, .sr = 16000};
    source.eq = real_tenths(513);
    // An empty device counts as unset, so the expected text ends with the frame and rate.
    source.meta.set("device", "");
    const CalFile eq = source.eq_only();
    EXPECT_EQ(eq.describe(), "EQ only, 3 mics [2, 3, 5], 1024/512 @ 16000 Hz");
    EXPECT_EQ(eq.ref_channel(), 2);

    // Neither weights nor EQ selects the talker form. A 'lobe' inside a nested object is not
    // looked up, so the parentheses show '?' until the key exists at the top level.
    CalFile talker{.channels = {0, 1}};
    talker.meta.set("device", "bench-7");
    talker.meta.set("nested", Value(Object{}));
    talker.meta.find("nested")->as_object().set("lobe", "front");
    EXPECT_EQ(talker.describe(), "talker side only (?), 2 mics [0, 1], device=bench-7");

    // The device suffix and the lobe as they are set; values of other kinds on one line.
    talker.meta.set("lobe", "");
    talker.meta.set("device", 7);
    EXPECT_EQ(talker.describe(), "talker side only (), 2 mics [0, 1], device=7");
    talker.meta.set("lobe", Value(Value::Array{1, 2.5}));
    talker.meta.set("device", false);
    EXPECT_EQ(talker.describe(), "talker side only ([1,2.5]), 2 mics [0, 1]");
    // The curve alone moves the record to the EQ form, and the lobe disappears from the text. The
    // frame, hop and rate shown are the defaults, since talker sets none of them.
    talker.eq = real_tenths(2);
    talker.meta.set("device", 0.5);
    EXPECT_EQ(talker.describe(), "EQ only, 2 mics [0, 1], 1024/512 @ 48000 Hz, device=0.5");

    // The full form alone: six items, unset entries left out, the keys in their fixed order.
    CalFile bare{.w = complex_tenths(Shape{3, 1}), .channels = {3}, .nfft = 4, .hop = 2, .sr = 8000};
    // The number after 'ref ch' is the field ref, not the channel it selects: the list holds
    // channel 3, yet index 0 is printed.
    EXPECT_EQ(bare.describe(), "1 mics [3], ref ch0, 4/2 @ 8000 Hz, dereverb none, EQ none, dynamic stages none");
    EXPECT_FALSE(bare.is_eq_only());
    bare.d = complex_tenths(Shape{3, 1});
    // False, zero, an empty text and an empty object are all left out of the description, and the
    // full form does not mention a lobe. The text therefore changes in the dynamic stages alone,
    // which the stored d switches on.
    bare.meta.set("source", false);
    bare.meta.set("preset", 0);
    bare.meta.set("device", "");
    bare.meta.set("created", Value(Object{}));
    bare.meta.set("lobe", "front");
    EXPECT_EQ(bare.describe(), "1 mics [3], ref ch0, 4/2 @ 8000 Hz, dereverb none, EQ none, dynamic stages stored");
    // Once the values are not empty they are printed, an object as compact JSON, with device ahead
    // of source even though source was set first.
    bare.meta.set("source", "take 3");
    bare.meta.set("device", Value(Object{}));
    bare.meta.find("device")->as_object().set("k", true);
    EXPECT_EQ(bare.describe(),
              "1 mics [3], ref ch0, 4/2 @ 8000 Hz, dereverb none, EQ none, dynamic stages stored, device={\"k\":true}, "
              "source=take 3");

    // A record read back from its file ends with its time.
    const tarkel::testing::TempDir temp;
    // The empty 'created' object set above is replaced by the pinned time on saving, so the item
    // left out so far now closes the line.
    EXPECT_TRUE(
        CalFile::load(bare.save(temp / "c", pinned)).describe().ends_with(", created=" + local_time_text(PINNED)));
}

}  // namespace
}  // namespace tarkel::ubf
