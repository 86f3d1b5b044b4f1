#pragma once
#include "dod_calibrator/ubf/errors.h"  // UbfError, which every user of these arrays throws
#include "signal/nd_array.h"            // the arrays the enhancer's names stand for

#include <complex>

// The enhancer's names for signal's dense arrays (signal/nd_array.h), which its estimators hand
// spectra, covariance sets and weights around in, and the element types they hold. A bad shape or
// index throws signal::InvalidArgument; the enhancer's own checks throw UbfError (errors.h).
namespace tarkel::ubf {

using cd = std::complex<double>;
using cf = std::complex<float>;

using signal::is_complex_v;
using signal::NdArray;
using signal::OutsideStore;
using signal::outside_text;
using signal::Shape;

}  // namespace tarkel::ubf
