#pragma once
#include "kits/kit_interface.h"   // KitInterfacePtr and ParamConfig taken by _default_drive
#include "signal/audio_buffer.h"  // AudioView in, AudioBuffer out

#include <functional>
#include <vector>

// How a polar run reaches the kit mode it measures: a drive takes one input buffer (float32
// frames x columns at the run's pipeline rate, column c feeding every mode input whose column is
// c) and returns the mode's output at the same rate as frames x outputs, at most as many frames as
// it was given. A caller may hand the run a drive of its own (the tests do); otherwise the run
// builds the default drive, which runs the mode exactly as a track runs it: the source a track's
// option row builds for the interface's first output, pushed through the batch program's drive
// loop (10 s chunks, non-finite samples replaced as that loop replaces them).
namespace tarkel::polar {

/// Runs one input through the kit mode; throws what the kit throws.
using Drive = std::function<signal::AudioBuffer(signal::AudioView audio)>;

/// The default drive of `iface` at `out_sr`: the source factory (columns `cols`, output 0, the
/// interface's baked creation parameters, rate `out_sr`) is made once, here, and every call makes
/// one fresh source and kit instance from it, handing `config` to the source as the track's
/// parameters (the baked ones win). A call returns a polyphonic interface's outputs as its
/// columns and any other output as one column; an empty input opens no instance. Building opens
/// nothing; it throws InvalidArgument for a negative column other than LOOPBACK_ZEROS. A call
/// throws AlgoInputError (a column beyond the input, before any instance opens) and what the host
/// throws.
[[nodiscard]] Drive _default_drive(kits::KitInterfacePtr iface, const std::vector<int>& cols, int out_sr,
                                   kits::ParamConfig config);

}  // namespace tarkel::polar
