#pragma once
#include "kits/benchmarks.h"     // ParamMap held by value
#include "kits/kit_interface.h"  // ParamConfig held by value

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the measurement index says about one kit mode, and one track's configuration as the main
// window hands it to the track pane and on to the Polar Pattern window. Both are values: nobody
// changes a record once it is built; a changed configuration is a new request.
namespace tarkel::polar {

/// The measurement index's entry for one (kit, mode).
struct PolarEntry {
    /// The kit label the index was asked for.
    std::string tarkel;
    /// The measurement that feeds the mode; none when nothing runs, and skipped_reason says why.
    std::optional<std::int64_t> measurement_id;
    /// The measurement file "<id>.npz" in the folder the lookup was given; none without a measurement.
    std::optional<std::filesystem::path> file;
    /// For each input of the mode, in input order, the measurement channel feeding it; none for an
    /// input without a microphone, which is fed silence.
    std::vector<std::optional<std::string>> binary_input_order;
    /// The option labels the maker's reference tools run the mode with, by parameter name.
    kits::ParamMap reference_params;
    /// Without a measurement, why the mode has no polar pattern; with one, why the reference tools
    /// leave out a mode that runs here all the same.
    std::optional<std::string> skipped_reason;

    /// Whether a polar pattern can be computed for the mode: the entry names a measurement.
    [[nodiscard]] bool runs() const;
};

/// One track's configuration for the Polar Pattern window.
struct PolarRequest {
    /// The track's kit label, the one the index lookup was given.
    std::string tarkel;
    std::string mode;
    /// The mode's kit ABI interface in the shipped kit module.
    std::shared_ptr<const kits::KitInterface> iface;
    /// The WAV columns feeding the mode's inputs, as the interface lists them.
    std::vector<int> cols;
    /// The track's parameter values: the track settings dialog's, else the interface defaults.
    kits::ParamConfig config;
    /// The pipeline rate the track runs at, Hz.
    int out_sr = 0;
    PolarEntry entry;
    /// "sweep" or "speech".
    std::string stimulus = "sweep";
    /// The caption heading every figure title.
    std::string title;
};

}  // namespace tarkel::polar
