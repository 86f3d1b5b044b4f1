#pragma once
#include "doa/doa_score.h"         // DoaScoreResult read by every function here
#include "plot/figure.h"           // Figure, Panel, Color returned and filled
#include "plot/figure_renderer.h"  // FigureRenderer taken by render_score_png

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The score figure `<stem>_score.png` of a scored DoA pass: an activity panel on top (labelled
// talkers, the tracker locked during labelled speech, its false alarms, don't-care and
// double-talk stretches shaded) over the per-bin direction error, on one time axis. A second
// result from the azimuth-ring search can ride along as a second trace and title line.
//
//     plot::Figure figure = score_figure(result, &ring);                 // the model, Qt-free
//     render_score_png(score_path_for(recording), result, renderer);     // drawn and written
//
// The figure draws the arrays the score holds and rasterises nothing again. Every function throws
// plot::FigureError for a result it cannot draw (an empty one, per-bin arrays of unequal lengths)
// or a title of more than five lines; nothing is caught or printed here.
namespace tarkel::doa {

inline constexpr double FIG_WIDTH_IN = 14.0;
inline constexpr double FIG_HEIGHT_IN = 5.5;
inline constexpr double FIG_DPI = 200.0;

/// The rows of the activity panel, bottom to top, and the height of every bar on them.
inline constexpr double _ROW_FP = 0.0;
inline constexpr double _ROW_TP = 1.0;
inline constexpr double _ROW_GT = 2.0;
inline constexpr double _BAR_H = 0.35;

inline constexpr std::string_view _C_GT = "#3b82f6";
inline constexpr std::string_view _C_TP = "#22c55e";
inline constexpr std::string_view _C_FP = "#ef4444";
inline constexpr std::string_view _C_IGN = "#94a3b8";
inline constexpr double _A_GT = 0.7;
inline constexpr double _A_TP = 0.8;
inline constexpr double _A_FP = 0.5;
inline constexpr double _A_IGN = 0.25;

/// The top margin of the figure by the title's line count (1 to 5), as a fraction of its height.
inline constexpr double TOP_BY_TITLE_LINES[5] = {0.9, 0.87, 0.845, 0.82, 0.795};

/// One title line: "Azimuth+Elevation — Angular error: 12.3 deg  |  Detection: 86%  |  False
/// alarm: 4%" ("Azimuth — Azimuth error: …" for an azimuth-only result).
[[nodiscard]] std::string _line(const DoaScoreResult& res);

/// The figure's title, lines separated by '\n': the result's line (with "  |  " and the suffix
/// when there is one), the ring's line when a non-empty ring is given, and "12 s of double-talk
/// excluded (shaded)" when the result left at least 0.5 s of double-talk out.
[[nodiscard]] std::string score_title(const DoaScoreResult& result, const DoaScoreResult* ring = nullptr,
                                      std::string_view title_suffix = "");

/// One bar per run of adjacent true bins of `mask`, from the run's first instant to its last
/// plus `grid_s`, added to `panel` on row `y` as one HBars item (none for a mask without a true bin).
void _draw_runs(plot::Panel& panel, const std::vector<double>& times, const std::vector<bool>& mask, double y,
                plot::Color color, double grid_s);

/// The figure of `result` (and of a non-empty `ring`, the azimuth-ring search's result over the
/// same recording), 14 × 5.5 in at 200 dpi.
[[nodiscard]] plot::Figure score_figure(const DoaScoreResult& result, const DoaScoreResult* ring = nullptr,
                                        std::string_view title_suffix = "");

/// Draws score_figure through `renderer` and writes it to `out_path` (plot::write_png: a failure
/// leaves any previous file untouched); returns `out_path`.
std::filesystem::path render_score_png(const std::filesystem::path& out_path, const DoaScoreResult& result,
                                       plot::FigureRenderer& renderer, std::string_view title_suffix = "",
                                       const DoaScoreResult* ring = nullptr);

}  // namespace tarkel::doa
