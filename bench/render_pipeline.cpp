// The pane render pipeline against the batch program's drive loop in the same run: 60 s of
// 4-channel audio at 16 kHz through the shipped "Tarkel Quad" / "Delay and Sum" mode, once by the
// render worker (its chunks placed into the output buffer as the GUI thread places them) and once
// by drive_factory(). Both run the same kit on the same samples; what the render adds is its
// messages, its checks between chunks and the placing. Target: at most 1.1 times the drive loop.
// And a pane's request on a test window over the demo recording, its worker on a thread of its
// own, until the drain has shown the render's first chunk (target: at most 100 ms).
#include "audio/sound_file.h"
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "gui/file_widget.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/in_flight_book.h"
#include "gui/model/loaded_file.h"
#include "gui/model/render_job.h"
#include "gui/model/result_queue.h"
#include "gui/model/shipped_assets.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "kits/drive_loop.h"
#include "kits/processors.h"
#include "views/processor_pane.h"

#include <benchmark/benchmark.h>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tarkel;
using signal::AudioBuffer;

// Compares two ways of rendering one synthetic recording, then times a pane's request on a real
// window. by_drive_loop() and by_render_job() take the same static recording and factory, and the
// render case checks that their outputs are equal byte for byte before it times anything. The job
// runs to its end on the calling thread and its queue is emptied afterwards, while the first-chunk
// case launches its worker on a thread and drains results by polling. main() runs the drive loop
// once before registering the cases, so the shared statics are already built when timing starts.
constexpr int RATE = 16000;
constexpr std::size_t CHANNELS = 4;
// 60 · 16000 = 960,000 frames, or 3,840,000 samples over the four channels.
constexpr std::size_t FRAMES = 60 * RATE;

// A tone per capsule over a little noise, so the beam has something to sum.
const AudioBuffer& recording() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The fixed seed gives both sides, and repeated runs of the program, the same noise.
    static const AudioBuffer audio = [] {
        AudioBuffer out = AudioBuffer::matrix(FRAMES, CHANNELS);
        std::mt19937 gen(1);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        // Channels 0 to 3 carry 300, 470, 640 and 810 Hz, all far below the 8 kHz limit of this
        // rate, at amplitude 0.3 under noise of deviation 0.01.
        for (std::size_t f = 0; f < FRAMES; ++f)
            for (std::size_t c = 0; c < CHANNELS; ++c)
                out(f, c) =
                    0.3f * static_cast<float>(std::sin(2.0 * M_PI * (300.0 + 170.0 * c) * f / RATE)) + noise(gen);
        return out;
    }();
    return audio;
}

// Looks the mode up by its display label among the options built for the labels "Channel 0" to
// "Channel 3", and keeps a static copy of its factory so that later calls skip the search.
const kits::SourceFactory& delay_and_sum() {
    static const kits::SourceFactory factory = [] {
        std::vector<std::string> labels;
        for (std::size_t c = 0; c < CHANNELS; ++c) labels.push_back("Channel " + std::to_string(c));
        for (const kits::FamilyOption& option :
             kits::build_options_for_family(labels, "Tarkel Quad", {.sample_rate = RATE}))
            if (option.display_label == "Delay and Sum") return option.factory;
        // A throw here leaves the static unset, so a later call would search again.
        throw Error("the shipped module offers no Tarkel Quad / Delay and Sum row");
    }();
    return factory;
}

AudioBuffer by_drive_loop() { return kits::drive_factory(recording(), RATE, delay_and_sum()).output; }

// Does on one thread what the worker and the GUI thread share between them: runs the job, then
// places its chunks in the partial buffer. The book, buffer and queue are new on each call, so no
// state of one render reaches the next.
AudioBuffer by_render_job() {
    static const auto lf = std::make_shared<const gui::LoadedFile>(
        gui::LoadedFile::Fields{.path = "/bench/quad.wav",
                                .basename = "quad.wav",
                                .sample_rate = RATE,
                                .n_channels = static_cast<int>(CHANNELS),
                                .audio = recording(),
                                .loaded_samples = static_cast<std::int64_t>(FRAMES)});
    const kits::SourceFactory& factory = delay_and_sum();
    const std::int64_t out_sr = factory.output_sample_rate.value_or(RATE);
    // Output length rounded up, so a fractional last frame still has room: 16,001 frames taken to
    // 8000 Hz would need 8000.5 and get 8001. The product needs 64 bits, as 960,000 · 16,000 is
    // already 15,360,000,000.
    const auto n_out = static_cast<std::size_t>((static_cast<std::int64_t>(FRAMES) * out_sr + RATE - 1) / RATE);
    const gui::RenderKey key =
        gui::make_render_key({.file_key = lf->key(), .source_label = "Delay and Sum", .pipeline_rate = double(out_sr)});
    gui::InFlightBook in_flight;
    AudioBuffer partial = AudioBuffer::vector(n_out);
    auto queue = std::make_shared<gui::ResultQueue>();
    // run() must return before the loop below starts, because that loop stops at the first empty
    // queue. The clock stands at 0 and sleep returns at once, so no deliberate waiting enters the
    // time.
    gui::RenderJob({.lf = lf,
                    .key = key,
                    .ticket = in_flight.enter(key, partial),
                    .factory = factory,
                    .n_out_cap = static_cast<std::int64_t>(n_out),
                    .queue = queue,
                    .monitor_proc_id = std::make_shared<const std::atomic<gui::PaneId>>(gui::NO_PANE),
                    .clock = [] { return 0.0; },
                    .sleep = [](double) {}})
        .run();
    std::size_t valid_end = 0;
    while (auto message = queue->try_take()) {
        const auto* chunk = std::get_if<gui::ChunkMessage>(&*message);
        // A message of another kind than a chunk ends the benchmark's render, so a failed job
        // cannot pass for a fast one.
        if (!chunk) throw Error("the render failed");
        const auto start = static_cast<std::size_t>(chunk->start);
        // Clips a chunk that runs past the buffer: with n_out 960,000, a chunk of 8,000 frames at
        // 955,000 gives 5,000. The start must not exceed n_out, since the subtraction is unsigned.
        const std::size_t n = std::min(chunk->data.frames(), n_out - start);
        std::copy_n(chunk->data.data(), n, partial.data() + start);
        // Takes the end of the latest chunk, not the furthest, so it counts on chunks arriving in
        // order of their start.
        valid_end = start + n;
    }
    // Only the rows written are returned, which lets the caller compare lengths with the drive
    // loop; without any chunk the result is empty.
    return partial.rows(0, valid_end);
}

void run_drive_loop(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(by_drive_loop().first_sample());
    // Counts frames, not samples, so the printed rate does not grow with the channel count.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FRAMES));
}

void run_render_job(benchmark::State& state) {
    {
        // Both outputs live in a block of their own, so they are released before the timed loop.
        const AudioBuffer rendered = by_render_job(), driven = by_drive_loop();
        // Lengths are compared first, so memcmp reads no further than either buffer goes. The
        // match is of bits, with no tolerance for rounding.
        if (rendered.frames() != driven.frames() ||
            std::memcmp(rendered.data(), driven.data(), rendered.byte_size()) != 0) {
            // Returning before the loop leaves this case without a time, so a render with other
            // output gets no ratio.
            state.SkipWithError("the render differs from the drive loop");
            return;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(by_render_job().first_sample());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FRAMES));
}

// The demo recording, read whole once.
std::shared_ptr<gui::LoadedFile> demo_recording() {
    const std::optional<std::filesystem::path> wav = gui::_bundled_path("assets/demo/tarkel_quad_demo.wav");
    if (!wav) throw Error("the demo recording is not shipped beside this program");
    const audio::SoundFileInfo info = audio::sound_file_info(*wav);
    // The buffer is sized from the file's own frame and channel counts before the worker is given
    // the file to load.
    auto lf = std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{
        .path = wav->string(),
        .basename = wav->filename().string(),
        .sample_rate = info.sample_rate,
        .n_channels = info.channels,
        .audio = AudioBuffer::matrix(static_cast<std::size_t>(info.frames), static_cast<std::size_t>(info.channels)),
        .loaded_samples = info.frames});
    // The worker needs a queue to report to; nothing reads it here, and it goes when the function
    // returns.
    gui::ResultQueue queue;
    // Called as a plain function on this thread, so the loading work is over before the file is
    // handed out.
    gui::_file_load_worker(*lf, queue);
    return lf;
}

void run_first_chunk(benchmark::State& state) {
    // The worker gets a real thread, so the time measured includes starting it and passing its
    // results across.
    gui::testing::TestSeams seams(gui::testing::Launching::threads);
    MainWindow window(seams.deps());
    gui::testing::MainWindowProbe probe(window);
    probe.ctx().status_sink = [](const QString&) {};
    const std::shared_ptr<gui::LoadedFile> lf = demo_recording();
    probe.register_file(lf);
    const QString key = QString::fromStdString(lf->key());
    FileWidget& fw =
        probe.register_widget(std::make_unique<FileWidget>(key, key, QStringList{"Tarkel Quad"}, std::nullopt, false));
    ProcessorPane& pp = probe.register_pane(fw);
    const gui::PaneId id = pp.proc_id();
    // The source list has to be built before a row can be selected by its label below.
    probe.panes().rebuild_source_list_for_proc(id);
    if (!pp.set_selected_source("Delay and Sum")) {
        state.SkipWithError("the demo's block offers no Delay and Sum row");
        return;
    }
    gui::RenderSlice& render = probe.render();
    // Stands in for the GUI's regular draining while this function holds the thread. The pause
    // sets the resolution: a chunk may be noticed some 200 us late, which is little against a
    // target of 100 ms.
    const auto drain_a_little = [&] {
        render._drain_results();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    for (auto _ : state) {
        // Cached renders and the record of the last redraws are cleared before the clock starts,
        // so each iteration makes its request without what the previous one left there.
        render.drop_cache();
        gui::testing::SliceAccess::last_proc_redraw(render).clear();
        const auto t0 = std::chrono::steady_clock::now();
        // The wait that follows ends as soon as the valid end is not 0, so it relies on this call
        // having set it to 0 by the time it returns.
        render.refresh_proc(id);
        // Shown: the plot's valid end leaves 0 (or goes, when the first chunk was the last).
        while (pp.plot()->valid_end().value_or(1) == 0) drain_a_little();
        // The time is taken before the rest of the render is drained. That drain must still
        // finish, or this render would overlap the next iteration's request.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        while (render.in_flight().size() > 0) drain_a_little();
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::OffscreenApplication<QApplication> application("bench_render_pipeline");
    // The registry's start-up and the kit module's first compilation belong to neither side.
    (void)by_drive_loop();
    benchmark::RegisterBenchmark("render/drive_factory_60s_quad", run_drive_loop)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("render/render_job_60s_quad", run_render_job)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // Manual time makes the benchmark use the seconds set in the loop; wall time would also count
    // the clearing and the remainder of the render.
    benchmark::RegisterBenchmark("render/request_to_first_chunk_demo", run_first_chunk)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using foundation::format_g;
                   // The first name is divided by the second: 220 ms for the job against 200 ms
                   // for the drive loop is 1.1.
                   const std::vector<double> job =
                       reporter.ratio_rounds("render/render_job_60s_quad", "render/drive_factory_60s_quad");
                   // These rounds are in seconds. The printed median is multiplied by 1e3 and the
                   // verdict's list goes through in_ms, so both compare with a bound of 100 ms:
                   // 0.042 s reads as 42.
                   const std::vector<double> first = reporter.rounds("render/request_to_first_chunk_demo");
                   out.write("\ntargets:\n");
                   if (!job.empty())
                       out.write("  render worker / drive loop over 60 s of 4-channel audio " +
                                 format_g(bench::median_of(job), 3) + " (at most 1.1: " +
                                 out.verdict({{"render worker / drive loop", job, bench::at_most(1.1)}}) + ")\n");
                   if (!first.empty())
                       out.write(
                           "  request to first chunk shown for the demo recording " +
                           format_g(bench::median_of(first) * 1e3, 3) + " ms (at most 100: " +
                           out.verdict({{"request to first chunk ms", bench::in_ms(first), bench::at_most(100.0)}}) +
                           ")\n");
               })
               ? 0
               : 1;
}
