// transcribe() of 20 s on the tests' generated model against a bare engine decode of the same
// buffer with the same settings, in the same run: the cost of what lies around the engine (the
// cached model, the digit list, the segment callbacks, the joining). Target: at most 1.05x.
#include "bench/bench_support.h"
#include "foundation/text.h"
#include "transcription/speech_engine.h"
#include "transcription/speech_model.h"
#include "transcription/tests/tiny_whisper_model.h"
#include "transcription/transcription.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace tarkel::transcription;

const std::filesystem::path& model_file() {
    static const std::filesystem::path path = [] {
        static const tarkel::bench::TempFolder dir;
        auto file = dir / "tiny_whisper.bin";
        testing::write_tiny_whisper_model(file);
        return file;
    }();
    return path;
}

const std::vector<float>& clip() {
    static const std::vector<float> samples = [] {
        std::vector<float> s(20 * WHISPER_SR);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = 0.3f * static_cast<float>(std::sin(0.05 * i) * std::sin(0.0003 * i));
        return s;
    }();
    return samples;
}

void run_transcribe(benchmark::State& state) {
    (void)load_model(model_file().string());  // loaded once, as a window's second track finds it
    for (auto _ : state) benchmark::DoNotOptimize(transcribe(clip(), model_file().string()));
}

void run_bare_engine(benchmark::State& state) {
    const auto model = whisper_engine()->create_model(model_file().string(), "cpu", "auto");
    DecodeOptions options;
    options.suppressed.push_back(-1);
    for (const int id : _digit_tokens(*model)) options.suppressed.push_back(id);
    for (auto _ : state) {
        std::string text;
        model->decode(clip(), options, [&](std::string_view segment, double) {
            text += segment;
            return true;
        });
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarkel::foundation::set_standard_error(nullptr);  // the load lines
    benchmark::RegisterBenchmark("transcribe_20s/ours", run_transcribe)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("transcribe_20s/bare_engine", run_bare_engine)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    tarkel::bench::RatioReporter reporter;
    const bool ran = tarkel::bench::run_benchmarks(argc, argv, reporter, {}, [&](tarkel::bench::Summary& out) {
        const std::vector<double> ratios = reporter.ratio_rounds("transcribe_20s/ours", "transcribe_20s/bare_engine");
        if (ratios.empty()) return;
        out.write("\ntranscribe / bare engine decode, 20 s: " +
                  tarkel::foundation::format_g(tarkel::bench::median_of(ratios), 4) + " (target at most 1.05: " +
                  out.verdict({{"transcribe / bare engine", ratios, tarkel::bench::at_most(1.05)}}) + ")\n");
    });
    std::filesystem::remove(model_file());
    return ran ? 0 : 1;
}
