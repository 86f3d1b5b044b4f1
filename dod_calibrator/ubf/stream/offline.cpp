/*
 * Picks the calibrated columns, widens them to double and pushes them in order through one new
 * UBFStream, every call writing behind the last one in a single vector. Before each call that
 * vector is grown to the bound the stream itself gives, because process and flush throw on a
 * buffer that is too small. The flush must come last: it hands over the samples still held back in
 * the overlap.
 */
#include "dod_calibrator/ubf/stream/offline.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "foundation/text.h"

#include <algorithm>
#include <string>

namespace tarkel::ubf {

template <class T>
NdArray<T> select_channels(const NdArray<T>& x, std::span<const std::int64_t> channels) {
    if (x.rank() > 2)
        throw UbfError("a recording must be samples or samples x channels, not " + std::to_string(x.rank()) +
                       " dimensions");
    // A one-dimensional recording counts as a single column, so only channel 0 can be picked from
    // it.
    const std::size_t n = x.rank() == 0 ? 0 : x.dim(0), C = x.rank() == 2 ? x.dim(1) : 1;
    // All the bad numbers are gathered before throwing, so that one message names every one of
    // them.
    std::vector<std::int64_t> bad;
    for (const std::int64_t c : channels)
        if (c < 0 || static_cast<std::size_t>(c) >= C) bad.push_back(c);
    if (!bad.empty())
        throw UbfError("calibration needs channel(s) " + foundation::literal_int_list(bad) + ", the input has " +
                       std::to_string(C));
    const std::size_t K = channels.size();
    NdArray<T> out(Shape{n, K});
    const std::span<const T> in = x.values();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < K; ++j) out.values()[i * K + j] = in[i * C + static_cast<std::size_t>(channels[j])];
    return out;
}

template <class T>
std::vector<double> run_offline(const NdArray<T>& x, std::shared_ptr<const CalFile> cal, std::shared_ptr<UBFConfig> cfg,
                                std::optional<std::int64_t> sr, std::int64_t block) {
    if (block < 1) throw UbfError("block must be at least 1 (it is " + std::to_string(block) + ")");
    if (!cal) throw UbfError("a stream needs a calibration");
    const NdArray<T> picked = select_channels(x, std::span<const std::int64_t>(cal->channels));
    const std::size_t n = picked.rank() == 2 ? picked.dim(0) : 0, M = picked.rank() == 2 ? picked.dim(1) : 0;
    std::vector<double> xs(picked.values().begin(), picked.values().end());
    UBFStream stream(std::move(cal), std::move(cfg), sr);
    const auto rows = static_cast<std::size_t>(block);
    // Capped at n, so a block far longer than the recording does not ask for a needless buffer.
    stream.reserve(std::min(rows, n));
    std::vector<double> y;
    y.reserve(n + static_cast<std::size_t>(stream.setup().nfft));
    std::size_t got = 0;
    // The view is taken after the resize, which may move the storage, so it holds only until the
    // next call of room. With got 480 and need 960 the vector grows to 1440 and the view covers
    // its last 960 values.
    const auto room = [&](std::size_t need) {
        if (y.size() < got + need) y.resize(got + need);
        return std::span<double>(y).subspan(got);
    };
    for (std::size_t i = 0; i < n; i += rows) {
        const std::size_t take = std::min(rows, n - i);
        const std::span<const double> part(xs.data() + i * M, take * M);
        // The bound depends on the rows already buffered, so it is asked for afresh for every
        // block.
        got += stream.process(BlockView{part, M}, room(stream.max_output(take)));
    }
    got += stream.flush(room(stream.flush_room()));
    // The stream owes exactly n samples; the cut and the padding only guarantee the length.
    y.resize(got);
    y.resize(n, 0.0);
    return y;
}

// The template bodies live here and not in the header, so other sources link against these element
// types alone; a further type needs its own lines.
template NdArray<double> select_channels(const NdArray<double>&, std::span<const std::int64_t>);
template NdArray<float> select_channels(const NdArray<float>&, std::span<const std::int64_t>);
template std::vector<double> run_offline(const NdArray<double>&, std::shared_ptr<const CalFile>,
                                         std::shared_ptr<UBFConfig>, std::optional<std::int64_t>, std::int64_t);
template std::vector<double> run_offline(const NdArray<float>&, std::shared_ptr<const CalFile>,
                                         std::shared_ptr<UBFConfig>, std::optional<std::int64_t>, std::int64_t);

}  // namespace tarkel::ubf
