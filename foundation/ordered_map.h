#pragma once
#include <algorithm>
#include <utility>
#include <vector>

namespace tarkel::foundation {

/// A map that keeps its keys in insertion order; a replaced key keeps its position. Lookups are
/// linear: meant for the small tables (kits, loaded recordings) whose order users see.
template <class K, class V>
class OrderedMap {
public:
    using Item = std::pair<K, V>;

    template <class Key>
    [[nodiscard]] const V* find(const Key& key) const {
        for (const auto& item : items_)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    template <class Key>
    [[nodiscard]] V* find(const Key& key) {
        for (auto& item : items_)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    template <class Key>
    [[nodiscard]] bool contains(const Key& key) const {
        return find(key) != nullptr;
    }
    void set(K key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        items_.emplace_back(std::move(key), std::move(value));
    }
    template <class Key>
    bool erase(const Key& key) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.first == key; });
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }
    void clear() { items_.clear(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }

private:
    std::vector<Item> items_;
};

}  // namespace tarkel::foundation
