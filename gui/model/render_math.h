#pragma once
#include "signal/audio_buffer.h"  // buffers in and out

#include <cstdint>
#include <optional>

// What a pane's raw audio is multiplied by when it is shown and played, and the repair of
// non-finite samples in rendered chunks. A pane always receives raw audio; one number folds its gain
// and, under Automatic Normalization, the inverse of the buffer's peak. Nothing is written back:
// the render cache keeps raw output and its peak factor, so a gain change or a normalisation flip
// is a rescale, never a render. Stateless; any thread.
namespace tarkel::gui {

/// The peak factor: the largest absolute sample, or 1.0 when normalising would change nothing
/// (no buffer, no samples, a peak below 1e-9 or within 1e-6 of 1). A NaN sample gives NaN. Reads
/// the buffer once, never copies it.
[[nodiscard]] double peak_normalize_full(const std::optional<signal::AudioBuffer>& buf);

/// The same factor from a largest absolute sample found elsewhere (NaN when a sample was NaN), as
/// the file loader finds one per column while it reads.
[[nodiscard]] double peak_factor_of(float max_abs);

/// 10^(gain_db / 20), divided by the peak factor when `auto_normalize` holds and the factor is
/// above 1e-9 (so a NaN factor is ignored).
[[nodiscard]] double pane_display_scale(int gain_db, double peak_factor, bool auto_normalize);

/// The buffer itself when `scale` is exactly 1.0 or it holds no samples; else new samples, each
/// multiplied by `scale` and never clamped (clipping stays visible). With a valid end, only rows
/// [0, valid_end) are scaled and the rows after it, still being written, stay zero. The input is
/// never written: cache buffers are shared by every pane that shows them. Throws OutOfMemory.
[[nodiscard]] signal::AudioBuffer scale_buf(const signal::AudioBuffer& buf, double scale,
                                            std::optional<std::int64_t> valid_end = std::nullopt);

/// The chunk itself when it is contiguous and finite; else contiguous samples with NaN as 0.0,
/// +inf as 1.0 and -inf as -1.0. The render worker passes every output chunk through it, so
/// rendered buffers and the cache hold finite samples only. Throws OutOfMemory.
[[nodiscard]] signal::AudioBuffer sanitize(const signal::AudioBuffer& chunk);

}  // namespace tarkel::gui
