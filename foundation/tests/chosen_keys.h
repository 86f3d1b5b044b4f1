#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Keys chosen against a hash, as anyone who knows the hash can choose them: the short lower-case
// names in the order an odometer meets them ("a" to "z", "aa", ...), of which a test of a table's
// cost keeps those its predicate takes (sharing the low bits of a hash, say).
//
//     keys_where(100'000, [](std::string_view key) { return (std::hash<std::string_view>{}(key) & 0x3FFFF) < 256; });
namespace tarkel::testing {

template <class Chosen>
std::vector<std::string> keys_where(std::size_t count, Chosen chosen) {
    std::vector<std::string> keys;
    std::string key = "a";
    while (keys.size() < count) {
        if (chosen(std::string_view(key))) keys.push_back(key);
        std::size_t at = key.size();
        while (at > 0 && key[at - 1] == 'z') key[--at] = 'a';
        if (at == 0)
            key.insert(key.begin(), 'a');
        else
            ++key[at - 1];
    }
    return keys;
}

/// A JSON object of `keys` in order, each with its position as its value.
inline std::string object_text(const std::vector<std::string>& keys) {
    std::string text = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
    return text + "}";
}

}  // namespace tarkel::testing
