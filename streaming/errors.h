#pragma once
#include "kits/processing_sources.h"  // AlgoInputError, the one input refusal system-wide

// The refusal of the streaming estimators is the same type the processing sources raise, so the
// render worker and the command line catch one type ahead of their general handlers.
namespace tarkel::streaming {

using kits::AlgoInputError;

/// The one sample rate of all audio the estimators take, in Hz. They take no rate and cannot
/// detect another; their callers guarantee it.
inline constexpr int REQUIRED_SR = 48000;

}  // namespace tarkel::streaming
