/*
 * Supplies the identity used when no board can be told: one shared object whose snapshots answer
 * each lookup with no id.
 */
#include "gui/model/board_identity.h"

namespace tarkel::gui {
namespace {

class NoBoardSnapshot final : public BoardSnapshot {
public:
    std::optional<std::string> board_id_for(std::string_view, std::string_view, std::optional<int>,
                                            std::optional<int>) const override {
        return std::nullopt;
    }
};

class NoBoardIdentity final : public BoardIdentity {
public:
    std::unique_ptr<const BoardSnapshot> snapshot() const override { return std::make_unique<NoBoardSnapshot>(); }
};

}  // namespace

std::shared_ptr<const BoardIdentity> no_board_identity() {
    // Built on the first call and then shared; the language makes that first initialisation
    // thread-safe.
    static const std::shared_ptr<const BoardIdentity> identity = std::make_shared<NoBoardIdentity>();
    return identity;
}

}  // namespace tarkel::gui
