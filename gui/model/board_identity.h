#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Which Quonn board stands behind a capture device, so that the Input list can tell two identical
// boards apart and notice a board whose id became known. The boards are found through their
// serial ports, which is slow, so a list fill takes one snapshot and asks it for every row:
//
//     const std::unique_ptr<const BoardSnapshot> boards = identity.snapshot();
//     const std::optional<std::string> id = boards->board_id_for(name, hostapi, ordinal, total);
//     label += devices::short_board_id(id).value_or("");
//
// A board id is 17 characters: two groups of 8 lower-case hexadecimal digits joined by "-".
namespace tarkel::gui {

/// The Quonn boards connected at one moment. Read-only once taken.
class BoardSnapshot {
public:
    virtual ~BoardSnapshot() = default;
    /// The id of the board behind the audio library's device `pa_name` on host API
    /// `hostapi_name`, or none when it cannot be told. For a capture row on the raw host API,
    /// `wdmks_ordinal` is its position among the Quonn rows there and `wdmks_total` their count,
    /// which tells identical boards apart on systems that name them alike.
    [[nodiscard]] virtual std::optional<std::string> board_id_for(std::string_view pa_name,
                                                                  std::string_view hostapi_name,
                                                                  std::optional<int> wdmks_ordinal,
                                                                  std::optional<int> wdmks_total) const = 0;
};

/// Takes snapshots of the connected boards.
class BoardIdentity {
public:
    virtual ~BoardIdentity() = default;
    [[nodiscard]] virtual std::unique_ptr<const BoardSnapshot> snapshot() const = 0;
};

/// Snapshots that know no board: every lookup gives none. What the program uses as long as it
/// cannot read the boards' serial ports.
[[nodiscard]] std::shared_ptr<const BoardIdentity> no_board_identity();

}  // namespace tarkel::gui
