#pragma once
#include "samples/sample_library.h"  // RemoteSample held by value

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

/// The sample library as the main window reaches it: the manifest the File > Samples menu last
/// loaded, the per-user download cache, the sample folder shipped beside the program and the
/// download of entries into the cache. The window's echo-reference clips read it; the program
/// passes the library of its data folder, tests a fake over a temporary folder. GUI thread.
class SampleLibrarySeam {
public:
    virtual ~SampleLibrarySeam() = default;
    /// (manifest key, entry) pairs in the manifest's order; empty until a manifest was loaded.
    [[nodiscard]] virtual std::vector<std::pair<std::string, samples::RemoteSample>> manifest() const = 0;
    /// The per-user download cache ("sample_audio" in the data folder); it need not exist.
    [[nodiscard]] virtual std::filesystem::path cache_dir() const = 0;
    /// Whether the cache holds the entry's current copy at cache_dir() / cache_rel_path(its
    /// path): its index records the entry's digest there and the file has the recorded size. One
    /// file-status query, no hashing.
    [[nodiscard]] virtual bool is_cached(const samples::RemoteSample& entry) const = 0;
    /// The sample folder shipped with the program, or none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> samples_dir() const = 0;
    /// Downloads `entries` into the cache at their cache-relative paths behind the window's
    /// progress; `on_done` runs on the GUI thread once all are in. A cancelled or failed download
    /// shows its own message and never calls `on_done`; while another download runs the request
    /// is ignored.
    virtual void start_download(std::vector<samples::RemoteSample> entries, std::function<void()> on_done) = 0;
};

/// The stand-in until the sample library lands: no manifest, nothing cached, no shipped folder,
/// and nothing ever downloaded.
[[nodiscard]] std::shared_ptr<SampleLibrarySeam> no_sample_library();

}  // namespace tarkel::gui
