#include "plot/spectrogram.h"

#include "foundation/error.h"
#include "foundation/parked_workers.h"
#include "foundation/text.h"
#include "foundation/thread_launcher.h"
#include "signal/real_fft.h"
#include "signal/series_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tarkel::plot {
namespace {

constexpr std::int64_t MAX_FRAMES = 4096;
constexpr float POWER_FLOOR = 1e-12f;
constexpr double MIN_BIN_SPACING_HZ = 1e-9;
constexpr unsigned MAX_WORKERS = 8;
constexpr std::int64_t MIN_FRAMES_TO_SPLIT = 64;
// Frames a worker gathers before writing them out, so each output row receives a run of
// contiguous values instead of one scattered float per frame.
constexpr std::size_t BLOCK_FRAMES = 16;

// The unscaled power |X[k]|^2 of a real frame's transform, bins 0 .. n/2. One plan, built once,
// serves every frame of a worker.
class RealPowerSpectrum {
public:
    explicit RealPowerSpectrum(std::int64_t n)
        : fft_(static_cast<std::size_t>(n)), spectrum_(static_cast<std::size_t>(n / 2 + 1)) {}
    /// `frame` holds n samples; `power` receives n / 2 + 1 values.
    void operator()(const float* frame, float* power) {
        fft_.forward(std::span<const float>(frame, fft_.size()), spectrum_);
        for (std::size_t k = 0; k < spectrum_.size(); ++k) {
            const float re = spectrum_[k].real();
            const float im = spectrum_[k].imag();
            power[k] = re * re + im * im;
        }
    }

private:
    signal::RealFft<float> fft_;
    std::vector<std::complex<float>> spectrum_;
};

// 10 log10(max(p, 1e-12)), as 10 log10(2) × log2: within 3 float ulps of 10 × log10f over every
// float power (2 of the correctly rounded value), at half the cost of the C library's log10f,
// which is most of the work once the FFT is done.
float decibels(float power) {
    constexpr float DB_PER_OCTAVE = 3.01029995663981195f;
    return DB_PER_OCTAVE * std::log2(std::max(power, POWER_FLOOR));
}

// Everything that is the same for every frame of one computation.
struct Plan {
    std::int64_t nperseg = 0;
    std::int64_t hop = 0;
    std::int64_t n_frames = 0;
    std::size_t first_bin = 0;  // the first retained bin, at or above SPEC_F_MIN
    std::size_t n_log = 0;
    std::vector<float> window;
    // Per output row: the retained bins it lies between (counted from first_bin) and the weight
    // of the upper one.
    std::vector<std::size_t> lower;
    std::vector<std::size_t> upper;
    std::vector<float> weight;
    // The retained bins some row reads, rising: near the top several bins fall between two rows
    // and are skipped, so their levels are never needed.
    std::vector<std::size_t> needed;
};

// Log-spaced frequencies as a sequence of evenly spaced exponents: a + i × step, the last one b
// exactly, each raised as 10^x.
std::vector<double> log_spaced(double a, double b, std::size_t n) {
    std::vector<double> f(n);
    if (n == 1) {
        f[0] = std::pow(10.0, a);
        return f;
    }
    const double step = (b - a) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) f[i] = std::pow(10.0, i + 1 == n ? b : a + static_cast<double>(i) * step);
    return f;
}

std::optional<Plan> make_plan(std::int64_t length, int sample_rate) {
    Plan plan;
    const std::int64_t n = spectrogram_segment_length(sample_rate);
    if (sample_rate <= 0 || length < n) return std::nullopt;
    plan.nperseg = n;
    plan.hop = std::max(n / 4, (length - n + 1 + MAX_FRAMES - 1) / MAX_FRAMES);
    plan.n_frames = (length - n) / plan.hop + 1;
    if (plan.n_frames <= 0) return std::nullopt;

    const double rate = sample_rate;
    std::vector<double> freqs;  // the retained bins' frequencies
    for (std::int64_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        if (f < SPEC_F_MIN) continue;
        if (freqs.empty()) plan.first_bin = static_cast<std::size_t>(k);
        freqs.push_back(f);
    }
    if (freqs.empty()) return std::nullopt;
    plan.n_log = freqs.size();

    const std::vector<double> window = signal::hann(static_cast<std::size_t>(n), false);
    plan.window.assign(window.begin(), window.end());

    const std::vector<double> f_log = log_spaced(std::log10(SPEC_F_MIN), std::log10(rate / 2.0), plan.n_log);
    plan.lower.resize(plan.n_log);
    plan.upper.resize(plan.n_log);
    plan.weight.resize(plan.n_log);
    for (std::size_t i = 0; i < plan.n_log; ++i) {
        // The number of retained bins below f_log[i], kept to 1 .. n_log - 1; with a single bin
        // both neighbours are that bin.
        const auto below =
            static_cast<std::size_t>(std::lower_bound(freqs.begin(), freqs.end(), f_log[i]) - freqs.begin());
        const std::size_t idx = plan.n_log == 1 ? 0 : std::clamp<std::size_t>(below, 1, plan.n_log - 1);
        plan.lower[i] = plan.n_log == 1 ? 0 : idx - 1;
        plan.upper[i] = idx;
        const double f0 = freqs[plan.lower[i]];
        const double f1 = freqs[plan.upper[i]];
        const double w = (f_log[i] - f0) / std::max(f1 - f0, MIN_BIN_SPACING_HZ);
        plan.weight[i] = static_cast<float>(std::clamp(w, 0.0, 1.0));
    }
    std::vector<bool> read(plan.n_log, false);
    for (std::size_t i = 0; i < plan.n_log; ++i) read[plan.lower[i]] = read[plan.upper[i]] = true;
    for (std::size_t k = 0; k < plan.n_log; ++k) {
        if (read[k]) plan.needed.push_back(k);
    }
    return plan;
}

// Frames [first, last) of `samples` into their columns of `out` (n_log × n_frames).
void compute_frames(const Plan& plan, std::span<const float> samples, std::int64_t first, std::int64_t last,
                    float* out) {
    const auto n = static_cast<std::size_t>(plan.nperseg);
    const auto n_frames = static_cast<std::size_t>(plan.n_frames);
    RealPowerSpectrum power_of(plan.nperseg);
    std::vector<float> frame(n);
    std::vector<float> power(n / 2 + 1);
    std::vector<float> db(plan.n_log);
    std::vector<float> block(plan.n_log * BLOCK_FRAMES);  // row i, frame b at i × BLOCK_FRAMES + b

    for (std::int64_t start = first; start < last; start += static_cast<std::int64_t>(BLOCK_FRAMES)) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(BLOCK_FRAMES), last - start));
        for (std::size_t b = 0; b < count; ++b) {
            const float* segment =
                samples.data() + static_cast<std::size_t>((start + static_cast<std::int64_t>(b)) * plan.hop);
            for (std::size_t i = 0; i < n; ++i) frame[i] = segment[i] * plan.window[i];
            power_of(frame.data(), power.data());
            for (std::size_t k : plan.needed) db[k] = decibels(power[plan.first_bin + k]);
            for (std::size_t i = 0; i < plan.n_log; ++i) {
                const float w = plan.weight[i];
                block[i * BLOCK_FRAMES + b] = (1.0f - w) * db[plan.lower[i]] + w * db[plan.upper[i]];
            }
        }
        float* column = out + static_cast<std::size_t>(start);
        if (count == BLOCK_FRAMES) {
            // A copy of constant size compiles to a few vector moves, not a string copy.
            for (std::size_t i = 0; i < plan.n_log; ++i) {
                std::memcpy(column + i * n_frames, block.data() + i * BLOCK_FRAMES, sizeof(float) * BLOCK_FRAMES);
            }
        } else {
            for (std::size_t i = 0; i < plan.n_log; ++i)
                std::copy_n(block.data() + i * BLOCK_FRAMES, count, column + i * n_frames);
        }
    }
}

unsigned worker_count(std::optional<unsigned> requested, std::int64_t n_frames) {
    if (n_frames < MIN_FRAMES_TO_SPLIT) return 1;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = requested ? std::max(1u, *requested) : std::min(hardware, MAX_WORKERS);
    return static_cast<unsigned>(std::min<std::int64_t>(wanted, n_frames));
}

}  // namespace

std::int64_t spectrogram_segment_length(int sample_rate) {
    const double rate = std::max(sample_rate, 1);
    // nearbyint rounds halves to even under the default rounding mode.
    const double e = std::nearbyint(std::log2(rate * 4096.0 / 48000.0));
    return std::int64_t{1} << static_cast<int>(std::max(e, 8.0));
}

Spectrogram _compute_spectrogram(std::span<const float> channel, int sample_rate, std::optional<unsigned> workers) {
    const std::optional<Plan> plan = make_plan(static_cast<std::int64_t>(channel.size()), sample_rate);
    if (!plan) return {};

    auto matrix = std::make_shared<std::vector<float>>(plan->n_log * static_cast<std::size_t>(plan->n_frames));
    float* out = matrix->data();
    const unsigned count = worker_count(workers, plan->n_frames);
    if (count == 1) {
        compute_frames(*plan, channel, 0, plan->n_frames, out);
    } else {
        // Contiguous runs of frames, one per worker; the calling thread takes the first. Each
        // writes only its own columns, so nothing is shared but the read-only plan and input.
        // The calling thread is the GUI's: it waits only for the frames it needs, never for a
        // thread to end. Each worker's last touch of this frame is its count of finished, and the
        // threads are parked for foundation's keeper to join. A worker counts as started once its
        // thread runs; one that cannot be parked has been joined by the failed park.
        struct Pending {
            std::mutex mutex;
            std::condition_variable done;
            unsigned started = 0;   // guarded by mutex: workers whose thread runs
            unsigned finished = 0;  // guarded by mutex: workers whose frames are written
        };
        const auto pending = std::make_shared<Pending>();
        std::mutex failure_mutex;
        std::exception_ptr failure;  // guarded by failure_mutex: the first error of any worker
        auto run = [&](std::int64_t first, std::int64_t last) {
            try {
                compute_frames(*plan, channel, first, last, out);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        };
        auto wait_for_workers = [&pending] {
            std::unique_lock lock(pending->mutex);
            pending->done.wait(lock, [&pending] { return pending->finished == pending->started; });
        };
        auto bound = [&](unsigned w) { return plan->n_frames * static_cast<std::int64_t>(w) / count; };
        try {
            for (unsigned w = 1; w < count; ++w) {
                foundation::WorkerThread worker = foundation::start_thread(
                    "spectrogram-" + std::to_string(w), [&run, pending, first = bound(w), last = bound(w + 1)] {
                        run(first, last);
                        const std::lock_guard lock(pending->mutex);
                        ++pending->finished;
                        pending->done.notify_all();
                    });
                {
                    const std::lock_guard lock(pending->mutex);
                    ++pending->started;
                }
                foundation::park_worker(std::move(worker));
            }
        } catch (...) {
            // The workers already started write into this frame's matrix through `run`.
            wait_for_workers();
            throw;
        }
        run(0, bound(1));
        wait_for_workers();
        if (failure) std::rethrow_exception(failure);
    }

    Spectrogram result;
    result.Sxx_log = std::move(matrix);
    result.n_log = plan->n_log;
    result.n_frames = static_cast<std::size_t>(plan->n_frames);
    const double rate = sample_rate;
    result.t_max =
        static_cast<double>((plan->n_frames - 1) * plan->hop) / rate + static_cast<double>(plan->nperseg) / rate;
    result.log10_f_min = std::log10(SPEC_F_MIN);
    result.log10_f_max = std::log10(rate / 2.0);
    result.nperseg = plan->nperseg;
    result.hop = plan->hop;
    return result;
}

std::string fmt_frequency(std::int64_t hz) { return hz < 1000 ? std::to_string(hz) : std::to_string(hz / 1000) + "k"; }

std::vector<TickLevel> _spectrogram_freq_ticks(double log10_f_min, double log10_f_max) {
    constexpr double eps = 1e-9;
    auto inside = [&](std::int64_t f) {
        const double at = std::log10(static_cast<double>(f));
        return log10_f_min - eps <= at && at <= log10_f_max + eps;
    };
    TickLevel major;
    for (std::int64_t f : SPEC_LABELLED_HZ) {
        if (inside(f)) major.push_back({std::log10(static_cast<double>(f)), fmt_frequency(f)});
    }
    TickLevel minor;
    const auto first = static_cast<int>(std::floor(log10_f_min));
    const auto last = static_cast<int>(std::ceil(log10_f_max));
    // Frequencies n × 10^k in integers; a decade below 1 Hz has none, and 10^18 is the largest
    // power of ten an int64 holds.
    for (int k = std::max(first, 0); k <= std::min(last, 17); ++k) {
        std::int64_t decade = 1;
        for (int i = 0; i < k; ++i) decade *= 10;
        for (std::int64_t n = 1; n <= 9; ++n) {
            const std::int64_t f = n * decade;
            const bool labelled =
                std::find(SPEC_LABELLED_HZ.begin(), SPEC_LABELLED_HZ.end(), f) != SPEC_LABELLED_HZ.end();
            if (!labelled && inside(f)) minor.push_back({std::log10(static_cast<double>(f)), ""});
        }
    }
    return {std::move(major), std::move(minor)};
}

std::optional<double> percentile_finite(std::span<const float> values, double q) {
    if (!(q >= 0.0 && q <= 100.0))
        throw InternalError("percentile " + foundation::format_g(q) + " is not within 0 .. 100");
    std::vector<double> finite;
    finite.reserve(values.size());
    for (float v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    if (finite.empty()) return std::nullopt;
    return signal::percentile(finite, q);
}

}  // namespace tarkel::plot
