/*
 * Keeps finished renders in a recency list, with a hash index of iterators into that list and a
 * running byte total. The three must change together, which is why single removals and evictions
 * all go through erase().
 */
#include "gui/model/render_cache.h"

namespace tarkel::gui {

std::optional<ProcCacheEntry> RenderCache::get(const RenderKey& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, and the iterator stored in the index stays
    // valid.
    order_.splice(order_.end(), order_, found->second);
    return found->second->second;
}

void RenderCache::put(const RenderKey& key, signal::AudioBuffer buf, double peak) {
    drop(key);
    // The size has to be read before the buffer is moved into its entry below.
    bytes_ += static_cast<std::int64_t>(buf.byte_size());
    order_.emplace_back(key, ProcCacheEntry{std::move(buf), peak});
    index_.emplace(key, std::prev(order_.end()));
    while (bytes_ > limit_ && order_.size() > 1) erase(order_.begin());
}

void RenderCache::drop(const RenderKey& key) {
    if (const auto found = index_.find(key); found != index_.end()) erase(found->second);
}

void RenderCache::drop_by(const std::function<bool(const RenderKey&)>& matches) {
    std::vector<Order::iterator> doomed;
    for (auto it = order_.begin(); it != order_.end(); ++it)
        if (matches(it->first)) doomed.push_back(it);
    for (const Order::iterator it : doomed) erase(it);
}

std::vector<std::pair<RenderKey, ProcCacheEntry>> RenderCache::entries() const {
    return {order_.begin(), order_.end()};
}

void RenderCache::clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

void RenderCache::erase(Order::iterator it) {
    bytes_ -= static_cast<std::int64_t>(it->second.buf.byte_size());
    // The key lives in the list node, so the index entry must go first.
    index_.erase(it->first);
    order_.erase(it);
}

}  // namespace tarkel::gui
