#pragma once
#include "doa/doa_score.h"  // the score's types, which the reference fills as the scorer does

#include <optional>
#include <span>
#include <vector>

// The DoA score worked out a second time, the slowest obvious way, for the tests to hold the
// scorer against. It shares the scorer's types and nothing of its code or its shape:
//
//  - every bin instant of the time grid is tested on its own against every label and every
//    prediction by the coverage rule itself (start <= t < end): no binary search, no edge counts,
//    no sweep of what covers a bin;
//  - double-talk over a bin is the number of direction labels over its instant; whether a hop is
//    skipped is found by testing its midpoint against every don't-care span and every double-talk
//    piece, one by one, with no union of spans;
//  - every label walks every prediction, with no window of nearby hops;
//  - the direction arithmetic (angles, azimuths, circular distances and means) is its own.
//
// So where the scorer is clever the reference is plain, and the two agreeing checks the clever
// part. score() and segment_metrics() take finite times and direction labels that carry a
// direction, overlap_spans() any times; none of them checks its input.
namespace tarkel::doa::reference {

/// The double-talk pieces of a label list as the midpoint test finds them: between each pair of
/// neighbouring label edges, the depth at the midpoint counted against every label; touching
/// pieces joined.
[[nodiscard]] std::vector<TimeSpan> overlap_spans(std::span<const Label> labels);

/// The per-utterance azimuth figures, as segment_metrics() defines them.
[[nodiscard]] std::optional<SegmentMetrics> segment_metrics(std::span<const Label> labels,
                                                            std::span<const DoaPrediction> predictions,
                                                            const SegmentOptions& options = {});

/// The time-grid score with every field score() fills, its segment figures from segment_metrics()
/// above; the empty result where score() gives it.
[[nodiscard]] DoaScoreResult score(std::span<const Label> labels, std::span<const DoaPrediction> predictions,
                                   const ScoreOptions& options = {});

}  // namespace tarkel::doa::reference
