/*
 * Checks that a Measurement survives the trip to an NPZ archive and back, and that defective
 * archives are refused with an exact message. Small builders make known records, write_measurement
 * stores them, and load_measurement must return an equal record or throw. Shape defects are made
 * by saving a malformed record, since the writer lets those through; other defects come from
 * archives put together member by member or from fixture files. Tests that write do so in a
 * TempDir of their own, so they share only the fixtures, which they just read.
 */
#include "polar/measurement_file.h"

#include "polar/polar_pattern.h"

#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/npz.h"
#include "foundation/tests/archive_writer.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using foundation::NpyArray;
using foundation::Object;
using foundation::Value;
using tarkel::testing::message_of;

// POLAR_FIXTURES must be defined before this point as the path of the fixture folder. Nothing here
// writes to it.
const std::filesystem::path FIXTURES = POLAR_FIXTURES;

// Three angles, two channels and four taps, so `ir` holds 24 values indexed angle, channel, tap.
// The axes differ in length, which makes swapped axes visible in the shape. Noise, spacing and
// attrs stay unset so that a test can add just the field it is about.
Measurement small_measurement() {
    Measurement m;
    m.id = 17;
    m.angles = signal::NdArray<double>::vector({0.0, 120.0, 240.0});
    m.channels = {"front", "back"};
    m.sample_rate = 48000;
    std::vector<float> ir(3 * 2 * 4);
    // Quarter steps are exact in float32: the values run from -1.0 at i = 0 to 23 * 0.25 - 1 =
    // 4.75, all different, so a lost or reordered value fails an exact comparison.
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<float>(i) * 0.25f - 1.0f;
    m.ir = signal::NdArray<float>({3, 2, 4}, ir);
    return m;
}

// The record make_npz_fixtures.py writes into numpy_written.npz.
Measurement numpy_written_record() {
    // Keep this in step with the script: the fixture is compared with this record byte by byte, so
    // a change on one side alone fails the test.
    Measurement m;
    m.id = 7;
    m.angles = signal::NdArray<double>::vector({0.0, 90.0, 180.0, 270.5});
    // The last name is two code points but five bytes in UTF-8 and three units in UTF-16. NumPy
    // sizes text elements in code points, so a writer that counted bytes or UTF-16 units would
    // store a different width.
    m.channels = {"W", "X", "Y\u00e9", "\U0001d4b5z"};
    m.sample_rate = 48000;
    std::vector<float> ir(48);
    // 4 angles x 4 channels x 3 taps make 48 values, from -20.5 / 8 = -2.5625 to 26.5 / 8 =
    // 3.3125. Eighths are exact in float32, so no rounding can differ between the two writers.
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = (static_cast<float>(i) - 20.5f) / 8.0f;
    m.ir = signal::NdArray<float>({4, 4, 3}, ir);
    std::vector<float> noise(20);
    // Four channels of five bins, from 0 to 19 / 16 = 1.1875, again exact in float32.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>(i) / 16.0f;
    m.noise_psd = signal::NdArray<float>({4, 5}, noise);
    m.frequency_spacing = 3.5;
    m.attrs.set("note", Value("caf\u00e9"));
    Object rig;
    rig.set("speaker", Value("S1"));
    // A whole number beside a real one: the attrs text is compared byte for byte, so the way each
    // is printed matters.
    rig.set("turns", Value(Value::Array{Value(1), Value(2.5)}));
    m.attrs.set("rig", Value(std::move(rig)));
    return m;
}

TEST(MeasurementFile, RoundTripsTheRecord) {
    const tarkel::testing::TempDir temp;
    Measurement with_noise = small_measurement();
    with_noise.channels = {"\U0001f3a4 m\u00fcnd", "zw\u00f6lf"};
    // The first axis has to equal the channel count, two here; the second is the number of bins
    // and is free.
    with_noise.noise_psd = signal::NdArray<float>({2, 3}, {1e-9f, 2e-9f, 3e-9f, 0.0f, 5.0f, 6.5f});
    with_noise.frequency_spacing = 11.71875;
    // In sorted order, as they read back (the file's keys are sorted).
    Object nested;
    nested.set("a", Value(true));
    nested.set("b", Value(Value::Array{Value(1), Value("two"), Value(nullptr)}));
    with_noise.attrs.set("date", Value("2024-05-01"));
    with_noise.attrs.set("rig", Value(std::move(nested)));

    struct Row {
        const char* name;
        Measurement written;
        Measurement expected;
    };
    // The record's own id stays 17 while its attrs say 99. The file holds one id, so 99 comes back
    // as the id and the attrs come back empty, which is what `id_taken` describes.
    Measurement id_in_attrs = small_measurement();
    id_in_attrs.attrs.set("id", Value(99));
    Measurement id_taken = small_measurement();
    id_taken.id = 99;
    const std::vector<Row> rows = {
        {"without noise", small_measurement(), small_measurement()},
        {"with noise, non-BMP names and nested attrs", with_noise, with_noise},
        {"an id among the attrs wins and is taken out again", id_in_attrs, id_taken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row writes to the same path, so the later writes also have to replace an existing
        // file. The third row has no noise, and would fail if the second row's noise survived.
        const std::filesystem::path path = temp / "m.npz";
        write_measurement(path, row.written);
        const Measurement back = load_measurement(path);
        EXPECT_EQ(back, row.expected);
        EXPECT_EQ(back.noise_psd.has_value(), back.frequency_spacing.has_value());
    }
    // Sorted keys, the standard separators, \u escapes: the text the export tool writes.
    write_measurement(temp / "n.npz", with_noise);
    // The id 17 is not among the attrs of `with_noise`: the writer adds it to the object, and
    // sorting puts it between "date" and "rig".
    EXPECT_EQ(
        foundation::NpzReader(temp / "n.npz", foundation::MAX_MEMBER_BYTES).read("attrs").to_texts(),
        std::vector<std::string>{R"({"date": "2024-05-01", "id": 17, "rig": {"a": true, "b": [1, "two", null]}})"});
}

TEST(MeasurementFile, AppendsTheSuffixAndNeverHalfWritesAFile) {
    const tarkel::testing::TempDir temp;
    // A path without the suffix gets it appended, while "kept.npz" below already ends in it and
    // stays as it is.
    write_measurement(temp / "plain", small_measurement());
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "plain.npz"));
    EXPECT_FALSE(std::filesystem::exists(temp / "plain"));
    write_measurement(temp / "upper.NPZ", small_measurement());
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "upper.NPZ.npz")) << "the suffix test is case-sensitive";

    // Noise without its spacing is refused before anything is touched.
    const std::filesystem::path kept = temp / "kept.npz";
    write_measurement(kept, small_measurement());
    // Holding the whole content, rather than a size or a time, lets the check after the refused
    // write notice any change to the file.
    const std::string before = foundation::read_file(kept);
    Measurement no_spacing = small_measurement();
    // Two rows match the two channels, so the absent spacing is the only thing wrong with this
    // record.
    no_spacing.noise_psd = signal::NdArray<float>({2, 1}, {1.0f, 2.0f});
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] { write_measurement(kept, no_spacing); }),
              "noise_psd needs a frequency_spacing");
    EXPECT_EQ(foundation::read_file(kept), before);

    // A folder in the way of the target: the write fails and leaves the folder and no stray file.
    std::filesystem::create_directories(temp / "busy.npz");
    // The file inside shows afterwards whether the folder was emptied or replaced to make room for
    // the archive.
    temp.write("busy.npz/inside.txt", "old");
    EXPECT_THROW(write_measurement(temp / "busy.npz", small_measurement()), std::filesystem::filesystem_error);
    EXPECT_EQ(foundation::read_file(temp / "busy.npz" / "inside.txt"), "old");
    std::size_t files = 0;
    // Each bool adds 0 or 1. The iteration does not descend, so the folder busy.npz adds 0 and
    // inside.txt is not seen; a temporary file left behind by either failed write would raise the
    // count to 4.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 3u) << "plain.npz, upper.NPZ.npz and kept.npz only";
}

TEST(MeasurementFile, StoresExactlyTheBytesNumpyStores) {
    const tarkel::testing::TempDir temp;
    write_measurement(temp / "ours.npz", numpy_written_record());
    const foundation::NpzReader ours(temp / "ours.npz", foundation::MAX_MEMBER_BYTES);
    const foundation::NpzReader numpy(FIXTURES / "numpy_written.npz", foundation::MAX_MEMBER_BYTES);
    // Stops the test on a mismatch, because the loop below reads each name from both archives.
    ASSERT_EQ(ours.names(), numpy.names());
    for (const std::string& name : numpy.names()) {
        SCOPED_TRACE(name);
        // Members are compared one by one instead of the two archive files as a whole, so
        // differences in the zip container itself do not count.
        EXPECT_EQ(ours.read_raw(name), numpy.read_raw(name));
    }
    // The other direction: what NumPy stored must load as the record that was just written.
    EXPECT_EQ(load_measurement(FIXTURES / "numpy_written.npz"), numpy_written_record());
}

TEST(MeasurementFile, ReadsFilesNumpyWroteAsNumpyReadsThem) {
    const Measurement big = load_measurement(FIXTURES / "big_endian_fortran.npz");
    EXPECT_EQ(big.id, 12) << "from the text \"12\"";
    EXPECT_EQ(big.angles, signal::NdArray<double>::vector({-90.0, 0.0, 90.0}));
    EXPECT_EQ(big.channels, (std::vector<std::string>{"left", "right"}));
    EXPECT_EQ(big.sample_rate, 16000);
    std::vector<float> ir(24);
    // Thirds are not exact in binary, so the expected value is formed in double and then narrowed,
    // the same steps a stored float64 goes through. The comparison below is exact.
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<float>(static_cast<double>(i) / 3.0);
    EXPECT_EQ(big.ir, signal::NdArray<float>({3, 2, 4}, ir)) << "column-major float64, read row by row, to float32";
    EXPECT_FALSE(big.noise_psd);
    EXPECT_FALSE(big.frequency_spacing);
    Object operator_only;
    operator_only.set("operator", Value("rig 2"));
    EXPECT_EQ(big.attrs, operator_only) << "the stray member is ignored, the id taken out";

    const Measurement ints = load_measurement(FIXTURES / "int_angles.npz");
    EXPECT_EQ(ints.id, 12) << "from the real 12.0";
    EXPECT_EQ(ints.angles, signal::NdArray<double>::vector({0.0, 120.0, 240.0}));
    // Has to stop the test when the noise is missing, since the next line dereferences the
    // optional.
    ASSERT_TRUE(ints.noise_psd);
    EXPECT_EQ(ints.noise_psd->shape(), (signal::Shape{1, 3}));
    EXPECT_FALSE(ints.frequency_spacing) << "noise and spacing are read independently";
    EXPECT_TRUE(ints.attrs.empty());
}

// A measurement archive of hand-picked members, for defects the writer would never produce; a
// member of `replaced` stands in for the one of its name, or joins the others.
std::filesystem::path archive_with(const tarkel::testing::TempDir& temp, const std::string& name,
                                   const std::string& attrs,
                                   const std::vector<std::pair<std::string, NpyArray>>& replaced = {}) {
    // The default members agree with each other: one angle, one channel and two taps, hence an
    // impulse response of (1, 1, 2). `attrs` is stored as plain text without being parsed, which
    // is how broken JSON gets into a file.
    const std::vector<double> angles = {0.0};
    const std::vector<std::string> channels = {"a"};
    const std::int64_t rate = 48000;
    const std::vector<float> ir = {0.0f, 1.0f};
    std::vector<std::pair<std::string, NpyArray>> members = {
        {"angles", NpyArray::from_f8({1}, angles)},
        {"channels", NpyArray::from_texts({1}, channels)},
        {"sample_rate", NpyArray::from_i8({}, std::span(&rate, 1))},
        {"impulse_response", NpyArray::from_f4({1, 1, 2}, ir)},
        {"attrs", NpyArray::from_texts({}, std::span(&attrs, 1))}};
    // The search runs over the list as it stands, so if `replaced` names a new member twice, the
    // first is added and the second then overwrites it.
    for (const auto& member : replaced) {
        const auto same =
            std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == member.first; });
        if (same != members.end())
            same->second = member.second;
        else
            members.push_back(member);
    }
    const std::filesystem::path path = temp / name;
    foundation::write_npz(path, members);
    return path;
}

// A member declaring millions of elements where the file's other members say how many it holds is
// refused from its header: none of these members stores a single element, so a reader that
// inflated or converted first would call each damaged instead (and a file of 65 KB whose text
// member inflated to 2^26 texts once took 2.1 GB).
TEST(MeasurementFile, RefusesMillionsOfElementsFromTheMembersHeader) {
    const tarkel::testing::TempDir temp;
    const std::string attrs = R"({"id": 1})";
    struct Row {
        const char* member;
        std::string npy;
        std::string message;  // after "<path>: "
    };
    // The two-dimensional noise rows tell two checks apart. (1, 67108864) has one row for the one
    // channel and so gets as far as the size bound, 8388608 or 2^23; (67108864, 1) already fails
    // on the channel count. The last row is small and is refused for its element type alone.
    const std::vector<Row> rows = {
        {"attrs", tarkel::testing::npy_file("|S1", "(67108864,)"), "attrs holds 67108864 values, not one number"},
        {"channels", tarkel::testing::npy_file("|S1", "(67108864,)"),
         "impulse_response (1, 1, 2) does not match 1 angles x 67108864 channels"},
        {"angles", tarkel::testing::npy_file("<f8", "(67108864,)"),
         "impulse_response (1, 1, 2) does not match 67108864 angles x 1 channels"},
        {"impulse_response", tarkel::testing::npy_file("<f4", "(1, 1, 67108864, 1)"),
         "impulse_response (1, 1, 67108864, 1) does not match 1 angles x 1 channels"},
        {"sample_rate", tarkel::testing::npy_file("<i8", "(67108864,)"),
         "sample_rate holds 67108864 values, not one number"},
        {"frequency_spacing", tarkel::testing::npy_file("<f8", "(67108864,)"),
         "frequency_spacing holds 67108864 values, not one number"},
        {"noise_psd", tarkel::testing::npy_file("<f4", "(1, 67108864)"),
         "noise_psd (1, 67108864) holds 67108864 values, more than the 8388608 a noise spectrum may hold"},
        {"noise_psd", tarkel::testing::npy_file("<f4", "(67108864, 1)"),
         "noise_psd (67108864, 1) does not match 1 channels"},
        {"noise_psd", tarkel::testing::npy_file("<f4", "(67108864,)"),
         "noise_psd (67108864,) does not match 1 channels"},
        {"noise_psd", tarkel::testing::npy_file("<U1", "(1, 3)"), "member 'noise_psd' holds text, not numbers"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.member);
        const std::vector<double> angles = {0.0};
        const std::int64_t rate = 48000;
        // These two values also serve as one channel of two noise bins, and the single angle
        // serves as the spacing. Everything but the row's member is therefore consistent, and the
        // refusal can only stem from that member.
        const std::vector<float> ir = {0.0f, 1.0f};
        std::vector<std::pair<std::string, std::string>> members = {
            {"angles", NpyArray::from_f8({1}, angles).to_npy()},
            {"channels", NpyArray::from_texts({1}, std::vector<std::string>{"a"}).to_npy()},
            {"sample_rate", NpyArray::from_i8({}, std::span(&rate, 1)).to_npy()},
            {"impulse_response", NpyArray::from_f4({1, 1, 2}, ir).to_npy()},
            {"attrs", NpyArray::from_texts({}, std::span(&attrs, 1)).to_npy()},
            {"noise_psd", NpyArray::from_f4({1, 2}, ir).to_npy()},
            {"frequency_spacing", NpyArray::from_f8({}, angles).to_npy()}};
        std::vector<std::pair<std::string, std::string>> files;
        // Names inside the archive carry the .npy ending, as in NumPy's own files, while the
        // reader's names and messages leave it out. Comparing a std::string with the row's char
        // pointer compares the text.
        for (auto& [name, npy] : members) files.emplace_back(name + ".npy", name == row.member ? row.npy : npy);
        const std::filesystem::path path = temp / "m.npz";
        tarkel::testing::write_archive(path, true, files);
        // Comparing the whole message also fixes the order of the checks: a different defect
        // reported first would fail the row.
        EXPECT_EQ(message_of([&] { (void)load_measurement(path); }), path.string() + ": " + row.message);
    }
}

// The noise spectra's bound takes far more than a measurement holds (2049 bins a channel): spectra
// of exactly as many values as it allows, two channels of 4 Mi bins, read back whole.
TEST(MeasurementFile, ReadsNoiseSpectraUpToTheirBound) {
    const tarkel::testing::TempDir temp;
    Measurement m = small_measurement();
    // 2 x 4194304 = 8388608 values, so the bound itself is still allowed and applies to the total,
    // not to each channel. One copy takes 32 MiB.
    m.noise_psd = signal::NdArray<float>::full(signal::Shape{2, std::size_t{1} << 22}, 1e-9f);
    m.frequency_spacing = 0.01;
    write_measurement(temp / "fine.npz", m);
    const Measurement back = load_measurement(temp / "fine.npz");
    ASSERT_TRUE(back.noise_psd);
    EXPECT_EQ(*back.noise_psd, *m.noise_psd);
}

TEST(MeasurementFile, RefusesDefectsWithOneLineNamingTheFile) {
    const tarkel::testing::TempDir temp;
    Measurement extra_angle = small_measurement();
    // Four rows for three angles. The writer does not compare the shape with the angles and
    // channels, so this record can be saved normally and is refused only on loading.
    extra_angle.ir = signal::NdArray<float>({4, 2, 4});
    const std::filesystem::path extra_path = temp / "extra.npz";
    write_measurement(extra_path, extra_angle);
    Measurement flat = small_measurement();
    flat.ir = signal::NdArray<float>({3, 2});
    write_measurement(temp / "flat.npz", flat);
    Measurement one_axis = small_measurement();
    one_axis.ir = signal::NdArray<float>({480});
    write_measurement(temp / "one.npz", one_axis);
    Measurement no_taps = small_measurement();
    // Only the first two axes are tied to other members; the tap count is free and may be zero.
    no_taps.ir = signal::NdArray<float>({3, 2, 0});
    write_measurement(temp / "no_taps.npz", no_taps);
    EXPECT_EQ(load_measurement(temp / "no_taps.npz").ir.shape(), (signal::Shape{3, 2, 0})) << "zero taps pass";

    const std::string no_id = archive_with(temp, "no_id.npz", R"({"rig": 1})").string();
    const std::string bad_json = archive_with(temp, "bad_json.npz", R"({"id": 1,)").string();
    const std::string not_object = archive_with(temp, "list.npz", "[1]").string();
    // An id given as text is accepted when all of it is an integer, like the "12" in the
    // big-endian fixture. The trailing letter makes sure that a parse stopping after 12 is not
    // enough.
    const std::string bad_id = archive_with(temp, "bad_id.npz", R"({"id": "12a"})").string();
    const std::string junk = temp.write("junk.npz", "no zip here").string();
    const double one_angle = 0.0;
    const std::vector<float> five_axes(2);
    // The same single value as in the default archive, but with an empty shape, which makes it a
    // scalar instead of a list of one.
    const std::string scalar_angles = archive_with(temp, "scalar_angles.npz", R"({"id": 1})",
                                                   {{"angles", NpyArray::from_f8({}, std::span(&one_angle, 1))}})
                                          .string();
    // 1 x 1 x 1 x 1 x 2 = 2 elements, so the data fits its shape and only the number of axes is
    // wrong.
    const std::string deep_noise = archive_with(temp, "deep_noise.npz", R"({"id": 1})",
                                                {{"noise_psd", NpyArray::from_f4({1, 1, 1, 1, 2}, five_axes)}})
                                       .string();
    const std::string objects = (FIXTURES / "object_member.npz").string();
    const std::string truncated = (FIXTURES / "truncated_member.npz").string();
    const auto message = [](const std::string& path) { return message_of([&] { (void)load_measurement(path); }); };
    struct Row {
        const char* name;
        std::string path;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"one angle too many", extra_path.string(),
         extra_path.string() + ": impulse_response (4, 2, 4) does not match 3 angles x 2 channels"},
        {"two axes", (temp / "flat.npz").string(),
         (temp / "flat.npz").string() + ": impulse_response (3, 2) does not match 3 angles x 2 channels"},
        {"one axis", (temp / "one.npz").string(),
         (temp / "one.npz").string() + ": impulse_response (480,) does not match 3 angles x 2 channels"},
        {"no id", no_id, no_id + ": attrs lack 'id'"},
        {"not an object", not_object, not_object + ": attrs is not a JSON object"},
        {"an id that is no integer", bad_id, bad_id + ": attrs id '12a' is not an integer"},
        {"a single angle", scalar_angles, scalar_angles + ": angles is a single number, not a list of angles"},
        {"noise of five axes", deep_noise, deep_noise + ": noise_psd (1, 1, 1, 1, 2) has 5 axes, not 1 to 4"},
        {"object member", objects, objects + ": member 'channels' holds serialised objects; refused"},
        {"truncated member", truncated, truncated + ": member 'impulse_response' is damaged (59 bytes, 64 expected)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(message(row.path), row.message);
    }
    // For these two only the start of the message is fixed; the detail after it is left open and
    // printed on failure.
    EXPECT_TRUE(message(bad_json).starts_with(bad_json + ": attrs is not valid JSON: ")) << message(bad_json);
    EXPECT_TRUE(message(junk).starts_with(junk + ": not an NPZ archive (")) << message(junk);
    // The text checks above do not look at the type thrown, which matters to callers that catch by
    // type: a shape mismatch, bad attrs and a missing file each raise a different one.
    EXPECT_THROW((void)load_measurement(extra_path), signal::InvalidArgument);
    EXPECT_THROW((void)load_measurement(no_id), PolarError);
    EXPECT_THROW((void)load_measurement(temp / "missing.npz"), std::filesystem::filesystem_error);
    // A missing member, once the archive is one.
    const std::vector<std::pair<std::string, NpyArray>> only_attrs = {
        {"attrs", NpyArray::from_texts({}, std::vector<std::string>{R"({"id": 1})"})}};
    // Four required members are absent, yet the message names only 'angles', so that one is looked
    // for before the other three.
    foundation::write_npz(temp / "bare.npz", only_attrs);
    EXPECT_EQ(message((temp / "bare.npz").string()), (temp / "bare.npz").string() + ": member 'angles' missing");
}

}  // namespace
}  // namespace tarkel::polar
