#pragma once
#include "foundation/keyed_hash.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A map that keeps its keys in insertion order, for the tables whose order users see (kits, loaded
// recordings, menus). Keys of text (a text, a path) are found through the keyed hash once the map
// holds more than a few, so a table of n keys that a module or a folder names costs n lookups of
// a few steps each, however the keys are chosen; other keys, and small maps, are compared in turn.
//
// Lookup work: every key compared and every slot read counts on the thread that looked up, and
// tests read the count (_table_work()) to hold a listing's work linear in what it lists. Code that
// walks a table of its own to answer a question counts the entries it walks the same way
// (_count_table_work()).
namespace tarkel::foundation {

namespace detail {

inline thread_local std::uint64_t table_work = 0;

/// The keyed hash of a path by its elements, as paths compare ("a//b" is "a/b").
inline std::uint64_t path_hash(const std::filesystem::path& path) {
    std::string elements;
    for (const std::filesystem::path& element : path) {
        const auto& native = element.native();
        elements.append(reinterpret_cast<const char*>(native.data()), native.size() * sizeof(native[0]));
        elements.push_back('\0');  // no element holds one
    }
    return keyed_hash(elements);
}

}  // namespace detail

/// Keys compared and slots read by lookups of keyed tables on this thread so far.
[[nodiscard]] inline std::uint64_t _table_work() { return detail::table_work; }
/// Counts `entries` walked to answer a question as lookup work on this thread.
inline void _count_table_work(std::size_t entries) { detail::table_work += entries; }

template <class K, class V>
class OrderedMap {
public:
    using Item = std::pair<K, V>;

    template <class Key>
    [[nodiscard]] const V* find(const Key& key) const {
        const std::size_t at = position_of(key);
        return at < items_.size() ? &items_[at].second : nullptr;
    }
    template <class Key>
    [[nodiscard]] V* find(const Key& key) {
        const std::size_t at = position_of(key);
        return at < items_.size() ? &items_[at].second : nullptr;
    }
    template <class Key>
    [[nodiscard]] bool contains(const Key& key) const {
        return position_of(key) < items_.size();
    }
    /// A replaced key keeps its position; a new one goes last.
    void set(K key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        items_.emplace_back(std::move(key), std::move(value));
        if constexpr (HASHED) {
            if (items_.size() <= INDEXED_PAST) return;
            if (2 * items_.size() > slots_.size())
                reindex();
            else
                place(items_.size() - 1);
        }
    }
    template <class Key>
    bool erase(const Key& key) {
        const std::size_t at = position_of(key);
        if (at == items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        reindex();  // the items after it moved down
        return true;
    }
    /// Removes every item `pred(item)` holds for, in one pass; returns how many.
    template <class Pred>
    std::size_t erase_if(Pred pred) {
        const std::size_t removed = std::erase_if(items_, pred);
        if (removed) reindex();
        return removed;
    }
    void clear() {
        items_.clear();
        slots_.clear();
    }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] const std::vector<Item>& items() const { return items_; }

private:
    static constexpr bool HASHED = std::is_same_v<K, std::string> || std::is_same_v<K, std::filesystem::path>;
    /// Maps up to this many items have no index: comparing a few keys beats hashing one.
    static constexpr std::size_t INDEXED_PAST = 8;

    template <class Key>
    static std::uint64_t hash_of(const Key& key) {
        if constexpr (std::is_same_v<K, std::string>)
            return keyed_hash(std::string_view(key));
        else
            return detail::path_hash(key);
    }

    template <class Key>
    std::size_t position_of(const Key& key) const {
        if constexpr (HASHED) {
            if (!slots_.empty()) {
                const std::size_t mask = slots_.size() - 1;  // the size is a power of two, at least twice the items
                for (std::size_t slot = hash_of(key) & mask;; slot = (slot + 1) & mask) {
                    ++detail::table_work;
                    const std::uint32_t entry = slots_[slot];
                    if (entry == 0) return items_.size();
                    if (items_[entry - 1].first == key) return entry - 1;
                }
            }
        }
        std::size_t at = 0;
        while (at < items_.size() && !(items_[at].first == key)) ++at;
        detail::table_work += at;
        return at;
    }

    /// Puts the item at `position` into the first free slot of its run.
    void place(std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash_of(items_[position].first) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(position + 1);
    }

    /// The index of the items as they stand: slots for four times as many, or none for a small map.
    void reindex() {
        if constexpr (HASHED) {
            slots_.clear();
            if (items_.size() <= INDEXED_PAST) return;
            std::size_t size = 1;
            while (size < 4 * items_.size()) size *= 2;
            slots_.assign(size, 0);
            for (std::size_t position = 0; position < items_.size(); ++position) place(position);
        }
    }

    std::vector<Item> items_;
    // Each item's position plus one in the slot its key's hash leads to or the first free one after
    // (0: free); empty for a small map or keys that are not text.
    std::vector<std::uint32_t> slots_;
};

}  // namespace tarkel::foundation
