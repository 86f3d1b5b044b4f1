// The render slice's result-queue drain, chunk delivery, pane audio and render failures, the pane
// queries they route by, and the pane render request: files, widgets and panes registered through
// the probe, messages put straight into the queue, the window's fake clock and manual launcher
// (render workers run on the test's thread when the test says).
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_cache.h"
#include "gui/model/result_queue.h"
#include "gui/tests/slice_access.h"
#include "gui/tests/window_test.h"
#include "kits/drive_loop.h"
#include "kits/processors.h"
#include "plot/envelope.h"
#include "plot/figure.h"
#include "tarkel_test_paths.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/display_pane_probe.h"
#include "views/tests/processor_pane_probe.h"
#include "views/waveform_plot.h"

#include <gtest/gtest.h>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {
namespace {

using signal::AudioBuffer;
using testing::recording;

// The pattern repeats after 100 frames and runs from `from` to `from` + 0.099. With the default
// start, frame 59 holds 0.559, which is the peak of a 60-frame ramp, and frame 99 holds 0.599, the
// peak of a ramp of 100 frames or more. The tests below read expected samples and peaks back out
// of a fresh ramp, so a change to the step or the period moves them together.
AudioBuffer ramp(std::size_t frames, float from = 0.5f) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = from + 0.001f * static_cast<float>(i % 100);
    return AudioBuffer::vector(std::move(samples));
}

// A Source row with its key alone.
views::PaneOption source_row(const QString& label, const std::optional<QString>& variant = std::nullopt) {
    return views::PaneOption{label, std::nullopt, std::nullopt, variant, false};
}

// The tag travels in the field for the output sample rate, so a lookup can be told apart by
// reading that field back. The factory hands out a null stream, which makes it fit for lookups but
// not for a render that runs.
kits::SourceFactory tagged_factory(int tag) {
    return kits::SourceFactory{[]() -> std::unique_ptr<kits::SourceStream> { return nullptr; }, tag, std::nullopt};
}

// Stands in for the render worker: start() enters a render without launching a thread, put_chunk()
// queues what a worker would send, and _drain_results() then handles it on the test's thread. The
// ticket number from start() has to go into the messages, or the drain ignores them.
class RenderSliceTest : public testing::WindowTest {
protected:
    double now() const { return seams_.clock->now(); }

    // The render key of the pane's settings now, as every matcher builds it.
    RenderKey key_of(ProcessorPane& pp, FileWidget& fw) {
        // The file is looked up in the registry by path, so the key has to be taken while the
        // recording is still registered. It is a snapshot: after a change of source, rate or
        // section the call has to be made again.
        const LoadedFile& file = lf(fw.file_path().toStdString());
        const std::optional<std::string> hw = panes()._pane_hw_id(pp, fw);
        // Both a file without a section list and one with an empty list give -1; the section index
        // counts only when there is a section for it to point at.
        const int section = file.sections() && !file.sections()->empty() ? file.section_idx() : -1;
        return panes()._proc_cache_key(pp.proc_id(), file.key(), hw, pp.selected_source().toStdString(), section,
                                       panes()._pane_output_sr(hw, file.sample_rate(), &pp));
    }
    // Registers a render of `key` as the render request does and returns its ticket number.
    std::uint64_t start(const RenderKey& key, std::size_t frames) {
        // Entering a key that is already in flight replaces its entry and gives a new ticket,
        // which is how the tests make a ticket out of date. The buffer is a single column that
        // starts at zero, so a frame that still reads 0 was not written.
        const auto ticket = testing::SliceAccess::in_flight(render()).enter(key, AudioBuffer::vector(frames));
        return ticket->number();
    }
    // `start_frame` is the row of the partial buffer where `data` lands, and `idx` counts from
    // zero. It is `last` that ends the render, not `idx` reaching `n_chunks`.
    void put_chunk(const RenderKey& key, std::uint64_t ticket, std::int64_t start_frame, std::int64_t idx,
                   std::int64_t n_chunks, AudioBuffer data, bool last,
                   std::vector<plot::EnvelopeSummary::Stretch> summaries = {}) {
        ctx()._result_q->put(
            ChunkMessage{key, ticket, start_frame, idx, n_chunks, std::move(data), last, std::move(summaries)});
    }
    // Dereferences the find result, so the key must be in flight. After a last chunk or an error
    // the entry is gone, and tests of that state call find() themselves and compare with nullptr.
    const InFlightRender& in_flight(const RenderKey& key) { return *render().in_flight().find(key); }
    // What the plot has been given to draw. It can lag behind proc_result(), which
    // shows_partial_of() reads, because the redraw throttle holds back the plot and not the stored
    // result.
    static const std::optional<AudioBuffer>& shown(ProcessorPane& pp) { return pp.plot()->raw(); }
    bool shows_partial_of(PaneId id, const RenderKey& key) {
        const std::optional<DisplayBuffer>& result = render().proc_result().at(id);
        return result && result->buf.same_samples(in_flight(key).partial);
    }
};

// ---- the drain ----

TEST_F(RenderSliceTest, TheDrainHandlesEveryMessageInPutOrderAcrossProducers) {
    FileWidget& fw = file("/x/a.wav", 2, 2);
    // With the second pane on the other channel the two panes have different render keys, so two
    // renders can be in flight at the same time.
    pane(fw, 1).option_combo()->setCurrentIndex(1);
    const RenderKey a = key_of(pane(fw, 0), fw), b = key_of(pane(fw, 1), fw);
    ASSERT_FALSE(a == b);
    const std::uint64_t ta = start(a, 100), tb = start(b, 100);

    // Messages of two renders and a file load are interleaved. The error for `a` sits before the
    // last chunk of `b`, so the pass must carry on after a failed render for `b` to become ready.
    put_chunk(a, ta, 0, 0, 2, ramp(50), false);
    ctx()._result_q->put(LoadProgressMessage{"/x/a.wav", 10, {}});
    put_chunk(b, tb, 0, 0, 2, ramp(50), false);
    ctx()._result_q->put(ErrorMessage{a, ta, "boom"});
    put_chunk(b, tb, 50, 1, 2, ramp(50), true);
    render()._drain_results();

    // There is one status line for each message, in queue order. The last chunk reports "ready" in
    // place of "chunk 2/2".
    EXPECT_EQ(statuses_, (std::vector<std::string>{"Processing Channel 0: chunk 1/2", "Loading a.wav\u2026 100%",
                                                   "Processing Channel 1: chunk 1/2",
                                                   "Error processing Channel 0: boom", "Channel 1 ready"}));
    EXPECT_FALSE(ctx()._result_q->try_take()) << "one pass empties the queue";
}

TEST_F(RenderSliceTest, AMessageForAnUnregisteredFileOrAnOlderTicketChangesNothing) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    const RenderKey key = key_of(pp, fw);
    const std::uint64_t old_ticket = start(key, 100);
    const std::uint64_t ticket = start(key, 100);  // restarted under the same key
    // A finished result is planted so that a late error has something to clear; it must still be
    // there after the drain.
    testing::SliceAccess::proc_result(render())[pp.proc_id()] = DisplayBuffer{ramp(100), 48000};

    put_chunk(key, old_ticket, 0, 0, 2, ramp(60), false);
    ctx()._result_q->put(ErrorMessage{key, old_ticket, "late"});
    ctx()._result_q->put(InputErrorMessage{key, old_ticket, "late"});
    // This render is in flight and its ticket matches, so the missing file record is the one thing
    // that can stop its chunk. The three messages before it fail on the ticket instead.
    const RenderKey elsewhere =
        make_render_key({.file_key = "/x/gone.wav", .source_label = "Channel 0", .pipeline_rate = 48000});
    const std::uint64_t gone = start(elsewhere, 100);
    put_chunk(elsewhere, gone, 0, 0, 2, ramp(60), false);
    render()._drain_results();

    // Both entries survive with nothing written: a message that is turned away neither ends the
    // render nor moves its fill level.
    for (const RenderKey* k : {&key, &elsewhere}) {
        ASSERT_NE(render().in_flight().find(*k), nullptr);
        EXPECT_EQ(in_flight(*k).valid_end, 0);
        EXPECT_EQ(in_flight(*k).partial(0, 0), 0.0f) << "nothing copied";
    }
    EXPECT_EQ(render().in_flight().find(key)->ticket->number(), ticket);
    EXPECT_TRUE(statuses_.empty());
    EXPECT_TRUE(render().proc_result().at(pp.proc_id()).has_value()) << "the old render's error clears nothing";
    EXPECT_FALSE(shown(pp).has_value());
}

TEST_F(RenderSliceTest, AThrowingHandlerEndsThePassAndTheRestWaitsForTheNextTick) {
    FileWidget& fw = file("/x/a.wav", 1);
    const RenderKey key = key_of(pane(fw), fw);
    const std::uint64_t ticket = start(key, 100);
    // The buffer from start() has one column, so a chunk of two columns makes the handler throw.
    // It comes first in the queue to show what happens to the message behind it.
    put_chunk(key, ticket, 0, 0, 2, AudioBuffer::matrix(10, 2), false);  // columns the buffer lacks
    put_chunk(key, ticket, 0, 0, 2, ramp(40), false);

    EXPECT_THROW(render()._drain_results(), InternalError);
    // The failure comes before the fill level moves, so the entry still says that nothing has
    // arrived.
    EXPECT_EQ(in_flight(key).valid_end, 0);
    // The bad message had already left the queue when its handler threw. The second pass therefore
    // starts at the good chunk and does not fail again.
    render()._drain_results();
    EXPECT_EQ(in_flight(key).valid_end, 40) << "the message behind the failure, one tick later";
}

// ---- chunk delivery ----

TEST_F(RenderSliceTest, RedrawsAreThrottledPerPaneAndTheBufferIsAlwaysThePartialOne) {
    FileWidget& fw = file("/x/a.wav", 2);
    ProcessorPane& first = pane(fw, 0);
    ProcessorPane& second = pane(fw, 1);
    const RenderKey key = key_of(first, fw);
    ASSERT_TRUE(key == key_of(second, fw)) << "equal settings share one render";
    const std::uint64_t ticket = start(key, 48000);
    // Gives the second pane a redraw time of its own, 0.25 s in the past. The first pane has none
    // yet and so draws at once, while the second is still inside its interval.
    testing::SliceAccess::last_proc_redraw(render())[second.proc_id()] =
        now() - 0.25;  // drawn a moment ago by load progress

    put_chunk(key, ticket, 0, 0, 3, ramp(1000), false);
    render()._drain_results();
    ASSERT_TRUE(shown(first));
    EXPECT_TRUE(shown(first)->same_samples(in_flight(key).partial)) << "drawn at once, raw";
    EXPECT_EQ(first.plot()->valid_end(), 1000);
    EXPECT_FALSE(shown(second)) << "its own throttle holds it back";
    // The stored result already points at the partial buffer although the plot has nothing. The
    // throttle delays drawing and not the hand-over of the buffer.
    EXPECT_TRUE(shows_partial_of(second.proc_id(), key));

    // Now the first pane is 0.1 s past its redraw and the second 0.25 + 0.1 = 0.35 s past its own.
    // One chunk therefore redraws the second pane and not the first.
    seams_.clock->advance(0.1);
    put_chunk(key, ticket, 1000, 1, 3, ramp(1000), false);
    render()._drain_results();
    EXPECT_EQ(in_flight(key).valid_end, 2000);
    // The chunk starts at row 1000, so its row 500 is row 1500 of the buffer.
    EXPECT_EQ(in_flight(key).partial(1500, 0), ramp(1000)(500, 0)) << "copied";
    EXPECT_EQ(first.plot()->valid_end(), 1000) << "not drawn 0.1 s later";
    EXPECT_TRUE(shows_partial_of(first.proc_id(), key));
    ASSERT_TRUE(shown(second)) << "0.3 s after its own last redraw";
    EXPECT_EQ(second.plot()->valid_end(), 2000);

    // A live take redraws every 0.25 s.
    testing::SliceAccess::fields(lf("/x/a.wav")).live = true;
    // This puts the first pane 0.1 + 0.16 = 0.26 s after its last redraw. That is just over the
    // 0.25 s of a live take, and close to the 0.25 s that was still too soon for a pane of a file
    // that is not live.
    seams_.clock->advance(0.16);
    put_chunk(key, ticket, 2000, 2, 3, ramp(1000), false);
    render()._drain_results();
    EXPECT_EQ(first.plot()->valid_end(), 3000);
    EXPECT_EQ(render().last_proc_redraw().at(first.proc_id()), now());
}

// The render worker's summary blocks grow a pane's summary in place of the rendered rows (the
// blocks here are unlike the samples, to tell which it was grown from), between its redraws too;
// rows the worker sent no blocks for are read from the samples.
TEST_F(RenderSliceTest, TheRenderWorkersSummaryBlocksGrowAPanesSummaryInPlaceOfItsRows) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    const RenderKey key = key_of(pp, fw);
    const std::uint64_t ticket = start(key, 48000);
    // `first` is the index of a summary block, not a frame. A block covers 256 frames, so block 1
    // stands for frames 256 to 511. The extent is given as a symmetric low and high, unlike the
    // ramp, which has no negative samples.
    const auto blocks = [](std::int64_t first, float extent) {
        return std::vector<plot::EnvelopeSummary::Stretch>{{first, {-extent}, {extent}}};
    };
    // 300 frames complete block 0 and leave 44 over, so one block is sent. The next chunk ends at
    // frame 600 and completes block 1, which begins in this chunk.
    put_chunk(key, ticket, 0, 0, 3, ramp(300), false, blocks(0, 0.5f));
    render()._drain_results();
    ASSERT_TRUE(shown(pp));
    // The references to the partial buffer and to the summary are held over the drains that
    // follow. None of this test's chunks is the last one, so the render stays in flight and its
    // buffer in place.
    const AudioBuffer& partial = in_flight(key).partial;
    const plot::ChannelView column{partial.first_sample(), partial.frames(), partial.frame_stride()};
    const plot::EnvelopeSummary& summary = pp.plot()->summary(0);
    // The ramp reaches 0.599 within these frames, so exactly 0.5 can come from the worker's block
    // alone.
    EXPECT_EQ(summary.extremes(column, 0, 256).hi, 0.5f);

    seams_.clock->advance(0.1);
    put_chunk(key, ticket, 300, 1, 3, ramp(300), false, blocks(1, 0.25f));
    render()._drain_results();
    EXPECT_EQ(pp.plot()->valid_end(), 300) << "not drawn 0.1 s later";
    EXPECT_TRUE(summary.covers(column, 600)) << "its summary keeps up between redraws";
    // A negative low shows that block 1 came from the worker too, although the plot was not
    // redrawn for this chunk.
    EXPECT_EQ(summary.extremes(column, 256, 512).lo, -0.25f);

    seams_.clock->advance(1.0);
    // Ends at frame 900 and completes block 2, but comes without blocks. The summary must then
    // read the samples: frame 599 is row 299 of the second chunk and holds 0.599.
    put_chunk(key, ticket, 600, 2, 3, ramp(300), false);
    render()._drain_results();
    EXPECT_TRUE(summary.covers(column, 900));
    EXPECT_EQ(summary.extremes(column, 512, 768).hi, ramp(100)(99, 0));
}

TEST_F(RenderSliceTest, ChunksAreCutToTheBufferAndTheStatusCountsFromOne) {
    FileWidget& fw = file("/x/a.wav", 1, 1, 48000, 100);
    ProcessorPane& pp = pane(fw);
    const RenderKey key = key_of(pp, fw);
    const std::uint64_t ticket = start(key, 100);

    // Rows 80 to 129 are offered to a buffer of 100 frames, so 20 rows fit and the buffer's frame
    // 99 gets the chunk's row 19.
    put_chunk(key, ticket, 80, 0, 3, ramp(50), false);
    render()._drain_results();
    EXPECT_EQ(in_flight(key).valid_end, 100) << "cut to fit";
    EXPECT_EQ(in_flight(key).partial(99, 0), ramp(50)(19, 0));
    EXPECT_EQ(statuses_.back(), "Processing Channel 0: chunk 1/3");

    // Moves past the redraw interval, so the unchanged valid end below comes from a redraw that
    // had nothing new and not from the throttle.
    seams_.clock->advance(1.0);
    // Starts at 130, beyond the buffer's 100 frames. The copy has to come out empty and not
    // negative, the fill level must stay at 100, and the chunk still counts in the status.
    put_chunk(key, ticket, 130, 1, 3, ramp(50), false);
    render()._drain_results();
    EXPECT_EQ(in_flight(key).valid_end, 100) << "a start past the end copies nothing";
    EXPECT_EQ(pp.plot()->valid_end(), 100);
    EXPECT_EQ(statuses_.back(), "Processing Channel 0: chunk 2/3");
}

TEST_F(RenderSliceTest, TheLastChunkCachesAShortRenderAsACopyAndAFullOneAsItsBuffer) {
    FileWidget& fw = file("/x/a.wav", 1, 1, 48000, 100);
    ProcessorPane& pp = pane(fw);
    const RenderKey key = key_of(pp, fw);

    // An empty last chunk after 60 frames: 60 written.
    std::uint64_t ticket = start(key, 100);
    put_chunk(key, ticket, 0, 0, 2, ramp(60), false);
    render()._drain_results();
    // Copying an AudioBuffer shares its samples, so this handle can still be compared by identity
    // once the last chunk has removed the in-flight entry.
    const AudioBuffer partial = in_flight(key).partial;
    // 0.05 s is well inside the redraw interval, so the finished output gets drawn only if the
    // last chunk bypasses the throttle.
    seams_.clock->advance(0.05);
    // Carries no frames and still ends the render. The length of the result then comes from the 60
    // frames written before it and not from the 100 allocated.
    put_chunk(key, ticket, 60, 1, 2, AudioBuffer::vector(std::size_t{0}), true);
    render()._drain_results();
    EXPECT_EQ(render().in_flight().find(key), nullptr);
    std::optional<ProcCacheEntry> hit = render().proc_cache_get(key);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->buf.frames(), 60u);
    EXPECT_FALSE(hit->buf.same_samples(partial)) << "a short render is a copy";
    EXPECT_DOUBLE_EQ(hit->peak, ramp(60)(59, 0));
    ASSERT_TRUE(shown(pp));
    EXPECT_TRUE(shown(pp)->same_samples(hit->buf)) << "then its finished display";
    // No valid end marks a complete buffer; while a render runs, the plot holds a frame count
    // here.
    EXPECT_EQ(pp.plot()->valid_end(), std::nullopt);
    EXPECT_EQ(render().last_proc_redraw().at(pp.proc_id()), now()) << "the first set_audio ignored the throttle";
    EXPECT_EQ(statuses_.back(), "Channel 0 ready");

    // Exactly filled: the partial buffer itself, and no frame beyond it.
    ticket = start(key, 100);
    // The handle is taken before the drain because the entry is gone afterwards. The earlier cache
    // entry under the same key does not get in the way, since start() enters the render directly.
    const AudioBuffer full = in_flight(key).partial;
    // 120 rows go into 100 frames. The surplus is cut and the buffer counts as full, so no copy is
    // made and the cache and the pane share the samples the chunks were written to.
    put_chunk(key, ticket, 0, 0, 1, ramp(120), true);
    render()._drain_results();
    hit = render().proc_cache_get(key);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->buf.same_samples(full));
    EXPECT_TRUE(render().proc_result().at(pp.proc_id())->buf.same_samples(full));
    EXPECT_EQ(render().proc_result().at(pp.proc_id())->sample_rate, 48000);
}

TEST_F(RenderSliceTest, ARenderNoPaneShowsStillFinishesIntoTheCache) {
    file("/x/a.wav", 0);
    // The key names a source that no pane shows. The status line takes its label from the key, so
    // it needs no pane either.
    const RenderKey key = make_render_key({.file_key = "/x/a.wav", .source_label = "Beam", .pipeline_rate = 16000});
    const std::uint64_t ticket = start(key, 16000);
    put_chunk(key, ticket, 0, 0, 1, ramp(16000), true);
    render()._drain_results();
    EXPECT_TRUE(render().proc_cache_get(key));
    EXPECT_EQ(statuses_, std::vector<std::string>{"Beam ready"});
}

TEST_F(RenderSliceTest, TheTakeBeingRecordedCountsNoChunksButSaysWhenReady) {
    FileWidget& fw = file("<live>/Recording 1", 1);
    const RenderKey key = key_of(pane(fw), fw);
    // The recorder's current path equals the file's key, and that match is what silences the chunk
    // counts for this file.
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    const std::uint64_t ticket = start(key, 48000);
    put_chunk(key, ticket, 0, 0, 3, ramp(2400), false);
    // This is the second of three announced chunks and still ends the render, because `last` is
    // set.
    put_chunk(key, ticket, 2400, 1, 3, ramp(2400), true);
    render()._drain_results();
    EXPECT_EQ(statuses_, std::vector<std::string>{"Channel 0 ready"});
}

TEST_F(RenderSliceTest, AMissingPartialBufferIsMadeAtTheSectionsOutputLength) {
    file("/x/a.wav", 0, 2, 44100, 1001);
    const RenderKey key = make_render_key({.file_key = "/x/a.wav", .source_label = "Stereo", .pipeline_rate = 16000});
    // Enters an empty buffer, so the first chunk to arrive has to cause the allocation.
    const std::uint64_t ticket = testing::SliceAccess::in_flight(render()).enter(key, AudioBuffer())->number();
    // Ten rows are far fewer than the output needs. The length is taken from the recording and the
    // key's rate, 1001 x 16000 / 44100 = 363.2 rounded up to 364, while the two columns agree with
    // the chunk.
    put_chunk(key, ticket, 0, 0, 2, AudioBuffer::matrix(10, 2), false);
    render()._drain_results();
    const AudioBuffer& made = in_flight(key).partial;
    EXPECT_EQ(made.frames(), 364u) << "ceil(1001 x 16000 / 44100)";
    EXPECT_EQ(made.channels(), 2u);
    EXPECT_FALSE(made.is_vector());
}

// ---- pane audio ----

TEST_F(RenderSliceTest, PaneAudioIsTheBufferItselfWithTheScaleOfTheGainAndNormalisation) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    const AudioBuffer base = ramp(480);
    // The scale is 10^(gain / 20), divided by the peak when normalisation is on. At -20 dB that is
    // 0.1, and with a peak of 0.5 it becomes 0.1 / 0.5 = 0.2. With normalisation off the same peak
    // is ignored. A NaN peak must leave the scale at 1, since dividing by it would make the scale
    // NaN.
    struct Case {
        const char* name;
        int gain_db;
        bool normalize;
        double peak;
        double scale;
    };
    const std::vector<Case> cases = {
        {"unity", 0, true, 1.0, 1.0},
        {"the gain", -20, false, 0.5, 0.1},
        {"the gain over the peak", -20, true, 0.5, 0.2},
        {"a NaN peak is no peak", 0, true, std::numeric_limits<double>::quiet_NaN(), 1.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        pp.set_gain_db(row.gain_db);
        ctx()._auto_normalize = row.normalize;
        // The missing fourth argument value means a complete buffer. The same `base` is passed for
        // each case, so scaling it in place would show up in the later ones.
        render()._set_proc_audio(pp.proc_id(), base, 32000, std::nullopt, row.peak);
        const std::optional<DisplayBuffer>& shown = render().proc_result().at(pp.proc_id());
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->buf.same_samples(base));
        EXPECT_EQ(shown->sample_rate, 32000);
        EXPECT_NEAR(shown->scale, row.scale, 1e-12);
        EXPECT_TRUE(pp.plot()->raw()->same_samples(base));
        EXPECT_EQ(pp.plot()->scale(), shown->scale);
        EXPECT_EQ(base(10, 0), ramp(480)(10, 0)) << "the buffer itself is never scaled";
    }
}

TEST_F(RenderSliceTest, OnlyTheActivePanesCompleteBufferReachesThePlayer) {
    FileWidget& fw = file("/x/a.wav", 2);
    ProcessorPane& active = pane(fw, 0);
    ProcessorPane& other = pane(fw, 1);
    audio::AudioPlayer& player = *ctx().player;
    // One second of audio, with the position at its middle. Any shorter buffer that reaches the
    // player will pull the position back, which makes a replacement visible.
    player.load_mono(ramp(48000), 48000);
    player.seek(0.5);
    testing::SliceAccess::active_proc(playback()) = active.proc_id();
    testing::SliceAccess::resume_after_render(playback()) = active.proc_id();

    // Both buffers are 4800 frames, or 0.1 s. Had either been loaded, the position would have been
    // clamped from 0.5 to 0.1.
    render()._set_proc_audio(other.proc_id(), ramp(4800), 48000);
    render()._set_proc_audio(active.proc_id(), ramp(4800), 48000, 2400);  // progress
    EXPECT_DOUBLE_EQ(player.position_seconds(), 0.5) << "neither touched the player";
    EXPECT_EQ(playback().resume_after_render(), active.proc_id());

    // Recording is switched on before the complete buffer arrives. The buffer of 9600 frames still
    // replaces the old one and clamps the position to 0.2 s. The pending resume is used up, but
    // playback does not start.
    testing::SliceAccess::recording_path(recorder()) = "<live>/Recording 1";
    render()._set_proc_audio(active.proc_id(), ramp(9600), 48000);
    EXPECT_DOUBLE_EQ(player.position_seconds(), 0.2) << "replaced, the time clamped to the new end";
    EXPECT_FALSE(playback().resume_after_render());
    EXPECT_FALSE(player.is_playing()) << "no playback while a take records";

    testing::SliceAccess::recording_path(recorder()).reset();
    // The resume was cleared by the call before and has to be set again. The new buffer lasts a
    // full second, so the position stays at 0.2 s.
    testing::SliceAccess::resume_after_render(playback()) = active.proc_id();
    render()._set_proc_audio(active.proc_id(), ramp(48000), 48000);
    EXPECT_TRUE(player.is_playing()) << "the paused playback resumes";
    EXPECT_DOUBLE_EQ(player.position_seconds(), 0.2);
}

// ---- render failures ----

TEST_F(RenderSliceTest, ARenderFailureClearsItsPanesOnlyAndSaysSoOnOneLine) {
    FileWidget& fw = file("/x/a.wav", 3);
    ProcessorPane& a = pane(fw, 0);
    ProcessorPane& b = pane(fw, 1);
    ProcessorPane& changed = pane(fw, 2);
    const RenderKey key = key_of(a, fw);
    const std::uint64_t ticket = start(key, 48000);
    put_chunk(key, ticket, 0, 0, 2, ramp(1000), false);
    render()._drain_results();
    // Takes the pane's selection away, so its key no longer equals that of the running render
    // although it showed the same partial buffer a moment ago.
    changed.option_combo()->setCurrentIndex(-1);  // its settings changed since the render started
    // Gives the pane a result of its own, so the check further down can tell whether the failure
    // left it alone.
    render()._set_proc_audio(changed.proc_id(), ramp(100), 48000);

    // A second render in flight and a cached one for the same file check that the failure is
    // confined to its key and does not spread over the recording.
    const RenderKey other = make_render_key({.file_key = "/x/a.wav", .source_label = "Beam", .pipeline_rate = 16000});
    start(other, 100);
    const RenderKey cached = make_render_key({.file_key = "/x/a.wav", .source_label = "Old", .pipeline_rate = 16000});
    testing::SliceAccess::proc_cache(render()).put(cached, ramp(10), 1.0);
    const PaneId elsewhere = 999;
    // The id belongs to none of this test's panes. A failure drops the pending resume whichever
    // pane it was for.
    testing::SliceAccess::resume_after_render(playback()) = elsewhere;
    ctx().player->load_mono(ramp(4800), 48000);

    tarkel::testing::CapturedStderr err;
    // The message holds a real line break. On stderr it must come out as a backslash and an n, to
    // keep one failure on one line, while the status text keeps the break.
    ctx()._result_q->put(ErrorMessage{key, ticket, "bad\nthing"});
    render()._drain_results();

    for (ProcessorPane* pp : {&a, &b}) {
        EXPECT_FALSE(render().proc_result().at(pp->proc_id()));
        views::testing::DisplayPaneProbe display(*pp);
        EXPECT_EQ(display.placeholder()->text(), QString::fromUtf8("(processing\u2026)"));
        EXPECT_FALSE(views::testing::ProcessorPaneProbe(*pp).export_btn()->isEnabled());
    }
    EXPECT_TRUE(render().proc_result().at(changed.proc_id())) << "it no longer shows that render";
    EXPECT_EQ(render().in_flight().find(key), nullptr);
    EXPECT_NE(render().in_flight().find(other), nullptr);
    EXPECT_TRUE(render().proc_cache_get(cached));
    EXPECT_FALSE(playback().resume_after_render()) << "another pane's wait is cancelled too";
    EXPECT_FALSE(ctx().player->is_playing());
    EXPECT_EQ(err.text(), "[processing-error] job='Channel 0' msg='bad\\nthing'\n");
    EXPECT_EQ(statuses_.back(), "Error processing Channel 0: bad\nthing");
}

TEST_F(RenderSliceTest, ARefusedInputNamesTheModeAndItsReason) {
    file("/x/q.wav", 0, 4, 48000, 480);
    const RenderKey key = make_render_key(
        {.file_key = "/x/q.wav", .kit_id = "Tarkel Quad", .source_label = "Delay and Sum", .pipeline_rate = 16000});
    const std::uint64_t ticket = start(key, 160);
    tarkel::testing::CapturedStderr err;
    // Compared with ErrorMessage, this kind has its own stderr tag, and its status reads "label:
    // reason" without the "Error processing" prefix.
    ctx()._result_q->put(InputErrorMessage{key, ticket, "needs 4 channels, got 2"});
    render()._drain_results();
    EXPECT_EQ(err.text(), "[input-error] job='Delay and Sum' msg='needs 4 channels, got 2'\n");
    EXPECT_EQ(statuses_, std::vector<std::string>{"Delay and Sum: needs 4 channels, got 2"});
    EXPECT_FALSE(render().proc_cache_get(key));
}

// ---- pane queries ----

TEST_F(RenderSliceTest, APaneWithThePlaceholderOnlyOrNoRowsHasNoFactoryAndNoModeAndIsRaw) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    // A pane's rows live in two places: the slice's table holds the factories, and the pane's
    // combo box holds the labels and the selection. Lookups use both, so the tests keep them in
    // step by hand.
    testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {PaneSourceOption{"(None)", std::nullopt, {}}};
    pp.set_options({source_row("(None)")}, false);
    EXPECT_FALSE(panes()._lookup_factory(pp.proc_id(), "(None)"));
    EXPECT_FALSE(panes()._pane_has_mode(pp.proc_id()));
    EXPECT_TRUE(panes()._is_raw_source(pp.proc_id()));
    EXPECT_FALSE(panes()._fw_has_mode(fw));
    EXPECT_FALSE(panes().raw_buffer_for(pp.proc_id()));

    // An id with no pane behind it must give the same answers as a pane without a mode: no
    // factory, no mode, and raw.
    const PaneId unknown = 4242;
    EXPECT_FALSE(panes()._lookup_factory(unknown, "Channel 0"));
    EXPECT_FALSE(panes()._pane_has_mode(unknown));
    EXPECT_TRUE(panes()._is_raw_source(unknown));
}

TEST_F(RenderSliceTest, TheLookupPrefersThePanesVariantThenAnyRowOfTheKey) {
    FileWidget& fw = file("/x/a.wav", 1, 2);
    ProcessorPane& pp = pane(fw);
    const PaneId id = pp.proc_id();
    // "Omni" stands twice under different variants and "Cardioid" once under none. Tags 1, 2 and 3
    // tell which row a lookup chose.
    testing::SliceAccess::proc_options(panes())[id] = {PaneSourceOption{"Omni", "A", tagged_factory(1)},
                                                       PaneSourceOption{"Omni", "B", tagged_factory(2)},
                                                       PaneSourceOption{"Cardioid", std::nullopt, tagged_factory(3)}};
    // Gives no value when no row was found. The three rows all carry a tag, so an empty result
    // cannot be mistaken for a row without one.
    const auto tag = [&](std::string_view source) -> std::optional<int> {
        const std::optional<kits::SourceFactory> found = panes()._lookup_factory(id, source);
        return found ? found->output_sample_rate : std::nullopt;
    };
    struct Row {
        const char* what;
        std::optional<QString> variant;
        std::string source;
        std::optional<int> factory;
    };
    // The first pass wants key and variant to agree: "Omni" under B gives 2. The second drops the
    // variant and takes the first row of the key, so "Omni" under C gives 1 and "Cardioid" under B
    // gives 3. A key in no row gives nothing, whatever the variant.
    const std::vector<Row> table{
        {"variant B", QString("B"), "Omni", 2},
        {"a variant no row has: the first row of the key", QString("C"), "Omni", 1},
        {"a built-in row under no variant", std::nullopt, "Cardioid", 3},
        {"a built-in row through the second pass", QString("B"), "Cardioid", 3},
        {"a row a rebuild removed", QString("B"), "Supercardioid", std::nullopt},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // The pane gets a single row, which becomes its selection, so the variant the lookup reads
        // from the pane is the one of this table row.
        pp.set_options({source_row(QString::fromStdString(row.source), row.variant)}, false);
        EXPECT_EQ(tag(row.source), row.factory);
    }
    // By now the pane's selection is "Supercardioid", which has no row in the table, and the file
    // widget still counts as having a mode.
    EXPECT_TRUE(panes()._fw_has_mode(fw));
}

TEST_F(RenderSliceTest, AChannelNameMakesAPaneRawWhateverItsKit) {
    FileWidget& fw = file("/x/q.wav", 1, 4, 48000, 480, "Tarkel Quad");
    ProcessorPane& pp = pane(fw);
    // Changes the combo box alone. Rawness follows from the selected name, so the file's kit makes
    // no difference to "Channel 2".
    pp.set_options({source_row("Channel 2"), source_row("Delay and Sum")}, false);
    pp.option_combo()->setCurrentIndex(0);
    EXPECT_TRUE(panes()._is_raw_source(pp.proc_id()));
    const std::optional<AudioBuffer> raw = panes().raw_buffer_for(pp.proc_id());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->frames(), 480u);
    EXPECT_FLOAT_EQ((*raw)(7, 0), 0.3f);
    // Samples are interleaved by frame, so channel 2 begins two samples into the recording. Equal
    // addresses show that the view reads the recording's own memory.
    EXPECT_EQ(raw->first_sample(), lf("/x/q.wav").audio().first_sample() + 2) << "a view, not a copy";

    pp.option_combo()->setCurrentIndex(1);
    EXPECT_FALSE(panes()._is_raw_source(pp.proc_id()));
    EXPECT_FALSE(panes().raw_buffer_for(pp.proc_id()));
}

TEST_F(RenderSliceTest, PanesMatchAKeyByTheirSettingsNow) {
    FileWidget& fw = file("/x/a.wav", 2, 2);
    FileWidget& other = file("/x/b.wav", 1, 2);
    ProcessorPane& a = pane(fw, 0);
    ProcessorPane& b = pane(fw, 1);
    const RenderKey key = key_of(a, fw);
    EXPECT_EQ(key.section_idx(), -1);
    using Matches = std::vector<std::pair<PaneId, const ProcessorPane*>>;
    EXPECT_EQ(panes().procs_matching(key), (Matches{{a.proc_id(), &a}, {b.proc_id(), &b}}));

    // Nothing tells the matcher about this change. It builds the panes' keys anew at each call, so
    // the pane drops out of the next match.
    b.option_combo()->setCurrentIndex(1);
    EXPECT_EQ(panes().procs_matching(key), (Matches{{a.proc_id(), &a}}));

    testing::SliceAccess::fields(lf("/x/a.wav")).sections =
        std::vector<AudacitySection>{{"one", 0, 10}, {"two", 10, 20}};
    testing::SliceAccess::fields(lf("/x/a.wav")).section_idx = 1;
    // The old key says section -1 and the pane now builds section 1, so a render started before
    // the file had sections no longer finds its pane.
    EXPECT_TRUE(panes().procs_matching(key).empty());
    EXPECT_EQ(key_of(a, fw).section_idx(), 1);
    EXPECT_EQ(panes().procs_matching(key_of(a, fw)), (Matches{{a.proc_id(), &a}}));

    // Taken before the record is dropped, because key_of() needs the registry. The widget and its
    // pane stay; without a file record the pane matches nothing.
    const RenderKey b_key = key_of(pane(other), other);
    testing::SliceAccess::drop_record(files(), "/x/b.wav");
    EXPECT_TRUE(panes().procs_matching(b_key).empty()) << "its recording left the registry";
}

TEST_F(RenderSliceTest, SectionLengthsAreSecondsInSectionOrder) {
    // The recording has just 10 frames while its sections run to frame 360000. The lengths
    // therefore come from the section bounds and the rate alone: 96000 / 48000 = 2.0 and (360000 -
    // 96000) / 48000 = 5.5.
    std::shared_ptr<LoadedFile> file = recording("/x/a.wav", 1, 48000, 10);
    EXPECT_TRUE(PanesSlice::_section_lengths(*file).empty());
    testing::SliceAccess::fields(*file).sections = std::vector<AudacitySection>{{"a", 0, 96000}, {"b", 96000, 360000}};
    EXPECT_EQ(PanesSlice::_section_lengths(*file), (std::vector<double>{2.0, 5.5}));
}

// ---- pixels ----

TEST_F(RenderSliceTest, AFirstChunkShowsItsTraceUpToTheValidEndAndBackgroundAfter) {
    FileWidget& fw = file("/x/a.wav", 1);
    ProcessorPane& pp = pane(fw);
    window_->show();
    pp.plot()->resize(600, 160);
    const RenderKey key = key_of(pp, fw);
    const std::uint64_t ticket = start(key, 48000);
    // Half of the 48000 frames, so with a view of 0 to 1 s the trace has to stop in the middle of
    // the plot.
    std::vector<float> sine(24000);
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.8f * static_cast<float>(std::sin(0.01 * i));
    put_chunk(key, ticket, 0, 0, 2, AudioBuffer::vector(std::move(sine)), false);
    render()._drain_results();
    pp.set_initial_x_range(0.0, 1.0);

    const QImage image = views::testing::grab_png(*pp.plot(), "render_first_chunk");
    const QColor trace(QString::fromStdString(pp.color()));
    const auto is_trace = [&](QColor c) {
        // Sums the differences of the three colour channels and allows less than 60, so blended
        // pixels close to the pane's colour still count as trace.
        return std::abs(c.red() - trace.red()) + std::abs(c.green() - trace.green()) +
                   std::abs(c.blue() - trace.blue()) <
               60;
    };
    const int w = image.width(), h = image.height();
    // The two strips are a quarter of the width each and stay an eighth away from the middle. One
    // lies from 1/8 to 3/8, inside the written half, the other from 5/8 to 7/8, beyond it. A few
    // stray pixels are tolerated in the second.
    EXPECT_GT(views::testing::count_pixels(image, is_trace, QRect(w / 8, 0, w / 4, h)), 200) << "the trace";
    EXPECT_LT(views::testing::count_pixels(image, is_trace, QRect(w * 5 / 8, 0, w / 4, h)), 5) << "background";
}

// ---- the render request ----

// Doubles the first column of what it is given; every source made is counted.
class DoublingSource final : public kits::SourceStream {
public:
    // Gives one output frame for each input frame in a single column, so its output is at the rate
    // of its input. Further input channels are ignored.
    AudioBuffer chunk(signal::AudioView audio_slice, double) override {
        std::vector<float> out(audio_slice.frames());
        for (std::size_t f = 0; f < out.size(); ++f) out[f] = 2.0f * audio_slice(f, 0);
        return AudioBuffer::vector(std::move(out));
    }
};

// The counter is shared by the lambdas of the factories made here, so copies of a factory add to
// the same number, and it lives as long as any of them does.
struct MadeCount {
    std::shared_ptr<int> made = std::make_shared<int>(0);
    // With no rate the output is at the file's rate, and with no channel count the render gets a
    // single-column buffer.
    kits::SourceFactory factory(std::optional<int> rate = std::nullopt, std::optional<int> channels = std::nullopt) {
        return kits::SourceFactory{[made = made]() -> std::unique_ptr<kits::SourceStream> {
                                       ++*made;
                                       return std::make_unique<DoublingSource>();
                                   },
                                   rate, channels};
    }
};

class RenderRequestTest : public RenderSliceTest {
protected:
    // The pane's only Source row becomes the kit mode "Omni" over `factory`.
    static constexpr const char* MODE = "Omni";
    void give_mode(ProcessorPane& pp, kits::SourceFactory factory) {
        // The slice's row supplies the factory and the pane's row the selection. With just one of
        // them the pane would show a mode that cannot be looked up, or hold a factory it does not
        // select.
        testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {
            PaneSourceOption{MODE, std::nullopt, std::move(factory)}};
        pp.set_options({source_row(MODE)}, false);
    }
    // Two panes of one recording of `frames` frames on the same mode: one render key.
    std::pair<ProcessorPane*, ProcessorPane*> two_mode_panes(std::size_t frames) {
        FileWidget& fw = file("/x/a.wav", 2, 1, 48000, frames);
        // Each pane gets a factory of its own, yet the two share a render, because the key holds
        // the source label and not the factory.
        for (std::size_t i = 0; i < 2; ++i) give_mode(pane(fw, i), sources_.factory());
        return {&pane(fw, 0), &pane(fw, 1)};
    }
    // Counts the workers started since the test began. One that has been run still counts, so a
    // later rise means a new render was launched.
    std::size_t workers_started() const { return seams_.manual->started().size(); }
    static QString placeholder_text(ProcessorPane& pp) {
        return views::testing::DisplayPaneProbe(pp).placeholder()->text();
    }
    static bool shows_placeholder(ProcessorPane& pp) {
        views::testing::DisplayPaneProbe display(pp);
        return display.stack()->currentWidget() == display.placeholder();
    }
    // The limits of this axis bound how far the pane can be moved or zoomed; x_range() below is
    // the part in view now.
    static const plot::Axis& x_axis(ProcessorPane& pp) { return pp.plot()->main_lane().panel().x; }
    static plot::Range x_range(ProcessorPane& pp) { return pp.plot()->main_lane().view_box().x_range(); }
    MadeCount sources_;
};

TEST_F(RenderRequestTest, WithNothingToRenderYetThePaneShowsItsPlaceholderAndNoWorkerStarts) {
    // The arrangements are functions so that a row's file is registered when its turn comes. The
    // text is compared only for rows that have a pane.
    struct Row {
        const char* what;
        std::function<ProcessorPane*()> arrange;  // null: an unknown pane
        QString text;
    };
    const QString processing = QString::fromUtf8("(processing\u2026)");
    const std::vector<Row> table{
        {"a pane id no widget holds", []() -> ProcessorPane* { return nullptr; }, ""},
        {"a file that left the registry",
         [this] {
             FileWidget& fw = file("/x/gone.wav", 1);
             testing::SliceAccess::drop_record(files(), "/x/gone.wav");
             return &pane(fw);
         },
         processing},
        {"no row with a factory",
         [this] {
             ProcessorPane& pp = pane(file("/x/none.wav", 1));
             testing::SliceAccess::proc_options(panes())[pp.proc_id()] = {PaneSourceOption{"(None)", std::nullopt, {}}};
             pp.set_options({source_row("(None)")}, false);
             return &pp;
         },
         "(no algorithm selected)"},
        {"a file still read from disk",
         [this] {
             // The pane has a mode that could render, so the loading flag alone has to hold the
             // worker back.
             FileWidget& fw = file("/x/loading.wav", 1);
             testing::SliceAccess::fields(lf("/x/loading.wav")).loading = true;
             give_mode(pane(fw), sources_.factory());
             return &pane(fw);
         },
         processing},
        {"a recorder slot before its first take",
         [this] {
             // A slot with zero frames and a usable mode: it is the empty recording that decides,
             // and it has a text of its own.
             FileWidget& fw = file("<live>/slot 1", 1, 1, 48000, 0);
             give_mode(pane(fw), sources_.factory());
             return &pane(fw);
         },
         QString::fromUtf8("(waiting for recording\u2026)")},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        ProcessorPane* pp = row.arrange();
        const PaneId id = pp ? pp->proc_id() : 4242;
        // Plants an old result first, so the check after the request shows that it was cleared and
        // not merely absent.
        testing::SliceAccess::proc_result(render())[id] = DisplayBuffer{ramp(10), 48000};
        render().refresh_proc(id);
        EXPECT_FALSE(render().proc_result().at(id));
        if (pp) {
            EXPECT_TRUE(shows_placeholder(*pp));
            EXPECT_EQ(placeholder_text(*pp), row.text);
        }
    }
    EXPECT_EQ(workers_started(), 0u);
    EXPECT_EQ(render().in_flight().size(), 0u);
}

TEST_F(RenderRequestTest, TheTimeAxisIsFittedOncePerFileTheLeaderGetsTheLongestSection) {
    // 60000 frames at 1000 Hz last 60 s. The sections take 12 s and 30 s of that, so a limit of 30
    // can be neither the file's length nor the active section's.
    FileWidget& fw = file("/x/a.wav", 2, 1, 1000, 60000);
    LoadedFile& file = lf("/x/a.wav");
    testing::SliceAccess::fields(file).sections =
        std::vector<AudacitySection>{{"short", 0, 12000}, {"long", 20000, 50000}};
    ProcessorPane& leader = pane(fw, 0);
    ProcessorPane& other = pane(fw, 1);

    for (ProcessorPane* pp : {&leader, &other}) render().refresh_proc(pp->proc_id());
    for (ProcessorPane* pp : {&leader, &other}) {
        EXPECT_EQ(x_axis(*pp).limits().lowest, 0.0);
        EXPECT_EQ(x_axis(*pp).limits().highest, 30.0) << "the active 12 s section, but the longest one bounds it";
        EXPECT_FALSE(pp->plot()->live_follow());
    }
    EXPECT_EQ(x_range(leader), (plot::Range{0.0, 30.0}));
    EXPECT_LT(x_range(other).hi, 30.0) << "a follower gets no initial range: its own data's shows";
    EXPECT_EQ(render().proc_xlimits_for().at(other.proc_id()), "/x/a.wav");

    // Moves the view as a user would. The pane is already noted as fitted to this file, so the
    // next request must leave the view where it is.
    leader.plot()->main_lane().view_box().set_x_range(3.0, 4.0);
    render().refresh_proc(leader.proc_id());
    EXPECT_EQ(x_range(leader), (plot::Range{3.0, 4.0})) << "a second request for the same file changes nothing";
}

TEST_F(RenderRequestTest, ALiveTakeFollowsItsEndOverTheWholeBufferShowingTenSeconds) {
    // The buffer of 30000 frames at 100 Hz gives the limit of 300 s, although nothing has been
    // recorded into it yet.
    FileWidget& fw = file("<live>/slot 1", 2, 1, 100, 30000, "External", true);
    LoadedFile& take = lf("<live>/slot 1");
    testing::SliceAccess::fields(take).live = true;
    // A loading file that is not live gets a placeholder instead of a render. Here `live` is set
    // as well, and the render must start with zero samples loaded.
    testing::SliceAccess::fields(take).loading = true;
    testing::SliceAccess::fields(take).loaded_samples = 0;
    testing::SliceAccess::recording_path(recorder()) = "<live>/slot 1";
    for (std::size_t i = 0; i < 2; ++i) {
        ProcessorPane& pp = pane(fw, i);
        give_mode(pp, sources_.factory());
        render().refresh_proc(pp.proc_id());
        EXPECT_TRUE(pp.plot()->live_follow());
        // The visible 10.4 s are 10 s plus 0.2 s of margin on either side, moved right by 0.2 s so
        // that the view begins at 0.
        EXPECT_EQ(x_axis(pp).limits().highest, 300.0);
        EXPECT_EQ(x_range(pp).lo, 0.0);
        EXPECT_NEAR(x_range(pp).hi, 10.4, 1e-9) << "every pane of a take: 10 s and 0.02 of it on each side, "
                                                   "shifted to start at 0";
    }
    EXPECT_EQ(workers_started(), 1u) << "a take renders while it grows, both panes in one render";
    EXPECT_TRUE(statuses_.empty()) << "the slot recording now shows no processing line";
}

TEST_F(RenderRequestTest, ANewRenderShowsItsZeroedBufferEmptyPausesItsPlaybackAndLandsInTheCache) {
    const auto [first, second] = two_mode_panes(4800);
    ProcessorPane& pp = *first;
    ProcessorPane& twin = *second;
    FileWidget& fw = *probe().blocks().at(0);
    // The pane has to be the active one and the player running, since the request then pauses
    // playback and notes the pane to resume when its output is complete.
    testing::SliceAccess::active_proc(playback()) = pp.proc_id();
    ctx().player->load_mono(ramp(4800), 48000);
    ctx().player->play();

    render().refresh_proc(pp.proc_id());
    const RenderKey key = key_of(pp, fw);
    ASSERT_NE(render().in_flight().find(key), nullptr);
    // This reference is good only until the drain below finishes the render and removes the entry.
    const InFlightRender& running = in_flight(key);
    EXPECT_EQ(running.partial.frames(), 4800u);
    EXPECT_TRUE(running.partial.is_vector());
    EXPECT_EQ(running.valid_end, 0);
    EXPECT_TRUE(shows_partial_of(pp.proc_id(), key));
    ASSERT_TRUE(shown(pp));
    // The plot holds the zeroed partial buffer from the start, with a valid end of 0, so chunks
    // can be written into it later without handing over another buffer.
    EXPECT_TRUE(shown(pp)->same_samples(running.partial)) << "unscaled";
    EXPECT_EQ(pp.plot()->valid_end(), 0);
    EXPECT_FALSE(views::testing::ProcessorPaneProbe(pp).export_btn()->isEnabled());
    EXPECT_EQ(statuses_, std::vector<std::string>{"Processing: Omni\u2026 (10s chunks)"});
    EXPECT_FALSE(ctx().player->is_playing());
    EXPECT_EQ(playback().resume_after_render(), pp.proc_id());

    // Equal settings and the same pane again join the render.
    render().refresh_proc(twin.proc_id());
    render().refresh_proc(pp.proc_id());
    EXPECT_TRUE(shows_partial_of(twin.proc_id(), key));
    EXPECT_EQ(workers_started(), 1u);
    EXPECT_EQ(render().in_flight().size(), 1u);

    // Running the worker only fills the queue. The cache, the panes and the player change in the
    // drain that follows.
    EXPECT_EQ(seams_.manual->run_all(), 1u);
    render()._drain_results();
    // One source was made although two panes asked and one of them asked twice.
    EXPECT_EQ(*sources_.made, 1);
    EXPECT_EQ(render().in_flight().size(), 0u);
    const std::optional<ProcCacheEntry> cached = render().proc_cache_get(key);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->buf.frames(), 4800u);
    // The recording's first channel holds 0.1 here, and the source doubles it.
    EXPECT_FLOAT_EQ(cached->buf(4799, 0), 0.2f) << "the doubled recording";
    for (ProcessorPane* p : {&pp, &twin}) {
        ASSERT_TRUE(shown(*p));
        EXPECT_TRUE(shown(*p)->same_samples(cached->buf));
        EXPECT_FALSE(p->plot()->valid_end());
    }
    EXPECT_TRUE(ctx().player->is_playing()) << "resumed with the finished output";

    // Now a cache hit: shown at once, no further worker.
    testing::SliceAccess::proc_result(render())[pp.proc_id()].reset();
    render().refresh_proc(pp.proc_id());
    ASSERT_TRUE(render().proc_result().at(pp.proc_id()));
    EXPECT_TRUE(render().proc_result().at(pp.proc_id())->buf.same_samples(cached->buf));
    EXPECT_EQ(workers_started(), 1u);
}

TEST_F(RenderRequestTest, ARenderJoinedMidwayShowsWhatHasArrivedWithThePanesGain) {
    const auto [first, second] = two_mode_panes(100);
    ProcessorPane& pp = *first;
    ProcessorPane& late = *second;
    FileWidget& fw = *probe().blocks().at(0);
    // 20 dB is a factor of 10, and it is set on the joining pane alone. Gain is not part of the
    // render key, so the pane can still join.
    late.set_gain_db(20);
    render().refresh_proc(pp.proc_id());
    const RenderKey key = key_of(pp, fw);
    // Writes into the partial buffer and raises the fill level directly, as a delivered chunk
    // would, without running the worker or redrawing the first pane.
    testing::SliceAccess::in_flight(render()).find(key)->partial(10, 0) = 0.5f;
    testing::SliceAccess::in_flight(render()).find(key)->valid_end = 40;

    render().refresh_proc(late.proc_id());
    ASSERT_TRUE(shown(late));
    EXPECT_EQ(late.plot()->valid_end(), 40);
    EXPECT_TRUE(shown(late)->same_samples(render().in_flight().find(key)->partial)) << "the partial buffer itself";
    // The curve holds the 40 written frames and not all 100. It carries the gain, 0.5 x 10 = 5.0,
    // while the buffer it was drawn from keeps 0.5.
    const plot::FloatArray& drawn = std::get<plot::FloatArray>(late.plot()->curve().y);
    ASSERT_TRUE(drawn && drawn->size() == 40u);
    EXPECT_FLOAT_EQ((*drawn)[10], 5.0f) << "drawn at the gain";
    EXPECT_EQ(workers_started(), 1u);
}

TEST_F(RenderRequestTest, ARawChannelIsCachedWithItsPeakAndShownAtTheFileRateWithoutAWorker) {
    FileWidget& fw = file("/x/q.wav", 2, 4, 48000, 480);
    ProcessorPane& pp = pane(fw, 0);
    ProcessorPane& other = pane(fw, 1);
    for (ProcessorPane* p : {&pp, &other}) ASSERT_TRUE(p->set_selected_source("Channel 2"));

    // A raw channel needs no processing, so the request itself finds the peak and caches the
    // column.
    render().refresh_proc(pp.proc_id());
    const RenderKey key = key_of(pp, fw);
    const std::optional<ProcCacheEntry> cached = render().proc_cache_get(key);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->buf.frames(), 480u);
    EXPECT_FLOAT_EQ(cached->buf(0, 0), 0.3f);
    EXPECT_NEAR(cached->peak, 0.3, 1e-6);
    ASSERT_TRUE(render().proc_result().at(pp.proc_id()));
    EXPECT_EQ(render().proc_result().at(pp.proc_id())->sample_rate, 48000);

    render().refresh_proc(other.proc_id());
    EXPECT_TRUE(render().proc_result().at(other.proc_id())->buf.same_samples(cached->buf)) << "the cache hit";
    EXPECT_EQ(render().proc_cache().size(), 1u);

    // While the file loads the column shows up to its fill level, and nothing is cached.
    render().drop_cache();
    testing::SliceAccess::fields(lf("/x/q.wav")).loading = true;
    testing::SliceAccess::fields(lf("/x/q.wav")).loaded_samples = 120;
    // With the cache empty the column is read again from the recording. It shows 120 of 480 frames
    // and stays out of the cache, where a half-loaded channel would be taken for a complete one.
    render().refresh_proc(pp.proc_id());
    EXPECT_EQ(pp.plot()->valid_end(), 120);
    EXPECT_EQ(render().proc_cache().size(), 0u);
    EXPECT_EQ(workers_started(), 0u);
}

TEST_F(RenderRequestTest, TheOutputBufferHoldsTheSectionAtThePipelineRateRoundedUp) {
    struct Row {
        int file_rate;
        std::size_t frames;
        int pipeline_rate;
        std::size_t out_frames;
    };
    // The first row rounds up: 1001 x 16000 / 48000 = 333.7 gives 334. The second divides evenly,
    // 441000 x 32000 / 44100 = 320000, and must not gain a frame.
    for (const Row& row : {Row{48000, 1001, 16000, 334}, Row{44100, 441000, 32000, 320000}}) {
        SCOPED_TRACE(row.frames);
        const std::string key = "/x/" + std::to_string(row.frames) + ".wav";
        FileWidget& fw = file(key, 1, 4, row.file_rate, row.frames, "Tarkel Quad");
        ProcessorPane& pp = pane(fw);
        pp.set_sample_rate_options(kits::available_pipeline_rates("Tarkel Quad", row.file_rate), row.pipeline_rate);
        // Choosing a rate leaves the old rows in place, so they are rebuilt here, before the
        // source is selected, to carry factories for the new rate.
        panes().rebuild_source_list_for_proc(pp.proc_id());
        ASSERT_TRUE(pp.set_selected_source("Delay and Sum"));
        render().refresh_proc(pp.proc_id());
        const InFlightRender* running = render().in_flight().find(key_of(pp, fw));
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(running->partial.frames(), row.out_frames);
    }
}

TEST_F(RenderRequestTest, AFactoryOfSeveralOutputsGetsAFramesByColumnsBuffer) {
    ProcessorPane& pp = pane(file("/x/a.wav", 1, 1, 48000, 480));
    // The factory announces two channels, and the buffer is shaped from that before any worker has
    // run. DoublingSource itself returns one column, and this test does not run it.
    give_mode(pp, sources_.factory(std::nullopt, 2));
    render().refresh_proc(pp.proc_id());
    const InFlightRender* running = render().in_flight().find(key_of(pp, *probe().blocks().at(0)));
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(running->partial.is_vector());
    EXPECT_EQ(running->partial.frames(), 480u);
    EXPECT_EQ(running->partial.channels(), 2u);
    EXPECT_TRUE(pp.plot()->stereo()) << "two lanes from the start";
}

TEST_F(RenderRequestTest, RowsBuiltForAnotherRateAreRebuiltOnceBeforeTheRenderStarts) {
    FileWidget& fw = file("/x/q.wav", 1, 4, 48000, 4800, "Tarkel Quad");
    ProcessorPane& pp = pane(fw);
    ASSERT_TRUE(pp.set_selected_source("Delay and Sum"));
    pp.set_sample_rate_options({48000, 32000, 16000}, 16000);  // the rows still carry 48 kHz factories
    ASSERT_FALSE(panes()._lookup_factory(pp.proc_id(), "Delay and Sum")->output_sample_rate) << "the file's rate";

    // The request notices that the row's factory does not fit the pane's rate and rebuilds the
    // rows first. The buffer then has 4800 x 16000 / 48000 = 1600 frames and not 4800.
    render().refresh_proc(pp.proc_id());
    EXPECT_EQ(panes()._lookup_factory(pp.proc_id(), "Delay and Sum")->output_sample_rate, 16000);
    const InFlightRender* running = render().in_flight().find(key_of(pp, fw));
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->partial.frames(), 1600u);
    EXPECT_EQ(workers_started(), 1u);
}

TEST_F(RenderRequestTest, APaneOnTheShippedModuleRendersTheDemoRecordingAsTheDriveLoopDoes) {
    const std::filesystem::path wav =
        std::filesystem::path(TARKEL_TEST_BIN_DIR) / "assets" / "demo" / "tarkel_quad_demo.wav";
    const audio::SoundFileInfo info = audio::sound_file_info(wav);
    const std::string key = wav.string();
    // The recording is registered with the real file's channels, rate and length, because the load
    // worker below fills it from that file.
    FileWidget& fw =
        file(key, 1, info.channels, info.sample_rate, static_cast<std::size_t>(info.frames), "Tarkel Quad");
    LoadedFile& demo = lf(key);
    // Runs the loader on this thread and then throws away the messages it queued, so the drain
    // further down handles those of the render alone.
    _file_load_worker(demo, *ctx()._result_q);
    while (ctx()._result_q->try_take()) {
    }
    ProcessorPane& pp = pane(fw);
    ASSERT_TRUE(pp.set_selected_source("Delay and Sum"));

    render().refresh_proc(pp.proc_id());
    ASSERT_EQ(seams_.manual->run_all(), 1u);
    render()._drain_results();
    const std::optional<ProcCacheEntry> cached = render().proc_cache_get(key_of(pp, fw));
    ASSERT_TRUE(cached);

    // The same factory is driven over the whole recording outside the window. Its output is the
    // reference for what the pane rendered.
    const std::optional<kits::SourceFactory> factory = panes()._lookup_factory(pp.proc_id(), "Delay and Sum");
    ASSERT_TRUE(factory);
    const kits::DriveResult driven = kits::drive_factory(demo.audio(), info.sample_rate, *factory);
    // Equal lengths are required before the byte comparison, which reads as many bytes from both
    // buffers. The check for more than zero frames keeps two empty outputs from passing as equal.
    ASSERT_EQ(cached->buf.frames(), driven.output.frames());
    ASSERT_GT(cached->buf.frames(), 0u);
    // Compares bits and not values within a tolerance, so the render in the window may not differ
    // from the drive loop even by rounding.
    EXPECT_EQ(std::memcmp(cached->buf.data(), driven.output.data(), cached->buf.byte_size()), 0);
}

}  // namespace
}  // namespace tarkel::gui
