#pragma once
#include "gui/model/sample_library_seam.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
    /// Manifest keys whose current copy the cache holds; a transfer adds its entry.
    mutable std::set<std::string> cached;
    std::optional<std::filesystem::path> shipped;
    /// Writes the downloaded clip at its cache path.
    std::function<void(const std::filesystem::path& target)> fetch = [](const std::filesystem::path& target) {
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << "clip";
    };
    /// The sizes the server announces, by key; none for a key not listed.
    std::map<std::string, std::uint64_t> sizes;
    /// The bytes one download reports, in one piece.
    std::uint64_t download_bytes = 4;
    /// Runs first in a transfer of the key ("adopt " + key for an adoption); it may throw.
    std::map<std::string, std::function<void()>> before;
    /// The entries downloaded and adopted, in order.
    mutable std::vector<samples::RemoteSample> downloaded;
    mutable std::vector<samples::RemoteSample> adopted;

    /// Adds a manifest entry under `key`, its digest the key's content token.
    void publish(const std::string& key) {
        const std::string name = std::filesystem::path(key).filename().string();
        entries.emplace_back(key,
                             samples::RemoteSample(key, samples::hash_token_of(name).value_or(std::string(64, '0'))));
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
    std::optional<std::uint64_t> content_length(const samples::RemoteSample& entry,
                                                const foundation::JobControl&) const override {
        const auto found = sizes.find(entry.path());
        return found == sizes.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    }
    std::filesystem::path download(const samples::RemoteSample& entry, const std::filesystem::path& folder,
                                   const foundation::JobControl& control) const override {
        run_before(entry.path(), control);
        const std::filesystem::path target = folder / samples::cache_rel_path(entry.path()).value();
        fetch(target);
        control.progress(samples::TRANSFER_STAGE, static_cast<std::int64_t>(download_bytes), 0);
        cached.insert(entry.path());
        downloaded.push_back(entry);
        return target;
    }
    std::filesystem::path adopt(const std::filesystem::path& source, const samples::RemoteSample& entry,
                                const std::filesystem::path& folder,
                                const foundation::JobControl& control) const override {
        run_before("adopt " + entry.path(), control);
        const std::filesystem::path target = folder / samples::cache_rel_path(entry.path()).value();
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        control.progress(samples::TRANSFER_STAGE, static_cast<std::int64_t>(std::filesystem::file_size(source)), 0);
        cached.insert(entry.path());
        adopted.push_back(entry);
        return target;
    }

private:
    void run_before(const std::string& key, const foundation::JobControl& control) const {
        if (const auto found = before.find(key); found != before.end()) found->second();
        if (control.stop_requested()) throw samples::SampleDownloadCancelled();
    }
};

}  // namespace tarkel::gui::testing
