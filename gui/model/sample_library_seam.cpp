/*
 * Passes the calls of the library seam on to the free functions of samples. The one state it holds
 * is the store's base URL, handed in by the factory and added to the two calls that reach the
 * store, the size query and the download. The mirror lookup stands apart from the class and takes
 * its folders as a parameter, so it can run over folders other than the shipped ones.
 */
#include "gui/model/sample_library_seam.h"

#include <system_error>
#include <utility>

namespace tarkel::gui {
namespace {

class SampleLibraryOnDisk final : public SampleLibrarySeam {
public:
    explicit SampleLibraryOnDisk(std::string base_url) : base_url_(std::move(base_url)) {}
    samples::Manifest load_manifest() const override { return samples::load_manifest(); }
    std::filesystem::path cache_dir() const override { return samples::cache_dir(); }
    samples::CacheIndex load_index(const std::filesystem::path& cache) const override {
        return samples::load_index(cache);
    }
    bool is_cached(const samples::RemoteSample& entry, const std::filesystem::path& cache,
                   const samples::CacheIndex& index) const override {
        return samples::is_cached(entry, cache, index);
    }
    std::optional<std::filesystem::path> samples_dir() const override {
        // The folders are tested anew on each call, so a mirror that appears while the program
        // runs is found the next time.
        return sample_mirror_dir(foundation::shipped_folders());
    }
    std::optional<std::uint64_t> content_length(const samples::RemoteSample& entry,
                                                const foundation::JobControl& control) const override {
        return samples::content_length(entry, base_url_, samples::FETCH_TIMEOUT, control);
    }
    std::filesystem::path download(const samples::RemoteSample& entry, const std::filesystem::path& cache,
                                   const foundation::JobControl& control) const override {
        return samples::download(entry, cache, base_url_, control);
    }
    std::filesystem::path adopt(const std::filesystem::path& source, const samples::RemoteSample& entry,
                                const std::filesystem::path& cache,
                                const foundation::JobControl& control) const override {
        return samples::adopt(source, entry, cache, control);
    }

private:
    // Set in the constructor and only read afterwards, so transfers on several threads can share
    // it without a lock.
    std::string base_url_;
};

}  // namespace

std::optional<std::filesystem::path> sample_mirror_dir(const foundation::ShippedFolders& folders) {
    std::vector<std::filesystem::path> candidates;
    // An unset program folder adds no candidate; a set one goes first and wins when both folders
    // exist.
    if (folders.program_dir) candidates.push_back(*folders.program_dir / "sample_audio");
    candidates.push_back(folders.source_root / "sample_audio");
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code ec;
        // With an error_code a failed test answers false instead of throwing, so the loop moves on
        // to the next candidate.
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::shared_ptr<SampleLibrarySeam> sample_library_on_disk(std::string base_url) {
    return std::make_shared<SampleLibraryOnDisk>(std::move(base_url));
}

}  // namespace tarkel::gui
