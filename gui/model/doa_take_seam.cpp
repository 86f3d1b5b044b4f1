/*
 * Forwards each seam call to the DoA modules and keeps no state of its own, so callers holding the
 * returned pointer depend on the abstract interface alone.
 */
#include "gui/model/doa_take_seam.h"

#include "doa/doa_calibration.h"
#include "gui/model/gui_predicates.h"

namespace tarkel::gui {
namespace {

class DoaTakeVideo final : public DoaTakeSeam {
public:
    std::shared_ptr<doa::DoaTakeWriter> make_writer(const doa::DoaTakeWriterArgs& args) override {
        return doa::open_take_writer(args);
    }
    std::optional<std::filesystem::path> find_calibration_file(std::optional<std::string_view> kit) const override {
        return doa_calibration_file(kit);
    }
    // Nothing is caught here, so an exception from the read reaches the caller.
    std::string read_frame_convention(const std::filesystem::path& calibration) const override {
        return doa::read_calibration(calibration).frame_convention;
    }
};

}  // namespace

std::shared_ptr<DoaTakeSeam> doa_take_video() { return std::make_shared<DoaTakeVideo>(); }

}  // namespace tarkel::gui
