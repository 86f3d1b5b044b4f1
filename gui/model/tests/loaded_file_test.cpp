/*
 * Checks the record behind one loaded or captured recording: its labels, section slices,
 * silent-channel scan, reference slice, loaded-row view and echo-calibration trim. The
 * single-threaded tests mostly build a small buffer with numbered_file, place further state
 * through RecordAccess, call a method and compare the result with a table row. Because a sample's
 * value encodes its row and channel, an expected value also shows which row ended up where. One
 * test runs the trim across three threads and depends on the order in which the request is stored
 * and the result becomes visible.
 */
#include "gui/model/loaded_file.h"

#include "foundation/thread_launcher.h"
#include "gui/model/tests/record_access.h"
#include "signal/invalid_argument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;

// A record of `frames` x `channels` whose sample (f, c) is 1000 * c + f + 1, every row loaded.
std::unique_ptr<LoadedFile> numbered_file(std::size_t frames, int channels, int rate = 48000) {
    // The values are whole numbers that float holds exactly (the largest buffer here, 48000 x 2,
    // ends at 49000), so tests may compare them with EXPECT_EQ. Beyond 1000 rows the channels
    // overlap: (1000, 0) and (0, 1) are both 1001.
    AudioBuffer audio = AudioBuffer::matrix(frames, static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
            audio(f, c) = static_cast<float>(1000 * c + f + 1);
    // loaded_samples counts rows, not rows times channels. Tests that need a partly filled record
    // lower it afterwards through RecordAccess.
    return std::make_unique<LoadedFile>(LoadedFile::Fields{.path = "/takes/a.wav",
                                                           .basename = "a.wav",
                                                           .sample_rate = rate,
                                                           .n_channels = channels,
                                                           .audio = std::move(audio),
                                                           .loaded_samples = static_cast<std::int64_t>(frames)});
}

// Ranges are half-open and adjoin: row 10 belongs to B, not A. In the 40-row record that uses
// them, rows 30 to 39 lie in no section.
std::vector<AudacitySection> three_sections() { return {{"A", 0, 10}, {"B", 10, 20}, {"C", 20, 30}}; }

// Two records of the same path are told apart only by an explicit key, such as the "#2" one here;
// without one the key equals the path.
TEST(LoadedFile, KeyDefaultsToThePathAndAGivenKeyStays) {
    const LoadedFile plain({.path = "/x/a.wav", .basename = "a.wav", .sample_rate = 48000, .n_channels = 1});
    EXPECT_EQ(plain.key(), "/x/a.wav");
    const LoadedFile again(
        {.path = "/x/a.wav", .basename = "a.wav", .sample_rate = 48000, .n_channels = 1, .key = "/x/a.wav#2"});
    EXPECT_EQ(again.key(), "/x/a.wav#2");
    // The state a new record starts from, which later tests rely on when they set only some
    // fields. The capture time starts as NaN, which compares unequal even to itself, hence isnan.
    EXPECT_TRUE(plain.capture_is_quonn());
    EXPECT_FALSE(plain.loading());
    EXPECT_EQ(plain.echo_cal_trim(), LoadedFile::NO_TRIM);
    EXPECT_TRUE(std::isnan(plain.capture_t0()));
    EXPECT_EQ(plain.echo_cal_state(), EchoCalState::none);
}

// The limit is checked from both sides: 0 and a negative rate are refused, 1 is accepted. The rule
// holds at construction and again when an existing record is reshaped.
TEST(LoadedFile, NoRecordHasARateBelowOneHertz) {
    for (const int rate : {0, -48000}) {
        SCOPED_TRACE(rate);
        try {
            // The constructor has to throw before the next statement; reaching ADD_FAILURE means a
            // record with a bad rate was built.
            LoadedFile({.path = "/x/a.wav", .basename = "a.wav", .sample_rate = rate, .n_channels = 1});
            ADD_FAILURE() << "built";
        } catch (const signal::InvalidArgument& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'/x/a.wav': the sample rate must be at least 1 Hz, got " + std::to_string(rate));
        }
    }
    LoadedFile file({.path = "/x/a.wav", .basename = "a.wav", .sample_rate = 1, .n_channels = 1});
    // A refused reshape must leave the record as it was, so the rate is read again after the
    // throw. The key lets the test call a method reserved for FilesSlice.
    EXPECT_THROW(file.reshape_idle(1, 0, testing::RecordAccess::key<FilesSlice>()), signal::InvalidArgument);
    EXPECT_EQ(file.sample_rate(), 1);
}

// The rate is cut to whole kilohertz, not rounded: 999 Hz gives 0k where rounding would give 1k.
// Only a count of exactly 1 takes the singular "channel".
TEST(LoadedFile, DisplayLabelShowsChannelsAndWholeKilohertz) {
    struct Case {
        int channels, rate;
        std::string label;
    };
    for (const Case& row : {Case{1, 48000, "a.wav (1 channel, 48k)"}, Case{2, 44100, "a.wav (2 channels, 44k)"},
                            Case{12, 22050, "a.wav (12 channels, 22k)"}, Case{1, 999, "a.wav (1 channel, 0k)"}}) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(numbered_file(1, row.channels, row.rate)->display_label(), row.label);
    }
}

TEST(LoadedFile, ChannelLabelsFallBackToTheGenericName) {
    struct Case {
        std::string name;
        std::optional<std::vector<std::string>> names;
        int ch;
        std::string label;
    };
    // Each row removes one more reason to use the generic name: no list, an empty list, no entry
    // at that index, an empty entry. The number in the generic name is the zero-based index
    // itself.
    for (const Case& row : {
             Case{"no names", std::nullopt, 1, "Channel 1"},
             Case{"an empty list", std::vector<std::string>{}, 0, "Channel 0"},
             Case{"a list too short", std::vector<std::string>{"Left"}, 1, "Channel 1"},
             Case{"an empty entry", std::vector<std::string>{"Left", ""}, 1, "Channel 1"},
             Case{"a named column", std::vector<std::string>{"Left", "Right"}, 1, "Right"},
         }) {
        SCOPED_TRACE(row.name);
        auto file = numbered_file(1, 3);
        testing::RecordAccess::fields(*file).channel_names = row.names;
        EXPECT_EQ(file->channel_label(row.ch), row.label);
    }
}

TEST(LoadedFile, ChannelIndexForLabelTakesEitherNameAndTheFirstMatch) {
    auto file = numbered_file(1, 3);
    // Four names for three channels: "Mic" twice to test which match wins, an empty entry, and
    // "Beyond" at index 3, which is no channel of this record.
    testing::RecordAccess::fields(*file).channel_names = std::vector<std::string>{"Mic", "Mic", "", "Beyond"};
    struct Case {
        std::string label;
        std::optional<int> index;
    };
    // "Channel 1" finds column 1 although that column is named "Mic", so the generic name works
    // beside a given one. Both kinds of name stop at the channel count: "Beyond" and "Channel 3"
    // would be index 3 and give nothing.
    for (const Case& row : {Case{"Mic", 0}, Case{"Channel 1", 1}, Case{"Channel 2", 2}, Case{"Beyond", std::nullopt},
                            Case{"Channel 3", std::nullopt}, Case{"Speaker", std::nullopt}}) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(file->channel_index_for_label(row.label), row.index);
    }
}

// Two clamps follow each other: the section index into the list, then the section's bounds into
// the buffer. Without any section the slice is the whole record, 0 to 40.
TEST(LoadedFile, SectionsAreClampedBeforeSlicing) {
    struct Case {
        std::string name;
        std::optional<std::vector<AudacitySection>> sections;
        int idx;
        std::optional<std::string> active;
        std::pair<std::int64_t, std::int64_t> slice;
    };
    // The start is clamped to 0..40 and the end is then kept between the start and 40. So {35, 90}
    // becomes {35, 40}, {50, 60} becomes the empty {40, 40}, and {12, 8} becomes {12, 12} rather
    // than a negative length.
    for (const Case& row : {
             Case{"index past the end: the last", three_sections(), 7, "C", {20, 30}},
             Case{"negative index: the first", three_sections(), -2, "A", {0, 10}},
             Case{"no sections", std::nullopt, 0, std::nullopt, {0, 40}},
             Case{"an empty list", std::vector<AudacitySection>{}, 0, std::nullopt, {0, 40}},
             Case{"a label before the start", std::vector<AudacitySection>{{"early", -5, 4}}, 0, "early", {0, 4}},
             Case{"a label past the end", std::vector<AudacitySection>{{"late", 35, 90}}, 0, "late", {35, 40}},
             Case{"wholly past the end", std::vector<AudacitySection>{{"gone", 50, 60}}, 0, "gone", {40, 40}},
             Case{"ending before it starts", std::vector<AudacitySection>{{"odd", 12, 8}}, 0, "odd", {12, 12}},
         }) {
        SCOPED_TRACE(row.name);
        auto file = numbered_file(40, 2);
        testing::RecordAccess::fields(*file).sections = row.sections;
        testing::RecordAccess::fields(*file).section_idx = row.idx;
        const std::optional<AudacitySection> active = file->active_section();
        // The active section is still reported by name when its slice is empty, as for "gone" and
        // "odd"; only a missing or empty list gives none.
        EXPECT_EQ(active ? std::optional<std::string>(active->name) : std::nullopt, row.active);
        EXPECT_EQ(file->section_slice(), row.slice);
        const AudioBuffer section = file->section_audio();
        const auto frames = static_cast<std::size_t>(row.slice.second - row.slice.first);
        ASSERT_EQ(section.frames(), frames);
        EXPECT_EQ(section.channels(), 2u);
        // An empty slice has no row 0 to read. Its frame and channel counts are checked above all
        // the same, since it must still be a two-channel buffer.
        if (frames > 0) {
            EXPECT_EQ(section(0, 1), 1000.0f + static_cast<float>(row.slice.first) + 1.0f);
            EXPECT_TRUE(section.same_samples(file->audio().rows(static_cast<std::size_t>(row.slice.first), frames)))
                << "a view of the buffer, not a copy";
        }
    }
}

TEST(LoadedFile, SilentChannelsAreThoseOfExactZerosInTheSection) {
    // Columns: 0 zeros with one -0.0, 1 a NaN among zeros, 2 one sample of 1e-30, 3 zeros.
    auto build = [] {
        auto file = numbered_file(20, 4);
        // Only four samples are written; the test relies on the matrix starting out as zeros for
        // the rest.
        AudioBuffer audio = AudioBuffer::matrix(20, 4);
        audio(12, 0) = -0.0f;
        audio(13, 1) = std::numeric_limits<float>::quiet_NaN();
        audio(14, 2) = 1e-30f;
        audio(2, 3) = 5.0f;  // before the section
        testing::RecordAccess::set_audio(*file, audio);
        return file;
    };
    struct Case {
        std::string name;
        std::function<void(LoadedFile&)> arrange;
        std::set<int> silent;
    };
    // Silence means equal to zero, with no threshold: -0.0 counts as zero, while NaN and 1e-30 do
    // not. Channel 3 is silent because its 5.0 sits at row 2, outside rows 10 to 20. With no
    // active section the result is empty, although channel 0 is zero throughout, so the scan does
    // not fall back to the whole record.
    for (const Case& row : {
             Case{"rows 10 to 20",
                  [](LoadedFile& f) {
                      testing::RecordAccess::fields(f).sections = std::vector<AudacitySection>{{"s", 10, 20}};
                  },
                  {0, 3}},
             Case{"no active section", [](LoadedFile&) {}, {}},
             Case{"a buffer of no rows",
                  [](LoadedFile& f) {
                      // With no rows, no channel holds a nonzero sample, yet the expected answer
                      // is the empty set and not all four channels.
                      testing::RecordAccess::fields(f).sections = std::vector<AudacitySection>{{"s", 0, 5}};
                      testing::RecordAccess::set_audio(f, AudioBuffer::matrix(0, 4));
                  },
                  {}},
         }) {
        SCOPED_TRACE(row.name);
        auto file = build();
        row.arrange(*file);
        EXPECT_EQ(file->silent_channels_in_section(), row.silent);
    }
}

// The length is end - start whatever the reference holds, and 0 when end comes before start. For 3
// to 7 of a five-sample reference, indexes 3 and 4 give 4 and 5, and the two missing samples
// become zeros.
TEST(LoadedFile, TakeEchoRefSliceCopiesWhatTheReferenceHasAndZeroPads) {
    struct Case {
        std::string name;
        bool reference;
        std::int64_t start, end;
        std::vector<float> samples;
    };
    for (const Case& row : {
             Case{"end before start", true, 3, 1, {}},
             Case{"no reference", false, 0, 3, {0, 0, 0}},
             Case{"start at the end", true, 5, 7, {0, 0}},
             Case{"start beyond the end", true, 9, 10, {0}},
             Case{"inside", true, 1, 3, {2, 3}},
             Case{"crossing the end", true, 3, 7, {4, 5, 0, 0}},
         }) {
        SCOPED_TRACE(row.name);
        auto file = numbered_file(1, 1);
        if (row.reference)
            testing::RecordAccess::fields(*file).take_echo_ref =
                std::make_shared<const AudioBuffer>(AudioBuffer::vector({1, 2, 3, 4, 5}));
        const AudioBuffer slice = file->take_echo_ref_slice(row.start, row.end);
        // The one-dimensional shape holds for the empty result too, so callers need no special
        // case for it.
        EXPECT_TRUE(slice.is_vector());
        EXPECT_EQ(std::vector<float>(slice.samples().begin(), slice.samples().end()), row.samples);
    }
}

// ---- the echo-calibration trim ----

struct TrimCase {
    std::string name;
    // Selects the path: a live take is trimmed in place through the capture handle, an ended one
    // gets a new buffer.
    bool live;
    std::optional<std::int64_t> trim;  // none: no trim waits
    std::int64_t captured;
    // Expected afterwards.
    std::int64_t loaded;
    // Rows of the trim that the captured ones could not cover. Live with 400 captured and a trim
    // of 1000, 600 remain to be skipped.
    std::int64_t skip;
    // Goes up when the trim replaces the buffer and stays 0 when the samples move within it.
    std::int64_t epoch;
    std::size_t rows;    // of the buffer
    float first_sample;  // row 0, column 1 (when loaded > 0)
    EchoCalState state;
    double t0;
};

// For 300 of 1000 rows, 700 stay, the first sample of channel 1 is 1000 + 300 + 1 = 1301, and the
// capture time becomes 10 + 300 / 1000 = 10.3. The clock moves by the full trim even if fewer rows
// were captured, so 1000 against 400 still gives 11.0.
TEST(LoadedFile, ApplyEchoCalTrimDropsTheTakesStartAndMovesTheStateOn) {
    // 2000 rows x 2 at 1000 Hz; capture started at 10 s; "pending", done next.
    for (const TrimCase& row : {
             TrimCase{"live, trim beyond the captured 400", true, 1000, 400, 0, 600, 0, 2000, 0, EchoCalState::done,
                      11.0},
             TrimCase{"ended, trim beyond the captured 400", false, 1000, 400, 0, 7, 1, 0, 0, EchoCalState::done, 11.0},
             TrimCase{"live, trim 300 of 1000", true, 300, 1000, 700, 0, 0, 2000, 1301, EchoCalState::done, 10.3},
             TrimCase{"ended, trim 300 of 1000", false, 300, 1000, 700, 7, 1, 700, 1301, EchoCalState::done, 10.3},
             TrimCase{"a trim of 0 still resolves", true, 0, 1000, 1000, 0, 0, 2000, 1001, EchoCalState::done, 10.0},
             TrimCase{"no trim waits", true, std::nullopt, 1000, 1000, 7, 0, 2000, 1001, EchoCalState::pending, 10.0},
             TrimCase{"no trim after capture", false, std::nullopt, 1000, 1000, 7, 0, 2000, 1001, EchoCalState::pending,
                      10.0},
         }) {
        SCOPED_TRACE(row.name);
        auto file = numbered_file(2000, 2, 1000);
        testing::RecordAccess::fields(*file).live = row.live;
        testing::RecordAccess::fields(*file).loaded_samples = row.captured;
        testing::RecordAccess::fields(*file).capture_t0 = 10.0;
        // An arbitrary nonzero start value, so a row can tell a skip that was set to 0 from one
        // left untouched: the ended takes and those without a trim keep the 7.
        testing::RecordAccess::fields(*file).echo_cal_skip = 7;
        testing::RecordAccess::fields(*file).echo_cal_state = EchoCalState::pending;
        testing::RecordAccess::fields(*file).echo_cal_next = EchoCalState::done;
        if (row.trim) testing::RecordAccess::fields(*file).echo_cal_trim = *row.trim;
        // A copied buffer is a second handle to the same samples. It serves later to tell a move
        // within the buffer from a replacement.
        const AudioBuffer before = file->audio();

        // While live the capture callback applies it, through the handle it writes with.
        if (row.live) {
            AudioBuffer captured = before;
            testing::RecordAccess::apply_captured_trim(*file, captured);
        } else {
            file->apply_echo_cal_trim(testing::RecordAccess::key<RecorderSlice>());
        }

        EXPECT_EQ(file->loaded_samples(), row.loaded);
        EXPECT_EQ(file->echo_cal_skip(), row.skip);
        EXPECT_EQ(file->echo_cal_epoch(), row.epoch);
        EXPECT_EQ(file->audio().frames(), row.rows);
        EXPECT_EQ(file->echo_cal_state(), row.state);
        EXPECT_DOUBLE_EQ(file->capture_t0(), row.t0);
        EXPECT_EQ(file->echo_cal_trim(), LoadedFile::NO_TRIM);
        if (row.loaded > 0) {
            EXPECT_EQ(file->audio()(0, 1), row.first_sample);
        }
        // In-place work keeps the handle that capture writes with valid. An ended take is replaced
        // instead, and a holder of the old buffer must go on reading untrimmed rows.
        if (row.epoch == 0) {
            EXPECT_TRUE(file->audio().same_samples(before)) << "moved in place";
        } else {
            EXPECT_FALSE(file->audio().same_samples(before));
            EXPECT_EQ(before(0, 1), 1001.0f) << "the old buffer stays intact for its holders";
        }
        // With 300 of 1000 trimmed, rows 300 to 999 move to 0 to 699, and row 700 still reads 1000
        // + 700 + 1 = 1701.
        if (row.live && row.trim && row.loaded > 0) {  // rows from pos - drop up keep their old contents
            EXPECT_EQ(file->audio()(static_cast<std::size_t>(row.loaded), 1),
                      static_cast<float>(1000 + row.loaded + 1));
        }
    }
}

// An unset capture time stays NaN rather than turning into an offset from zero, while the rows are
// trimmed as usual: 100 - 50 = 50.
TEST(LoadedFile, ATrimWithoutCaptureTimeLeavesItUnset) {
    auto file = numbered_file(100, 1, 1000);
    testing::RecordAccess::fields(*file).live = true;
    testing::RecordAccess::fields(*file).echo_cal_trim = 50;
    file->apply_echo_cal_trim(testing::RecordAccess::key<RecorderSlice>());
    EXPECT_TRUE(std::isnan(file->capture_t0()));
    EXPECT_EQ(file->loaded_samples(), 50);
}

TEST(LoadedFile, ATrimHandedToTheAudioThreadIsSeenWholeOnceItIsCleared) {
    // The GUI thread requests, a capture thread applies at its next block, a reader on a third
    // thread waits for the trim to clear and must then read the count and clock it produced.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<LoadedFile> made = numbered_file(48000, 2, 48000);
        testing::RecordAccess::fields(*made).live = true;
        testing::RecordAccess::fields(*made).loaded_samples = 24000;
        testing::RecordAccess::fields(*made).capture_t0 = 5.0;
        testing::RecordAccess::fields(*made).echo_cal_state = EchoCalState::pending;
        const std::shared_ptr<LoadedFile> file = std::move(made);

        // Without this flag the reader could look before the request is made, take the initial
        // NO_TRIM for a finished trim and read the old count.
        std::atomic<bool> requested{false};
        // Plain variables suffice: only the reader thread writes them, and the test reads them
        // after joining it. The start values differ from the expected ones, so a reader that never
        // stored anything would fail.
        std::int64_t seen_count = -1;
        double seen_t0 = 0.0;
        EchoCalState seen_state = EchoCalState::none;
        {
            // The handle is copied into the lambda before the thread starts, and mutable lets the
            // trim work through it by non-const reference.
            foundation::WorkerThread capture =
                foundation::start_thread("capture", [file, captured = file->audio()](std::stop_token stop) mutable {
                    // Calls made before the request find no trim waiting and change nothing, so
                    // the state stays pending and the loop goes round again. It ends by itself
                    // once a trim has been applied.
                    while (!stop.stop_requested() && file->echo_cal_state() == EchoCalState::pending)
                        testing::RecordAccess::apply_captured_trim(*file, captured);
                });
            foundation::WorkerThread reader = foundation::start_thread("reader", [&, file] {
                while (!requested.load(std::memory_order_acquire)) {
                }
                // This wait sets the order that applying must keep: count, clock and state have to
                // be visible before the trim reads as cleared.
                while (file->echo_cal_trim() != LoadedFile::NO_TRIM) {
                }
                seen_count = file->loaded_samples();
                seen_t0 = file->capture_t0();
                seen_state = file->echo_cal_state();
            });
            // Relaxed is enough here because the release store of the trim follows: a thread that
            // acquires the trim value also sees the next state. Storing the trim first would let
            // capture pick up the old one.
            testing::RecordAccess::fields(*file).echo_cal_next.store(EchoCalState::done, std::memory_order_relaxed);
            testing::RecordAccess::fields(*file).echo_cal_trim.store(4800, std::memory_order_release);
            // Stored after the trim, so a reader that sees the flag finds either 4800 or the value
            // cleared after it, not the initial NO_TRIM.
            requested.store(true, std::memory_order_release);
            reader.join();
            capture.join();
        }
        // 4800 rows at 48000 Hz are 0.1 s, hence 5.1, and row 0 now holds what was row 4800, with
        // value 4801.
        EXPECT_EQ(seen_count, 24000 - 4800);
        EXPECT_DOUBLE_EQ(seen_t0, 5.1);
        EXPECT_EQ(seen_state, EchoCalState::done);
        EXPECT_EQ(file->audio()(0, 0), 4801.0f);
    }
}

// The view covers the smaller of the loaded count and the buffer's rows: 4 of 10 first, then 2
// once the buffer has shrunk while the count still says 4.
TEST(LoadedFile, LoadedAudioNeverReachesPastTheBuffer) {
    auto file = numbered_file(10, 2);
    testing::RecordAccess::fields(*file).loaded_samples = 4;
    EXPECT_EQ(file->loaded_audio().frames(), 4u);
    EXPECT_TRUE(file->loaded_audio().same_samples(file->audio().rows(0, 4)));
    testing::RecordAccess::set_audio(*file, AudioBuffer::matrix(2, 2));  // a replacement racing an older count
    EXPECT_EQ(file->loaded_audio().frames(), 2u);
}

TEST(EchoCalState, ShowsAsItsText) {
    EXPECT_EQ(echo_cal_state_text(EchoCalState::none), "");
    EXPECT_EQ(echo_cal_state_text(EchoCalState::pending), "pending");
    EXPECT_EQ(echo_cal_state_text(EchoCalState::done), "done");
    EXPECT_EQ(echo_cal_state_text(EchoCalState::failed), "failed");
}

}  // namespace
}  // namespace tarkel::gui
