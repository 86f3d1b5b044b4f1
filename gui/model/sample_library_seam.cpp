#include "gui/model/sample_library_seam.h"

namespace tarkel::gui {
namespace {

class NoSampleLibrary final : public SampleLibrarySeam {
public:
    std::vector<std::pair<std::string, samples::RemoteSample>> manifest() const override { return {}; }
    std::filesystem::path cache_dir() const override { return {}; }
    bool is_cached(const samples::RemoteSample&) const override { return false; }
    std::optional<std::filesystem::path> samples_dir() const override { return std::nullopt; }
    void start_download(std::vector<samples::RemoteSample>, std::function<void()>) override {}
};

}  // namespace

std::shared_ptr<SampleLibrarySeam> no_sample_library() { return std::make_shared<NoSampleLibrary>(); }

}  // namespace tarkel::gui
