#include "gui/model/board_identity.h"

#include <cctype>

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

constexpr std::size_t BOARD_ID_GROUP = 8;
constexpr std::size_t BOARD_ID_LENGTH = 2 * BOARD_ID_GROUP + 1;
constexpr std::size_t SHORT_BOARD_ID_LENGTH = 4;

bool lower_hex(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'a' && c <= 'f'); }

bool board_id_at(std::string_view text, std::size_t pos) {
    for (std::size_t i = 0; i < BOARD_ID_LENGTH; ++i) {
        const char c = text[pos + i];
        if (i == BOARD_ID_GROUP ? c != '-' : !lower_hex(c)) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const BoardIdentity> no_board_identity() {
    static const std::shared_ptr<const BoardIdentity> identity = std::make_shared<NoBoardIdentity>();
    return identity;
}

std::optional<std::string> short_board_id(const std::optional<std::string>& uid_or_iserial) {
    if (!uid_or_iserial) return std::nullopt;
    const std::string_view text = *uid_or_iserial;
    for (std::size_t pos = 0; pos + BOARD_ID_LENGTH <= text.size(); ++pos)
        if (board_id_at(text, pos))
            return std::string(text.substr(pos + BOARD_ID_LENGTH - SHORT_BOARD_ID_LENGTH, SHORT_BOARD_ID_LENGTH));
    return std::nullopt;
}

}  // namespace tarkel::gui
