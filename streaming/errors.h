#pragma once
#include "signal/algo_input_error.h"  // AlgoInputError, the one input refusal system-wide

// The refusal of the streaming estimators is the same type the processing sources raise, so the
// render worker and the command line catch one type ahead of their general handlers.
namespace tarkel::streaming {

using signal::AlgoInputError;

/// The one sample rate of all audio the estimators take, in Hz. They take no rate and cannot
/// detect another; their callers guarantee it.
inline constexpr int REQUIRED_SR = 48000;

}  // namespace tarkel::streaming
