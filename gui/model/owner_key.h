#pragma once

// What one class alone can make, so that a method taking it is that class's alone to call: a
// slice hands itself down to a lower one as the interface it implements (PanesSlice::set_renders),
// and a record's part is written by its owner alone (gui/model/loaded_file.h):
//
//     void set_renders(RenderPipeline* renders, OwnerKey<RenderSlice>);
//     panes_.set_renders(this, {});   // in the render slice; anywhere else it does not compile
//
// Qt-free.
namespace tarkel::gui {

namespace testing {
struct RecordAccess;  // acts as any owner for a test (gui/model/tests/record_access.h)
}

/// What `Owner` alone can make: a method that takes one is `Owner`'s alone to call.
template <class Owner>
class OwnerKey {
    friend Owner;
    friend struct testing::RecordAccess;
    OwnerKey() {}
};

}  // namespace tarkel::gui
