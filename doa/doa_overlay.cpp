/*
 * Turns directions into marks on a BGR frame. Tracks are projected with the trim and become dots
 * or edge arrows; a cross is drawn at a pixel the caller has already projected.
 */
#include "doa/doa_overlay.h"

#include "doa/opencv_bridge.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace tarkel::doa {
// A length of 0.5 gives 10; 0.1 gives 2, which is raised to 3.
int dot_radius(double conf) { return std::max(3, static_cast<int>(std::min(conf, 1.0) * 20)); }

Pixel OverlayProjection::project(double x, double y, double z, bool trim) const {
    return project_vector(mtx, dist, x, y, z, frame, calib_size, trim ? trim_rot : std::nullopt);
}

void draw_track_marks(DecodedFrame& frame, std::span<const DoaTrack> tracks, const OverlayProjection& projection) {
    cv::Mat image = cv_bridge::frame_mat(frame.view());
    const FrameSize size = projection.frame;
    for (const DoaTrack& t : tracks) {
        const Pixel px = projection.project(t.x, t.y, t.z, true);
        // NO_PIXEL is (-1, -1), so it fails this test too: an uncalibrated projection or a
        // direction behind the camera falls through to the arrow.
        if (px.x >= 0 && px.x < size.width && px.y >= 0 && px.y < size.height) {
            const double length = std::sqrt(double(t.x) * t.x + double(t.y) * t.y + double(t.z) * t.z);
            cv::circle(image, {px.x, px.y}, dot_radius(length), cv_bridge::bgr_scalar(TRACK_COLOR), -1, cv::LINE_AA);
            continue;
        }
        if (const auto arrow = edge_arrow_points(t.x, t.y, t.z, size, 20, 25, projection.trim_rot))
            cv::arrowedLine(image, {arrow->base.x, arrow->base.y}, {arrow->tip.x, arrow->tip.y},
                            cv_bridge::bgr_scalar(TRACK_COLOR), 2, cv::LINE_AA, 0, 0.35);
    }
}

void draw_direction_cross(DecodedFrame& frame, Pixel at, FrameSize frame_size) {
    const int band = GT_EDGE_MARGIN;
    // NO_PIXEL needs its own test because (-1, -1) lies inside the band. At width 640, x from -50
    // to 689 passes.
    if (at == NO_PIXEL || at.x < -band || at.x >= frame_size.width + band || at.y < -band ||
        at.y >= frame_size.height + band)
        return;
    cv::Mat image = cv_bridge::frame_mat(frame.view());
    cv::drawMarker(image, {at.x, at.y}, cv_bridge::bgr_scalar(GT_MARKER_COLOR), cv::MARKER_CROSS, GT_MARKER_SIZE,
                   GT_MARKER_THICKNESS, cv::LINE_AA);
}

}  // namespace tarkel::doa
