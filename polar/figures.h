#pragma once
#include "plot/figure.h"           // Figure returned by value
#include "plot/figure_renderer.h"  // FigureRenderer taken by reference
#include "polar/polar_records.h"   // PolarResult read

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The five figures of one polar run, as the Polar Pattern window shows and saves them: the polar
// curves, the heatmap over angle and frequency, the front sensitivity, the output noise and the
// input-referred noise with its SNR. They are built here as plain plot::Figure values and painted
// by whichever renderer the caller hands in (the windowed program's PNG renderer on its worker
// thread, a fake in tests); nothing here is global, so any thread may build and render.
//
//     views::PngFigureRenderer renderer;
//     FigureMap pngs = render_figures(*result, renderer);  // "polar", "heatmap", ... → PNG bytes
namespace tarkel::polar {

/// Figure kind → the bytes of one whole PNG file, in insertion order.
class FigureMap {
public:
    using Entry = std::pair<std::string, std::string>;

    /// Stores `png` under `kind`, replacing an earlier entry in its place or appending.
    void insert(std::string kind, std::string png);
    /// The bytes under `kind`; null when the map has none.
    [[nodiscard]] const std::string* find(std::string_view kind) const;
    [[nodiscard]] std::vector<std::string> kinds() const;
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] auto begin() const noexcept { return entries_.begin(); }
    [[nodiscard]] auto end() const noexcept { return entries_.end(); }

    bool operator==(const FigureMap&) const = default;

private:
    std::vector<Entry> entries_;
};

/// The figures' name of a stimulus: "Sweep" for "sweep", "Speech" for "speech". Throws
/// signal::InvalidArgument "unknown stimulus 'Sweep'" for any other text.
[[nodiscard]] std::string stimulus_label(std::string_view stimulus);

/// The text heading every figure: "title | Sweep | ID 7"; the label alone for an empty title, the
/// id part only when the result names a measurement (an id of 0 included). Throws as
/// stimulus_label().
[[nodiscard]] std::string base_title(const PolarResult& result);

/// The heading of output `o`'s panel of a per-output figure: "`kind` | `base`", with the output's
/// name as a second line when the result has more than one output and that name is not empty.
[[nodiscard]] std::string sub_title(std::string_view kind, std::size_t o, const PolarResult& result,
                                    std::string_view base);

/// The five figures of `result` at `dpi` dots per inch, in FIGURE_KINDS order. Missing data is no
/// failure: each figure says what is missing. Throws as base_title().
[[nodiscard]] std::vector<plot::Figure> build_figures(const PolarResult& result, int dpi = 150);

/// The five figures rendered: always the five FIGURE_KINDS in order. Throws what validation or the
/// renderer throws (plot::FigureError), unchanged, and returns no map then.
[[nodiscard]] FigureMap render_figures(const PolarResult& result, plot::FigureRenderer& renderer, int dpi = 150);

}  // namespace tarkel::polar
