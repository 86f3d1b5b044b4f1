/*
 * Turns a calibration run into an outcome value: the generator's returned path on success, else
 * whatever it threw, sorted by type into cancelled, invalid input or failed.
 */
#include "gui/dod_calibration_job.h"

#include "calibration/dod_error.h"
#include "dod_calibrator/ubf/errors.h"
#include "foundation/error.h"
#include "foundation/error_text.h"
#include "foundation/stack_trace.h"
#include "signal/invalid_argument.h"

namespace tarkel::gui {

DodCalibrationOutcome dod_calibration_outcome(const std::exception_ptr& error) {
    using Kind = DodCalibrationOutcome::Kind;
    // The first matching handler wins, so the specific types stand before std::exception; below
    // it, a filesystem_error would never reach its own branch.
    try {
        // `error` must hold an exception: rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return {Kind::cancelled, {}, {}};
    } catch (const signal::InvalidArgument& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const ubf::UbfError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const calibration::DodError& e) {
        return {Kind::invalid_input, {}, e.what()};
    } catch (const std::filesystem::filesystem_error& e) {
        return {Kind::failed, {}, foundation::error_text(e)};  // "<path>: <reason>", the path once
    } catch (const std::exception& e) {
        return {Kind::failed, {}, foundation::describe_error(e)};
    } catch (...) {
        // A thrown value outside std::exception has no what(), so the message ends after the
        // colon: a thrown int gives its type name and ": ".
        return {Kind::failed, {}, foundation::exception_type_name(std::current_exception()) + ": "};
    }
}

DodCalibrationOutcome run_dod_generator(const DodGenerator& generator, const DodCalibrationRequest& request,
                                        const foundation::JobControl& control) {
    try {
        return {DodCalibrationOutcome::Kind::written, generator(request, control), {}};
    } catch (...) {
        // Inside a handler current_exception() is not null, as the sorting requires.
        return dod_calibration_outcome(std::current_exception());
    }
}

}  // namespace tarkel::gui
