#pragma once
#include <array>

// The English mode labels and descriptions that the shipped kits report at run time, marked for the
// translation catalogue under the context "ProcessorPane", the context the track pane translates
// them in. The program never reads these tables: they exist so that lupdate records each text,
// whose exact English form (line breaks included) is the key of its translation.
namespace tarkel::views {

/// The mode row that selects no mode.
extern const std::array<const char*, 1> TRANSLATABLE_SOURCE_LABELS;
/// The descriptions of the shipped modes, one line of the popup per "\n"-separated piece.
extern const std::array<const char*, 85> TRANSLATABLE_SOURCE_DESCRIPTIONS;

}  // namespace tarkel::views
