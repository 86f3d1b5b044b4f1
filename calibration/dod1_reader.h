#pragma once
#include "foundation/error.h"  // base class

#include <cstddef>
#include <string_view>

// The old binary calibration container, magic "DOD1", which the device calibrator still writes:
//
//     "DOD1" | u32 H | H bytes of JSON header (space padded) | data region | u32 CRC-32
//
// all integers little-endian. The header names the framing, the capsules, the arrays (dtype,
// byte offset into the data region, byte length) and free metadata; the arrays are little-endian
// float32, complex ones as (re, im) pairs.
namespace tarkel::calibration {

struct Calibration;

/// The longest header from_dod1 parses. The calibrator's headers are a few kilobytes; reading a
/// header's JSON takes several times its size in memory, so a longer one is refused unread.
inline constexpr std::size_t DOD1_MAX_HEADER_BYTES = std::size_t{16} << 20;
/// The longest description from_dod1 makes of the provenance metadata; a longer one is cut to it
/// (at a character's start) with one line on standard error, since the .dod text carries it twice.
inline constexpr std::size_t DOD1_MAX_DESCRIPTION_BYTES = std::size_t{1} << 20;

/// A container whose header or data is malformed (not JSON, a missing or mistyped key, an array
/// outside the data region): "malformed .dod header: ..."; a header length past the file's end:
/// "WHERE: header length N runs past the end of the file"; a header longer than
/// DOD1_MAX_HEADER_BYTES: "WHERE: header of N bytes is longer than the 16 MiB a header may hold";
/// a header nested past the JSON reader's depth limit: "WHERE: header nests deeper than 512 levels".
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
