#pragma once
#include "gui/model/render_key.h"        // the keys
#include "gui/model/window_constants.h"  // PROC_CACHE_BYTE_LIMIT
#include "signal/audio_buffer.h"         // entries hold buffers

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The render cache: the finished raw output of pane renders with their peak factors, so that a pane
// whose render key was rendered before shows and plays at once. Least recently used first out,
// bounded by the bytes of the buffers it holds (frames x channels x 4 per entry, counted per entry
// even when two entries share one buffer), not by their number. An insertion evicts the oldest
// entries while the total exceeds the limit and more than one entry remains, so the newest entry is
// never evicted: one larger than the limit stays alone until the next insertion. Gain and
// normalisation are applied only when a buffer is shown or played, so one entry serves them all;
// a stored buffer is never written again.
//
//     RenderCache cache;                        // 512 MiB
//     cache.put(key, result, peak_normalize_full(result));
//     if (auto hit = cache.get(key)) show(hit->buf, hit->peak);    // a hit becomes the newest
//     cache.drop_by([&](const RenderKey& k) { return k.file_key() == removed; });
//
// Thread: the GUI thread only; workers reach it through the result queue.
namespace tarkel::gui {

/// One cache slot: the raw output of one render and its peak factor.
struct ProcCacheEntry {
    signal::AudioBuffer buf;
    double peak = 1.0;
};

class RenderCache {
public:
    explicit RenderCache(std::int64_t limit = PROC_CACHE_BYTE_LIMIT) : limit_(limit) {}

    /// The entry under `key`, which becomes the most recently used; none on a miss (nothing changes).
    [[nodiscard]] std::optional<ProcCacheEntry> get(const RenderKey& key);
    /// Stores `buf` (not copied) and `peak` as the newest entry, replacing one under the same key,
    /// then evicts from the oldest end while the bytes exceed the limit and more than one entry is
    /// left.
    void put(const RenderKey& key, signal::AudioBuffer buf, double peak);
    /// Removes the entry under `key`; a missing key changes nothing.
    void drop(const RenderKey& key);
    /// Removes every entry whose key `matches` accepts: collected first, then dropped.
    void drop_by(const std::function<bool(const RenderKey&)>& matches);
    /// Every entry, oldest first, without touching the recency order.
    [[nodiscard]] std::vector<std::pair<RenderKey, ProcCacheEntry>> entries() const;
    void clear();

    /// Sum of the entries' buffer sizes in bytes; above the limit only while one entry larger than
    /// it is alone.
    [[nodiscard]] std::int64_t bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
    [[nodiscard]] std::int64_t limit() const noexcept { return limit_; }

private:
    using Order = std::list<std::pair<RenderKey, ProcCacheEntry>>;  // oldest first
    void erase(Order::iterator it);

    std::int64_t limit_;
    std::int64_t bytes_ = 0;
    Order order_;
    std::unordered_map<RenderKey, Order::iterator> index_;
};

}  // namespace tarkel::gui
