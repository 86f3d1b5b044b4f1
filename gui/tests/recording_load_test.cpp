// Opening and closing recordings on the main window: the registry keys and shown names of repeated
// loads, the drop path that reads a file's header, allocates its buffer and builds its block, the
// routing of a drop to the plug-in, calibration and recording loaders, and closing with the Undo
// that brings recordings and tracks back. Fixtures are written by libsndfile here; the window's
// workers run by hand.
#include "audio/sound_file.h"
#include "audio/tests/constant_flac.h"
#include "audio/tests/hostile_waves.h"
#include "audio/tests/length_fixtures.h"
#include "foundation/error.h"
#include "foundation/process_memory.h"
#include "foundation/tests/test_support.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_key.h"
#include "gui/model/result_queue.h"
#include "gui/tests/file_widget_probe.h"
#include "gui/tests/recording_files.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "gui/track_settings_store.h"
#include "kits/kit_registry.h"
#include "tarkel_test_paths.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

using testing::append_ixml;
using testing::le32;
using testing::write_bytes;
using testing::write_recording;

// The base of the tests here. Fixture files live in the test's own folder, and queued workers wait
// until a test runs them, so a test can look at the window in between: after finish_opening() an
// entry has its block and buffer, and after finish_loads() it also has its samples.
class RecordingLoadTest : public testing::WindowTest {
protected:
    // Builds the path only; nothing is created, so tests also use it to name files that must be
    // missing.
    std::string at(const std::string& name) { return (seams_.dir / name).string(); }
    // Returns the path as text because the registry's keys are text: the first load of a file has
    // exactly this string as its key.
    std::string wav(const std::string& name, int channels = 2, int frames = 480) {
        return write_recording(at(name), channels, frames).string();
    }
    // Opens what was dropped, runs the load workers and hands what they posted to the window.
    void finish_loads() {
        // The order matters: opening queues the load workers, running them posts their results,
        // and the window changes only when those results are drained.
        finish_opening();
        seams_.manual->run_all();
        render()._drain_results();
    }
};

// ---- keys and names ----

TEST_F(RecordingLoadTest, FurtherLoadsOfAPathTakeTheSmallestFreeCopyNumber) {
    // No such file is needed: keys are worked out from the path's text and the registry alone.
    const std::string take = "/rec/take.wav";
    // Registers the key it was given, so that the next call for the same path finds it taken.
    const auto add = [&](const std::string& path) {
        const std::string key = files()._new_file_key(path);
        probe().register_file(testing::recording(key, 1, 48000, 10));
        return key;
    };
    EXPECT_EQ(add(take), take);
    EXPECT_EQ(add(take), take + "#2");
    EXPECT_EQ(add(take), take + "#3");

    // The registry now holds the bare path and "#3". The gap at 2 is filled before a 4 is
    // considered.
    ASSERT_TRUE(testing::SliceAccess::drop_record(files(), take + "#2"));
    EXPECT_EQ(add(take), take + "#2") << "the smallest free number";
    // Now "#2" and "#3" remain. The copies do not keep the bare path reserved.
    ASSERT_TRUE(testing::SliceAccess::drop_record(files(), take));
    EXPECT_EQ(files()._new_file_key(take), take) << "the bare path returns while its copies stay";

    // A number sign inside the file name is part of the path and is not read as a copy number, so
    // the second load appends its own "#2" behind it.
    EXPECT_EQ(add("/rec/a#b.wav"), "/rec/a#b.wav");
    EXPECT_EQ(add("/rec/a#b.wav"), "/rec/a#b.wav#2");
    EXPECT_EQ(files()._new_file_key("rec/take.wav"), "rec/take.wav") << "paths are compared as text";
}

TEST_F(RecordingLoadTest, AnEntryShowsItsFileNameWithItsCopyNumber) {
    // Stands for the stamp in a sample's file name: 64 characters between two dots, which the
    // shown name leaves out.
    const std::string token(64, 'a');
    struct Row {
        const char* what;
        std::string path;
        std::string key;
        std::string shown;
    };
    // The copy number is what the key has beyond the path: "/rec/a#b.wav#2" against "/rec/a#b.wav"
    // leaves "#2", shown as "(2)", while the "#b" stays in the name.
    const std::vector<Row> rows = {
        {"a first load", "/rec/take.wav", "/rec/take.wav", "take.wav"},
        {"a further load", "/rec/take.wav", "/rec/take.wav#3", "take.wav (3)"},
        {"a number sign in the name", "/rec/a#b.wav", "/rec/a#b.wav#2", "a#b.wav (2)"},
        {"a relative path", "rec/take.wav", "rec/take.wav", "take.wav"},
        {"a stamped sample", "/s/talk." + token + ".wav", "/s/talk." + token + ".wav", "talk.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(FilesSlice::_basename_for_key(row.path, row.key), row.shown);
    }
}

// ---- loading ----

TEST_F(RecordingLoadTest, ThreeDropsOfOneFileGiveThreeEntriesEachWithItsBlockAndWorker) {
    const std::string take = wav("take.wav");
    // Three separate drops, all made before any of them is opened, so the copy numbers must come
    // out right for openings that were waiting together.
    for (int i = 0; i < 3; ++i) probe().shell()._on_drop({QString::fromStdString(take)});
    EXPECT_TRUE(keys().empty()) << "opened on a worker";
    finish_opening();
    const std::vector<std::string> expected{take, take + "#2", take + "#3"};
    EXPECT_EQ(keys(), expected);
    EXPECT_EQ(block_keys(), expected) << "each block after the ones before it";
    const std::vector<std::string> shown{"take.wav", "take.wav (2)", "take.wav (3)"};
    // This loop sees the state between opening and reading: entry, block and full-size buffer are
    // there, the samples are not.
    for (std::size_t i = 0; i < 3; ++i) {
        const LoadedFile& lf = *files().registry().find(expected[i]);
        EXPECT_EQ(lf.path(), take) << "every load reads the file itself";
        EXPECT_EQ(lf.basename(), shown[i]);
        EXPECT_EQ(testing::FileWidgetProbe(*probe().blocks()[i]).name_label()->text().toStdString(),
                  "<b>" + shown[i] + "</b>");
        EXPECT_TRUE(lf.loading());
        EXPECT_EQ(lf.loaded_samples(), 0);
        EXPECT_EQ(lf.audio().frames(), 480u);
        // Every sample of the fixture is 1000/32768, so a zero here can only mean that nothing has
        // been read yet.
        EXPECT_EQ(lf.audio()(100, 1), 0.0f) << "zero-filled until its worker reads it";
        EXPECT_EQ(files().blocks()[i]->processor_panes().size(), 1u) << "its first track";
    }
    // One load worker for each entry, queued by the opening and not yet run.
    EXPECT_EQ(seams_.manual->pending(), 3u);
    EXPECT_TRUE(statuses_.empty()) << "no message marks a load";

    finish_loads();
    const LoadedFile& first = *files().registry().find(take);
    EXPECT_FALSE(first.loading());
    EXPECT_EQ(first.loaded_samples(), 480);
    // The same sample as in the loop above, now holding the fixture's value.
    EXPECT_NE(first.audio()(100, 1), 0.0f);
}

TEST_F(RecordingLoadTest, WhatCannotBeOpenedIsSkippedOrNamedAndTheOtherPathsLoad) {
    std::filesystem::create_directories(at("folder"));
    seams_.dir.write("notes.txt", "not audio\n");
    seams_.dir.write("empty.wav", "");
    // The RIFF size agrees with the content: 4 bytes of "WAVE", 8 of chunk header and 16 of format
    // make 28. What is wrong with the file is only that no data chunk follows.
    seams_.dir.write("nodata.wav",
                     "RIFF" + le32(28) + "WAVE" + "fmt " + le32(16) +
                         std::string("\x01\x00\x01\x00\x80\xbb\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00", 16));
    // A LIST sub-chunk of nearly 4 GiB, on which the sound-file library's open never returned.
    seams_.dir.write("circle.wav", tarkel::testing::circle_wav(0xFFFFFFF7));
    const std::string good = wav("good.wav");
    // Each row is one drop: the paths in their order and the status messages it must give, in the
    // same order.
    struct Row {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> statuses;
    };
    // A folder, a missing file and an empty path are passed over without a message, while a file
    // that exists but does not open gets one line of its own. In the last row the byte count in
    // the message is the size the fixture was built with, 0xFFFFFFF7 = 4294967287.
    const std::vector<Row> rows = {
        {"a folder, a missing file, a text file and a WAV",
         {at("folder"), at("missing.wav"), at("notes.txt"), good},
         {"Failed to open notes.txt: Format not recognised."}},
        {"an empty path and an empty file",
         {"", at("empty.wav"), good},
         {"Failed to open empty.wav: Format not recognised."}},
        {"a WAV without data, the last message kept",
         {at("nodata.wav"), good, at("notes.txt")},
         {"Failed to open nodata.wav: Error in WAV file. No 'data' chunk marker.",
          "Failed to open notes.txt: Format not recognised."}},
        {"a WAV the library's open never returned on",
         {at("circle.wav"), good},
         {"Failed to open circle.wav: its LIST chunk at byte 36 holds a sub-chunk 'ABCD' of 4294967287 bytes, which "
          "runs past the end of the LIST chunk"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        statuses_.clear();
        // The rows share one window and good.wav stays loaded from row to row under a new copy
        // number, so the checks compare with the count before the drop.
        const std::size_t before = files().registry().size();
        files()._handle_drop(row.paths);
        finish_opening();
        EXPECT_EQ(statuses_, row.statuses);
        EXPECT_EQ(files().registry().size(), before + 1) << "the WAV alone is loaded";
        EXPECT_EQ(files().blocks().size(), before + 1);
        // The load workers are never run in this test, so the pending ones add up to one for each
        // recording registered so far.
        EXPECT_EQ(seams_.manual->pending(), before + 1);
    }
}

// A file whose samples do not fit into what is free is refused before anything is allocated, one
// holding more than any machine and one of a few megabytes beside a megabyte free alike, and the
// next file of the drop loads.
TEST_F(RecordingLoadTest, AFileHoldingMoreThanIsFreeIsRefusedBeforeAllocating) {
    // Each row pairs a file with the free memory the process is told it has, and the one line the
    // refusal must give.
    struct Row {
        const char* what;
        std::filesystem::path file;
        std::uint64_t free;
        std::string status;
    };
    // Samples are held as 4-byte floats, whatever the file stores. 2^36 frames x 8 channels x 4
    // bytes is 2^41 bytes, about 2199 GB; 480,000 frames x 2 channels x 4 bytes is 3,840,000
    // bytes, shown as 4 MB and more than the 1,500,000 said to be free.
    const std::vector<Row> rows = {
        {"more than any machine", testing::write_huge_recording(at("huge.rf64")), 18'050'000'000,
         "Failed to open huge.rf64: not enough memory for huge.rf64: it needs 2199.1 GB as samples, 18.0 GB is free"},
        {"more than is free", wav("big.wav", 2, 480'000), 1'500'000,
         "Failed to open big.wav: not enough memory for big.wav: it needs 4 MB as samples, 1 MB is free"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        statuses_.clear();
        // Must be alive while finish_opening() runs, as the opening is where the file is measured
        // against free memory.
        const foundation::FreeMemoryStandIn free(row.free, foundation::FreeMemoryStandIn::Figure::fixed);
        // Small enough for either row: 480 frames x 2 channels x 4 bytes is 3,840 bytes.
        const std::string after = wav("after.wav");
        files()._handle_drop({row.file.string(), after});
        finish_opening();
        EXPECT_EQ(statuses_, std::vector<std::string>{row.status});
        // Looked up through the newest key and compared by path, because the second row loads
        // after.wav again and its key is then "after.wav#2".
        EXPECT_EQ(lf(keys().back()).path(), after) << "the next file loads";
        EXPECT_FALSE(files().registry().find(row.file.string()));
    }
}

// A FLAC of constant frames, 2.3 MB decoding to a day of eight channels (132.8 GB as samples),
// dropped with 256 MB free: it is refused in one line where what is free ends, its entry closed with
// nothing of it left, and the window goes on: the next drop loads.
TEST_F(RecordingLoadTest, ADayOfConstantFramesIsRefusedWhereWhatIsFreeEndsAndTheWindowGoesOn) {
    const std::string day =
        tarkel::testing::write_constant_flac(at("day.flac"), tarkel::testing::DAY_OF_FRAMES, 8).string();
    {
        // 256 << 20 is 268,435,456 bytes. The figure holds for this scope, so the drop further
        // down is not measured against it.
        const foundation::FreeMemoryStandIn tight(std::uint64_t{256} << 20);
        files()._handle_drop({day});
        // The load workers have to run here, not just the opening: a FLAC buffer starts empty and
        // grows while it is read, so the shortage shows up during the read.
        finish_loads();
    }
    EXPECT_FALSE(files().registry().find(day));
    EXPECT_TRUE(files().blocks().empty());
    // Guards the back() calls below, which need at least one message.
    ASSERT_FALSE(statuses_.empty());
    // Matches the start of the line; the two amounts that follow are left open.
    EXPECT_NE(statuses_.back().find("not enough memory for day.flac: it needs "), std::string::npos)
        << statuses_.back();
    const std::string after = wav("after.wav");
    files()._handle_drop({after});
    finish_loads();
    // after.wav is the only key, so the refused recording left no entry behind.
    EXPECT_EQ(keys(), std::vector<std::string>{after});
    EXPECT_EQ(lf(after).loaded_samples(), 480);
}

TEST_F(RecordingLoadTest, TheBufferAndChannelNamesFollowTheFile) {
    const std::string named = wav("named.wav", 3);
    // The interleave index counts from 1 and the list leaves out 2, so the second channel gets an
    // empty name. The blanks around "Rear" are there to be trimmed.
    append_ixml(named,
                "<BWFXML><TRACK_LIST><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Front</NAME></TRACK>"
                "<TRACK><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME> Rear </NAME></TRACK></TRACK_LIST></BWFXML>");
    // The same shape as the plain WAV below, so the two rows differ in the format and in what is
    // allocated at opening.
    const std::string flac = write_recording(at("take.flac"), 2, 480, SF_FORMAT_FLAC | SF_FORMAT_PCM_16).string();
    // A WAV file's chunks say what it holds, so its buffer is whole from the start; a FLAC file's
    // count is a claim, and its buffer grows as it is read.
    struct Row {
        const char* what;
        std::string path;
        std::size_t frames;
        std::size_t channels;
        std::optional<std::vector<std::string>> names;
        std::size_t frames_at_open;
    };
    // No names (nullopt) means the file has no track list at all, which differs from a list that
    // leaves a channel unnamed, an empty string in its place. The last row keeps its two channels
    // although it has no frames.
    const std::vector<Row> rows = {
        {"a WAV with its track list", named, 480, 3, std::vector<std::string>{"Front", "", "Rear"}, 480},
        {"a WAV without iXML", wav("plain.wav"), 480, 2, std::nullopt, 480},
        {"a FLAC file", flac, 480, 2, std::nullopt, 0},
        {"mono: one column", wav("mono.wav", 1), 480, 1, std::nullopt, 480},
        {"no frames", wav("silent.wav", 2, 0), 0, 2, std::nullopt, 0},
    };
    // Only the openings run in this loop, so the buffers are seen as they were allocated, before
    // any load worker touched them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        files()._handle_drop({row.path});
        finish_opening();
        // Each row has a path of its own, so the key is the plain path.
        const LoadedFile& lf = *files().registry().find(row.path);
        EXPECT_EQ(lf.audio().frames(), row.frames_at_open);
        EXPECT_EQ(lf.audio().channels(), row.channels);
        EXPECT_FALSE(lf.audio().is_vector()) << "two-dimensional also for one channel";
        EXPECT_EQ(lf.n_channels(), static_cast<int>(row.channels));
        EXPECT_EQ(lf.sample_rate(), 48000);
        EXPECT_EQ(lf.channel_names(), row.names);
    }
    // Runs the load workers of all five rows together; the rows are then checked a second time
    // against what was read.
    finish_loads();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LoadedFile& lf = *files().registry().find(row.path);
        EXPECT_FALSE(lf.loading()) << "every worker ran to its end";
        EXPECT_EQ(lf.loaded_samples(), static_cast<std::int64_t>(row.frames));
        // This is where the FLAC row has grown from 0 to 480 frames, while the WAV rows kept their
        // size.
        EXPECT_EQ(lf.audio().frames(), row.frames);
        EXPECT_EQ(lf.audio().channels(), row.channels);
        EXPECT_FALSE(lf.audio().is_vector());
    }
}

// The committed recordings whose headers claim other than they hold (audio/tests/length_fixtures.h)
// load what they hold: a FLAC of unknown or overstated length grows its buffer as it is
// read, never sized by the claim (2^36 - 1 frames included), a Wave64 file's chunk after its audio
// is no sound, and a data chunk that claims nothing loads empty. Each claim that differs is said in
// one line, on standard error and in the status bar, and the track spans what was read.
TEST_F(RecordingLoadTest, ARecordingLoadsWhatItHoldsWhateverItsHeaderClaims) {
    for (const tarkel::testing::LengthFixture& row : tarkel::testing::length_fixtures()) {
        const std::string name = row.path.filename().string();
        SCOPED_TRACE(name);
        const std::string path = row.path.string();
        statuses_.clear();
        // Made anew for each file, so the text checked below holds the lines of this load alone.
        tarkel::testing::CapturedStderr err;
        files()._handle_drop({path});
        // Nothing is reported at the drop itself; a differing claim can be told only once the file
        // has been read.
        EXPECT_TRUE(statuses_.empty()) << "opened";
        finish_loads();
        const LoadedFile& loaded = lf(path);
        EXPECT_FALSE(loaded.loading());
        EXPECT_EQ(loaded.loaded_samples(), row.frames);
        EXPECT_EQ(loaded.audio().frames(), static_cast<std::size_t>(row.frames)) << "no silence past the file's end";
        EXPECT_EQ(loaded.audio().channels(), 2u);
        // A file whose header tells the truth has an empty note and gets the plain "Loaded x.";
        // any other gets its line after a colon.
        EXPECT_EQ(statuses_.back(), row.note.empty() ? "Loaded " + name + "." : "Loaded " + name + ": " + row.line());
        // For a file without a note both sides are npos, meaning that no "[load] " line was
        // printed at all.
        EXPECT_EQ(err.text().find("[load] "),
                  row.note.empty() ? std::string::npos : err.text().find("[load] " + row.line() + "\n"))
            << err.text();
        const ProcessorPane& track = pane(*files().blocks().back());
        // A recording that loaded empty has no length for the plot to span, so its axis is not
        // checked.
        if (row.frames > 0) {
            // The axis is in seconds and the fixtures run at 16 kHz: 8000 frames would end it at
            // 0.5.
            EXPECT_EQ(track.plot()->main_lane().panel().x.limits().highest, static_cast<double>(row.frames) / 16000.0);
        }
        // Closed again, so that the next file is opened into a window without recordings.
        files()._on_file_remove_requested(path);
    }
}

// While a file whose length only reading tells loads, its block is gated by what its header says,
// as the same audio in a WAV file is from the start: the kits it cannot drive greyed, as they stay
// once it has loaded.
TEST_F(RecordingLoadTest, AFileOfUnknownLengthIsGatedByItsHeaderWhileItLoads) {
    const tarkel::testing::LengthFixture flac = tarkel::testing::flac_length_fixtures().front();
    int rate = 0;
    // Decodes the FLAC completely and writes the result as a WAV at the same rate. The two files
    // then differ in whether the length is known at opening, not in channels, rate or sound.
    const signal::AudioBuffer held = audio::read_sound_file(flac.path, &rate);
    const std::string twin = at("twin.wav");
    audio::write_float_sound_file(twin, held, rate);
    // The WAV comes first in the drop, so blocks[0] is the reference and blocks[1] the file under
    // test.
    files()._handle_drop({twin, flac.path.string()});
    finish_opening();
    const std::span<const FileWidget* const> blocks = files().blocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<std::string> wav_rows = kit_rows(*blocks[0]);
    // Without a greyed kit the comparisons below would prove nothing: two lists with everything
    // enabled are equal even if no gating takes place.
    ASSERT_TRUE(std::ranges::any_of(wav_rows, [](const std::string& row) { return row.ends_with(" (off)"); }))
        << "a kit the two channels at 16 kHz cannot drive";
    // The buffer is still empty, so the greyed rows in the next check cannot come from its length.
    EXPECT_EQ(lf(flac.path.string()).audio().frames(), 0u) << "no rows yet";
    EXPECT_EQ(kit_rows(*blocks[1]), wav_rows) << "while it loads";
    EXPECT_EQ(sources(*blocks[1]), sources(*blocks[0]));
    finish_loads();
    // Checked again after the read, when the real length is known: the rows must not change under
    // the user.
    EXPECT_EQ(kit_rows(*blocks[1]), wav_rows) << "once loaded";
}

// ---- hostile sidecars ----

// A label sidecar that is a FIFO nobody writes, a link to an endless device, a folder or a file
// over the cap is refused with its line, unread, and the recording loads without sections.
TEST_F(RecordingLoadTest, ASidecarThatIsNoPlainFileOrTooLargeIsRefusedAndTheRecordingLoads) {
    // The sidecar is found by name beside the recording: folder.wav goes with folder_labels.txt.
    const std::string folder_wav = wav("folder.wav");
    std::filesystem::create_directories(at("folder_labels.txt"));
    const std::string fifo_wav = wav("fifo.wav");
    // Opening a FIFO for reading normally blocks until somebody writes to it, so a loader that
    // simply opened it would hang the test here.
    ASSERT_EQ(::mkfifo(at("fifo_labels.txt").c_str(), 0600), 0);
    const std::string zero_wav = wav("zero.wav");
    // A link, so the check has to look at what the link leads to. Reading /dev/zero never reaches
    // an end.
    std::filesystem::create_symlink("/dev/zero", at("zero_labels.txt"));
    const std::string big_wav = wav("big.wav");
    {
        std::ofstream big(at("big_labels.txt"), std::ios::binary);
        // Seeking ahead and writing one byte gives a file of 65 MiB + 1 byte, over the cap of 64
        // MiB, without storing the bytes in between.
        big.seekp(static_cast<std::streamoff>(65) << 20);  // 65 MiB, sparse
        big.put('\n');
    }
    // Starts before the drop, as the refusals are printed while the recordings are opened and
    // loaded.
    tarkel::testing::CapturedStderr err;
    // All four in one drop, so that a refusal also has to leave the recordings after it alone.
    probe().shell()._on_drop({QString::fromStdString(folder_wav), QString::fromStdString(fifo_wav),
                              QString::fromStdString(zero_wav), QString::fromStdString(big_wav)});
    finish_loads();
    for (const std::string& path : {folder_wav, fifo_wav, zero_wav, big_wav}) {
        SCOPED_TRACE(path);
        const LoadedFile& loaded = lf(path);
        EXPECT_FALSE(loaded.loading()) << "loaded";
        EXPECT_EQ(loaded.loaded_samples(), 480);
        // No sections at all, rather than an empty list.
        EXPECT_FALSE(loaded.sections());
    }
    // Each refusal is looked for separately, so the order in which the four lines are printed does
    // not matter.
    EXPECT_NE(err.text().find("[sections] " + at("folder_labels.txt") + ": Is a directory\n"), std::string::npos)
        << err.text();
    EXPECT_NE(err.text().find("[sections] " + at("fifo_labels.txt") + ": not a regular file\n"), std::string::npos);
    EXPECT_NE(err.text().find("[sections] " + at("zero_labels.txt") + ": not a regular file\n"), std::string::npos);
    EXPECT_NE(err.text().find("[sections] " + at("big_labels.txt") + ": larger than 64 MiB\n"), std::string::npos);
}

TEST_F(RecordingLoadTest, ASidecarOfAMillionSectionsKeepsTheFirstTenThousand) {
    // 48,000 frames are one second at the default 48 kHz, so the rows from 0 to 0.5 s lie inside
    // the recording.
    const std::string many = wav("many.wav", 1, 48000);
    {
        std::ofstream labels(at("many_labels.txt"), std::ios::binary);
        // Names that share no prefix of five code points, so every row is a section of its own.
        for (int i = 0; i < 1000000; ++i) labels << "0\t0.5\t" << i << "\n";
    }
    tarkel::testing::CapturedStderr err;
    probe().shell()._on_drop({QString::fromStdString(many)});
    finish_loads();
    // An assertion, because the next line dereferences the sections.
    ASSERT_TRUE(lf(many).sections());
    // Together with the literal 10000 in the next check this pins the constant: changing
    // MAX_SECTIONS alone makes the test fail.
    EXPECT_EQ(lf(many).sections()->size(), MAX_SECTIONS);
    EXPECT_EQ(testing::FileWidgetProbe(*probe().blocks().back()).section_combo()->count(), 10000);
    // The line is printed for the whole file, not for each row dropped. A failure shows just the
    // first 400 characters of what was captured.
    EXPECT_NE(
        err.text().find("[sections] " + at("many_labels.txt") + ": more than 10000 sections; the first 10000 kept\n"),
        std::string::npos)
        << err.text().substr(0, 400);
}

// A WAV whose iXML chunk lies behind a million empty chunks after its audio: the drop returns
// before the file is read, the window's timer turns while the opening waits for its worker, and
// once that has run the block names its channels as the chunk does.
TEST_F(RecordingLoadTest, AWavOfAMillionChunksOpensOnAWorkerWhileTheWindowTurns) {
    const std::string path = wav("chunks.wav", 2, 480);
    // Each empty chunk is 8 bytes of id and size, so this adds 8,000,000 bytes of headers to walk
    // through.
    testing::append_empty_chunks(path, 1'000'000);
    // Appended last, so the channel names can be found only by getting past all the empty chunks.
    append_ixml(path,
                "<BWFXML><TRACK_LIST><TRACK><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Front</NAME></TRACK>"
                "<TRACK><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>Rear</NAME></TRACK></TRACK_LIST></BWFXML>");
    // Counts turns of the event loop. If the opening blocked the GUI thread, the timer could not
    // fire and the count would stay at zero.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    files()._handle_drop({path}, false, QString("External"));
    EXPECT_TRUE(keys().empty()) << "nothing read on the GUI thread";
    EXPECT_TRUE(views::testing::pump_until([&ticks] { return ticks >= 5; })) << "the window turns while it opens";
    // Asked again after the turns: the opening waits for its worker, which runs by hand here, so
    // turning the loop alone registers nothing.
    EXPECT_TRUE(keys().empty());
    // Shows that the drop did hand the opening to a worker, and that it is the latest one started.
    EXPECT_EQ(seams_.manual->started().back(), "file-open");

    finish_opening();
    ASSERT_EQ(keys(), std::vector<std::string>{path});
    EXPECT_EQ(lf(path).channel_names(), (std::vector<std::string>{"Front", "Rear"}));
    // The track's source row carries the name from the chunk, where a file without names would
    // show "Channel 0".
    EXPECT_EQ(pane(*files().blocks().back()).selected_source().toStdString(), "Front");
    finish_loads();
    EXPECT_FALSE(lf(path).loading());
    EXPECT_EQ(lf(path).loaded_samples(), 480);
}

TEST_F(RecordingLoadTest, ASampleLoadsAsADropOnItsKitHint) {
    const std::string sample = wav("sample.wav", 1);
    // The second argument is the kit the sample is meant for; the block has to come up with it
    // selected.
    files()._on_sample_clicked(sample, QString("External"));
    finish_opening();
    // The key is the plain path, as with any first load, and the assertion guards the at(0) calls
    // below.
    ASSERT_EQ(keys(), std::vector<std::string>{sample});
    EXPECT_EQ(probe().blocks().at(0)->selected_hardware(), "External");
    EXPECT_EQ(probe().blocks().at(0)->processor_panes().size(), 1u);
}

// ---- routing ----

class DropRoutingTest : public RecordingLoadTest {
protected:
    DropRoutingTest() {
        // What each loader was handed, and how many recordings were registered when it was: the
        // plug-ins loader names in its box the files it refused (none here is a plug-in), and the
        // calibration loader is the window's seam, which refuses each path it is handed.
        seams_.dialogs->while_open = [this](const views::testing::ScriptedDialogs::Call& call) {
            // Other boxes may open during a test; only the one with this caption is recorded as
            // the plug-ins loader.
            if (call.caption == "Load Plugin")
                calls_.push_back({"plug-ins", call.dir_or_text.toStdString(), files().registry().size()});
        };
        ctx().deps.load_dod_calibration = [this](const std::filesystem::path& path) -> std::string {
            // Recorded before the throw, so a refused calibration still counts as handed over.
            calls_.push_back({"calibrations", path.string(), files().registry().size()});
            throw kits::KitRegistryError("not a calibration file");
        };
    }
    // One loader call as the tests compare it. A recordings_before of 0 proves that the loader ran
    // before any recording of the drop was registered. Equality lets a test compare the whole
    // list, order included, and PrintTo is what googletest uses to print an entry when that fails.
    struct Call {
        std::string loader;
        std::string what;  // the plug-ins box's text, the calibration's path
        std::size_t recordings_before;
        friend bool operator==(const Call&, const Call&) = default;
        friend void PrintTo(const Call& call, std::ostream* os) {
            *os << call.loader << " [" << call.what << "] after " << call.recordings_before << " recordings";
        }
    };
    // Turns the tests' paths into the list of Qt strings that the drop handler takes.
    static QStringList list(const std::vector<std::string>& paths) {
        QStringList out;
        for (const std::string& p : paths) out.append(QString::fromStdString(p));
        return out;
    }
    std::vector<Call> calls_;
};

TEST_F(DropRoutingTest, PlugInsGoFirstThenCalibrationsThenTheRecordingsInDropOrder) {
    // Set before the drop, because the routing depends on it: calibration files have a loader of
    // their own only on the dev channel.
    ctx()._is_dev_channel = true;
    const std::string a = wav("a.wav");
    const std::string b = wav("b.wav");
    // The kinds are mixed on purpose and two suffixes are in upper case. Neither the plug-ins nor
    // the calibrations exist on disk, so they are told apart by their names alone.
    probe().shell()._on_drop(list({b, at("cal.dod"), at("kit.vmp2"), a, at("Kit.ZIP"), at("CAL2.DOD")}));
    finish_jobs();
    // The two plug-ins are named together in one box, while the calibration loader is called once
    // for each file. Within a kind the drop's order is kept.
    EXPECT_EQ(calls_, (std::vector<Call>{{"plug-ins",
                                          "These plugins could not be loaded:\n\n"
                                          "\u2022 kit.vmp2: no such file or directory\n"
                                          "\u2022 Kit.ZIP: No such file or directory",
                                          0},
                                         {"calibrations", at("cal.dod"), 0},
                                         {"calibrations", at("CAL2.DOD"), 0}}));
    // b before a, as dropped, not sorted by name.
    EXPECT_EQ(keys(), (std::vector<std::string>{b, a}));
}

TEST_F(DropRoutingTest, OnTheStableChannelACalibrationIsARecordingPath) {
    ctx()._is_dev_channel = false;
    // The file has to exist: a missing one is passed over without a message, and then the last
    // check could not tell that it was opened as audio.
    seams_.dir.write("CAL.DOD", "calibration\n");
    probe().shell()._on_drop(list({at("CAL.DOD")}));
    finish_opening();
    // Neither loader was asked, so the only trace of the file is the message from opening it as a
    // recording.
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(statuses_, std::vector<std::string>{"Failed to open CAL.DOD: Format not recognised."});
}

TEST_F(DropRoutingTest, OneRecordingNamedTwiceLoadsTwiceAndAnEmptyDropCallsNothing) {
    const std::string a = wav("a.wav");
    // Unlike three drops of one path, here a single drop names it twice; the list is not reduced
    // to its distinct paths.
    probe().shell()._on_drop(list({a, a}));
    finish_opening();
    EXPECT_EQ(keys(), (std::vector<std::string>{a, a + "#2"}));
    // The two loads from before must stay as they are, and no box or message may appear.
    probe().shell()._on_drop({});
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(keys().size(), 2u);
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(RecordingLoadTest, ARefusedCalibrationIsNamedAndItsRecordingStillLoads) {
    ctx()._is_dev_channel = true;
    // Replaces the window's loader with one that refuses whatever it is handed, so the content of
    // cal.dod plays no part.
    ctx().deps.load_dod_calibration = [](const std::filesystem::path&) -> std::string {
        throw kits::KitRegistryError("not a calibration file");
    };
    const std::string a = wav("a.wav");
    seams_.dir.write("cal.dod", "RIFF");
    probe().shell()._on_drop({QString::fromStdString(at("cal.dod")), QString::fromStdString(a)});
    finish_jobs();
    // One box for the whole drop, and an assertion because calls[0] is read next.
    ASSERT_EQ(seams_.dialogs->calls.size(), 1u);
    EXPECT_EQ(seams_.dialogs->calls[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n• cal.dod: not a calibration file");
    EXPECT_FALSE(files().registry().find(at("cal.dod"))) << "never opened as audio";
    // The refusal does not end the drop; the recording named after the calibration is still
    // opened.
    EXPECT_EQ(keys(), (std::vector<std::string>{a}));
}

// ---- closing and Undo ----

class UndoTest : public RecordingLoadTest {
protected:
    // A dropped recording on External with `n_tracks` tracks, each on its Channel row and gain.
    FileWidget& opened(const std::string& path, int n_tracks = 1) {
        files()._handle_drop({path}, false, QString("External"));
        finish_opening();
        // A new block is added at the end, so the newest one is the recording just opened. The
        // reference is good until that recording is closed.
        FileWidget& fw = *probe().blocks().back();
        while (static_cast<int>(fw.processor_panes().size()) < n_tracks) panes()._add_processor_pane(fw);
        return fw;
    }
    // The settings of a track that must survive closing and Undo, as plain values, so they can be
    // compared after the panes themselves are gone.
    struct Track {
        std::string source;
        int sample_rate;
        int gain_db;
        friend bool operator==(const Track&, const Track&) = default;
    };
    static std::vector<Track> tracks(const FileWidget& fw) {
        std::vector<Track> out;
        for (const ProcessorPane* pp : fw.processor_panes())
            out.push_back({pp->selected_source().toStdString(), pp->selected_sample_rate(), pp->selected_gain_db()});
        return out;
    }
    // Takes the registry key, not the path: with two loads of one file, "a.wav#2" closes the
    // second.
    void close(const std::string& key) { files()._on_file_remove_requested(key); }
    // Restoring a recording opens its file on a worker, so the status and the block are there only
    // after finish_opening().
    void undo() {
        files()._undo();
        finish_opening();
    }
};

TEST_F(UndoTest, TheTenNewestRemovalsComeBackNewestFirstAndThenNothingIsLeft) {
    // Six recordings of two tracks; a track removed and its recording closed for the first five,
    // then the sixth closed: eleven entries, of which the oldest (a track of r0) drops out.
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(wav("r" + std::to_string(i) + ".wav"));
        opened(paths.back(), 2);
    }
    for (int i = 0; i < 5; ++i) {
        // The front block is always recording i, since the ones before it have been closed
        // already. Passing true leaves an Undo entry for the track, which the closing below then
        // covers with its own.
        panes()._remove_proc_pane(files().blocks().front()->processor_panes().back()->proc_id(), true);
        close(paths[static_cast<std::size_t>(i)]);
    }
    close(paths[5]);
    // Five tracks and six recordings make eleven entries; the stack keeps ten and lets go of the
    // oldest.
    ASSERT_EQ(files().undo_stack().size(), 10u);

    statuses_.clear();
    for (int i = 0; i < 10; ++i) undo();
    // A recording was closed after its track was removed, so its entry lies on top and comes back
    // first. The track then finds its recording open again, which it needs.
    const std::vector<std::string> expected{
        "Restored r5.wav.", "Restored r4.wav.", "Restored track.",  "Restored r3.wav.", "Restored track.",
        "Restored r2.wav.", "Restored track.",  "Restored r1.wav.", "Restored track.",  "Restored r0.wav."};
    EXPECT_EQ(statuses_, expected);
    // Each restored recording goes to the end, so the blocks now stand in the reverse of their
    // first order.
    EXPECT_EQ(keys(), (std::vector<std::string>{paths[5], paths[4], paths[3], paths[2], paths[1], paths[0]}));
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Index 5 is r0, which comes back without its removed track. r5 at index 0 never lost a
        // track, and the other four got theirs back.
        EXPECT_EQ(files().blocks()[i]->processor_panes().size(), i == 5 ? 1u : 2u)
            << "r0's removed track was the entry pushed out";
    }

    tarkel::testing::CapturedStderr err;
    // The stack is empty by now; one more Undo has to say so and change nothing.
    undo();
    EXPECT_EQ(statuses_.back(), "Nothing to undo.");
    EXPECT_EQ(err.text(), "[undo] _undo fired; stack depth=0\n");
}

TEST_F(UndoTest, AClosedRecordingReturnsWithItsKitAndTracksAfterTheOpenOnes) {
    const std::string a = wav("a.wav", 2);
    const std::string other = wav("other.wav", 2);
    FileWidget& fw = opened(a, 3);
    // The tracks are made to differ from each other in source or gain, so a restore that mixed up
    // their order or dropped one would show.
    pane(fw, 1).set_selected_source("Channel 1");
    pane(fw, 1).set_gain_db(-6);
    pane(fw, 2).set_gain_db(4);
    // Copied as values before the closing, because the block they are read from does not outlive
    // it.
    const std::vector<Track> before = tracks(fw);
    // A second recording stays open, so the restored one has something to be placed after.
    opened(other);

    tarkel::testing::CapturedStderr err;
    close(a);
    EXPECT_EQ(err.text(), "[undo] pushed file-remove snapshot path='" + a + "' hw='External' depth=1\n");
    EXPECT_EQ(statuses_.back(), "Closed a.wav.");
    // Registry and blocks are both checked, as closing has to remove the recording from each of
    // them.
    EXPECT_EQ(keys(), std::vector<std::string>{other});
    EXPECT_EQ(block_keys(), std::vector<std::string>{other});

    undo();
    EXPECT_EQ(statuses_.back(), "Restored a.wav.");
    ASSERT_EQ(block_keys(), (std::vector<std::string>{other, a})) << "after the open recordings";
    const FileWidget& back = *files().blocks().back();
    EXPECT_EQ(tracks(back), before);
    EXPECT_EQ(back.selected_hardware(), "External");
    // Undo uses up the entry it restores.
    EXPECT_TRUE(files().undo_stack().empty());
    // The three are a's first load, other.wav and the restored a. Closing a recording does not
    // take its worker out of the queue.
    ASSERT_EQ(seams_.manual->pending(), 3u) << "one load worker each, the restored one after its tracks";
}

TEST_F(UndoTest, AnEntryRebuildsWhatItCanOfItsTracksAndKit) {
    const std::string a = wav("a.wav", 2);
    // An entry as it might lie on the stack, and the tracks, key and shown name it has to produce.
    struct Row {
        const char* what;
        FileUndoEntry entry;
        std::vector<Track> tracks;
        std::string key;
        std::string shown;
    };
    opened(a);  // the restored copy takes "#2"
    // What is no longer offered falls back piece by piece: "Gone Kit" gives External, the rate
    // 12345 gives 48000 and "Gone Mode" gives "Channel 0". The rest of the entry is kept, such as
    // the gain of 5 in the last row.
    const std::vector<Row> rows = {
        {"no tracks: one placeholder track", {a, "External", {}}, {{"Channel 0", 48000, 0}}, a + "#2", "a.wav (2)"},
        {"a kit no longer offered, an unoffered rate, no gain",
         {a, "Gone Kit", {{"Channel 1", std::nullopt, 12345, 0}}},
         {{"Channel 1", 48000, 0}},
         a + "#2",
         "a.wav (2)"},
        {"a source no longer offered keeps the track's own row",
         {a, "External", {{"Gone Mode", std::nullopt, 48000, 5}}},
         {{"Channel 0", 48000, 5}},
         a + "#2",
         "a.wav (2)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Pushed by hand, as closing a real recording could not produce a kit, a rate or a source
        // that is not offered.
        files()._push_undo(row.entry);
        undo();
        EXPECT_EQ(statuses_.back(), "Restored a.wav.") << "the plain file name";
        const LoadedFile& lf = *files().registry().find(row.key);
        EXPECT_EQ(lf.basename(), row.shown);
        const FileWidget& fw = *files().blocks().back();
        EXPECT_EQ(fw.selected_hardware(), "External");
        EXPECT_EQ(tracks(fw), row.tracks);
        // Frees "#2" for the next row. The closing pushes an entry of its own, which the line
        // below clears so that each row starts with an empty stack.
        close(row.key);
        testing::SliceAccess::clear_undo(files());
    }
}

TEST_F(UndoTest, AFileGoneOrUnreadableBeforeUndoGivesItsMessageAndTheNextOlderEntryFollows) {
    const std::string a = wav("a.wav");
    const std::string b = wav("b.wav");
    const std::string c = wav("c.wav");
    // Opened and closed in the same order, so from newest to oldest the stack holds b, a, c.
    for (const std::string& path : {c, a, b}) opened(path);
    for (const std::string& path : {c, a, b}) close(path);
    std::filesystem::remove(b);
    // a.wav is still on disk but no longer audio, which must be told apart from b.wav, which is
    // gone.
    seams_.dir.write("a.wav", "not audio any more\n");

    // A failed Undo also uses up its entry. If it stayed on top, it would block everything older,
    // and c could never be reached.
    undo();
    EXPECT_EQ(statuses_.back(), "Can't undo -- the file is no longer on disk.");
    undo();
    EXPECT_EQ(statuses_.back(), "Failed to open a.wav: Format not recognised.");
    // Neither failure may leave a half-made recording behind, in the registry or as a block.
    EXPECT_TRUE(keys().empty()) << "nothing registered";
    EXPECT_TRUE(files().blocks().empty());
    undo();
    EXPECT_EQ(statuses_.back(), "Restored c.wav.");
    EXPECT_EQ(keys(), std::vector<std::string>{c});
}

TEST_F(UndoTest, ATrackComesBackOnItsRecordingOnlyWhileItIsOpen) {
    const std::string a = wav("a.wav", 2);
    FileWidget& fw = opened(a, 2);
    ProcessorPane& removed = pane(fw, 1);
    removed.set_selected_source("Channel 1");
    removed.set_gain_db(3);
    // Copied now, since the pane it belongs to is removed in the next line.
    const std::optional<std::string> color = removed.color();
    // The track's entry goes on the stack first and the recording's above it, so the first Undo
    // reopens the recording, with one track, and the second adds the track to it.
    panes()._remove_proc_pane(removed.proc_id(), true);
    close(a);

    undo();
    EXPECT_EQ(statuses_.back(), "Restored a.wav.");
    undo();
    EXPECT_EQ(statuses_.back(), "Restored track.");
    const FileWidget& back = *files().blocks().back();
    EXPECT_EQ(tracks(back), (std::vector<Track>{{"Channel 0", 48000, 0}, {"Channel 1", 48000, 3}}));
    // The source and the gain are covered by the comparison above; the colour has to come back as
    // well.
    EXPECT_EQ(back.processor_panes().back()->color(), color);

    // An entry for a recording that is not open. at() creates nothing, so there is no such file
    // either.
    files()._push_undo(PaneUndoEntry{
        .file_path = at("closed.wav"), .source = "Channel 0", .variant = std::nullopt, .color = std::nullopt});
    undo();
    EXPECT_EQ(statuses_.back(), "Can't undo track -- its recording is no longer open.");
    // The entry is used up although its track could not be placed.
    EXPECT_TRUE(files().undo_stack().empty());
}

TEST_F(UndoTest, ClosingForgetsTheLoadItsRendersAndItsPlaybackButNothingOfOtherLoads) {
    const std::string a = wav("a.wav");
    opened(a);
    FileWidget& second = opened(a);
    // Shared ownership keeps the load alive after its recording is closed, so the test can still
    // ask it whether it was cancelled and how much it read.
    const std::shared_ptr<const LoadedFile> held = files().registry().find(a + "#2");
    // The id is copied, so it stays usable once the pane is gone.
    const PaneId playing = second.processor_panes().front()->proc_id();
    // Marks the track as playing without starting any playback.
    testing::SliceAccess::active_proc(playback()) = playing;
    // The key carries the registry key and not the path, which is what keeps the renders of two
    // loads of one file apart.
    const auto key_of = [](const std::string& file_key) {
        return make_render_key({.file_key = file_key, .source_label = "Channel 0", .pipeline_rate = 48000.0});
    };
    testing::SliceAccess::proc_cache(render()).put(key_of(a), signal::AudioBuffer::vector(16), 1.0);
    testing::SliceAccess::proc_cache(render()).put(key_of(a + "#2"), signal::AudioBuffer::vector(16), 1.0);

    tarkel::testing::CapturedStderr err;
    // Closes the second load while the first stays open, so that each check below has a neighbour
    // that must be left alone.
    close(a + "#2");
    EXPECT_EQ(files().undo_stack().size(), 1u);
    // A copy number belongs to one load. Undo works out a fresh one when it opens the path again.
    EXPECT_EQ(std::get<FileUndoEntry>(files().undo_stack().back()).path, a) << "the plain path, never the key";
    EXPECT_EQ(statuses_.back(), "Closed a.wav (2).");
    EXPECT_TRUE(held->cancel()) << "its load worker stops at its next chunk";
    EXPECT_FALSE(playback().active_proc()) << "its playing track let go";
    EXPECT_FALSE(render().proc_result().contains(playing));
    EXPECT_TRUE(render().proc_cache_get(key_of(a))) << "the other load's render stays";
    EXPECT_FALSE(render().proc_cache_get(key_of(a + "#2")));
    EXPECT_EQ(block_keys(), std::vector<std::string>{a});

    // A QPointer turns null when its object is deleted. The block is still there at this point, as
    // its deletion is only posted.
    QPointer<FileWidget> gone(&second);
    // Delivers just the posted deletions, standing in for the later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "the block deleted on a later turn";

    // The cancelled worker is still in the queue and does run, next to the one of the open load;
    // it has to stop without publishing samples.
    seams_.manual->run_all();
    render()._drain_results();
    EXPECT_EQ(held->loaded_samples(), 0) << "the cancelled worker filled nothing the window shows";
}

TEST_F(UndoTest, AFileThatFailsToReadLeavesThroughTheClosePathWithItsEntry) {
    const std::string a = wav("a.wav");
    opened(a);
    // Overwritten after the opening and before the load worker runs, so the header was read well
    // and the failure comes from reading the samples.
    seams_.dir.write("a.wav", "replaced after its header was read\n");
    finish_loads();
    // Guards the back() call in the next check.
    ASSERT_FALSE(statuses_.empty());
    // Only the beginning is compared; what follows is the reader's own reason.
    EXPECT_TRUE(statuses_.back().starts_with("Load error (a.wav): ")) << statuses_.back();
    EXPECT_TRUE(keys().empty());
    EXPECT_TRUE(files().blocks().empty());
    // A failed load must leave neither a finished render nor one still being computed.
    EXPECT_EQ(render().proc_cache().size(), 0u);
    EXPECT_EQ(render().in_flight().size(), 0u);
    // The failed recording can be asked for again with Undo once its file is repaired.
    ASSERT_EQ(files().undo_stack().size(), 1u) << "the file was still on disk";
    EXPECT_EQ(std::get<FileUndoEntry>(files().undo_stack().back()).path, a);
}

TEST_F(UndoTest, ATrackStateCopiesTheTracksOwnSettingsOnly) {
    const std::string a = wav("a.wav", 2);
    FileWidget& source = opened(a, 2);
    ProcessorPane& from = pane(source, 1);
    from.set_selected_source("Channel 1");
    from.set_gain_db(-3);
    const TrackSettingsStore& store = panes().plugin_pane_cfg();
    // Both tracks store settings under the same kit and the same name with different content, so
    // only the track's id keeps them apart.
    panes()._store_pane_cfg(from.proc_id(), "kit-1", "Beam", kits::ParamConfig{{"gain", 2.0}});
    panes()._store_pane_cfg(source.processor_panes()[0]->proc_id(), "kit-1", "Beam", kits::ParamConfig{{"other", 1.0}});

    // A state taken from the pane by value: it can be used to build a track on another recording.
    const TrackState state = files()._track_state(from);
    EXPECT_EQ(state.cfg.size(), 1u) << "the other track's settings stay behind";
    // A second load of the same file. It opens with a first track of its own, and the copied one
    // is added beside it.
    FileWidget& copy = opened(a);
    const ProcessorPane& built = files()._add_track_from_state(copy, state);
    EXPECT_EQ(built.selected_source(), "Channel 1");
    EXPECT_EQ(built.selected_gain_db(), -3);
    EXPECT_EQ(built.color(), from.color());
    // The settings were filed again under the new track's id. An assertion, because the next line
    // dereferences the result.
    ASSERT_TRUE(store.find(built.proc_id(), "kit-1", "Beam"));
    EXPECT_EQ(*store.find(built.proc_id(), "kit-1", "Beam"), (kits::ParamConfig{{"gain", 2.0}}));

    // The new track owns its settings: setting gain to 5 on it leaves the 2 of the track it came
    // from.
    panes()._store_pane_cfg(built.proc_id(), "kit-1", "Beam", kits::ParamConfig{{"gain", 5.0}});
    EXPECT_EQ(*store.find(from.proc_id(), "kit-1", "Beam"), (kits::ParamConfig{{"gain", 2.0}}))
        << "editing the copy leaves the source's";
}

TEST_F(UndoTest, ARecorderSlotOrAKeyWithoutABlockClosesWithoutAnEntry) {
    // A key that names no file: a recorder slot's sound is only in memory, so Undo would have
    // nothing to open again.
    const std::string slot = "<live>/Recording 1";
    probe().register_file(testing::recording(slot, 2, 48000, 0));
    files()._create_file_widget(slot, lf(slot), false, true);
    // Makes this slot the recorder's current one, so the test can see that closing it also resets
    // the recorder.
    testing::SliceAccess::recording_path(recorder()) = slot;
    struct Row {
        const char* what;
        std::string key;
        std::string line;
        std::string status;
    };
    // Both closings are reported as usual and only the snapshot is skipped. The second key was
    // never registered, so its status shows the last part of the key as it stands, "none.wav#2",
    // and not "none.wav (2)".
    const std::vector<Row> rows = {
        {"a recorder slot", slot, "[undo] skipped snapshot for '" + slot + "': recorder slot (in-memory audio)\n",
         "Closed Recording 1."},
        {"a key without a block", "/x/none.wav#2",
         "[undo] skipped snapshot for '/x/none.wav#2': no FileWidget for this path\n", "Closed none.wav#2."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tarkel::testing::CapturedStderr err;
        close(row.key);
        EXPECT_EQ(err.text(), row.line);
        EXPECT_EQ(statuses_.back(), row.status);
    }
    // Neither row left an entry, so Undo could not try to open a path that does not exist.
    EXPECT_TRUE(files().undo_stack().empty());
    // The recorder has let go of the slot and does not point at a recording that is gone.
    EXPECT_FALSE(recorder().recording_path());
    EXPECT_TRUE(files().blocks().empty());
    EXPECT_TRUE(keys().empty());
}

}  // namespace
}  // namespace tarkel::gui
