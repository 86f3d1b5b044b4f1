// Throughput of the streaming resampler against libsamplerate and soxr in the same run, for every
// conversion the program makes: 48 -> 16 and 48 -> 32 kHz (the processing chain's), 44.1 -> 48,
// 16 -> 48 and 32 -> 48 kHz (recordings and kit outputs brought to the device rate), 12 channels,
// fed in 0.1 s chunks as a render worker feeds it. Speed only: the three filters differ (ours 80 dB,
// libsamplerate's fastest sinc about 97 dB, soxr's medium quality 16-bit), each library at its
// setting closest to ours. Measured in rounds: each round converts the input once on each side,
// ours first in one round and last in the next, so a round's sides see the same moment of a
// machine whose speed drifts; after the usual table it prints the median over the rounds of each
// round's ratio per baseline. A ratio above 1 means ours is faster.
#include "signal/resampler.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarkel::signal::AudioView;
using tarkel::signal::StreamResampler;

constexpr std::size_t CHANNELS = 12;
constexpr std::size_t SECONDS = 10;

struct Pair {
    std::size_t in_rate;
    std::size_t out_rate;
    bool operator<(const Pair& other) const {
        return in_rate != other.in_rate ? in_rate < other.in_rate : out_rate < other.out_rate;
    }
};
const Pair PAIRS[] = {{48000, 16000}, {48000, 32000}, {44100, 48000}, {16000, 48000}, {32000, 48000}};

// Ten seconds of noise at the input rate, the same for every library.
const std::vector<float>& input(std::size_t in_rate) {
    static std::map<std::size_t, std::vector<float>> made;
    std::vector<float>& v = made[in_rate];
    if (v.empty()) {
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        v.resize(in_rate * SECONDS * CHANNELS);
        for (float& s : v) s = dist(gen);
    }
    return v;
}

// A sanity check that the whole input went through; the libraries trim their tails differently.
void check_produced(std::size_t produced, Pair pair) {
    const std::size_t expected = pair.out_rate * SECONDS * 99 / 100;
    if (produced < expected) throw std::runtime_error("only " + std::to_string(produced) + " output frames");
}

// Each side converts the whole input once and answers the output frames it made.

std::size_t ours(Pair pair) {
    const std::size_t in_rate = pair.in_rate, out_rate = pair.out_rate, chunk = in_rate / 10;
    const std::vector<float>& x = input(in_rate);
    StreamResampler rs(static_cast<double>(in_rate), static_cast<double>(out_rate));
    std::size_t produced = 0;
    for (std::size_t first = 0; first < in_rate * SECONDS; first += chunk) {
        const auto y = rs.process(AudioView::matrix(x.data() + first * CHANNELS, chunk, CHANNELS));
        benchmark::DoNotOptimize(y.data());
        produced += y.frames();
    }
    return produced + rs.flush().frames();
}

std::size_t libsamplerate(Pair pair) {
    const std::size_t in_rate = pair.in_rate, out_rate = pair.out_rate, chunk = in_rate / 10;
    const std::vector<float>& x = input(in_rate);
    std::vector<float> out((chunk * out_rate / in_rate + 256) * CHANNELS);
    int error = 0;
    SRC_STATE* src = src_new(SRC_SINC_FASTEST, CHANNELS, &error);
    if (src == nullptr) throw std::runtime_error(src_strerror(error));
    std::size_t produced = 0;
    for (std::size_t first = 0; first <= in_rate * SECONDS; first += chunk) {
        const bool last = first == in_rate * SECONDS;
        SRC_DATA data{};
        data.data_in = last ? nullptr : x.data() + first * CHANNELS;
        data.input_frames = last ? 0 : static_cast<long>(chunk);
        data.src_ratio = static_cast<double>(out_rate) / static_cast<double>(in_rate);
        data.end_of_input = last ? 1 : 0;
        // Output space is bounded, so a call may leave input behind: repeat until it is used up
        // (and, at the end, until the tail is out).
        do {
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size() / CHANNELS);
            src_process(src, &data);
            benchmark::DoNotOptimize(out.data());
            produced += static_cast<std::size_t>(data.output_frames_gen);
            if (!last) {
                data.data_in += data.input_frames_used * static_cast<long>(CHANNELS);
                data.input_frames -= data.input_frames_used;
            }
        } while (data.input_frames > 0 || (last && data.output_frames_gen > 0));
    }
    src_delete(src);
    return produced;
}

std::size_t soxr(Pair pair) {
    const std::size_t in_rate = pair.in_rate, out_rate = pair.out_rate, chunk = in_rate / 10;
    const std::vector<float>& x = input(in_rate);
    std::vector<float> out((chunk * out_rate / in_rate + 256) * CHANNELS);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t rs = soxr_create(static_cast<double>(in_rate), static_cast<double>(out_rate), CHANNELS, &error, &io,
                            &quality, &runtime);
    if (error != nullptr) throw std::runtime_error(error);
    std::size_t produced = 0;
    for (std::size_t first = 0; first <= in_rate * SECONDS; first += chunk) {
        const bool last = first == in_rate * SECONDS;
        const float* in = last ? nullptr : x.data() + first * CHANNELS;
        std::size_t left = last ? 0 : chunk;
        std::size_t done_out = 0;
        do {
            std::size_t done_in = 0;
            soxr_process(rs, in, left, &done_in, out.data(), out.size() / CHANNELS, &done_out);
            benchmark::DoNotOptimize(out.data());
            produced += done_out;
            if (in != nullptr) in += done_in * CHANNELS;
            left -= done_in;
        } while (left > 0 || (last && done_out > 0));
    }
    soxr_delete(rs);
    return produced;
}

constexpr const char* BASELINES[] = {"libsamplerate", "soxr"};

// Per conversion and baseline, each round's ratio of the baseline's time to ours.
std::map<Pair, std::map<std::string, std::vector<double>>> g_ratios;

double seconds_of(std::size_t (*side)(Pair), Pair pair) {
    const auto start = std::chrono::steady_clock::now();
    check_produced(side(pair), pair);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One round per iteration: ours, libsamplerate and soxr each convert the input once, in that order
// in one round and in the reverse order in the next. The iteration's time is ours.
void paired_round(benchmark::State& state, Pair pair) {
    std::map<std::string, std::vector<double>>& ratios = g_ratios[pair];
    bool ours_first = true;
    for (auto _ : state) {
        double mine = 0, lsr = 0, sox = 0;
        try {
            if (ours_first) {
                mine = seconds_of(ours, pair);
                lsr = seconds_of(libsamplerate, pair);
                sox = seconds_of(soxr, pair);
            } else {
                sox = seconds_of(soxr, pair);
                lsr = seconds_of(libsamplerate, pair);
                mine = seconds_of(ours, pair);
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        ours_first = !ours_first;
        ratios["libsamplerate"].push_back(lsr / mine);
        ratios["soxr"].push_back(sox / mine);
        state.SetIterationTime(mine);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pair.in_rate * SECONDS * CHANNELS));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Pair pair : PAIRS) {
        input(pair.in_rate);  // made before any timing starts
        benchmark::RegisterBenchmark(("resample_" + std::to_string(pair.in_rate) + "_to_" +
                                      std::to_string(pair.out_rate) + "_x12/ours_paired_round")
                                         .c_str(),
                                     paired_round, pair)
            ->UseManualTime()
            ->Iterations(15)
            ->Unit(benchmark::kMillisecond);
    }
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {.least = 1},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::foundation::format_g;
                   out.write(
                       "\nspeed ratio, baseline time / our time, the median of the rounds (above 1: ours is faster; no "
                       "target: the three filters differ, so these tell the speed alone):\n");
                   for (const Pair pair : PAIRS) {
                       const auto found = g_ratios.find(pair);
                       if (found == g_ratios.end()) continue;
                       for (const char* baseline : BASELINES) {
                           const auto ratios = found->second.find(baseline);
                           if (ratios == found->second.end() || ratios->second.empty()) continue;
                           out.write("  " + std::to_string(pair.in_rate) + " -> " + std::to_string(pair.out_rate) +
                                     " Hz, 12 channels, vs " + baseline + ": " +
                                     format_g(tarkel::bench::median_of(ratios->second), 3) + " in " +
                                     std::to_string(ratios->second.size()) + " rounds\n");
                       }
                   }
               })
               ? 0
               : 1;
}
