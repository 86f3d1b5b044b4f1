// The JSON reader on one flat object of 10^6 distinct keys (13 MB) against a list of the same
// keys and values, ["k0",0,"k1",1,...], which is the same text but for its colons and brackets:
// the object's time over the list's is what keeping each key once costs. Target: at most 2.
#include "foundation/json_value.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr int KEYS = 1'000'000;

std::string document(bool keyed) {
    std::string text(1, keyed ? '{' : '[');
    for (int i = 0; i < KEYS; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + (keyed ? "\":" : "\",") + std::to_string(i);
    text += keyed ? '}' : ']';
    return text;
}

void run_parse(benchmark::State& state, bool keyed) {
    const std::string text = document(keyed);
    for (auto _ : state) {
        tarkel::foundation::Value value = tarkel::foundation::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("json_reader/object_1e6_keys", run_parse, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json_reader/list_same_text", run_parse, false)->Unit(benchmark::kMillisecond);
    tarkel::bench::RatioReporter reporter;
    if (!tarkel::bench::run_benchmarks(argc, argv, reporter)) return 1;
    const auto object = reporter.seconds("json_reader/object_1e6_keys");
    const auto list = reporter.seconds("json_reader/list_same_text");
    if (object && list) {
        const double ratio = *object / *list;
        tarkel::foundation::write_out(
            "\ntime ratio, object of 10^6 keys / list of the same text: " + tarkel::foundation::format_g(ratio, 3) +
            " (at most 2: " +
            reporter.verdict(ratio <= 2.0, {"json_reader/object_1e6_keys", "json_reader/list_same_text"}) + ")\n");
    }
    return 0;
}
