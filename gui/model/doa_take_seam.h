#pragma once
#include "doa/doa_take_writer.h"  // DoaTakeWriterArgs

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarkel::gui {

/// What a recorder slot's take video needs of the DoA modules beneath the window: the take writer
/// (an MJPG video with its timing sidecar) and the kit's camera calibration with the frame
/// convention it records. The program passes doa_take_video(); tests pass fakes. GUI thread.
class DoaTakeSeam {
public:
    virtual ~DoaTakeSeam() = default;
    /// A writer opened on `args` at once; one whose video could not be opened has `error` set and
    /// has logged "[doa-take] video writer unavailable: <reason>". May throw for anything else.
    [[nodiscard]] virtual std::shared_ptr<doa::DoaTakeWriter> make_writer(const doa::DoaTakeWriterArgs& args) = 0;
    /// The kit's shipped camera calibration file, or none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> find_calibration_file(
        std::optional<std::string_view> kit) const = 0;
    /// The frame convention the calibration file records ("unflipped", "legacy-mirrored"), "" when
    /// it records none or cannot be read. May throw.
    [[nodiscard]] virtual std::string read_frame_convention(const std::filesystem::path& calibration) const = 0;
};

/// The DoA modules themselves: writers from doa::open_take_writer, a kit's calibration file found
/// as the DoA windows find it and its frame convention read by doa::read_calibration.
[[nodiscard]] std::shared_ptr<DoaTakeSeam> doa_take_video();

}  // namespace tarkel::gui
