#pragma once
#include "gui/model/sample_library_seam.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A sample library over folders a test makes: a manifest it lists, a cache whose current copies
// are those it names and those its index on disk records (samples::is_cached), an optional mirror
// folder, and a download that writes each entry where the cache keeps it and calls back at once.
namespace tarkel::gui::testing {

/// `stem` + "." + 64 hexadecimal digits + `ext`: a published clip's file name.
inline std::string stamped(const std::string& stem, const std::string& ext, char digit = 'a') {
    return stem + "." + std::string(64, digit) + ext;
}

class FakeSampleLibrary final : public SampleLibrarySeam {
public:
    samples::Manifest entries;
    std::filesystem::path cache;
    /// Manifest keys whose current copy the cache holds.
    std::set<std::string> cached;
    std::optional<std::filesystem::path> shipped;
    /// Writes the downloaded clip at its cache path; the entries downloaded, in order.
    std::function<void(const std::filesystem::path& target)> fetch = [](const std::filesystem::path& target) {
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << "clip";
    };
    std::vector<samples::RemoteSample> downloaded;

    /// Adds a manifest entry under `key`, its digest the key's content token.
    void publish(const std::string& key) {
        const std::string name = std::filesystem::path(key).filename().string();
        entries.emplace_back(key, samples::RemoteSample(key, samples::hash_token_of(name).value_or(std::string(64, '0'))));
    }

    samples::Manifest load_manifest() const override { return entries; }
    std::filesystem::path cache_dir() const override { return cache; }
    samples::CacheIndex load_index(const std::filesystem::path& folder) const override {
        return samples::load_index(folder);
    }
    bool is_cached(const samples::RemoteSample& entry, const std::filesystem::path& folder,
                   const samples::CacheIndex& index) const override {
        return cached.contains(entry.path()) || samples::is_cached(entry, folder, index);
    }
    std::optional<std::filesystem::path> samples_dir() const override { return shipped; }
    void start_download(std::vector<samples::RemoteSample> batch, std::function<void()> on_done) override {
        for (const samples::RemoteSample& entry : batch) {
            fetch(cache / samples::cache_rel_path(entry.path()).value());
            cached.insert(entry.path());
            downloaded.push_back(entry);
        }
        if (on_done) on_done();
    }
};

}  // namespace tarkel::gui::testing
