#pragma once
#include "doa/doa_score.h"        // DoaScoreResult returned by value
#include "plot/figure.h"          // Figure returned by value
#include "polar/polar_records.h"  // PolarResult returned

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

/// A scored pass over a 10 s take and the azimuth-ring pass over the same hops.
struct ScoredScene {
    doa::DoaScoreResult main;
    doa::DoaScoreResult ring;
};
/// Two talkers (0.5 .. 4 s at azimuth -30, 3 .. 6.5 s at 40: double-talk from 3 to 4 s), a
/// don't-care span at 7 .. 8 s and a third talker at 8.2 .. 9.5 s straight ahead, tracked in
/// 10 ms hops: the first two within a few degrees (the second lost from 5.0 to 5.3 s), a stray
/// track at 6.7 .. 6.9 s (a false alarm), one inside the don't-care span, and the third at 8
/// degrees of elevation (8.3 .. 9.4 s): 8 degrees off in 3-D, on target in azimuth.
[[nodiscard]] ScoredScene scored_scene();

/// Two polar panels in one row, 12 × 6 in at `dpi`, laid out tight and cropped with a 0.1 in
/// margin: radial range -20 .. 2 dB with circles at 0, -6, -12 and -18 labelled along 22.5° in
/// "xx-small", spokes every 45° labelled 0° .. 135°, -180° .. -45°, grid at opacity 0.4; each
/// panel three directivity curves (200, 1000 and 4000 Hz, cardioids narrowing with frequency, the
/// right panel's far less) in
/// the colour cycle at 1.2 pt, a two-line title 20 pt above it; the right panel's legend anchored
/// by its upper-right corner at (0, 1.1) of that panel, above the left one.
[[nodiscard]] plot::Figure polar_panels_figure(double dpi = 150.0);

/// A colour mesh over 73 angles (-180 .. 180°) and 60 log-spaced frequencies (100 Hz .. 16 kHz) in
/// viridis from -30 to 0 dB, on a log frequency axis with axis titles, its colour bar labelled
/// "dB rel max angle", a title 10 pt above; 9 × 5 in at `dpi`, tight and cropped.
[[nodiscard]] plot::Figure mesh_colorbar_figure(double dpi = 150.0);

/// One run of the polar computation over an ideal line array: plane waves every 5° on the Tarkel
/// Quad's four omni capsules at 16 kHz, each with white self-noise of 1e-10 FS²/Hz, through the
/// ideal delay-and-sum beam (the mean of the four), under the sweep; titled "Tarkel Quad · Delay
/// and Sum", measurement 9, one output. Computed on first use, then shared.
[[nodiscard]] const polar::PolarResult& delay_and_sum_result();

}  // namespace tarkel::views::testing
