#pragma once
#include "foundation/error.h"  // the errors' base

// The two ways an enhancer routine fails. Neither is caught inside the enhancer's estimators: a
// caller that can fall back (an online weight refresh keeps its previous weights) catches exactly
// the kind it can handle.
namespace tarkel::ubf {

/// A bad argument: a shape that does not fit, a value outside what a routine accepts, a field the
/// configuration record does not have. The message is one line naming the item and the value.
class UbfError : public tarkel::Error {
public:
    using Error::Error;
};

/// A factorisation, eigen-decomposition or solve that failed on one of its matrices. Deliberately
/// not a UbfError, so that a caller catching linear-algebra failures never swallows a bad argument.
class LinAlgError : public tarkel::Error {
public:
    using Error::Error;
};

}  // namespace tarkel::ubf
