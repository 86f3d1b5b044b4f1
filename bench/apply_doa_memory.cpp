// Apply DoA's memory over long takes: the pass with both searches and its soundtrack (the videos
// and the score left out) over ten minutes and an hour of the 12-channel capture at 48 kHz,
// 16-bit, noise in every sample written densely to the disk through libsndfile, so that every hop
// is swept and every block read as a user's recording would be (TARKEL_BENCH_LONG_MINUTES sets the
// long one's length). Each pass runs in a process of its own, forked after a minute's pass filled
// the code cache, so that neither pays the modules' first compilation nor reuses what the other
// left; each reports how far the peak resident set grows during the pass, and that growth less the
// timelines, the pass's results (counted by the renderer that receives them), which must grow with
// the take. Everything else counts, the soundtrack the videos read (4 bytes a frame, pages of a
// scratch file, which the stand-in renderer reads through as the video writer does) included: the
// line names its size beside the growth. Each pass of the program runs each take once, a round.
// Targets: the hour's growth within 1 GB, and its growth less the timelines within 64 MB of ten
// minutes' (the searches once held the file as float32 and a copy of the columns each took: about
// 19 GB for the hour). Under the address sanitizer run it with ASAN_OPTIONS=quarantine_size_mb=0:
// the freed blocks the sanitizer holds back count otherwise.
//
// The Pellow pass (the shipped Standard estimator, its 2D search, no score) runs the same way over
// ten minutes and an hour of the kit's four capsules at 48 kHz, 16-bit noise written the same way.
// What must grow with the take there is its two timelines, the readings written and the presence
// scored, each update an entry and its one track's block (with the allocator's header), counted
// from the summary's updates.
// Targets: the hour's growth within 200 MB, and its growth less the timelines within 16 MB of ten
// minutes' (the pass once read the file whole and held it three times in float32: 8 GB for the
// hour).
#include "bench/bench_support.h"
#include "bench/noise_recording.h"
#include "doa/tests/take_fixtures.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/pellow_pass.h"
#include "foundation/console.h"
#include "foundation/process_memory.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarkel::doa_post::DoaPostDeps;

constexpr int SHORT_MINUTES = 10;
constexpr int CHANNELS = 12;
constexpr int PELLOW_CHANNELS = 4;
constexpr int RATE = 48000;

int long_minutes() { return tarkel::bench::env_count("TARKEL_BENCH_LONG_MINUTES", 60); }

const tarkel::bench::TempFolder& takes_dir() {
    static const tarkel::bench::TempFolder dir;
    return dir;
}

// take_<minutes>.wav with its video beside it, written once.
fs::path take(int minutes) {
    const fs::path audio = takes_dir() / ("take_" + std::to_string(minutes) + ".wav");
    if (!fs::exists(audio)) {
        // 16-bit: an hour still fits a WAV file's 4 GiB.
        tarkel::bench::write_noise_recording(audio, minutes, CHANNELS, RATE, tarkel::bench::NoiseSamples::pcm16, 0.05f);
        tarkel::doa::testing::write_mjpg(fs::path(audio).replace_extension(".avi"), 15, {64, 48}, 30.0);
    }
    return audio;
}

// pellow_<minutes>.wav, the Pellow kit's four capsules, written once.
fs::path pellow_take(int minutes) {
    const fs::path audio = takes_dir() / ("pellow_" + std::to_string(minutes) + ".wav");
    if (!fs::exists(audio))
        tarkel::bench::write_noise_recording(audio, minutes, PELLOW_CHANNELS, RATE, tarkel::bench::NoiseSamples::pcm16,
                                             0.05f);
    return audio;
}

// What the timelines handed to the renderer take, in bytes (each entry, and its tracks' own block
// with the allocator's 16-byte header), summed over both renders of a pass. A vector's capacity past
// its size is never touched, so it is not resident and not counted.
double g_timeline_bytes = 0.0;
// Keeps the reads of the soundtrack from being optimised away.
volatile float g_soundtrack_sink = 0.0f;

DoaPostDeps deps() {
    DoaPostDeps d;
    d.camera_lookup = [](std::string_view) { return std::optional<tarkel::foundation::Object>{}; };
    d.beam_for_kit = [](std::optional<std::string_view>) { return tarkel::doa_post::BeamChoice{}; };
    d.score = [](const fs::path&, const tarkel::doa::DoaTimeline&, std::int64_t, std::int64_t,
                 const tarkel::doa::ScoreRecordingOptions&) { return tarkel::doa::DoaScoreResult{}; };
    d.render = [](const tarkel::doa::DoaTake&, const tarkel::doa::DoaTimeline& timeline, const fs::path&,
                  const tarkel::doa_post::RenderOptions& options, const tarkel::foundation::JobControl&) {
        g_timeline_bytes += static_cast<double>(timeline.size() * sizeof(tarkel::doa::DoaTimelineEntry));
        for (const auto& entry : timeline)
            if (entry.tracks.capacity() > 0)
                g_timeline_bytes += static_cast<double>(entry.tracks.capacity() * sizeof(tarkel::doa::DoaTrack) + 16);
        // The soundtrack read as the renderer reads it: a video frame's stretch at a time, each
        // reported written once read.
        const std::span<const float> soundtrack = options.soundtrack.value_or(std::span<const float>{});
        constexpr std::size_t FRAME_SAMPLES = 1600;
        float sum = 0.0f;
        for (std::size_t at = 0; at < soundtrack.size(); at += FRAME_SAMPLES) {
            const std::size_t end = std::min(soundtrack.size(), at + FRAME_SAMPLES);
            for (std::size_t i = at; i < end; ++i) sum += soundtrack[i];
            if (options.soundtrack_written) options.soundtrack_written(end);
        }
        g_soundtrack_sink = sum;
        return tarkel::doa_post::RenderedVideo{};
    };
    return d;
}

struct Growth {
    double resident_mb = 0.0;  // how far the peak resident set grew
    double timelines_mb = 0.0;
};
std::map<int, std::vector<Growth>> grown;         // by minutes, each round's
std::map<int, std::vector<Growth>> pellow_grown;  // the same of the Pellow pass

// The camera pass over `audio`; false when it failed or stopped.
bool camera_pass(const fs::path& audio) { return tarkel::doa_post::apply_doa(audio, {.deps = deps()}).has_value(); }

// The Pellow pass over `audio`, its timelines counted into g_timeline_bytes.
bool pellow_pass(const fs::path& audio) {
    DoaPostDeps d;
    d.score = deps().score;
    const auto summary =
        tarkel::doa_post::apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .search = "2D", .deps = d});
    if (!summary) return false;
    // As the renderer counts the camera pass's: a vector's capacity past its size is never touched.
    g_timeline_bytes = 2.0 * static_cast<double>(summary->updates) *
                       (sizeof(tarkel::doa::DoaTimelineEntry) + sizeof(tarkel::doa::DoaTrack) + 16);
    return true;
}

// `pass` over `audio` in a forked child; none when the pass failed or stopped.
std::optional<Growth> grown_in_child(const fs::path& audio, bool (*pass)(const fs::path&) = camera_pass) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::uint64_t before = tarkel::foundation::resident_set_bytes().value_or(0);
        tarkel::foundation::reset_peak_resident_set();
        g_timeline_bytes = 0.0;  // the warm-up pass before the fork counted its own
        bool ok = false;
        try {
            ok = pass(audio);
        } catch (const std::exception& error) {
            tarkel::foundation::write_err(std::string("the pass: ") + error.what() + "\n");
        }
        const std::uint64_t peak = tarkel::foundation::peak_resident_set_bytes().value_or(0);
        const Growth growth{.resident_mb = peak > before ? static_cast<double>(peak - before) / 1e6 : 0.0,
                            .timelines_mb = g_timeline_bytes / 1e6};
        if (ok && ::write(channel[1], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) ::_exit(1);
        ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    Growth growth;
    const bool got = child > 0 && ::read(channel[0], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return growth;
}

void run_pass(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const fs::path audio = take(minutes);
    for (auto _ : state) {
        const std::optional<Growth> growth = grown_in_child(audio);
        if (!growth) {
            state.SkipWithError("the pass failed");
            return;
        }
        grown[minutes].push_back(*growth);
        state.counters["grown_MB"] = growth->resident_mb;
        state.counters["timelines_MB"] = growth->timelines_mb;
    }
}

void run_pellow_pass(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const fs::path audio = pellow_take(minutes);
    for (auto _ : state) {
        const std::optional<Growth> growth = grown_in_child(audio, pellow_pass);
        if (!growth) {
            state.SkipWithError("the Pellow pass failed");
            return;
        }
        pellow_grown[minutes].push_back(*growth);
        state.counters["grown_MB"] = growth->resident_mb;
        state.counters["timelines_MB"] = growth->timelines_mb;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The modules compiled once, into the code cache, by a child of their own: compile threads of
    // this process still at work when a measuring child forked would be missing there, and the
    // child would wait for their code forever.
    (void)grown_in_child(take(1));
    (void)grown_in_child(pellow_take(1), pellow_pass);
    for (const int minutes : {long_minutes(), SHORT_MINUTES}) {
        benchmark::RegisterBenchmark(("apply_doa/" + std::to_string(minutes) + "min").c_str(), run_pass)
            ->Arg(minutes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("apply_doa_pellow/" + std::to_string(minutes) + "min").c_str(), run_pellow_pass)
            ->Arg(minutes)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::at_most;
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   const int hour = long_minutes();
                   // Each round's growth, and how far its growth less the timelines lies past ten minutes'.
                   const auto resident = [](const std::vector<Growth>& rounds) {
                       std::vector<double> mb;
                       for (const Growth& g : rounds) mb.push_back(g.resident_mb);
                       return mb;
                   };
                   const auto timelines = [](const std::vector<Growth>& rounds) {
                       std::vector<double> mb;
                       for (const Growth& g : rounds) mb.push_back(g.timelines_mb);
                       return mb;
                   };
                   const auto apart = [](const std::vector<Growth>& longer, const std::vector<Growth>& shorter) {
                       std::vector<double> mb;
                       for (std::size_t i = 0; i < std::min(longer.size(), shorter.size()); ++i)
                           mb.push_back((longer[i].resident_mb - longer[i].timelines_mb) -
                                        (shorter[i].resident_mb - shorter[i].timelines_mb));
                       return mb;
                   };
                   const auto pass_line = [&](const std::string& pass, const std::vector<Growth>& at_short,
                                              const std::vector<Growth>& at_hour, const std::string& beside,
                                              double bound_mb, double apart_mb) {
                       const std::vector<double> grown_hour = resident(at_hour), gap = apart(at_hour, at_short);
                       out.write("\n" + pass + ": resident set +" + format_g(median_of(resident(at_short)), 3) +
                                 " MB at " + std::to_string(SHORT_MINUTES) + " minutes, +" +
                                 format_g(median_of(grown_hour), 3) + " MB at " + std::to_string(hour) +
                                 " (timelines " + format_g(median_of(timelines(at_short)), 3) + " and " +
                                 format_g(median_of(timelines(at_hour)), 3) + " MB" + beside + "), the medians of " +
                                 std::to_string(gap.size()) + " rounds; less the timelines " +
                                 format_g(median_of(gap), 3) + " MB apart (target: within " + format_g(bound_mb, 3) +
                                 " MB, and within " + format_g(apart_mb, 3) + " MB apart: " +
                                 out.verdict({{pass + " growth at " + std::to_string(hour) + " min MB", grown_hour,
                                               at_most(bound_mb)},
                                              {pass + " growth apart MB", gap, at_most(apart_mb)}}) +
                                 ")\n");
                   };
                   if (!pellow_grown[hour].empty() && !pellow_grown[SHORT_MINUTES].empty())
                       pass_line("The Pellow pass over " + std::to_string(PELLOW_CHANNELS) + " channels",
                                 pellow_grown[SHORT_MINUTES], pellow_grown[hour], "", 200.0, 16.0);
                   if (!grown[hour].empty() && !grown[SHORT_MINUTES].empty()) {
                       // The soundtrack: one float a frame, mapped for the videos.
                       const auto soundtrack_mb = [](int minutes) { return minutes * 60.0 * RATE * 4 / 1e6; };
                       pass_line("Apply DoA over " + std::to_string(CHANNELS) + " channels", grown[SHORT_MINUTES],
                                 grown[hour],
                                 "; the soundtrack the videos read " + format_g(soundtrack_mb(SHORT_MINUTES), 3) +
                                     " and " + format_g(soundtrack_mb(hour), 3) + " MB",
                                 1000.0, 64.0);
                   }
               })
               ? 0
               : 1;
}
