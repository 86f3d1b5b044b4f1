/*
 * Runs generate_calibration on take folders written to disk and reads the resulting .dod back with
 * calibration::read, so what is written is checked through its reader. write_take lays down the
 * recordings and labels, FakeCalibrator supplies a ready record in place of the computation, and
 * generate joins the two with defaults for what a test does not vary. One test passes no
 * calibrator and goes through the real one with a synthetic take. Tests that look for leftovers
 * first point TMPDIR at a folder of their own, then compare our_temporaries before and after the
 * calls.
 */
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "dod_calibrator/ubf/product/tests/synthetic_take.h"

#include "audio/sound_file.h"
#include "calibration/dod_calib.h"
#include "calibration/dod_error.h"
#include "calibration/dod_reader.h"
#include "foundation/error.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace tarkel::ubf::dod_calibrate {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::message_of;

// A take at 1000 Hz of `channels` device columns, labelled as the standard rows say.
fs::path write_take(const fs::path& folder, std::size_t channels) {
    fs::create_directories(folder);
    // 40000 frames at 1000 Hz are 40 s. With its default padding load_take reads up to max(20 + 1
    // + 5 + 1, 30 + 5 + 1) = 36 s for the labels below, so the recording is long enough for both
    // the spans and the alignment window.
    constexpr std::size_t frames = 40000;
    std::vector<float> ref(frames), dut(frames * channels);
    // A fixed seed makes the noise the same on each run. The multiplication wraps modulo 2^64,
    // which is well defined for unsigned integers.
    std::uint64_t seed = 5;
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits, the width of a double's significand, divided by 2^53 give a value from
        // 0 up to 1; taking off 0.5 centres the noise on zero.
        ref[i] = static_cast<float>(static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53) - 0.5);
        // Each device column is the reference scaled by 0.8 with no delay, so the alignment has a
        // clear peak at lag 0 and the label times hold for both files.
        for (std::size_t c = 0; c < channels; ++c) dut[i * channels + c] = 0.8f * ref[i];
    }
    audio::write_float_sound_file(folder / "t_reference.wav", signal::AudioView::vector(ref), 1000);
    audio::write_float_sound_file(folder / "t_dut.wav", signal::AudioView::matrix(dut.data(), frames, channels), 1000);
    const std::string S(take::STD_LABEL);
    // The stream is a temporary, destroyed at the end of this statement, so the labels are flushed
    // and closed before the folder is returned. The main row must bear exactly STD_LABEL; the
    // other two begin with it and are told apart by what follows.
    std::ofstream(folder / "t_labels.txt")
        << "1.5\t20.0\t" << S << "\n2.0\t5.0\t" << S << " clean prefix\n10.0\t20.0\t" << S << " noise only\n";
    return folder;
}

// The calibrator's stand-in: a record with beam weights for the requested columns, in moments.
struct FakeCalibrator {
    // Mutable because get() is const and the lambda it returns counts its runs through the
    // captured pointer.
    mutable int runs = 0;
    bool weights = true;
    Calibrator get() const {
        // Captures this, not a copy: the count lands in the caller's object, which must outlive
        // the returned calibrator.
        return [this](const take::Take&, const std::vector<std::int64_t>& channels, const std::string& name,
                      const std::string& kit, const foundation::JobControl&) {
            ++runs;
            CalFile cal;
            // One column of weights per requested channel. With weights false, cal.w stays as
            // default-constructed, which is how the refusal of a record without beam weights is
            // provoked.
            if (weights) cal.w = NdArray<cd>::full(Shape{513, channels.size()}, cd(0.5, 0.0));
            cal.nb = NdArray<double>::full(Shape{513}, 1e-6);
            cal.d = NdArray<cd>::full(Shape{513, channels.size()}, cd(1.0, 0.0));
            cal.eq = NdArray<double>::full(Shape{513}, 1.0);
            cal.kappa = NdArray<double>::full(Shape{513}, 1.0);
            cal.channels = channels;
            cal.meta.set("name", name);
            // Set even when kit is empty; the "plain" row below expects no kit line in the
            // description in that case.
            cal.meta.set("kit", kit);
            cal.meta.set("preset", "stream_live");
            cal.meta.set("eq_target", "3QUEST reference speech");
            return cal;
        };
    }
};

// The default control holds a stop_token without a stop state, which can never report a stop, so
// only a test that passes its own control can be cancelled.
fs::path generate(const fs::path& folder, std::vector<std::int64_t> channels, const std::string& name,
                  const fs::path& out_dir, const FakeCalibrator& fake, const std::string& author = "",
                  const std::string& kit = "", const std::string& note = "",
                  const std::optional<fs::path>& out_file = std::nullopt,
                  const foundation::JobControl& control = foundation::JobControl(std::stop_token())) {
    return generate_calibration(folder, channels, name, out_dir, author, kit, note, out_file, control, fake.get());
}

// Keeps empty lines, the last one included: "a\n" gives "a" and "", and empty text gives one empty
// line. A stray line end in a description therefore shows up as a wrong line count. When no line
// end is left, end becomes text.size() and the next start passes it, ending the loop.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The temporary folders in the test's own temporary folder (TMPDIR), which no other test shares.
std::size_t our_temporaries() {
    // Counts the direct entries of whatever kind. The folder TMPDIR names must exist, or
    // temp_directory_path throws.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(fs::temp_directory_path()), {}));
}

TEST(SafeFileName, KeepsWhatAFileNameMayHold) {
    // Forbidden characters and the tab become one underscore each, so six in a row give six. Dots
    // and spaces go from both ends but stay inside: ". x. y ." gives "x. y". A name with nothing
    // left falls back to "calibration", whereas "?" still yields "_". The UTF-8 bytes of non-ASCII
    // letters pass unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"My Device", "My Device"},
        {"a/b:c?", "a_b_c_"},
        {"?", "_"},
        {" . .. ", "calibration"},
        {"", "calibration"},
        {"a\tb", "a_b"},
        {". x. y .", "x. y"},
        {"<>\"\\|*", "______"},
        {"Mic/A 1", "Mic_A 1"},
        {"Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(safe_file_name(in), out) << in;
}

TEST(GenerateCalibration, WritesTheCalibrationItsReaderLists) {
    const tarkel::testing::TempDir temp;
    const fs::path take = write_take(temp / "Bench take", 4);
    fs::create_directories(temp / "tmp");
    const tarkel::testing::EnvGuard tmpdir("TMPDIR", (temp / "tmp").string());
    const std::size_t before = our_temporaries();
    FakeCalibrator fake;

    struct Row {
        std::string name, author, kit, note;
        std::vector<std::string> description;  // without the created line, which comes where it stands
    };
    // An empty author reads as "custom" and an empty kit or note has no line. Line ends inside a
    // value become spaces one character at a time, so "\r\n" leaves two; otherwise a note could
    // break into extra description lines.
    const std::vector<Row> rows = {
        {"plain",
         "",
         "",
         "",
         {"preset: stream_live", "eq_target: 3QUEST reference speech", "author: custom", "source: Bench take",
          "created"}},
        {"kit and note",
         "Ann",
         "Vosker\nNose",
         "line\r\nbreak",
         {"preset: stream_live", "kit: Vosker Nose", "eq_target: 3QUEST reference speech", "author: Ann",
          "source: Bench take", "note: line  break", "created"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path written =
            generate(take, {0, 1, 2, 3}, "Mic/A 1", temp / "out", fake, row.author, row.kit, row.note);
        // Only the file name is made safe: the slash becomes an underscore here, while the name
        // stored inside keeps it, as the next check shows. Both rows write to this same path, the
        // second over the first.
        EXPECT_EQ(written, temp / "out" / "Mic_A 1.dod");
        const calibration::Calibration read = calibration::read(written);
        EXPECT_EQ(read.name, "Mic/A 1");
        EXPECT_EQ(read.channels, (std::vector<std::int64_t>{0, 1, 2, 3}));
        ASSERT_TRUE(read.description);
        const std::vector<std::string> got = lines(*read.description);
        // Fatal on a mismatch, because the loop below indexes row.description by the positions of
        // got.
        ASSERT_EQ(got.size(), row.description.size()) << *read.description;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The creation time changes from run to run, so only the start of that line is
            // compared; rfind from position 0 matches at the very beginning or not at all.
            if (row.description[i] == "created")
                EXPECT_EQ(got[i].rfind("created: 20", 0), 0u) << got[i];
            else
                EXPECT_EQ(got[i], row.description[i]);
        }
    }
    EXPECT_EQ(our_temporaries(), before);

    // An empty name: the container's stem names it.
    EXPECT_EQ(calibration::read(generate(take, {0, 1}, "", temp / "out", fake)).name, "cal");
    // The two fallbacks differ: the file is called "calibration", the name read back is "cal".
    EXPECT_TRUE(fs::exists(temp / "out" / "calibration.dod"));
}

// The real calibrator end to end: a take folder written from the synthetic take, calibrated and
// written as a file its reader takes.
TEST(GenerateCalibration, CalibratesARealTakeFolder) {
    const tarkel::testing::TempDir temp;
    const product::testing::Take synthetic = product::testing::synthetic_take();
    const fs::path folder = temp / "Bench take";
    fs::create_directories(folder);
    const std::size_t frames = synthetic.x.dim(0);
    std::vector<float> ref(frames), dut(frames * 8);
    for (std::size_t i = 0; i < frames; ++i) {
        ref[i] = static_cast<float>(synthetic.ref(i));
        for (std::size_t c = 0; c < 8; ++c) dut[i * 8 + c] = static_cast<float>(synthetic.x(i, c));
    }
    // Capsule 0 is broken; the calibration leaves it out.
    dut[200 * 8] = std::numeric_limits<float>::quiet_NaN();
    audio::write_float_sound_file(folder / "t_reference.wav", signal::AudioView::vector(ref), 16000);
    audio::write_float_sound_file(folder / "t_dut.wav", signal::AudioView::matrix(dut.data(), frames, 8), 16000);
    const std::string S(take::STD_LABEL);
    std::ofstream(folder / "t_labels.txt")
        << "0.0\t3.0\t" << S << "\n0.0\t1.5\t" << S << " clean prefix\n1.6\t3.0\t" << S << " noise only\n";

    // The channels are out of order on purpose, and the reader must return them in the order
    // given. Column 0 is not among them: load_take refuses a non-finite sample only in the columns
    // in use, so the NaN at frame 200 does not stop the run.
    const fs::path written = generate_calibration(folder, {3, 1, 5, 6}, "Bench 7", temp / "out");
    EXPECT_EQ(written, temp / "out" / "Bench 7.dod");
    const calibration::Calibration read = calibration::read(written);
    EXPECT_EQ(read.name, "Bench 7");
    EXPECT_EQ(read.channels, (std::vector<std::int64_t>{3, 1, 5, 6}));
    ASSERT_TRUE(read.description);
    EXPECT_NE(read.description->find("source: Bench take"), std::string::npos) << *read.description;
}

TEST(GenerateCalibration, WritesWhereItIsTold) {
    const tarkel::testing::TempDir temp;
    const fs::path take = write_take(temp / "take", 4);
    FakeCalibrator fake;
    // An empty path counts as no path, and both lead to the output folder with a name built from
    // the calibration's. A given path is used exactly as written, with no .dod added, and its
    // missing parent folders x and y are created.
    const std::pair<std::optional<fs::path>, fs::path> rows[] = {
        {fs::path(""), temp / "out" / "Bench.dod"},
        {std::nullopt, temp / "out" / "Bench.dod"},
        {temp / "x" / "y" / "cal.txt", temp / "x" / "y" / "cal.txt"},
        {temp / "plain", temp / "plain"},
    };
    for (const auto& [out_file, expected] : rows) {
        SCOPED_TRACE(expected.string());
        EXPECT_EQ(generate(take, {0, 1}, "Bench", temp / "out", fake, "", "", "", out_file), expected);
        EXPECT_EQ(calibration::read(expected).name, "Bench");
    }
    // An existing file is replaced.
    std::ofstream(temp / "plain") << "old";
    (void)generate(take, {0, 2}, "Bench", temp / "out", fake, "", "", "", temp / "plain");
    // The loop wrote channels 0 and 1 to this path, so reading 0 and 2 proves the new content is
    // there.
    EXPECT_EQ(calibration::read(temp / "plain").channels, (std::vector<std::int64_t>{0, 2}));
}

TEST(GenerateCalibration, RefusesBeforeTheWorkThatWouldFail) {
    const tarkel::testing::TempDir temp;
    const fs::path take = write_take(temp / "take", 4);
    fs::create_directories(temp / "tmp");
    const tarkel::testing::EnvGuard tmpdir("TMPDIR", (temp / "tmp").string());
    const std::size_t before = our_temporaries();
    // The folder does not exist, yet the message is about the count: the number of capsules is
    // checked before the take is looked at.
    for (const std::size_t count : {0, 1, 5, 7, 9}) {
        FakeCalibrator fake;
        std::vector<std::int64_t> channels(count);
        EXPECT_EQ(message_of<calibration::DodError>(
                      [&] { (void)generate(temp / "missing", channels, "x", temp / "out", fake); }),
                  std::to_string(count) + " capsules: the Vavoroziziv Uzizevirar takes 2, 3, 4, 6, 8");
    }
    FakeCalibrator fake;
    // Four capsules is an accepted count, so the refusal comes from index 4, one past the last of
    // the columns 0 to 3.
    EXPECT_EQ(message_of<calibration::DodError>([&] {
                  (void)generate(take, {0, 1, 2, 4}, "x", temp / "out", fake);
              }),
              "the device recording has 4 channels");
    EXPECT_EQ(fake.runs, 0) << "refused before any calibration";

    FakeCalibrator no_weights{.weights = false};
    // This refusal depends on the record, so unlike the ones above it can only come once the
    // calibrator has returned.
    EXPECT_EQ(message_of<calibration::DodError>([&] {
                  (void)generate(take, {0, 1}, "x", temp / "out", no_weights);
              }),
              "a .dod needs beam weights; this calibration has none");
    EXPECT_EQ(our_temporaries(), before);

    std::stop_source stop;
    // Requested before the call, so the job is already stopped when it starts and the outcome does
    // not depend on timing.
    stop.request_stop();
    EXPECT_THROW((void)generate(take, {0, 1}, "x", temp / "out", fake, "", "", "", std::nullopt,
                                foundation::JobControl(stop.get_token())),
                 Cancelled);
    // No earlier call in this test succeeded either, so this covers them all: neither a refusal
    // nor a cancellation leaves an output folder behind.
    EXPECT_FALSE(fs::exists(temp / "out"));
    EXPECT_EQ(our_temporaries(), before);

    // An unwritable destination: the file system's error naming it.
    std::ofstream(temp / "file") << "x";
    // A regular file stands where the destination's parent folder would have to be, so the write
    // fails whatever the user's permissions are.
    const std::string message = message_of<fs::filesystem_error>([&] {
        (void)generate(take, {0, 1}, "x", temp / "out", fake, "", "", "", temp / "file" / "cal.dod");
    });
    EXPECT_NE(message.find((temp / "file").string()), std::string::npos) << message;
}

}  // namespace
}  // namespace tarkel::ubf::dod_calibrate
