#pragma once
#include "audio/platform_support.h"  // Os taken by value

#include <optional>
#include <string>
#include <string_view>

// The address of the update feed that the start-up hands to the updater: the build's base address
// on the maker's download host, then the channel, and off Windows the system and the machine.
// Pure: the caller supplies the stored channel, the system and the architecture name.
namespace tarkel::gui {

/// The feed query without its channel, system and architecture parameters, on `host` (a setting
/// of the build): "https://{host}/software_downloads/download.php?file=TarkelStudio&query=manifest".
[[nodiscard]] std::string appcast_base_url(std::string_view host);

/// The channel the feed is asked for: the stored update_channel when it is exactly one of
/// VALID_UPDATE_CHANNELS, else (nothing stored, another word or letter case) "stable". The
/// environment's override plays no part: the feed follows what is stored.
[[nodiscard]] std::string update_feed_channel(std::optional<std::string_view> stored_channel);

/// `base_url`, "&update_channel=" and the feed channel; unless on Windows also "&os=" with
/// "linux" or "macos" and "&arch=" with `arch` (audio::ARCH()).
[[nodiscard]] std::string update_feed_address(std::string_view base_url, std::optional<std::string_view> stored_channel,
                                              audio::Os os, std::string_view arch);

}  // namespace tarkel::gui
