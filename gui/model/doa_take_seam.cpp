#include "gui/model/doa_take_seam.h"

#include "foundation/console.h"
#include "gui/model/gui_predicates.h"

#include <vector>

namespace tarkel::gui {
namespace {

// A writer whose video never opened, as the real writer is when its encoder is missing.
class UnavailableTakeWriter final : public doa::DoaTakeWriter {
public:
    explicit UnavailableTakeWriter(const doa::DoaTakeWriterArgs& args) : args_(args) {
        foundation::write_err("[doa-take] video writer unavailable: " + error() + "\n");
    }
    std::string video_path() const override { return args_.video_path.string(); }
    std::string sidecar_path() const override { return args_.sidecar_path.string(); }
    const std::vector<double>& frame_times() const override { return no_frames_; }
    std::int64_t bytes_written() const override { return 0; }
    std::string error() const override { return "this build has no video encoder"; }
    double audio_t0() const override { return args_.audio_t0; }
    void set_audio_t0(double seconds) override { args_.audio_t0 = seconds; }
    void write(const doa::BgrFrame&, double) override {}
    void close() override {}
    foundation::Object sidecar_dict(const std::string&, const std::string&) const override { return {}; }

private:
    doa::DoaTakeWriterArgs args_;
    std::vector<double> no_frames_;
};

class NoDoaTakeVideo final : public DoaTakeSeam {
public:
    std::shared_ptr<doa::DoaTakeWriter> make_writer(const doa::DoaTakeWriterArgs& args) override {
        return std::make_shared<UnavailableTakeWriter>(args);
    }
    std::optional<std::filesystem::path> find_calibration_file(std::optional<std::string_view> kit) const override {
        return doa_calibration_file(kit);
    }
    std::string read_frame_convention(const std::filesystem::path&) const override { return ""; }
};

}  // namespace

std::shared_ptr<DoaTakeSeam> no_doa_take_video() { return std::make_shared<NoDoaTakeVideo>(); }

}  // namespace tarkel::gui
