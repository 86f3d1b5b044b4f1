#include "gui/model/file_load_worker.h"

#include "audio/sound_file.h"
#include "audio/tests/constant_flac.h"
#include "audio/tests/flac_claims.h"
#include "doa/doa_take.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/process_memory.h"
#include "foundation/tests/test_support.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/model/tests/record_access.h"
#include "gui/model/tests/worker_messages.h"
#include "samples/wav_metadata.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using signal::AudioBuffer;
using testing::drain_lines;

// The 16-bit sample the fixtures store at frame f, channel c.
short pcm(std::int64_t f, int c) {
    const std::int64_t v = (f * 7919 + c * 104729) % 65536;
    return static_cast<short>(v - 32768);
}

// A WAV of 16-bit (short) or float samples, interleaved, written with libsndfile itself.
template <class Sample>
fs::path write_wav(const fs::path& path, int channels, int rate, const std::vector<Sample>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (std::is_same_v<Sample, short> ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    if constexpr (std::is_same_v<Sample, short>)
        sf_writef_short(file, interleaved.data(), frames);
    else
        sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

// `frames` x `channels` of the pcm() samples as a 16-bit WAV.
fs::path write_pcm16(const fs::path& path, std::int64_t frames, int channels, int rate) {
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) samples[static_cast<std::size_t>(f * channels + c)] = pcm(f, c);
    return write_wav(path, channels, rate, samples);
}

// A record as the registry makes it for a file just opened: zero rows allocated, loading.
std::shared_ptr<LoadedFile> opened(const fs::path& path, std::int64_t rows, int channels, int rate) {
    return std::make_shared<LoadedFile>(LoadedFile::Fields{
        .path = path.string(),
        .basename = path.filename().string(),
        .sample_rate = rate,
        .n_channels = channels,
        .audio = AudioBuffer::matrix(static_cast<std::size_t>(rows), static_cast<std::size_t>(channels)),
        .loading = true});
}

// Rows [0, filled) hold the file's samples scaled to ±1, every row after them is still zero.
void expect_rows(const LoadedFile& lf, std::int64_t filled) {
    const AudioBuffer audio = lf.audio();
    for (std::size_t f = 0; f < audio.frames(); ++f)
        for (std::size_t c = 0; c < audio.channels(); ++c) {
            const float want =
                static_cast<std::int64_t>(f) < filled
                    ? static_cast<float>(pcm(static_cast<std::int64_t>(f), static_cast<int>(c))) / 32768.0f
                    : 0.0f;
            if (audio(f, c) != want) {
                ADD_FAILURE() << "row " << f << " column " << c << ": " << audio(f, c) << ", expected " << want;
                return;
            }
        }
}

class FileLoadWorker : public ::testing::Test {
protected:
    tarkel::testing::TempDir dir_;
    ResultQueue queue_;
};

TEST_F(FileLoadWorker, PostsOneProgressPerChunkThenDoneAndStoresTheFileAsRead) {
    struct Row {
        std::string name;
        std::int64_t file_frames;
        std::int64_t buffer_rows;
        int channels;
        int rate;
        std::vector<std::string> expected;  // with P for the key
    };
    const std::vector<Row> rows = {
        {"a buffer of no rows", 10, 0, 2, 48000, {"load_done P 0"}},
        {"two chunks at 48 kHz",
         960000,
         960000,
         1,
         48000,
         {"load_progress P 480000", "load_progress P 960000", "load_done P 960000"}},
        // 10 s at 40 Hz: chunks of 400 frames.
        {"a file longer than its buffer",
         1000,
         900,
         3,
         40,
         {"load_progress P 400", "load_progress P 800", "load_progress P 900", "load_done P 900"}},
        {"a chunk that the file's end cuts short",
         1000,
         1000,
         2,
         40,
         {"load_progress P 400", "load_progress P 800", "load_progress P 1000", "load_done P 1000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = write_pcm16(dir_ / "take.wav", row.file_frames, row.channels, row.rate);
        auto lf = opened(path, row.buffer_rows, row.channels, row.rate);
        _file_load_worker(*lf, queue_);
        std::vector<std::string> expected;
        for (std::string line : row.expected)
            expected.push_back(line.replace(line.find(" P "), 3, " " + path.string() + " "));
        EXPECT_EQ(drain_lines(queue_), expected);
        expect_rows(*lf, std::min(row.file_frames, row.buffer_rows));
        EXPECT_EQ(lf->loaded_samples(), 0) << "the fill level is the GUI thread's to move";
    }
}

// The window is woken once, for the first chunk, which is all the queue holds when it wakes; the
// later chunks wait for its timer.
TEST_F(FileLoadWorker, OnlyTheFirstChunkWakesTheWindow) {
    const fs::path path = write_pcm16(dir_ / "take.wav", 1000, 2, 40);
    auto lf = opened(path, 1000, 2, 40);
    std::vector<std::vector<std::string>> seen_at_wakes;
    queue_.set_wake([&] { seen_at_wakes.push_back(drain_lines(queue_)); });
    _file_load_worker(*lf, queue_);
    queue_.clear_wake();
    const std::string p = path.string();
    EXPECT_EQ(seen_at_wakes, (std::vector<std::vector<std::string>>{{"load_progress " + p + " 400"}}));
    EXPECT_EQ(drain_lines(queue_),
              (std::vector<std::string>{"load_progress " + p + " 800", "load_progress " + p + " 1000",
                                        "load_done " + p + " 1000"}));
}

// Each progress carries, per column, the summary blocks its chunk completed (a block that ends
// past the chunk waits for the next), so the blocks of all of them, in order, are every whole
// block of each column: the extremes of its 256 samples.
TEST_F(FileLoadWorker, EachProgressCarriesTheSummaryBlocksItsChunkCompletedForEveryColumn) {
    // 10 s at 40 Hz: chunks of 400 frames, ending at 400, 800 and 1000.
    const int channels = 3;
    const fs::path path = write_pcm16(dir_ / "take.wav", 1000, channels, 40);
    auto lf = opened(path, 1000, channels, 40);
    _file_load_worker(*lf, queue_);
    const std::int64_t block = plot::EnvelopeSummary::SUMMARY_BLOCK;
    std::vector<std::vector<float>> lo(channels), hi(channels);
    std::vector<std::int64_t> first_blocks;
    while (std::optional<ResultMessage> message = queue_.try_take()) {
        const auto* progress = std::get_if<LoadProgressMessage>(&*message);
        if (!progress) continue;
        ASSERT_EQ(progress->column_summaries.size(), static_cast<std::size_t>(channels));
        first_blocks.push_back(progress->column_summaries.front().first_block);
        for (int c = 0; c < channels; ++c) {
            const plot::EnvelopeSummary::Stretch& stretch = progress->column_summaries[static_cast<std::size_t>(c)];
            EXPECT_EQ(stretch.first_block, static_cast<std::int64_t>(lo[static_cast<std::size_t>(c)].size()));
            lo[static_cast<std::size_t>(c)].insert(lo[static_cast<std::size_t>(c)].end(), stretch.lo.begin(),
                                                   stretch.lo.end());
            hi[static_cast<std::size_t>(c)].insert(hi[static_cast<std::size_t>(c)].end(), stretch.hi.begin(),
                                                   stretch.hi.end());
        }
    }
    EXPECT_EQ(first_blocks, (std::vector<std::int64_t>{0, 1, 3}));
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(lo[static_cast<std::size_t>(c)].size(), 3u) << "1000 frames hold three whole blocks";
        for (std::int64_t b = 0; b < 3; ++b) {
            short low = pcm(b * block, c), high = low;
            for (std::int64_t f = b * block; f < (b + 1) * block; ++f) {
                low = std::min(low, pcm(f, c));
                high = std::max(high, pcm(f, c));
            }
            EXPECT_EQ(lo[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)], static_cast<float>(low) / 32768.0f);
            EXPECT_EQ(hi[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)],
                      static_cast<float>(high) / 32768.0f);
        }
    }
}

TEST_F(FileLoadWorker, AFileShorterThanItsHeaderEndsAtItsDataAndLeavesTheRestZero) {
    const fs::path path = write_pcm16(dir_ / "cut.wav", 1000, 2, 40);
    // Cut the data off after 700 frames; the header still announces 1000.
    fs::resize_file(path, fs::file_size(path) - 300 * 2 * 2);
    auto lf = opened(path, 1000, 2, 40);
    _file_load_worker(*lf, queue_);
    const std::string key = path.string();
    EXPECT_EQ(drain_lines(queue_),
              (std::vector<std::string>{"load_progress " + key + " 400", "load_progress " + key + " 700",
                                        "load_done " + key + " 700"}));
    expect_rows(*lf, 700);
}

// A FLAC file whose STREAMINFO calls its length unknown, claims ten times it or a tenth of it,
// starts with an empty buffer and is read into room that grows with it, never bounded by the claim: each progress carries the rows read so
// far, at one place in memory so that every look the window took stays valid, with the share of
// the file's bytes read (as far as the decoder has taken them in); the end carries them all and
// the claim's line.
TEST_F(FileLoadWorker, AFileOfUnknownOrClaimedLengthGrowsItsRowsInPlaceAsItIsRead) {
    std::vector<short> samples(1000 * 2);
    for (std::int64_t f = 0; f < 1000; ++f)
        for (int c = 0; c < 2; ++c) samples[static_cast<std::size_t>(f * 2 + c)] = pcm(f, c);
    const fs::path written = dir_ / "whole.flac";
    SF_INFO info{};
    info.samplerate = 40;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(written.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_short(file, samples.data(), 1000);
    sf_close(file);
    for (const std::uint64_t stated : {std::uint64_t{0}, std::uint64_t{10000}, std::uint64_t{100}}) {
        SCOPED_TRACE(stated);
        const fs::path path = dir_.write("stated_" + std::to_string(stated) + ".flac",
                                         tarkel::testing::with_stated_frames(foundation::read_file(written), stated));
        const audio::SoundFileInfo header = audio::sound_file_header(path);
        auto lf = opened(path, 0, 2, 40);
        ASSERT_EQ(lf->audio().frames(), first_load_buffer(header, "f.flac").frames()) << "nothing sized by the claim";
        _file_load_worker(*lf, queue_);
        const std::vector<ResultMessage> messages = testing::take_all(queue_);
        const std::string key = path.string();
        EXPECT_EQ(testing::lines_of(messages),
                  (std::vector<std::string>{"load_progress " + key + " 400", "load_progress " + key + " 800",
                                            "load_progress " + key + " 1000", "load_done " + key + " 1000"}));
        const float* first = nullptr;
        double fraction = 0.0;
        for (const ResultMessage& message : messages) {
            if (const auto* progress = std::get_if<LoadProgressMessage>(&message)) {
                ASSERT_TRUE(progress->grown);
                EXPECT_EQ(progress->grown->frames(), static_cast<std::size_t>(progress->frames));
                if (!first) first = progress->grown->first_sample();
                EXPECT_EQ(progress->grown->first_sample(), first) << "the rows stay where they are";
                ASSERT_TRUE(progress->fraction_read);
                EXPECT_GE(*progress->fraction_read, fraction) << "never back";
                fraction = *progress->fraction_read;
            }
        }
        EXPECT_EQ(fraction, 1.0) << "every byte read at the end";
        const auto& done = std::get<LoadDoneMessage>(messages.back());
        ASSERT_TRUE(done.grown);
        testing::RecordAccess::set_audio(*lf, *done.grown);
        expect_rows(*lf, 1000);
        EXPECT_EQ(done.length_note, stated == 0 ? std::nullopt
                                                : std::optional(key + " declares " + std::to_string(stated) +
                                                                " frames in its header but holds 1000; reading the "
                                                                "1000 frames there are"));
    }
}

// The workers that fault in a long buffer's fresh pages ahead of the read start only once the
// window has taken the first chunk (its fill level moved): before that their hold on the address
// space would stall the window building the block that shows it. Nobody takes the chunks here,
// so nothing past the rows read is faulted in.
TEST_F(FileLoadWorker, ALongBuffersPagesAreNotFaultedInAheadBeforeTheWindowTookTheFirstChunk) {
    const fs::path path = write_pcm16(dir_ / "short.wav", 1000, 4, 40);
    constexpr std::int64_t ROWS = std::int64_t{40} << 16;  // x 4 columns x 4 bytes = 40 MiB
    auto lf = opened(path, ROWS, 4, 40);
    _file_load_worker(*lf, queue_);
    EXPECT_EQ(drain_lines(queue_).back(), "load_done " + path.string() + " 1000");
    const AudioBuffer audio = lf->audio();
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(audio.byte_size() / page);
    ASSERT_EQ(::mincore(const_cast<float*>(audio.data()), in.size() * page, in.data()), 0);
    const auto resident = static_cast<std::size_t>(
        std::count_if(in.begin(), in.end(), [](unsigned char bit) { return (bit & 1u) != 0; }));
    // The rows read: one huge page where the system gives them, else a few small ones.
    EXPECT_LE(resident * page, std::size_t{2} << 20);
}

// The camera take beside the file is looked for on the worker, after the read: the finished load
// carries what the probe found, and a refused take is named there and costs the load nothing.
TEST_F(FileLoadWorker, TheTakeBesideTheFileIsProbedOnTheWorkerAndARefusalIsNamedThere) {
    const fs::path path = write_pcm16(dir_ / "take.wav", 100, 1, 40);
    auto take = std::make_shared<doa::DoaTake>();
    struct Row {
        const char* what;
        TakeProbe probe;
        std::shared_ptr<const doa::DoaTake> expected;
        std::string err;
    };
    const std::vector<Row> rows = {
        {"a take found", [&](const fs::path&) { return take; }, take, ""},
        {"none beside it", [](const fs::path&) { return nullptr; }, nullptr, ""},
        {"a video refused",
         [](const fs::path&) -> std::shared_ptr<const doa::DoaTake> {
             throw Error("take.avi: a chunk runs past its list");
         },
         nullptr, "[doa-take] load failed for " + path.string() + ": take.avi: a chunk runs past its list\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto lf = opened(path, 100, 1, 40);
        tarkel::testing::CapturedStderr err;
        _file_load_worker(*lf, queue_, row.probe);
        EXPECT_EQ(err.text(), row.err);
        const std::vector<ResultMessage> messages = testing::take_all(queue_);
        ASSERT_FALSE(messages.empty());
        const auto* done = std::get_if<LoadDoneMessage>(&messages.back());
        ASSERT_NE(done, nullptr) << testing::line_of(messages.back());
        EXPECT_EQ(done->frames, 100);
        ASSERT_TRUE(done->take.has_value()) << "the probe ran";
        EXPECT_EQ(*done->take, row.expected);
    }
    auto lf = opened(path, 100, 1, 40);
    _file_load_worker(*lf, queue_);
    const std::vector<ResultMessage> messages = testing::take_all(queue_);
    EXPECT_FALSE(std::get<LoadDoneMessage>(messages.back()).take.has_value()) << "no probe, nothing looked for";
}

// ---- memory ----

// The record the registry makes of what open_recording found.
std::shared_ptr<LoadedFile> registered(OpenedRecording opened) {
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = opened.path,
                                                           .basename = fs::path(opened.path).filename().string(),
                                                           .sample_rate = opened.info.sample_rate,
                                                           .n_channels = opened.info.channels,
                                                           .audio = std::move(opened.audio),
                                                           .key = opened.path,
                                                           .loading = true,
                                                           .channel_names = std::move(opened.channel_names)});
}

// Opening a recording reads its header and channel names and sizes its buffer within what the
// process may take now; a file that cannot be opened or held is refused in one line, unread.
TEST_F(FileLoadWorker, OpeningARecordingReadsWhatItsEntryStartsWithOrSaysWhyNot) {
    const fs::path wav = write_pcm16(dir_ / "take.wav", 480000, 2, 48000);
    OpenedRecording opened = open_recording(wav.string());
    EXPECT_EQ(opened.failure, std::nullopt);
    EXPECT_EQ(opened.info.channels, 2);
    EXPECT_EQ(opened.info.sample_rate, 48000);
    EXPECT_EQ(opened.audio.frames(), 480000u);
    EXPECT_EQ(opened.audio.channels(), 2u);
    EXPECT_EQ(opened.channel_names, std::nullopt);
    {
        const foundation::FreeMemoryStandIn none(0);
        EXPECT_EQ(open_recording(wav.string()).failure,
                  "not enough memory for take.wav: it needs 4 MB as samples, 0 MB is free");
    }
    EXPECT_EQ(open_recording((dir_ / "missing.wav").string()).failure, std::string(audio::NO_SUCH_FILE));

    // An iXML chunk past the cap is not read: no names, and one line says why.
    const fs::path named = write_pcm16(dir_ / "named.wav", 480, 2, 48000);
    std::string bytes = foundation::read_file(named);
    const std::string document(samples::IXML_MAX_BYTES + 1, ' ');
    const auto le32 = [](std::uint64_t v) {
        std::string out(4, '\0');
        for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    bytes += "iXML" + le32(document.size()) + document + '\0';
    bytes.replace(4, 4, le32(bytes.size() - 8));
    foundation::write_file_atomically(named, bytes);
    tarkel::testing::CapturedStderr err;
    const OpenedRecording capped = open_recording(named.string());
    EXPECT_EQ(capped.failure, std::nullopt);
    EXPECT_EQ(capped.channel_names, std::nullopt);
    EXPECT_EQ(err.text(),
              "[channels] " + named.string() + ": its iXML chunk is larger than 4 MiB; no channel names read\n");
}

// The rows a load of known length has still to read must fit into what is free before each chunk:
// what others take meanwhile ends the load in one line rather than in the system's killer.
TEST_F(FileLoadWorker, AKnownLengthWhoseRowsNoLongerFitEndsTheLoadInOneLine) {
    const fs::path path = write_pcm16(dir_ / "take.wav", 4'800'000, 1, 48000);  // 19.2 MB as samples
    auto lf = registered(open_recording(path.string()));
    const foundation::FreeMemoryStandIn tight(std::uint64_t{14'900'000}, foundation::FreeMemoryStandIn::Figure::fixed);
    _file_load_worker(*lf, queue_);
    EXPECT_EQ(drain_lines(queue_),
              std::vector<std::string>{"load_error " + path.string() +
                                       " not enough memory for take.wav: it needs 20 MB as samples, 14 MB is free"});
}

// A FLAC of constant frames weighs 2.3 MB and decodes to a day of eight channels, 132.8 GB as
// samples: its load is refused where what is free (a stand-in of 256 MB) ends, in one line, and the
// resident set grows by about that much and no more.
TEST_F(FileLoadWorker, ADayOfConstantFramesIsRefusedWhereWhatIsFreeEnds) {
    constexpr std::uint64_t FREE = std::uint64_t{256} << 20;
    const fs::path path = tarkel::testing::write_constant_flac(dir_ / "day.flac", tarkel::testing::DAY_OF_FRAMES, 8);
    // The refusal: the open's, or the load's as its room grows.
    const auto refusal = [&path] {
        const foundation::FreeMemoryStandIn tight(FREE);
        OpenedRecording opened = open_recording(path.string());
        if (opened.failure) return *opened.failure;
        ResultQueue queue;
        _file_load_worker(*registered(std::move(opened)), queue);
        const std::vector<ResultMessage> messages = testing::take_all(queue);
        const auto* error = messages.empty() ? nullptr : std::get_if<LoadErrorMessage>(&messages.back());
        return error ? error->text : std::string("loaded");
    };
    const std::string line = refusal();
    EXPECT_TRUE(line.starts_with("not enough memory for day.flac: it needs ") && line.ends_with(" MB is free")) << line;
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&refusal] {
        if (!refusal().starts_with("not enough memory")) throw std::runtime_error("not refused");
    });
    ASSERT_TRUE(growth) << "refused in the child too";
    EXPECT_LT(*growth, 2 * FREE);
}

TEST_F(FileLoadWorker, ACancelBeforeTheFirstReadPostsNothing) {
    const fs::path path = write_pcm16(dir_ / "take.wav", 1000, 1, 40);
    auto lf = opened(path, 1000, 1, 40);
    testing::RecordAccess::fields(*lf).cancel = true;
    _file_load_worker(*lf, queue_);
    EXPECT_TRUE(drain_lines(queue_).empty());
    expect_rows(*lf, 0);
}

TEST_F(FileLoadWorker, AFailureIsOneLoadErrorWithTheReasonAndWritesNoRow) {
    // libsndfile's own text for a file it refuses, asked the way the loader asks.
    auto library_text = [](const fs::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file) sf_close(file);
        return std::string(sf_strerror(nullptr));
    };
    const fs::path text = dir_.write("notes.wav", "these are notes, not audio\n");
    const fs::path missing = dir_ / "missing.wav";
    const fs::path mono = write_pcm16(dir_ / "mono.wav", 100, 1, 40);
    struct Row {
        std::string name;
        fs::path path;
        int channels;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"a text file", text, 1, library_text(text)},
        {"a file that is gone", missing, 1, "no such file"},
        {"a file replaced by one of another channel count", mono, 2,
         mono.string() + " changed since it was opened: 1 channels, expected 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.reason.empty());
        auto lf = opened(row.path, 100, row.channels, 40);
        _file_load_worker(*lf, queue_);
        EXPECT_EQ(drain_lines(queue_), std::vector<std::string>{"load_error " + row.path.string() + " " + row.reason});
        expect_rows(*lf, 0);
    }
}

TEST_F(FileLoadWorker, SamplesAreStoredExactlyAsTheReaderGivesThem) {
    // 16-bit integers scaled by libsndfile: 16384 is exactly 0.5, both ends of the range stay
    // where they are (no gain, no clip).
    const std::vector<short> written = {16384, -32768, 32767, -1, 0, 8192};
    const fs::path path = write_wav(dir_ / "pcm.wav", 2, 48000, written);
    auto lf = opened(path, 3, 2, 48000);
    _file_load_worker(*lf, queue_);
    ASSERT_EQ(drain_lines(queue_).back(), "load_done " + path.string() + " 3");
    const AudioBuffer audio = lf->audio();
    EXPECT_EQ(audio(0, 0), 0.5f);
    EXPECT_EQ(audio(0, 1), -1.0f);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(audio.data()[i], static_cast<float>(written[i]) / 32768.0f) << "sample " << i;

    // Float samples beyond ±1 come through untouched.
    const std::vector<float> floats = {1.5f, -2.0f, 0.25f};
    const fs::path loud = write_wav(dir_ / "loud.wav", 1, 48000, floats);
    auto loud_lf = opened(loud, 3, 1, 48000);
    _file_load_worker(*loud_lf, queue_);
    ASSERT_EQ(drain_lines(queue_).back(), "load_done " + loud.string() + " 3");
    const AudioBuffer loud_audio = loud_lf->audio();
    EXPECT_EQ(std::vector<float>(loud_audio.data(), loud_audio.data() + 3), floats);
}

// The peaks the loader finds as it reads: each column's largest absolute sample over every chunk,
// NaN for a column that held one wherever it was, an infinity kept, silence 0.
TEST_F(FileLoadWorker, EachColumnsPeakIsItsLargestMagnitudeOrNaNOverEveryChunk) {
    constexpr int channels = 5;
    constexpr std::int64_t frames = 1000;  // 10 s chunks of 400 frames at 40 Hz
    std::vector<float> samples(static_cast<std::size_t>(frames * channels), 0.0f);
    auto at = [&](std::int64_t f, int c) -> float& { return samples[static_cast<std::size_t>(f * channels + c)]; };
    for (std::int64_t f = 0; f < frames; ++f) {
        at(f, 0) = 0.5f * static_cast<float>(f % 3) - 0.25f;
        at(f, 1) = 0.1f;
        at(f, 3) = -0.2f;
        at(f, 4) = 0.3f;
    }
    at(950, 0) = -0.9f;  // in the last chunk, negative
    at(500, 1) = std::numeric_limits<float>::quiet_NaN();
    at(501, 1) = 7.0f;  // after the NaN: still NaN
    at(10, 3) = -std::numeric_limits<float>::infinity();
    at(0, 4) = 0.75f;  // the first sample
    const fs::path path = write_wav(dir_ / "peaks.wav", channels, 40, samples);
    auto lf = opened(path, frames, channels, 40);
    _file_load_worker(*lf, queue_);
    const std::vector<ResultMessage> messages = testing::take_all(queue_);
    ASSERT_FALSE(messages.empty());
    const auto* done = std::get_if<LoadDoneMessage>(&messages.back());
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(done->column_peaks.size(), std::size_t{channels});
    EXPECT_EQ(done->column_peaks[0], 0.9f);
    EXPECT_TRUE(std::isnan(done->column_peaks[1]));
    EXPECT_EQ(done->column_peaks[2], 0.0f);
    EXPECT_EQ(done->column_peaks[3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(done->column_peaks[4], 0.75f);
}

}  // namespace
}  // namespace tarkel::gui
