#pragma once
#include "foundation/json_value.h"  // Value returned by value; Opaque is KitInterfaceView's base

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the kit configuration reads of the kit registry, which sits above it: the registry
// implements these views, tests use fakes. The registry's hardware entries are the Values that
// load_hardware_config() returned, with the registry's private keys added in place.
namespace tarkel::kits {

/// Private key of a hardware entry that the registry adds (never read from the file): a keyed
/// record from interface name to the loaded kit interface, each an opaque Value holding a
/// KitInterfaceView.
inline constexpr std::string_view BUNDLED_IFACES_KEY = "_bundled_ifaces";

/// What the kit configuration reads of one loaded kit interface.
class KitInterfaceView : public foundation::Opaque {
public:
    /// The capture-board channel (0 to 15) feeding each microphone input, in ascending input order.
    [[nodiscard]] virtual std::vector<int> quonn_channels() const = 0;
};

/// One (variant label or none, hardware id) pair of a family.
using FamilyVariant = std::pair<std::optional<std::string>, std::string>;

/// The registry's queries. Implementations must be safe to call from the GUI thread while the
/// registry is loaded; they raise nothing for a text argument.
class KitRegistryView {
public:
    virtual ~KitRegistryView() = default;
    /// The hardware entry held under that hardware id (file kits and run-time kits alike), or none.
    [[nodiscard]] virtual std::optional<foundation::Value> hardware_config(
        std::optional<std::string_view> hardware) const = 0;
    /// One pair per kit of that family, in hardware-list order; empty when the name is no family.
    [[nodiscard]] virtual std::vector<FamilyVariant> hardware_variants_of(std::string_view family) const = 0;
};

}  // namespace tarkel::kits
