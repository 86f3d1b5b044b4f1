#pragma once
#include "polar/compute.h"  // ComputeOptions, and the records the state holds
#include "polar/signals.h"  // ConvolutionInput, DeconvolutionReference and TransformBuffers held by the state

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The stages of compute() over one run state, in the order compute() runs them. compute() is the
// only caller in the program; the tests run the stages up to a point and read the state there.
// Each stage reads what the earlier ones left and fills its own part of the state.
//
//     RunState run = set_up(req, meas, options, control);
//     synthesise(run);
//     calibrate(run);
//     sweep(run);
//     PolarResult result = finish(run);
namespace tarkel::polar {

struct RunState {
    // ---- set-up: the request checked, the rates, the drive ----
    // The request is held by value (a few small fields), so a state outlives the caller's copy; the
    // measurement, large, must outlive the state.
    PolarRequest req;
    const Measurement* meas = nullptr;
    ComputeOptions options;
    foundation::JobControl control{std::stop_token()};
    std::int64_t out_sr = 0;
    std::int64_t fs = 0;
    std::vector<std::string> warnings;
    Drive drive;

    // ---- the stimulus at both rates and the angles ----
    std::vector<double> stim;       // at fs, padded
    std::vector<double> reference;  // stim at out_sr
    std::vector<double> angles;     // measurement order
    std::int64_t total = 0;
    std::vector<double> probe;
    std::vector<std::size_t> probe_idx;
    ConvolutionInput stimulus_spectrum;  // stim prepared for the measured responses
    std::size_t width = 1;               // columns of every kit input
    // What every angle's convolution and deconvolution reuse; scratch, so input_at() stays const.
    mutable TransformBuffers convolution_buffers;
    TransformBuffers deconvolution_buffers;

    // ---- progress and the input level ----
    std::int64_t done = 0;
    double gain_db = 0.0;
    float gain = 1.0f;
    std::optional<std::vector<bool>> mask;  // speech only: the speech frames of `reference`
    // The calibration angles' inputs, kept for the sweep, which takes each as it reaches its angle.
    std::map<std::size_t, signal::NdArray<float>> probe_inputs;

    // ---- the angle sweep ----
    std::size_t front_idx = 0;
    std::optional<std::string> ref_name;
    std::vector<signal::NdArray<double>> outputs_ir;  // sweep: [n_out, W] per angle
    std::vector<signal::NdArray<double>> spectra;     // speech: [n_out, 513] per angle
    std::vector<double> null_angles;
    std::optional<std::size_t> n_out;
    std::optional<std::vector<double>> front_in;  // speech: the capsule input's spectrum at the front
    // The stimulus at out_sr prepared for outputs of one length, made at the first angle that needs it.
    std::map<std::size_t, DeconvolutionReference> deconvolution_references;

    /// The kit input of angle `a` at out_sr, unit gain: float32 [N, width]. Nothing is cached.
    [[nodiscard]] signal::NdArray<float> input_at(std::size_t a) const;
    /// The progress and stop point before every kit run: PolarCancelled when the run was asked to
    /// stop (nothing then reported), else the control told (text, done, total).
    void tick(const std::string& text) const;
};

/// Checks the request in order and sets the rates, the reference-run warning and the drive. The
/// state keeps a copy of `req` and refers to `meas`, which must outlive it.
[[nodiscard]] RunState set_up(const PolarRequest& req, const Measurement& meas, const ComputeOptions& options,
                              const foundation::JobControl& control = foundation::JobControl(std::stop_token()));
/// The stimulus, its reference at the pipeline rate, the angles, the progress total, the
/// calibration angles.
void synthesise(RunState& run);
/// The input gain (and under speech the speech frames); `done` 24 afterwards.
void calibrate(RunState& run);
/// Every angle through the kit, reduced to impulse responses (sweep) or spectra (speech).
void sweep(RunState& run);
/// Spectra, polar curves, front response, output noise, sensitivity and SNR: the result.
[[nodiscard]] PolarResult finish(RunState& run);

}  // namespace tarkel::polar
