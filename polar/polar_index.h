#pragma once
#include "polar/polar_records.h"  // PolarEntry returned by value

#include <memory>
#include <optional>
#include <string_view>

// The shipped measurement index as the main window holds it: which measurement feeds each (kit,
// mode), read once per run (polar/index.h reads and searches the document). A build shipped
// without an index has none, and every track's polar request is none.
namespace tarkel::polar {

/// The index as the main window asks it. Thread: any; an index never changes once loaded.
class PolarIndex {
public:
    virtual ~PolarIndex() = default;
    /// The entry of the kit's ABI group name and the algo key; none when the index knows nothing
    /// of them. Never fails.
    [[nodiscard]] virtual std::optional<PolarEntry> entry_for(std::string_view tarkel, std::string_view mode) const = 0;
};

/// The index over index.json in polar_dir(), or null when the program ships without a usable one.
[[nodiscard]] std::shared_ptr<const PolarIndex> load_index();

}  // namespace tarkel::polar
