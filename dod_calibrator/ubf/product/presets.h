#pragma once
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/errors.h"  // UbfError, which the lookups throw

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The enhancer presets: named, partial assignments of UBFConfig fields laid over the defaults when
// a configuration is built. Six start from BASE ("full", "linear", "ai25", "ai50", "blind",
// "dynamic"); "stream_live", under which devices are calibrated and streamed, grows from "dynamic".
// The table is built once on first use and never changes; every reader gets its own copy:
//
//     PresetRecord record = preset("stream_live");
//     lay_over(record, {{"agc", false}});
//     const UBFConfig cfg = make_config(record);
//
// Thread: any thread may read the table at any time.
namespace tarkel::ubf {

/// Field name to value, in the order the entries were first set.
using PresetRecord = UBFConfig::Overrides;

/// Sets each of `entries` in `record` in order: an existing key keeps its place and takes the new
/// value, a new key is appended.
void lay_over(PresetRecord& record, const PresetRecord& entries);
void lay_over(PresetRecord& record, std::initializer_list<PresetRecord::Item> entries);

/// The twelve entries every preset starts from (not itself a preset).
[[nodiscard]] const PresetRecord& BASE();
/// Every preset by name, in the order they are built: "full", "linear", "ai25", "ai50", "blind",
/// "dynamic", "stream_live".
[[nodiscard]] const foundation::OrderedMap<std::string, PresetRecord>& PRESETS();

/// A copy of the preset `name`. Throws UbfError "unknown enhancer preset 'x'".
[[nodiscard]] PresetRecord preset(std::string_view name);
/// The preset names, sorted.
[[nodiscard]] std::vector<std::string> preset_names();
/// The defaults with `record` laid over them. Throws as replaced() for a key that is no field or a
/// value of the wrong kind.
[[nodiscard]] UBFConfig make_config(const PresetRecord& record);

}  // namespace tarkel::ubf
