/*
 * Drives RenderJob with scripted sources and checks the messages it posts, the input it feeds and
 * how it ends. A FakeSource follows a Behaviour and notes what it saw in a SourceLog shared with
 * the fixture. Under the Render fixture time is a plain number that the job's sleeps advance, and
 * a hook run in those sleeps plays the recorder; LiveTakeOnThreads uses a real thread and the
 * steady clock instead. Results come off the queue as text lines or as chunk messages. The last
 * test sends a shipped kit through the job and compares the samples with those of the plain drive
 * loop.
 */
#include "gui/model/render_job.h"

#include "audio/sound_file.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/file_registry.h"
#include "gui/model/in_flight_book.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/model/tests/record_access.h"
#include "gui/model/tests/worker_messages.h"
#include "kits/drive_loop.h"
#include "kits/processors.h"
#include "plot/envelope.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using testing::drain_lines;
using testing::lines_of;
using testing::take_all;

// ---- fakes ----

// What the fake sources of one test saw. Read by the test once the render has returned.
struct SourceLog {
    int made = 0;
    int flushed = 0;
    int closed = 0;
    std::vector<AudioBuffer> inputs;  // a copy of every input chunk
};

using Transform = std::function<AudioBuffer(AudioView)>;

// Column 0 of the input times `g`, as a plain vector.
Transform gain(float g) {
    // The gain is captured by value because the function object outlives this call. The output has
    // one column however many the input has.
    return [g](AudioView in) {
        std::vector<float> out(in.frames());
        for (std::size_t f = 0; f < in.frames(); ++f) out[f] = in(f, 0) * g;
        return AudioBuffer::vector(std::move(out));
    };
}

// Every second frame of column 0: a source running at half the input rate.
Transform half_rate() {
    return [](AudioView in) {
        std::vector<float> out;
        // An odd input rounds up: five frames give frames 0, 2 and 4. The stepping restarts with
        // each chunk, so the joined output equals one pass over the recording only while the
        // chunks before the last have an even length.
        for (std::size_t f = 0; f < in.frames(); f += 2) out.push_back(in(f, 0));
        return AudioBuffer::vector(std::move(out));
    };
}

// The same four samples for any input: NaN, +inf, -inf and 0.5.
Transform non_finite() {
    return [](AudioView) {
        return AudioBuffer::vector({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 0.5f});
    };
}

// A default Behaviour doubles column 0, flushes an empty tail and has no hooks, so a test names
// only the part it changes.
struct Behaviour {
    Transform transform = gain(2.0f);
    /// What flush() returns.
    AudioBuffer tail{};
    /// Runs before the answer to chunk n (from 0); may throw as a kit would.
    std::function<void(std::size_t)> on_chunk{};
    /// Runs when the source is interrupted, on the interrupting thread.
    std::function<void()> on_interrupt{};
};

class FakeSource final : public kits::SourceStream {
public:
    FakeSource(std::shared_ptr<SourceLog> log, Behaviour behaviour)
        : log_(std::move(log)), behaviour_(std::move(behaviour)) {}
    AudioBuffer chunk(AudioView in, double) override {
        // The index is taken before the input is logged, so the first call has n = 0. Logging
        // comes before the hook, which means that a chunk whose hook throws still counts in
        // inputs; the cancellation tests rely on this to see how many chunks were begun.
        const std::size_t n = log_->inputs.size();
        log_->inputs.emplace_back(in);
        if (behaviour_.on_chunk) behaviour_.on_chunk(n);
        return behaviour_.transform(in);
    }
    AudioBuffer flush() override {
        ++log_->flushed;
        return behaviour_.tail;
    }
    void close() override { ++log_->closed; }
    // The function is noexcept, so a hook that throws would end the process. As it can run while
    // chunk() is busy on another thread, a hook should touch only data that both threads may
    // share, such as an atomic.
    void interrupt() noexcept override {
        if (behaviour_.on_interrupt) behaviour_.on_interrupt();
    }

private:
    std::shared_ptr<SourceLog> log_;
    Behaviour behaviour_;
};

kits::SourceFactory factory_of(std::shared_ptr<SourceLog> log, Behaviour behaviour) {
    // Sources made here share one log, so the counters add up over several renders until a test
    // resets it. Only make is set: output_channels stays empty, which the job takes as one
    // announced column.
    return {.make = [log, behaviour]() -> std::unique_ptr<kits::SourceStream> {
        ++log->made;
        return std::make_unique<FakeSource>(log, behaviour);
    }};
}

// Keeps one vector per feed() call, so the size of fed is the number of chunks that reached the
// monitor. The flag is a plain bool because the tests that use this monitor render on their own
// thread.
class FakeMonitor final : public LiveFeed {
public:
    bool active = true;
    std::vector<std::vector<float>> fed;
    bool is_active() const override { return active; }
    void feed(AudioView samples) override { fed.emplace_back(samples.samples().begin(), samples.samples().end()); }
};

// Sample (f, c) of the fixtures' recordings: exact in float, different in every column.
float sample_at(std::size_t f, std::size_t c) { return static_cast<float>(f % 977) / 1024.0f + static_cast<float>(c); }

// A recording of `frames` x `channels` under `key`, `loaded` of its rows captured (all when
// negative).
std::shared_ptr<LoadedFile> recording(std::int64_t frames, int channels, int rate, std::string key = "/x/a.wav",
                                      bool live = false, std::int64_t loaded = -1) {
    // The buffer has its full size and contents from the start, whatever `loaded` says. Only
    // loaded_samples tells the job how many rows count as captured, so a test can let a take grow
    // by raising that number.
    AudioBuffer audio = AudioBuffer::matrix(static_cast<std::size_t>(frames), static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < audio.frames(); ++f)
        for (std::size_t c = 0; c < audio.channels(); ++c) audio(f, c) = sample_at(f, c);
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = key,
                                                           .basename = "a.wav",
                                                           .sample_rate = rate,
                                                           .n_channels = channels,
                                                           .audio = std::move(audio),
                                                           .key = key,
                                                           .loaded_samples = loaded < 0 ? frames : loaded,
                                                           .loading = live,
                                                           .live = live});
}

// The label is fixed and the rate is the recording's own, so two calls for one record give equal
// keys. The in-flight tests need this to enter and leave the very key the job carries.
RenderKey key_of(const LoadedFile& lf) {
    return make_render_key(
        {.file_key = lf.key(), .source_label = "Beam", .pipeline_rate = static_cast<double>(lf.sample_rate())});
}

// The render runs on the test thread: its clock is the fixture's, and each of its sleeps moves
// that clock on and runs on_sleep_, which plays the capture side or the calibration.
class Render : public ::testing::Test {
protected:
    static constexpr PaneId PANE = 3;

    // A negative capacity stands for the frame count of the whole buffer, including rows not yet
    // captured, and a null ticket for the fixture's own. The clock and sleep functions hold
    // `this`, so the job must not outlive the fixture.
    RenderJob job(const std::shared_ptr<LoadedFile>& lf, kits::SourceFactory source_factory,
                  std::int64_t n_out_cap = -1, std::shared_ptr<const RenderTicket> ticket = nullptr) {
        return RenderJob({.lf = lf,
                          .key = key_of(*lf),
                          .ticket = ticket ? ticket : ticket_,
                          .proc_id = PANE,
                          .factory = std::move(source_factory),
                          .n_out_cap = n_out_cap < 0 ? static_cast<std::int64_t>(lf->audio().frames()) : n_out_cap,
                          .queue = queue_,
                          .monitor_proc_id = monitored_,
                          .live_monitor = monitor_,
                          .clock = [this] { return now_; },
                          .sleep =
                              [this](double seconds) {
                                  // The clock and the count move before the hook runs, so a hook
                                  // that tests sleeps_ == 5 acts within the fifth sleep and sees
                                  // the time at which that sleep ends.
                                  now_ += seconds;
                                  ++sleeps_;
                                  if (on_sleep_) on_sleep_();
                              }});
    }
    kits::SourceFactory factory(Behaviour behaviour = {}) { return factory_of(log_, std::move(behaviour)); }

    std::shared_ptr<ResultQueue> queue_ = std::make_shared<ResultQueue>();
    // The number 7 comes back in the chunk messages, which lets a test check that they carry the
    // ticket of their render.
    std::shared_ptr<RenderTicket> ticket_ = std::make_shared<RenderTicket>(7);
    std::shared_ptr<std::atomic<PaneId>> monitored_ = std::make_shared<std::atomic<PaneId>>(NO_PANE);
    std::shared_ptr<FakeMonitor> monitor_ = std::make_shared<FakeMonitor>();
    std::shared_ptr<SourceLog> log_ = std::make_shared<SourceLog>();
    double now_ = 1000.0;
    int sleeps_ = 0;
    // Left empty, a sleep only moves the clock. A test that renders a growing take has to set it,
    // since nothing else would add rows or end the take.
    std::function<void()> on_sleep_;
};

// Every chunk's samples, one after the other.
std::vector<float> joined_samples(const std::vector<ResultMessage>& messages) {
    // Messages of other kinds are skipped and the posting order is kept, so a lost or swapped
    // chunk shows up as a difference in the samples.
    std::vector<float> out;
    for (const ResultMessage& message : messages)
        if (const auto* chunk = std::get_if<ChunkMessage>(&message))
            out.insert(out.end(), chunk->data.samples().begin(), chunk->data.samples().end());
    return out;
}

std::vector<std::size_t> input_frames(const SourceLog& log) {
    std::vector<std::size_t> frames;
    for (const AudioBuffer& input : log.inputs) frames.push_back(input.frames());
    return frames;
}

// ---- chunking ----

TEST_F(Render, ChunksCoverTheSectionAndTheEstimateCountsWholeChunksOnly) {
    struct Row {
        std::string name;
        std::int64_t frames;
        int rate;
        // A finished recording is cut into chunks of ten seconds: 480000 frames at 48 kHz, 441000
        // at 44.1 kHz. The `of` figure is the whole number of chunks in the section and at least
        // 1, so 1200000 / 480000 gives 2 although three chunks go out, and the last one reads
        // idx=2 of=2.
        std::int64_t chunk_samples;
        std::vector<std::string> expected;
    };
    // The source's flush tail is 3 frames, posted with the last chunk.
    const std::vector<Row> rows = {
        {"an empty section", 0, 48000, 480000, {"chunk start=0 idx=0 of=1 frames=3 last"}},
        {"two chunks at 48 kHz",
         960000,
         48000,
         480000,
         {"chunk start=0 idx=0 of=2 frames=480000", "chunk start=480000 idx=1 of=2 frames=480003 last"}},
        {"25 s at 48 kHz",
         1200000,
         48000,
         480000,
         {"chunk start=0 idx=0 of=2 frames=480000", "chunk start=480000 idx=1 of=2 frames=480000",
          "chunk start=960000 idx=2 of=2 frames=240003 last"}},
        {"one frame past a chunk at 44.1 kHz",
         441001,
         44100,
         441000,
         {"chunk start=0 idx=0 of=1 frames=441000", "chunk start=441000 idx=1 of=1 frames=4 last"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *log_ = {};
        auto lf = recording(row.frames, 2, row.rate);
        // The capacity leaves room for the three tail frames. The recording has two columns, but
        // the gain reads the first one, so the output is a single column.
        const RenderJob render = job(lf, factory({.tail = AudioBuffer::vector({7.0f, 8.0f, 9.0f})}), row.frames + 3);
        EXPECT_EQ(render.chunk_samples(), row.chunk_samples);
        render.run();
        const std::vector<ResultMessage> messages = take_all(*queue_);
        EXPECT_EQ(lines_of(messages), row.expected);
        EXPECT_EQ(log_->made, 1);
        EXPECT_EQ(log_->flushed, 1);
        EXPECT_EQ(log_->closed, 1);
        std::vector<float> expected;
        for (std::size_t f = 0; f < static_cast<std::size_t>(row.frames); ++f)
            expected.push_back(2.0f * sample_at(f, 0));
        // The tail is expected as flush() returned it, without the gain: it does not pass through
        // the transform.
        expected.insert(expected.end(), {7.0f, 8.0f, 9.0f});
        EXPECT_TRUE(joined_samples(messages) == expected) << "the chunks are not the gain over the section";
        for (const ResultMessage& message : messages) EXPECT_EQ(std::get<ChunkMessage>(message).ticket, 7u);
    }
}

TEST_F(Render, OutStartAdvancesByOutputFramesAndStopsAtTheCapacity) {
    auto lf = recording(1200000, 1, 48000);
    // 480000 input frames become 240000 output frames, so the second chunk starts at 240000 and
    // the third at 480000. Starts counted in input frames would leave gaps in the output buffer.
    job(lf, factory({.transform = half_rate()}), 600000).run();
    EXPECT_EQ(drain_lines(*queue_), (std::vector<std::string>{"chunk start=0 idx=0 of=2 frames=240000",
                                                              "chunk start=240000 idx=1 of=2 frames=240000",
                                                              "chunk start=480000 idx=2 of=2 frames=120000 last"}));

    // More output than the buffer holds: every chunk still goes out whole.
    job(lf, factory(), 500000).run();
    // The third chunk would start at 960000, past the 500000 frames of the buffer, so its start is
    // held at 500000. A reader that places chunks can then compute the room left as capacity minus
    // start without going below zero.
    EXPECT_EQ(drain_lines(*queue_), (std::vector<std::string>{"chunk start=0 idx=0 of=2 frames=480000",
                                                              "chunk start=480000 idx=1 of=2 frames=480000",
                                                              "chunk start=500000 idx=2 of=2 frames=240000 last"}));
}

// The render worker summarises its output as the panes draw it, one stretch per lane, from the
// rows of each chunk that fit the output buffer: appended chunk by chunk (chunks of 240000 rows,
// no whole number of blocks) they summarise the output as a pass over its samples does, and
// nothing past the buffer's end.
TEST_F(Render, EachChunkCarriesTheSummaryBlocksOfItsRowsForEachLaneItIsDrawnIn) {
    const Transform two_lanes = [](AudioView in) {
        // Rounds up as half_rate() does, so both rows of the table produce equally long chunks.
        // The second lane is scaled by -3 so that a mix-up of lanes changes the summary.
        AudioBuffer out = AudioBuffer::matrix((in.frames() + 1) / 2, 2);
        for (std::size_t f = 0; f < out.frames(); ++f) {
            out(f, 0) = in(2 * f, 0);
            out(f, 1) = -3.0f * in(2 * f, 0);
        }
        return out;
    };
    struct Row {
        const char* name;
        Transform transform;
        std::size_t lanes;
        std::int64_t capacity;
    };
    const Row rows[] = {{"one lane", half_rate(), 1, 600000}, {"two lanes cut at the capacity", two_lanes, 2, 500000}};
    auto lf = recording(1200000, 1, 48000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kits::SourceFactory source_factory = factory({.transform = row.transform});
        // The factory has to announce two columns, because the job ends with an error when a
        // source returns more columns than were announced.
        if (row.lanes == 2) source_factory.output_channels = 2;
        job(lf, std::move(source_factory), row.capacity).run();
        const std::vector<ResultMessage> messages = take_all(*queue_);
        const auto rows_out = static_cast<std::size_t>(row.capacity);
        AudioBuffer placed = row.lanes == 1 ? AudioBuffer::vector(rows_out) : AudioBuffer::matrix(rows_out, 2);
        // The lanes are views made from the address of the still empty buffer. Rows copied into it
        // later are seen through them, so the buffer must keep its storage until the last
        // comparison.
        const plot::DrawnLanes lanes =
            plot::drawn_lanes(placed.first_sample(), placed.frames(), placed.frame_stride(), placed.channels());
        ASSERT_EQ(lanes.count, row.lanes);
        std::vector<plot::EnvelopeSummary> appended(row.lanes);
        for (const ResultMessage& message : messages) {
            const ChunkMessage& chunk = std::get<ChunkMessage>(message);
            const auto start = static_cast<std::size_t>(chunk.start);
            // In the two-lane row the last chunk starts at 480000 with 120000 rows, of which 20000
            // fit below 500000. The subtraction is unsigned and relies on a start that does not
            // exceed the capacity.
            const std::size_t fit = std::min(chunk.data.frames(), rows_out - start);
            // Samples lie row by row, so both the count and the offset are multiplied by the
            // number of lanes.
            std::copy_n(chunk.data.data(), fit * row.lanes, placed.data() + start * row.lanes);
            ASSERT_EQ(chunk.lane_summaries.size(), row.lanes);
            for (std::size_t lane = 0; lane < row.lanes; ++lane)
                EXPECT_TRUE(appended[lane].append(lanes.lane(lane), chunk.lane_summaries[lane])) << chunk.idx;
        }
        for (std::size_t lane = 0; lane < row.lanes; ++lane) {
            EXPECT_TRUE(appended[lane].covers(lanes.lane(lane), row.capacity));
            // The envelope drawn with the help of the appended summary must equal the one computed
            // from the samples alone, with no tolerance.
            EXPECT_EQ(plot::minmax_envelope(lanes.lane(lane), 24000, std::nullopt, 0.01, &appended[lane]).y,
                      plot::minmax_envelope(lanes.lane(lane), 24000, std::nullopt, 0.01).y)
                << "lane " << lane;
        }
    }
}

TEST_F(Render, AGrowingTakeIsRenderedInLiveChunksOfWholeFrames) {
    // 0.05 s at 22050 Hz is 1102.5 frames: 1102 per chunk. The capture adds 700 frames per look
    // and stops at 5000.
    auto lf = recording(22050, 2, 22050, "<live>/Recording 1", true, 0);
    // The first chunk needs 1102 rows and so waits for the second look, at 1400. The eighth look
    // is cut from 5600 to 5000 and ends the take, leaving 5000 - 4 * 1102 = 592 rows for the last
    // chunk. The estimate stays at 20 because it comes from the buffer's 22050 rows, not from what
    // was captured.
    on_sleep_ = [&] {
        const std::int64_t next = std::min<std::int64_t>(lf->loaded_samples() + 700, 5000);
        testing::RecordAccess::fields(*lf).loaded_samples = next;
        if (next == 5000) testing::RecordAccess::fields(*lf).live = false;
    };
    const RenderJob render = job(lf, factory());
    EXPECT_EQ(render.chunk_samples(), 1102);
    render.run();
    EXPECT_EQ(drain_lines(*queue_),
              (std::vector<std::string>{
                  "chunk start=0 idx=0 of=20 frames=1102", "chunk start=1102 idx=1 of=20 frames=1102",
                  "chunk start=2204 idx=2 of=20 frames=1102", "chunk start=3306 idx=3 of=20 frames=1102",
                  "chunk start=4408 idx=4 of=20 frames=592 last"}));
    EXPECT_EQ(input_frames(*log_), (std::vector<std::size_t>{1102, 1102, 1102, 1102, 592}));
    // The recorder slot's chunks carry the echo-reference column after the take's own two.
    EXPECT_EQ(log_->inputs.front().channels(), 3u);
}

// A take captured on another thread while the render follows it on its own, with the real clock.
class LiveTakeOnThreads : public Render {
protected:
    void SetUp() override {
        lf_ = recording(48000, 1, 48000, "/x/take.wav", true, 0);
        // A copied AudioBuffer shares its samples, so writing through audio_ fills the record's
        // own buffer. The rows are zeroed first because recording() has already put the final
        // values there: without that, a row rendered ahead of its capture would go unnoticed.
        audio_ = lf_->audio();
        for (std::size_t f = 0; f < audio_.frames(); ++f) audio_(f, 0) = 0.0f;
    }
    void start() {
        // No live monitor is passed, which the job accepts. The other pieces are real ones, so the
        // chunk boundaries here must hold whatever the timing of the two threads.
        RenderJob render(
            {.lf = lf_,
             .key = key_of(*lf_),
             .ticket = ticket_,
             .proc_id = PANE,
             .factory = factory(),
             .n_out_cap = 48000,
             .queue = queue_,
             .monitor_proc_id = monitored_,
             .clock =
                 [] {
                     return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
                 },
             .sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }});
        // The job is captured by value because the local one is gone when start() returns. The
        // copies share the queue, the record and the ticket through their pointers.
        worker_ = foundation::start_thread("render", [render](std::stop_token stop) { render.run(stop); });
    }
    // Rows up to `frames` written, then the fill level published over them.
    void capture_to(std::size_t frames) {
        for (std::size_t f = static_cast<std::size_t>(lf_->loaded_samples()); f < frames; ++f)
            audio_(f, 0) = sample_at(f, 0);
        // The release store makes the rows written above visible to a thread that reads this level
        // with acquire. Publishing first would let the render take rows that are still zero.
        testing::RecordAccess::fields(*lf_).loaded_samples.store(static_cast<std::int64_t>(frames),
                                                                 std::memory_order_release);
    }
    // Takes messages until `count` have arrived (bounded), returning their lines.
    std::vector<std::string> wait_for(std::size_t count) {
        EXPECT_TRUE(tarkel::testing::eventually([&] {
            // Lines pile up in lines_ over several calls, so count is the total since the start of
            // the test: wait_for(2) followed by wait_for(3) waits for one more message and returns
            // three lines.
            for (std::string& line : drain_lines(*queue_)) lines_.push_back(std::move(line));
            return lines_.size() >= count;
        })) << "only "
            << lines_.size() << " messages arrived";
        return lines_;
    }

    std::shared_ptr<LoadedFile> lf_;
    AudioBuffer audio_;
    // Declared after lf_ and audio_, and therefore destroyed before them.
    foundation::WorkerThread worker_;
    std::vector<std::string> lines_;
};

TEST_F(LiveTakeOnThreads, ChunksAreWholeWhileItRecordsAndTheRestComesLast) {
    start();
    // The loop stops at 12000 rows, which is five chunks of 2400 (0.05 s at 48 kHz). The final
    // level of 12345 is published before live is cleared, so a render that sees the end of the
    // take can also see its last 345 rows.
    for (std::size_t frames = 480; frames < 12345; frames += 480) {
        capture_to(frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    capture_to(12345);
    testing::RecordAccess::fields(*lf_).live.store(false, std::memory_order_release);
    EXPECT_EQ(wait_for(6),
              (std::vector<std::string>{
                  "chunk start=0 idx=0 of=20 frames=2400", "chunk start=2400 idx=1 of=20 frames=2400",
                  "chunk start=4800 idx=2 of=20 frames=2400", "chunk start=7200 idx=3 of=20 frames=2400",
                  "chunk start=9600 idx=4 of=20 frames=2400", "chunk start=12000 idx=5 of=20 frames=345 last"}));
    // The log has no lock of its own, so the thread must have ended before the test reads it.
    worker_.join();
    EXPECT_EQ(log_->closed, 1);
    std::vector<float> rendered;
    for (const AudioBuffer& input : log_->inputs)
        rendered.insert(rendered.end(), input.samples().begin(), input.samples().end());
    ASSERT_EQ(rendered.size(), 12345u);
    // The inputs joined together must be the take itself, with no row lost, doubled or read before
    // it was written.
    for (std::size_t f = 0; f < rendered.size(); ++f) ASSERT_EQ(rendered[f], sample_at(f, 0)) << "frame " << f;
}

TEST_F(LiveTakeOnThreads, AStopOnAChunkBoundaryEndsWithTheFlushAsTheNextChunk) {
    start();
    capture_to(4800);
    // Both chunks have to be out before the take stops. If it stopped earlier, the render could
    // learn of the end while it still held the second chunk and send that one as the last, and
    // there would be no third message.
    wait_for(2);
    testing::RecordAccess::fields(*lf_).live.store(false, std::memory_order_release);
    // At 4800 rows the render cannot yet know that no more will come, so it has posted chunk 1
    // without the last mark. The end is then told by a chunk that holds just the flush result,
    // here zero frames.
    EXPECT_EQ(wait_for(3), (std::vector<std::string>{"chunk start=0 idx=0 of=20 frames=2400",
                                                     "chunk start=2400 idx=1 of=20 frames=2400",
                                                     "chunk start=4800 idx=2 of=20 frames=0 last"}));
    worker_.join();
    EXPECT_EQ(log_->flushed, 1);
    EXPECT_EQ(log_->closed, 1);
}

// ---- what goes out besides the chunks ----

TEST_F(Render, NonFiniteOutputIsPostedRepairedAndItsTanhFeedsTheMonitor) {
    auto lf = recording(4800, 1, 48000, "/x/take.wav", true, 2400);
    // The first 2400 rows are rendered while the take is live. The first sleep adds the rest and
    // ends it, so the second chunk is rendered from a finished take.
    on_sleep_ = [&] {
        testing::RecordAccess::fields(*lf).loaded_samples = 4800;
        testing::RecordAccess::fields(*lf).live = false;
    };
    *monitored_ = PANE;
    job(lf, factory({.transform = non_finite()})).run();
    const std::vector<ResultMessage> messages = take_all(*queue_);
    ASSERT_EQ(messages.size(), 2u);
    for (const ResultMessage& message : messages) {
        const AudioBuffer& data = std::get<ChunkMessage>(message).data;
        // NaN becomes 0, the infinities become 1 and -1, and an ordinary value is left as it is.
        EXPECT_EQ(std::vector<float>(data.samples().begin(), data.samples().end()),
                  (std::vector<float>{0.0f, 1.0f, -1.0f, 0.5f}));
    }
    // Only the chunk rendered while the take still recorded reaches the speakers.
    ASSERT_EQ(monitor_->fed.size(), 1u);
    // The monitor gets the tanh of the repaired values: an infinity arrives as tanh(1), about
    // 0.76, not as 1. The posted chunks keep the values without the tanh.
    const std::vector<double> tanh_of = {0.0, std::tanh(1.0), std::tanh(-1.0), std::tanh(0.5)};
    ASSERT_EQ(monitor_->fed[0].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(monitor_->fed[0][i], static_cast<float>(tanh_of[i]));
}

TEST_F(Render, TheMonitorIsFedOnlyByTheMonitoredPaneOfAGrowingTakeWhileItPlays) {
    struct Row {
        std::string name;
        bool live;
        PaneId monitored;
        bool active;
        std::size_t feeds;
    };
    // Each row after the first breaks one condition alone, so a feed in that row points to the
    // check that failed to hold it back.
    const std::vector<Row> rows = {
        {"all four hold", true, PANE, true, 2},
        {"a take no longer recording", false, PANE, true, 0},
        {"another pane monitored", true, PANE + 1, true, 0},
        {"the monitor's output off", true, PANE, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Two chunks captured, then the take stops with a third.
        auto lf = recording(7200, 1, 48000, "/x/take.wav", row.live, row.live ? 4800 : 7200);
        // The level rises from 4800 to 7200 after two chunks, and the take ends in the same sleep.
        // The third chunk therefore comes from a take that no longer records, which is why the
        // first row expects two feeds and not three.
        on_sleep_ = [&] {
            testing::RecordAccess::fields(*lf).loaded_samples = 7200;
            testing::RecordAccess::fields(*lf).live = false;
        };
        *monitored_ = row.monitored;
        monitor_->active = row.active;
        // The monitor is shared by the rows, so what the previous one fed has to go before
        // counting.
        monitor_->fed.clear();
        job(lf, factory()).run();
        (void)take_all(*queue_);
        ASSERT_EQ(monitor_->fed.size(), row.feeds);
        for (std::size_t n = 0; n < row.feeds; ++n) {
            ASSERT_EQ(monitor_->fed[n].size(), 2400u);
            // Looks at frames 0, 599, 1198, 1797 and 2396 of the chunk. The offset 2400 * n also
            // proves that the second feed is the second chunk and not a repeat of the first.
            for (std::size_t f = 0; f < 2400; f += 599)
                EXPECT_FLOAT_EQ(monitor_->fed[n][f], std::tanh(2.0f * sample_at(2400 * n + f, 0)));
        }
    }
}

TEST_F(Render, ARecorderSlotsChunksCarryTheTakesEchoReferenceAsOneMoreColumn) {
    struct Row {
        std::string name;
        std::string key;
        bool one_dimensional;
        std::size_t channels_fed;
    };
    const std::vector<Row> rows = {
        {"a recorder slot", "<live>/Recording 1", false, 3},
        {"a file", "/x/a.wav", false, 2},
        {"a recorder slot with a one-dimensional buffer", "<live>/Recording 2", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *log_ = {};
        auto lf = recording(10, 2, 8000, row.key);
        // The record is first made with two columns and then given a buffer without a column
        // dimension. In that case the reference is left out and the source gets one column.
        if (row.one_dimensional)
            testing::RecordAccess::set_audio(*lf, AudioBuffer::vector(std::vector<float>(10, 0.25f)));
        // The reference has six frames and the take ten. The same reference is set in all three
        // rows, also for the plain file, so the extra column depends on the kind of record and not
        // on whether a reference exists.
        testing::RecordAccess::fields(*lf).take_echo_ref.store(
            std::make_shared<const AudioBuffer>(AudioBuffer::vector({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})));
        job(lf, factory()).run();
        ASSERT_EQ(log_->inputs.size(), 1u);
        const AudioBuffer& input = log_->inputs.front();
        ASSERT_EQ(input.channels(), row.channels_fed);
        if (row.channels_fed == 3) {
            // Frames 6 to 9 lie past the end of the reference and are filled with zeros, so the
            // column is as long as the take.
            const std::vector<float> reference = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0, 0, 0, 0};
            for (std::size_t f = 0; f < 10; ++f) {
                EXPECT_EQ(input(f, 0), sample_at(f, 0));
                EXPECT_EQ(input(f, 1), sample_at(f, 1));
                EXPECT_EQ(input(f, 2), reference[f]) << "frame " << f;
            }
        }
    }
}

// ---- failures and cancellation ----

TEST_F(Render, AFailureEndsTheRenderWithOneMessageAndClosesTheSource) {
    auto lf = recording(200000, 2, 8000);  // 25 s: chunks of 80000 frames
    struct Row {
        std::string name;
        kits::SourceFactory factory;
        std::vector<std::string> expected;
        int closed;
    };
    auto two_columns = [](AudioView in) { return AudioBuffer::matrix(in.frames(), 2); };
    // The first kit's exception type gives an input_error message, the others a plain error. The
    // second factory throws before a source exists, so there is nothing to close. The third fails
    // at n = 1, when chunk 0 has already been posted and stays posted. In the fourth nothing was
    // announced, which counts as one column against the two returned.
    const std::vector<Row> rows = {
        {"a kit that refuses its input",
         factory({.on_chunk =
                      [](std::size_t) {
                          throw signal::AlgoInputError(
                              "Fake Kit: requested channels [0, 3] but input only has 2 channel(s).");
                      }}),
         {"input_error Fake Kit: requested channels [0, 3] but input only has 2 channel(s)."},
         1},
        {"a factory that throws",
         {.make = []() -> std::unique_ptr<kits::SourceStream> { throw Error("no kit stream for this row"); }},
         {"error no kit stream for this row"},
         0},
        {"a source that fails on its second chunk",
         factory({.on_chunk =
                      [](std::size_t n) {
                          if (n == 1) throw Error("the kit stream stopped");
                      }}),
         {"chunk start=0 idx=0 of=2 frames=80000", "error the kit stream stopped"},
         1},
        {"output with more columns than its factory announced",
         factory({.transform = two_columns}),
         {"error the source returned 2 channel(s), its factory announced 1"},
         1},
    };
    // The factories in the rows were built beforehand and hold the log by shared pointer.
    // Resetting its contents, and not the pointer, keeps them connected to the log that is checked
    // here.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *log_ = {};
        job(lf, row.factory).run();
        EXPECT_EQ(drain_lines(*queue_), row.expected);
        EXPECT_EQ(log_->closed, row.closed);
        // A failed render closes its source without flushing it, so no tail is posted after the
        // error.
        EXPECT_EQ(log_->flushed, 0);
    }
}

TEST_F(Render, ARenderNoLongerWantedStopsBeforeItsNextPostWithoutAWord) {
    // 25 s at 8 kHz: three chunks. Each row changes the world while chunk 1 is being rendered.
    struct Row {
        std::string name;
        std::string file_key;
        std::vector<std::string> expected;
    };
    const std::string first = "chunk start=0 idx=0 of=2 frames=80000";
    const std::string second = "chunk start=80000 idx=1 of=2 frames=80000";
    // Removing or replacing the record holds back even the chunk under way, so only chunk 0 is
    // out. After the other changes chunk 1 is still posted, and the render ends before it feeds
    // chunk 2.
    const std::vector<Row> rows = {
        {"the record is removed", "/x/a.wav", {first}},
        {"the record is replaced under its key", "/x/a.wav", {first}},
        {"the key leaves the renders in flight", "/x/a.wav", {first, second}},
        {"the same key goes back in flight", "/x/a.wav", {first, second}},
        {"the window closes", "/x/a.wav", {first, second}},
        {"the take is trimmed", "<live>/Recording 1", {first, second}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *log_ = {};
        auto lf = recording(200000, 2, 8000, row.file_key);
        FileRegistry files;
        files.set(lf->key(), lf);
        InFlightBook in_flight;
        const RenderKey key = key_of(*lf);
        // The ticket comes from the book and not from the fixture, so that leaving or entering the
        // key again has an effect on this render.
        const std::shared_ptr<const RenderTicket> ticket = in_flight.enter(key, AudioBuffer::vector(200000));
        std::stop_source window;
        // The name is copied into the closure and the rest held by reference, which is enough
        // because the render returns within this pass of the loop.
        auto change = [&, name = row.name](std::size_t n) {
            if (n != 1) return;
            if (name == "the record is removed") files.erase(lf->key());
            if (name == "the record is replaced under its key") files.set(lf->key(), recording(10, 2, 8000));
            if (name == "the key leaves the renders in flight") in_flight.leave(key);
            // The key is in flight again afterwards, but under a new entry. The render must stop
            // all the same, so what counts is its own ticket and not the presence of the key.
            if (name == "the same key goes back in flight") (void)in_flight.enter(key, AudioBuffer::vector(200000));
            if (name == "the window closes") window.request_stop();
            if (name == "the take is trimmed") ++testing::RecordAccess::fields(*lf).echo_cal_epoch;
        };
        job(lf, factory({.on_chunk = change}), -1, ticket).run(window.get_token());
        EXPECT_EQ(drain_lines(*queue_), row.expected);
        // Two inputs in all six rows: the change comes during the second chunk and the third is
        // not begun. The source is closed but not flushed, and the expected lines hold no error
        // message.
        EXPECT_EQ(log_->inputs.size(), 2u);
        EXPECT_EQ(log_->flushed, 0);
        EXPECT_EQ(log_->closed, 1);
    }
}

// A kit call that does not return by itself: the render's cancel or the window's close stops it
// from the GUI thread, and the render ends without a word.
TEST_F(Render, ACancelOrACloseStopsTheKitCallUnderWayAndTheRenderEndsSilently) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "the window closes" : "the key leaves the renders in flight");
        *log_ = {};
        auto lf = recording(200000, 2, 8000);
        InFlightBook in_flight;
        const RenderKey key = key_of(*lf);
        const std::shared_ptr<const RenderTicket> ticket = in_flight.enter(key, AudioBuffer::vector(200000));
        std::stop_source window;
        // Written on one thread and read on the other, hence atomic. `running` tells the test that
        // the kit call has begun, and `interrupted` lets that call go on to its exception.
        std::atomic<bool> running{false}, interrupted{false};
        // The stand-in of a runaway kit: it runs until interrupted, then fails as a trap does.
        const Behaviour runaway{.on_chunk =
                                    [&](std::size_t) {
                                        running = true;
                                        // The wait is bounded, so a render that is not interrupted
                                        // makes the test fail instead of hanging it.
                                        if (tarkel::testing::eventually([&] { return interrupted.load(); }))
                                            throw std::runtime_error("interrupted");
                                    },
                                .on_interrupt = [&] { interrupted = true; }};
        const RenderJob render = job(lf, factory(runaway), -1, ticket);
        {
            // The inner block ends the life of the worker before the log and the queue are read
            // below.
            auto worker = foundation::start_thread("render", [&] { render.run(window.get_token()); });
            // Cancelling before the call has begun would test something else: the render could
            // stop without feeding a chunk, and the single input expected below would be missing.
            ASSERT_TRUE(tarkel::testing::eventually([&] { return running.load(); }));
            if (closing)
                window.request_stop();
            else
                in_flight.leave(key);
        }
        EXPECT_TRUE(interrupted);
        // The exception thrown by the interrupted call is swallowed. The same exception in a
        // render that is still wanted would be posted as an error.
        EXPECT_EQ(drain_lines(*queue_), std::vector<std::string>{});
        EXPECT_EQ(log_->inputs.size(), 1u);
        EXPECT_EQ(log_->closed, 1);
    }
}

TEST_F(Render, APendingEchoCalibrationHoldsTheTakeUntilItResolvesOrThirtySecondsPass) {
    const double requested = now_;
    bool posted_while_waiting = false;
    // Looking takes the messages off the queue, so the finding is kept in a flag that stays set.
    // Otherwise an early message would be gone by the time the test checks.
    auto no_message_yet = [&] { posted_while_waiting = posted_while_waiting || !take_all(*queue_).empty(); };

    // Resolved after five looks.
    auto lf = recording(800, 2, 8000, "<live>/Recording 1");
    testing::RecordAccess::fields(*lf).echo_cal_state = EchoCalState::pending;
    // The queue is looked at before the state changes, so the fifth sleep still counts as waiting.
    // The render must then go on without a sixth.
    on_sleep_ = [&] {
        no_message_yet();
        if (sleeps_ == 5) testing::RecordAccess::fields(*lf).echo_cal_state = EchoCalState::done;
    };
    job(lf, factory()).run();
    EXPECT_FALSE(posted_while_waiting);
    EXPECT_EQ(sleeps_, 5);
    EXPECT_EQ(drain_lines(*queue_), std::vector<std::string>{"chunk start=0 idx=0 of=1 frames=800 last"});

    // Never resolved: the render goes on once the clock has passed the request time plus 30 s.
    testing::RecordAccess::fields(*lf).echo_cal_state = EchoCalState::pending;
    sleeps_ = 0;
    // The clock was moved on by the first render. Setting it back makes the second request start
    // at 1000 again, so its wait should end at 1030.
    now_ = requested;
    on_sleep_ = no_message_yet;
    double rendered_at = 0.0;
    // The 800 rows form a single chunk, so the hook runs once and notes the time at which
    // rendering began.
    job(lf, factory({.on_chunk = [&](std::size_t) { rendered_at = now_; }})).run();
    EXPECT_FALSE(posted_while_waiting);
    EXPECT_GE(rendered_at, requested + 30.0);
    // The clock moves in steps of the sleeps, so the render may begin a little past the limit.
    // Less than two polls of delay are allowed.
    EXPECT_LT(rendered_at, requested + 30.0 + 2 * RenderJob::POLL_SECONDS);
    EXPECT_EQ(drain_lines(*queue_), std::vector<std::string>{"chunk start=0 idx=0 of=1 frames=800 last"});

    // A file that is no recorder slot never waits.
    auto file = recording(800, 2, 8000, "/x/a.wav");
    // The state is pending here as well, so it is the record's key that decides whether the render
    // waits. With no sleep the clock stays where it was.
    testing::RecordAccess::fields(*file).echo_cal_state = EchoCalState::pending;
    sleeps_ = 0;
    job(file, factory()).run();
    EXPECT_EQ(sleeps_, 0);
    EXPECT_EQ(drain_lines(*queue_).size(), 1u);
}

TEST(RenderJobRequest, RefusesAMissingPiece) {
    auto lf = recording(10, 1, 8000);
    // The queue, the ticket, the clock and the sleep function are among the fields left out. The
    // constructor itself throws, so an incomplete request does not get as far as run().
    EXPECT_THROW(RenderJob({.lf = lf, .key = key_of(*lf), .factory = factory_of(std::make_shared<SourceLog>(), {})}),
                 InternalError);
}

// ---- the shipped kit module ----

// Places each chunk as the GUI thread does: the frames that fit from its start, the buffer cut
// to the frames written once the last chunk is in.
AudioBuffer placed(const std::vector<ResultMessage>& messages, std::size_t n_out, std::size_t channels) {
    AudioBuffer out = channels == 1 ? AudioBuffer::vector(n_out) : AudioBuffer::matrix(n_out, channels);
    std::size_t valid_end = 0;
    for (const ResultMessage& message : messages) {
        const ChunkMessage& chunk = std::get<ChunkMessage>(message);
        const auto start = static_cast<std::size_t>(chunk.start);
        // The start must not lie past n_out, since the subtraction is unsigned. For a chunk that
        // starts right at the end, n is 0 and nothing is copied.
        const std::size_t n = std::min(chunk.data.frames(), n_out - start);
        std::copy_n(chunk.data.data(), n * channels, out.data() + start * channels);
        // Overwritten by each chunk, so the value of the last one decides where the buffer is cut.
        // A render shorter than n_out then has no trailing zeros in the comparison.
        valid_end = start + n;
    }
    return AudioBuffer(out.view().slice(0, valid_end));
}

TEST(RenderJobShipped, TheDemoRecordingThroughDelayAndSumEqualsTheDriveLoopBitForBit) {
    const std::filesystem::path wav =
        std::filesystem::path(TARKEL_TEST_BIN_DIR) / "assets" / "demo" / "tarkel_quad_demo.wav";
    const audio::SoundFileInfo info = audio::sound_file_info(wav);
    // The buffer gets its final size from the file header before loading, and the worker below
    // fills it in place.
    auto lf = std::make_shared<LoadedFile>(LoadedFile::Fields{
        .path = wav.string(),
        .basename = wav.filename().string(),
        .sample_rate = info.sample_rate,
        .n_channels = info.channels,
        .audio = AudioBuffer::matrix(static_cast<std::size_t>(info.frames), static_cast<std::size_t>(info.channels)),
        .loading = true});
    auto queue = std::make_shared<ResultQueue>();
    _file_load_worker(*lf, *queue);
    ASSERT_EQ(drain_lines(*queue).back(), "load_done " + wav.string() + " " + std::to_string(info.frames));
    // The test sets the fill level and clears the loading flag itself once the load_done line is
    // in. The render must find the record complete, or it would not see the whole section.
    testing::RecordAccess::fields(*lf).loaded_samples = info.frames;
    testing::RecordAccess::fields(*lf).loading = false;

    std::vector<std::string> labels;
    for (int c = 0; c < info.channels; ++c) labels.push_back(lf->channel_label(c));
    const std::vector<kits::FamilyOption> options =
        kits::build_options_for_family(labels, "Tarkel Quad", {.sample_rate = static_cast<double>(info.sample_rate)});
    const auto row = std::find_if(options.begin(), options.end(), [](const kits::FamilyOption& option) {
        return option.display_label == "Delay and Sum";
    });
    // The iterator is dereferenced below, so a missing option has to end the test here.
    ASSERT_NE(row, options.end());
    // A factory that names no output rate runs at the rate of the recording, and one that names no
    // channel count gives one column.
    const std::int64_t out_sr = row->factory.output_sample_rate.value_or(info.sample_rate);
    // Division rounded up, so that a partial last frame still has room: 10 frames from 48000 to
    // 16000 Hz are 3.33 and give (160000 + 47999) / 48000 = 4, while 9 frames give exactly 3.
    const std::int64_t n_out = (info.frames * out_sr + info.sample_rate - 1) / info.sample_rate;
    const auto channels = static_cast<std::size_t>(row->factory.output_channels.value_or(1));

    InFlightBook in_flight;
    const RenderKey key = make_render_key({.file_key = lf->key(),
                                           .kit_id = "Tarkel Quad",
                                           .source_label = "Delay and Sum",
                                           .pipeline_rate = double(out_sr)});
    // The clock stands still and the sleep does nothing, which is enough for a complete file:
    // there are no rows to wait for and no calibration to time out.
    RenderJob({.lf = lf,
               .key = key,
               .ticket = in_flight.enter(key, AudioBuffer::vector(static_cast<std::size_t>(n_out))),
               .proc_id = 1,
               .factory = row->factory,
               .n_out_cap = n_out,
               .queue = queue,
               .monitor_proc_id = std::make_shared<std::atomic<PaneId>>(NO_PANE),
               .clock = [] { return 0.0; },
               .sleep = [](double) {}})
        .run();
    const std::vector<ResultMessage> messages = take_all(*queue);
    ASSERT_FALSE(messages.empty());
    // placed() expects chunks only and would throw on another kind of message. Checking the last
    // message first prints the text of an error if the render ended with one.
    ASSERT_TRUE(std::holds_alternative<ChunkMessage>(messages.back())) << testing::line_of(messages.back());
    const AudioBuffer rendered = placed(messages, static_cast<std::size_t>(n_out), channels);

    // The reference result comes from the same factory and the same samples, but without the job,
    // its queue or its chunk messages.
    const kits::DriveResult driven = kits::drive_factory(lf->audio(), info.sample_rate, row->factory);
    EXPECT_EQ(driven.out_sr, out_sr);
    ASSERT_EQ(rendered.frames(), driven.output.frames());
    // With zero frames the comparison below would cover no bytes and pass without proving
    // anything. The equal frame counts checked just before keep it within both buffers.
    ASSERT_GT(rendered.frames(), 0u);
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN
    // matches only the same bit pattern.
    EXPECT_EQ(std::memcmp(rendered.data(), driven.output.data(), rendered.byte_size()), 0);
}

}  // namespace
}  // namespace tarkel::gui
