/*
 * Checks that write_png either puts the rendered bytes at the target path or reports a FigureError
 * and leaves the folder's contents alone. A fake renderer replaces real drawing: it counts calls,
 * notes the pixel width and can be told to throw. Each test works in its own TempDir, so neither
 * sees the other's files.
 */
#include "plot/figure_renderer.h"

#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "plot/figure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::plot {
namespace {

using testing::TempDir;

// Records what it was asked to draw; answers with fixed bytes or fails.
class RecordingRenderer : public FigureRenderer {
public:
    std::string render_png(const Figure& figure) override {
        // Counted before the throw below, so a failing call is counted too.
        ++calls;
        width = figure.size.width_px();
        if (fail) throw std::runtime_error("out of canvas memory");
        return "\x89PNG figure bytes";
    }
    int calls = 0;
    int width = 0;
    bool fail = false;
};

// The renderer's std::runtime_error has to arrive as a FigureError, since that is the type asked
// for here.
std::string message_of(RecordingRenderer& renderer, const Figure& figure, const std::filesystem::path& path) {
    return tarkel::testing::message_of<FigureError>([&] { write_png(renderer, figure, path); });
}

TEST(WritePng, WritesTheRenderedBytesInPlace) {
    TempDir dir;
    RecordingRenderer renderer;
    Figure figure;
    figure.size = FigureSize::inches(14.0, 5.5, 200.0);
    write_png(renderer, figure, dir / "take_score.png");
    EXPECT_EQ(renderer.width, 2800);
    EXPECT_EQ(foundation::read_file(dir / "take_score.png"), "\x89PNG figure bytes");
}

TEST(WritePng, LeavesAnExistingFileByteForByteOnEveryFailure) {
    TempDir dir;
    const std::string old_bytes = "\x89PNG the previous figure";
    const auto path = dir.write("take_score.png", old_bytes);
    const std::string where = "figure '" + path.string() + "': ";

    RecordingRenderer failing;
    failing.fail = true;
    EXPECT_EQ(message_of(failing, Figure{}, path), where + "out of canvas memory");

    RecordingRenderer renderer;
    Figure invalid;
    Curve curve;
    curve.label = "Azimuth";
    curve.x = std::make_shared<const std::vector<double>>(2, 0.0);
    // The curve's y is never set, and the message counts an unset array as 0 points.
    invalid.panels.emplace_back().items.emplace_back(curve);
    EXPECT_EQ(message_of(renderer, invalid, path), where + "curve 'Azimuth': x has 2 points, y 0");
    EXPECT_EQ(renderer.calls, 0);  // refused before anything is drawn

    // A folder in the way of the target: nothing can replace it.
    std::filesystem::create_directories(dir / "taken.png" / "inside");
    const auto blocked = dir / "taken.png";
    // Only the start of the message is compared; what follows the opening parenthesis is left
    // open.
    EXPECT_EQ(
        message_of(renderer, Figure{}, blocked).rfind("figure '" + blocked.string() + "': cannot be written (", 0), 0u);
    EXPECT_EQ(message_of(renderer, Figure{}, dir / "missing" / "x.png").rfind("figure '", 0), 0u);

    EXPECT_EQ(foundation::read_file(path), old_bytes);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before comparing. The exact
    // list also catches a temporary file left behind, or a "missing" folder created on the way.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"take_score.png", "taken.png"}));
}

}  // namespace
}  // namespace tarkel::plot
