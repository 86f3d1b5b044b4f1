#pragma once
#include "foundation/json_value.h"  // the hardware entry taken by value
#include "signal/audio_buffer.h"    // the export's samples returned by value

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a recorder slot decides about a take without any widget: the kit it starts on, the name
// each take gets and the columns its export writes.
namespace tarkel::gui {

class LoadedFile;  // gui/model/loaded_file.h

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

/// The captured columns of `lf` that its export writes, in output order, for the slot's kit entry
/// `cfg` (none: no kit or "External"). A kit registered from a loaded plug-in (`_plugin`) gets the
/// columns of a loaded WAV file as its WAV map reads them: each microphone input's WAV column
/// (`_wav_channels`) takes the captured column its capture map gives it (`record_channels` for a
/// take from the capture board, `_audiodev_channels` otherwise), the columns of its loopback
/// inputs left out for the reference. Where that leaves a WAV column without a source (an entry of
/// 15, a column past the take), and for every built-in kit: recorder_channel_indices (the entry's
/// `record_channels`, else its first built-in interface's board columns) below the take's width;
/// every column when none is left. Throws kits::ConfigError for a `record_channels` item that is no
/// integer.
[[nodiscard]] std::vector<int> _recorder_export_cols(const std::optional<foundation::Value>& cfg, const LoadedFile& lf);

/// The samples a take's export writes: its captured columns `cols` in that order, and, when the
/// kit reads a host loopback from WAV column `loopback_column`, the take's echo reference over the
/// take (zeros where it has none) inserted as one column at min(that column, cols.size()). A new
/// frames x columns buffer. Throws OutOfMemory, InternalError for a column the take does not have.
[[nodiscard]] signal::AudioBuffer _recorder_export_audio(const LoadedFile& lf, std::span<const int> cols,
                                                         std::optional<int> loopback_column);

}  // namespace tarkel::gui
