#include "gui/model/recorder_take.h"

#include "foundation/text.h"

#include <algorithm>

namespace tarkel::gui {

std::string default_recorder_kit(std::span<const std::string> selectable, std::string_view saved) {
    const auto offered = [&](std::string_view label) {
        return std::ranges::find(selectable, label) != selectable.end();
    };
    if (!saved.empty() && offered(saved)) return std::string(saved);
    if (offered(DEFAULT_RECORDER_KIT)) return std::string(DEFAULT_RECORDER_KIT);
    return selectable.empty() ? std::string() : selectable.front();
}

std::string _slug_inline(std::string_view s) {
    std::u32string slug = foundation::code_points(s);
    for (char32_t& c : slug)
        if (!foundation::is_letter_or_number(c)) c = U'_';
    const std::size_t first = slug.find_first_not_of(U'_');
    if (first == std::u32string::npos) return "Recording";
    return foundation::encode_utf8(std::u32string_view(slug).substr(first, slug.find_last_not_of(U'_') + 1 - first));
}

std::string take_name(std::string_view kit_text, const std::tm& local) {
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
    return _slug_inline(kit_text) + "_" + std::string(stamp, length);
}

}  // namespace tarkel::gui
