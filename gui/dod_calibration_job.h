#pragma once
#include "gui/window_deps.h"  // DodCalibrationRequest, DodGenerator

#include <exception>
#include <filesystem>
#include <string>

namespace tarkel::foundation {
class JobControl;
}

namespace tarkel::gui {

/// How one calibration run ended.
struct DodCalibrationOutcome {
    enum class Kind {
        written,        ///< `path` holds the file written
        invalid_input,  ///< a request, take or file refused; `message` is its reason alone
        failed,         ///< any other error; `message` is "{Type}: {message}"
        cancelled,      ///< stopped on request; nothing was written
    };
    Kind kind = Kind::cancelled;
    std::filesystem::path path;
    std::string message;
};

/// One Generate Calibration run as a job (views/job_runner.h), on the worker: the generator with the
/// request and `control`. Never throws: every end is an outcome.
[[nodiscard]] DodCalibrationOutcome run_dod_generator(const DodGenerator& generator,
                                                      const DodCalibrationRequest& request,
                                                      const foundation::JobControl& control);

/// The outcome a generator's error gives: invalid input for signal::InvalidArgument (and its
/// kinds), ubf::UbfError and calibration::DodError, cancelled for tarkel::Cancelled, else failed
/// with the error's bare type name, ": " and its message.
[[nodiscard]] DodCalibrationOutcome dod_calibration_outcome(const std::exception_ptr& error);

}  // namespace tarkel::gui
