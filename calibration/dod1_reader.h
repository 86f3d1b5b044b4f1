#pragma once
#include <string_view>

#include "foundation/error.h"  // base class

// The old binary calibration container, magic "DOD1", which the device calibrator still writes:
//
//     "DOD1" | u32 H | H bytes of JSON header (space padded) | data region | u32 CRC-32
//
// all integers little-endian. The header names the framing, the capsules, the arrays (dtype,
// byte offset into the data region, byte length) and free metadata; the arrays are little-endian
// float32, complex ones as (re, im) pairs.
namespace tarkel::calibration {

struct Calibration;

/// A container whose header or data is malformed (not JSON, a missing or mistyped key, an array
/// outside the data region): "malformed .dod header: ..."; a header nested past the JSON reader's
/// depth limit: "WHERE: header nests deeper than 512 levels".
class Dod1FormatError : public tarkel::Error {
public:
    using Error::Error;
};

/// The record held by the container `raw`, read from `where` (a path, or "<dod>" for bytes without
/// one). `stem` names it when the metadata gives no name.
/// Metadata the engine never used becomes description lines "key: value" in header order. The
/// record is not checked (writing it checks it). Throws DodError for the refusals ("not an old
/// binary .dod file", ".dod checksum failed", "unsupported .dod format X", "unsupported framing",
/// "NAME: unexpected dtype X", "gate_thr holds N values; ...", and "WHERE: entry 'w' holds a
/// non-finite value at [100, 1]" for an array value that is no finite number) and Dod1FormatError
/// otherwise.
[[nodiscard]] Calibration from_dod1(std::string_view raw, std::string_view stem, std::string_view where = "<dod>");

}  // namespace tarkel::calibration
