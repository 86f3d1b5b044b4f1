#pragma once
#include "gui/model/loaded_file.h"
#include "gui/model/owner_key.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui::testing {

/// Writes a record's fields as its load, its capture or the recorder would, for a test that
/// places a record's state without the worker or the take that makes it, and acts as the owner of
/// a part of a record (its key) for a test of that owner's method. The one place tests write a
/// record (the slices' tests reach it through SliceAccess).
struct RecordAccess {
    /// Every field of a record a test places, writable.
    static LoadedFile::State& fields(LoadedFile& lf) { return lf.state_; }
    /// Replaces the buffer object, as a take's start or a trim does; holders of the old one keep it.
    static void set_audio(LoadedFile& lf, signal::AudioBuffer audio) { lf.set_audio(std::move(audio)); }
    /// Applies a waiting trim as the capture callback does, through its handle `captured`.
    static void apply_captured_trim(LoadedFile& lf, signal::AudioBuffer& captured) {
        lf.apply_echo_cal_trim_to(captured);
    }
    /// The key of `Owner`, to call its methods.
    template <class Owner>
    static OwnerKey<Owner> key() {
        return {};
    }
};

}  // namespace tarkel::gui::testing
