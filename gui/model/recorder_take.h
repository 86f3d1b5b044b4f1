#pragma once
#include <ctime>
#include <span>
#include <string>
#include <string_view>

// What a recorder slot decides about a take without any widget: the kit it starts on and the name
// each take gets.
namespace tarkel::gui {

/// The kit a new recorder slot starts on when no remembered kit applies.
inline constexpr std::string_view DEFAULT_RECORDER_KIT = "Grellis";

/// The default kit of a new recorder slot among the labels it may select now, in label order: the
/// remembered `saved` label when selectable, else DEFAULT_RECORDER_KIT when selectable, else the
/// first selectable label; "" when none is.
[[nodiscard]] std::string default_recorder_kit(std::span<const std::string> selectable, std::string_view saved);

/// A kit text as it stands in a take name: every character that is a Unicode letter or number
/// kept, every other replaced by "_" one for one, underscores stripped from both ends (inner runs
/// stay); "Recording" when nothing is left. Malformed UTF-8 counts as characters to replace.
[[nodiscard]] std::string _slug_inline(std::string_view s);

/// The take name for the kit text at local wall-clock time `local`: the slug, "_" and the time as
/// "%Y-%m-%d_%H%M%S" (so two takes within one second share a name).
[[nodiscard]] std::string take_name(std::string_view kit_text, const std::tm& local);

}  // namespace tarkel::gui
