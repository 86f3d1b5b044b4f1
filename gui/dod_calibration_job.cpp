#include "gui/dod_calibration_job.h"

#include "calibration/dod_error.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/product/product.h"
#include "foundation/error.h"
#include "foundation/job_control.h"
#include "foundation/stack_trace.h"
#include "signal/invalid_argument.h"

#include <cmath>

namespace tarkel::gui {

DodCalibrationOutcome dod_calibration_outcome(const std::exception_ptr& error) {
    using Kind = DodCalibrationOutcome::Kind;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {Kind::cancelled, {}, {}};
    } catch (const signal::InvalidArgument& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const ubf::UbfError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const calibration::DodError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const std::exception& e) {
        return {Kind::failed, {}, foundation::describe_error(e)};
    } catch (...) {
        return {Kind::failed, {}, foundation::exception_type_name(std::current_exception()) + ": "};
    }
}

DodCalibrationOutcome run_dod_generator(const DodGenerator& generator, const DodCalibrationRequest& request,
                                        const foundation::JobControl& control) {
    const ubf::product::CalibrationHooks hooks{
        .progress =
            [&control](std::string_view stage, double fraction) {
                control.progress(stage, std::llround(fraction * static_cast<double>(DOD_PROGRESS_STEPS)),
                                 DOD_PROGRESS_STEPS);
            },
        .stop = control.stop_token()};
    try {
        return {DodCalibrationOutcome::Kind::written, generator(request, hooks), {}};
    } catch (...) {
        return dod_calibration_outcome(std::current_exception());
    }
}

}  // namespace tarkel::gui
