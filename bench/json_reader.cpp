// The JSON reader on one flat object of 10^6 distinct keys (13 MB) against a list of the same
// keys and values, ["k0",0,"k1",1,...], which is the same text but for its colons and brackets:
// the object's time over the list's is what keeping each key once costs. Target: at most 2.
//
// And an object of 10^6 keys chosen against the standard library's unseeded hash, as anyone can
// choose them: short keys whose std::hash has its low 21 bits below 8,192, so that an index taking
// its slots from those bits would home them all in 8,192 of its 2^21 slots and probe one run
// through them (found by brute force in the set-up, a few seconds). Its time over the ordinary
// object's is what choosing the keys buys. Target: at most 1.25.
#include "foundation/json_value.h"

#include "bench/bench_support.h"
#include "foundation/console.h"
#include "foundation/tests/chosen_keys.h"
#include "foundation/text.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr int KEYS = 1'000'000;

enum class Document { object, list, chosen_object };

std::string ordinary_text(bool keyed) {
    std::string text(1, keyed ? '{' : '[');
    for (int i = 0; i < KEYS; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + (keyed ? "\":" : "\",") + std::to_string(i);
    text += keyed ? '}' : ']';
    return text;
}

std::string chosen_text() {
    return tarkel::testing::object_text(tarkel::testing::keys_where(
        KEYS, [](std::string_view key) { return (std::hash<std::string_view>{}(key) & ((1u << 21) - 1)) < 8192; }));
}

const std::string& text_of(Document document) {
    static const std::string object = ordinary_text(true);
    static const std::string list = ordinary_text(false);
    static const std::string chosen = chosen_text();
    return document == Document::object ? object : document == Document::list ? list : chosen;
}

void run_parse(benchmark::State& state, Document document) {
    const std::string& text = text_of(document);
    for (auto _ : state) {
        tarkel::foundation::Value value = tarkel::foundation::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    (void)text_of(Document::chosen_object);  // the set-up, before any round is timed
    benchmark::RegisterBenchmark("json_reader/object_1e6_keys", run_parse, Document::object)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json_reader/list_same_text", run_parse, Document::list)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("json_reader/object_1e6_chosen_keys", run_parse, Document::chosen_object)
        ->Unit(benchmark::kMillisecond);
    tarkel::bench::RatioReporter reporter;
    return tarkel::bench::run_benchmarks(
               argc, argv, reporter, {},
               [&](tarkel::bench::Summary& out) {
                   using tarkel::bench::median_of;
                   using tarkel::foundation::format_g;
                   const std::vector<double> keyed =
                       reporter.ratio_rounds("json_reader/object_1e6_keys", "json_reader/list_same_text");
                   const std::vector<double> chosen =
                       reporter.ratio_rounds("json_reader/object_1e6_chosen_keys", "json_reader/object_1e6_keys");
                   if (!keyed.empty())
                       out.write("\ntime ratio, object of 10^6 keys / list of the same text: " +
                                 format_g(median_of(keyed), 3) + " (at most 2: " +
                                 out.verdict({{"object / list", keyed, tarkel::bench::at_most(2.0)}}) + ")\n");
                   if (!chosen.empty())
                       out.write("time ratio, object of 10^6 keys chosen against std::hash / of 10^6 ordinary keys: " +
                                 format_g(median_of(chosen), 3) + " (at most 1.25: " +
                                 out.verdict({{"chosen keys / ordinary keys", chosen, tarkel::bench::at_most(1.25)}}) +
                                 ")\n");
               })
               ? 0
               : 1;
}
