/*
 * Builds the update feed's address by appending to a base that already ends inside its query
 * string, so channel, system and architecture each follow with "&".
 */
#include "gui/model/update_feed.h"

#include "gui/model/gui_constants.h"

#include <algorithm>

namespace tarkel::gui {

std::string appcast_base_url(std::string_view host) {
    return "https://" + std::string(host) + "/software_downloads/download.php?file=TarkelStudio&query=manifest";
}

std::string update_feed_channel(std::optional<std::string_view> stored_channel) {
    if (stored_channel && std::find(VALID_UPDATE_CHANNELS.begin(), VALID_UPDATE_CHANNELS.end(), *stored_channel) !=
                              VALID_UPDATE_CHANNELS.end())
        return std::string(*stored_channel);
    return "stable";
}

std::string update_feed_address(std::string_view base_url, std::optional<std::string_view> stored_channel, audio::Os os,
                                std::string_view arch) {
    std::string address = std::string(base_url) + "&update_channel=" + update_feed_channel(stored_channel);
    // On Linux with "x86_64" and nothing stored, the tail is
    // "&update_channel=stable&os=linux&arch=x86_64". A system other than Windows and Linux is sent
    // as "macos".
    if (os != audio::Os::Windows) {
        address += "&os=";
        address += os == audio::Os::Linux ? "linux" : "macos";
        address += "&arch=";
        address += arch;
    }
    return address;
}

}  // namespace tarkel::gui
