#pragma once
// The demo recordings' source signals, functions of time in seconds: a talker-like harmonic voice
// and a chord-like distractor, with the raised-cosine gate that switches a source on and off.
// Both demo tools play them, so the two takes sound alike. Deterministic.
namespace tarkel::tools {

/// 1 inside [start, end] with 50 ms raised-cosine ramps, 0 outside.
[[nodiscard]] double source_gate(double t, double start, double end);

/// Voiced, speech-like: a gliding fundamental with formant-shaped harmonics and a syllable rhythm.
[[nodiscard]] double talker_signal(double t);

/// A sustained chord with a slow swell.
[[nodiscard]] double chord_signal(double t);

}  // namespace tarkel::tools
