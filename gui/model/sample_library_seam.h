#pragma once
#include "foundation/runtime_paths.h"  // ShippedFolders of the mirror lookup
#include "samples/sample_library.h"    // Manifest, CacheIndex, RemoteSample, JobControl

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {

/// The sample library as the main window reaches it: the shipped manifest, the per-user download
/// cache with its index, the local mirror of the sample recordings, and the download of entries
/// into the cache. The program passes the library on disk (sample_library_on_disk), tests a fake
/// over a temporary folder. GUI thread, but for the transfers, which the download worker calls.
class SampleLibrarySeam {
public:
    virtual ~SampleLibrarySeam() = default;
    /// The shipped manifest, in its order; empty when there is none or it is unusable (one line
    /// on standard error says why).
    [[nodiscard]] virtual samples::Manifest load_manifest() const = 0;
    /// The per-user download cache ("sample_audio" in the data folder); it need not exist.
    [[nodiscard]] virtual std::filesystem::path cache_dir() const = 0;
    /// The cache's index as it is on disk now; empty when missing or unreadable.
    [[nodiscard]] virtual samples::CacheIndex load_index(const std::filesystem::path& cache) const = 0;
    /// Whether `cache` holds the entry's current copy under `index`: the recorded digest, and the
    /// recorded size on disk. No hashing.
    [[nodiscard]] virtual bool is_cached(const samples::RemoteSample& entry, const std::filesystem::path& cache,
                                         const samples::CacheIndex& index) const = 0;
    /// The local mirror of the sample recordings, a "sample_audio" folder beside the program or
    /// at the source root, or none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> samples_dir() const = 0;

    // ---- the transfers (any thread) ----

    /// The entry's size as the server announces it, or none (also for every failure and a stop).
    [[nodiscard]] virtual std::optional<std::uint64_t> content_length(const samples::RemoteSample& entry,
                                                                      const foundation::JobControl& control) const = 0;
    /// Fetches the entry into `cache`, verified, and records it in the index; samples::download.
    virtual std::filesystem::path download(const samples::RemoteSample& entry, const std::filesystem::path& cache,
                                           const foundation::JobControl& control) const = 0;
    /// Copies the local file `source` into `cache` as the entry, verified; samples::adopt.
    virtual std::filesystem::path adopt(const std::filesystem::path& source, const samples::RemoteSample& entry,
                                        const std::filesystem::path& cache,
                                        const foundation::JobControl& control) const = 0;
};

/// The first of "sample_audio" in the program folder (a shipped build) and at the source root
/// that is a directory; a plain file of that name does not count. Creates nothing, never throws.
[[nodiscard]] std::optional<std::filesystem::path> sample_mirror_dir(const foundation::ShippedFolders& folders);

/// The library of this program: samples/ over its shipped folders, the user's data folder and
/// the sample store at `base_url` (the published store unless a test serves its own).
[[nodiscard]] std::shared_ptr<SampleLibrarySeam> sample_library_on_disk(
    std::string base_url = std::string(samples::DEFAULT_BASE_URL));

}  // namespace tarkel::gui
