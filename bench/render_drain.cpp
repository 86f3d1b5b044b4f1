// The GUI thread's share of a render: one chunk of 10 s at 48 kHz delivered into its render's
// partial buffer with no pane showing it, against a bare memcpy of the chunk's bytes in the same
// run (target: at most 1.5 times), and the matching of a render key against 20 track panes
// (reported). Over a test window (fake seams, offscreen).
#include "bench/bench_support.h"
#include "bench/offscreen_application.h"
#include "foundation/text.h"
#include "gui/model/loaded_file.h"
#include "gui/model/result_queue.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "views/processor_pane.h"

#include <benchmark/benchmark.h>
#include <QtWidgets/QApplication>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tarkel;
using signal::AudioBuffer;

// Times two pieces of the window's own work and one baseline: a finished chunk handed straight to
// the render slice, a plain copy of an equal chunk, and a search of the panes for a render key.
// The two window cases each build their own Window before the timed loop, so set-up is not
// counted. main() registers the three cases by name, and the summary looks their times up by the
// same strings, so a renamed case must change in both places.
constexpr int RATE = 48000;
// 10 · 48000 = 480,000 mono frames, which is 1,920,000 bytes of 4-byte floats.
constexpr std::size_t CHUNK_FRAMES = 10 * RATE;

// A ramp from 0 to 0.999 that starts again every 1000 samples: sample 1500 is 0.001 · 500 = 0.5.
// Delivery and baseline both copy this data.
AudioBuffer chunk_data() {
    std::vector<float> samples(CHUNK_FRAMES);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(i % 1000);
    return AudioBuffer::vector(std::move(samples));
}

// A test window with one registered recording of `frames` frames and `n_panes` panes on its block.
struct Window {
    explicit Window(std::size_t frames, int n_panes = 0) : window(seams.deps()), probe(window) {
        // Status texts go to a sink that drops them.
        probe.ctx().status_sink = [](const QString&) {};
        // The key is the string that the render keys in the cases below give as file_key; the two
        // must stay equal.
        auto lf = std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = "/x/a.wav",
                                                                            .basename = "a.wav",
                                                                            .sample_rate = RATE,
                                                                            .n_channels = 1,
                                                                            .audio = AudioBuffer::matrix(frames, 1),
                                                                            .key = "/x/a.wav"});
        probe.register_file(lf);
        FileWidget& fw = probe.register_widget(
            std::make_unique<FileWidget>("/x/a.wav", "a.wav", QStringList{"External"}, std::nullopt, false));
        for (int i = 0; i < n_panes; ++i) probe.panes().rebuild_source_list_for_proc(probe.register_pane(fw).proc_id());
    }
    // Declaration order matters: the window is built from the seams' deps and the probe from the
    // window, and destruction runs the other way.
    gui::testing::TestSeams seams;
    MainWindow window;
    gui::testing::MainWindowProbe probe;
};

void run_chunk_delivery(benchmark::State& state) {
    Window w(CHUNK_FRAMES);
    const gui::RenderKey key =
        gui::make_render_key({.file_key = "/x/a.wav", .source_label = "Beam", .pipeline_rate = double(RATE)});
    AudioBuffer partial = AudioBuffer::vector(CHUNK_FRAMES);
    std::memset(partial.data(), 0, partial.byte_size());  // committed, as a render's buffer is after its first pass
    const std::uint64_t ticket = gui::testing::SliceAccess::in_flight(w.probe.render()).enter(key, partial)->number();
    // Built once and const, so making the samples stays outside the timing, and each iteration
    // delivers the same chunk for the same ticket.
    const gui::ChunkMessage chunk{key, ticket, 0, 0, 1, chunk_data(), false, {}};
    for (auto _ : state) {
        // Called directly rather than through a result queue, so queueing is no part of the ratio.
        w.probe.render()._on_chunk_done(chunk);
        benchmark::DoNotOptimize(partial.data());
    }
}

void run_memcpy(benchmark::State& state) {
    const AudioBuffer data = chunk_data();
    AudioBuffer target = AudioBuffer::vector(CHUNK_FRAMES);
    // Writes the whole target first, so that the first timed copy does not pay for the system's
    // mapping of fresh pages.
    std::memset(target.data(), 0, target.byte_size());
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), data.byte_size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
}

// All 20 panes sit on one block of one file. The recording is only a second long, as no audio is
// delivered here.
void run_procs_matching(benchmark::State& state) {
    Window w(RATE, 20);
    const gui::RenderKey key =
        gui::make_render_key({.file_key = "/x/a.wav", .source_label = "Channel 0", .pipeline_rate = double(RATE)});
    for (auto _ : state) benchmark::DoNotOptimize(w.probe.panes().procs_matching(key));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the cases run, since their windows are widgets and need a living
    // QApplication.
    bench::OffscreenApplication<QApplication> application("bench_render_drain");

    benchmark::RegisterBenchmark("drain/chunk_10s_48k_no_pane", run_chunk_delivery)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("drain/memcpy_10s_48k", run_memcpy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("drain/procs_matching_20_panes", run_procs_matching)->Unit(benchmark::kMicrosecond);
    bench::RatioReporter reporter;
    return bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](bench::Summary& out) {
                   using foundation::format_g;
                   // Rounds of delivery time over copy time: 300 us against 200 us gives 1.5. The
                   // list is empty when there is nothing to compare, and the line is then left
                   // out.
                   const std::vector<double> delivered =
                       reporter.ratio_rounds("drain/chunk_10s_48k_no_pane", "drain/memcpy_10s_48k");
                   out.write("\ntargets:\n");
                   if (!delivered.empty())
                       out.write("  one 10 s chunk delivered / memcpy of its bytes " +
                                 format_g(bench::median_of(delivered), 3) + " (at most 1.5: " +
                                 out.verdict({{"chunk delivered / memcpy", delivered, bench::at_most(1.5)}}) + ")\n");
                   // Seconds to microseconds: 0.0000042 s prints as 4.2 us. There is no target, so
                   // no verdict.
                   if (const auto matching = reporter.seconds("drain/procs_matching_20_panes"))
                       out.write("  matching a render key over 20 panes: " + format_g(*matching * 1e6, 3) + " us\n");
               })
               ? 0
               : 1;
}
