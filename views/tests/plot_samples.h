#pragma once
#include "plot/figure.h"  // Figure returned by value

// Figures the painter's tests check pixel by pixel and the screenshot tool shows, built in one
// place so that the picture a person looks at is the one the tests measured.
namespace tarkel::views::testing {

/// A figure shaped like the DoA score figure: 14 × 5.5 in at 200 dpi, margins left 0.08, right
/// 0.97, bottom 0.12, top 0.9; an activity panel (heights 1.2 : 1, gap 0.08, shared x over 0 ..
/// 10 s) with a shaded span at 4 .. 6 s, bars on rows 2 (1 .. 3 s, "#3b82f6" at 0.7), 1 (5 ..
/// 7 s, "#22c55e" at 0.8) and 0 (8 .. 8.5 s, "#ef4444" at 0.5), y -0.4 .. 2.5 with the three row
/// labels; an error panel, y -0.5 .. 20, with a 1 pt "#3b82f6" line at `error_deg` that is NaN
/// between 4 and 6 s, a "#ef4444" line at 3 (opacity 0.85) and their two-entry legend at the upper
/// right.
[[nodiscard]] plot::Figure score_shaped_figure(double error_deg = 7.0);

}  // namespace tarkel::views::testing
