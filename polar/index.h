#pragma once
#include "foundation/json_value.h"  // Value read
#include "polar/polar_index.h"      // PolarIndex implemented by index_over
#include "polar/polar_records.h"    // PolarEntry returned by value

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The measurement index, index.json in the polar data folder: which measurement serves which kit
// mode ("kits", one entry per measured kit or part of a kit, each with its measurement id, input
// order and modes with their reference settings) and which modes the maker's reference runs leave
// out and why ("skipped"). The document is read once, kept whole and never changed, so lookups
// may run on any thread; a lookup reads only what it reaches and fails (PolarError "index: ...")
// only on what it reads.
namespace tarkel::polar {

/// The index document at `path`, or INDEX_NAME in polar_dir(): the parsed JSON object (members in
/// document order), or null for a missing path, a folder, a read failure, text that is not UTF-8
/// or not JSON (a byte-order mark included), a top level that is no object, or a "schema" that is
/// absent, not a JSON number or not equal to INDEX_SCHEMA. Writes nothing anywhere.
[[nodiscard]] std::shared_ptr<const foundation::Value> load_index(const std::optional<std::filesystem::path>& path);

/// Whether a skip reason marks a mode that runs all the same (its AI stage cannot be turned off):
/// stripped of Unicode white space and upper-cased, it begins with "AI". A non-text reason counts
/// by its value text, null as the empty text.
[[nodiscard]] bool ai_skipped_reason(const foundation::Value& reason);
/// Whether the skipped entry `s` names the kit and the mode: by prefix when its "prefix" is set
/// (any truthy value), else exactly; a missing "mode" matches every mode, a null one none. Throws
/// PolarError for an entry that is no object or has no "tarkel", and a prefix "tarkel" that is
/// no text; `where` names the entry in messages ("skipped entry 1").
[[nodiscard]] bool _skip_matches(const foundation::Value& s, std::string_view tarkel, std::string_view mode,
                                 std::string_view where = "skipped entry");
/// The kit entry (of `kits`, all of one kit label) whose measurement serves a mode no entry lists:
/// the only entry, else the first whose non-empty "modes" all begin with the mode's boom prefix
/// (its text before the first " · ", then " · "); null when none qualifies.
[[nodiscard]] const foundation::Value* _kit_entry_for_unlisted_mode(const std::vector<const foundation::Value*>& kits,
                                                                    std::string_view mode);

/// What the index says of (tarkel, mode): none for a null or empty index, an empty kit or mode,
/// or a kit mode the index neither lists nor skips; else the entry of its first listing (with the
/// settings all that entry's listings share), of an AI-skipped mode's kit entry, or of a skipped
/// mode that does not run. `directory` holds the measurement files (polar_dir() when none).
/// Throws PolarError for malformed parts the lookup reaches.
[[nodiscard]] std::optional<PolarEntry> entry_for(const foundation::Value* index, std::string_view tarkel,
                                                  std::string_view mode,
                                                  const std::optional<std::filesystem::path>& directory = std::nullopt);

/// The main window's index over `document` with the measurement files in `directory`. Its
/// entry_for never fails: a lookup error is written once per kit and mode to stderr as
/// "[polar] index lookup failed for '<kit>' / '<mode>': <Kind>: <message>" and answers none.
[[nodiscard]] std::shared_ptr<const PolarIndex> index_over(std::shared_ptr<const foundation::Value> document,
                                                           std::filesystem::path directory);

}  // namespace tarkel::polar
