#pragma once

// What a slice reads of a value owned by a slice built after it. The owner hands its value down
// once built and takes it back when it goes; before and after, the reader sees a default value:
//
//     DevicesSlice::DevicesSlice(...) { panes_.selected_input.set(&_input); }
//     DevicesSlice::~DevicesSlice() { panes_.selected_input.set(nullptr); }
//     if (selected_input.get().device_idx) ...   // in the panes slice
//
// Read-only for the reader, and handed down by `Owner` alone (as OwnedTopic is published by its
// owner alone); the GUI thread.
namespace tarkel::gui {

template <class Owner, class T>
class HandedDown {
public:
    /// The value handed down, else a default-built one.
    [[nodiscard]] const T& get() const {
        static const T none{};
        return value_ ? *value_ : none;
    }

private:
    friend Owner;
    /// Reads `*value` from now on; null: the default value.
    void set(const T* value) { value_ = value; }

    const T* value_ = nullptr;
};

}  // namespace tarkel::gui
