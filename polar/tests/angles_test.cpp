/*
 * Pins the angle arithmetic on which the polar plots rest, using small lists whose answers can be
 * worked by hand. The cases build on one another: wrapped distance first, then the choice of
 * calibration angles by that distance, then the ordering that closes a circle. The last step
 * splits into an order of source rows and a list of angles, and the array cases check that data
 * rows follow the same order.
 */
#include "polar/angles.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::NdArray;

// Includes `last` when the steps land on it, as whole-degree steps do exactly in a double. `step`
// must be positive or the loop does not end.
std::vector<double> range(double first, double last, double step) {
    std::vector<double> out;
    for (double a = first; a <= last; a += step) out.push_back(a);
    return out;
}

TEST(PolarAngles, DistanceGoesTheShortWayRound) {
    struct Row {
        double angle, target, distance;
    };
    // 725 is two turns plus 5, so it lies 5 from 0; -90 and 270 are one direction, so their
    // distance is 0.
    for (const Row row : {Row{0, 180, 180}, Row{180, 0, 180}, Row{359, 0, 1}, Row{1, 359, 2}, Row{-90, 270, 0},
                          Row{10, 350, 20}, Row{725, 0, 5}}) {
        SCOPED_TRACE(std::to_string(row.angle) + " to " + std::to_string(row.target));
        EXPECT_EQ(circular_angle_distance(row.angle, row.target), row.distance);
    }
    EXPECT_TRUE(std::isnan(circular_angle_distance(std::nan(""), 0)));
    EXPECT_TRUE(std::isnan(circular_angle_distance(std::numeric_limits<double>::infinity(), 0)));
    // The sign is tested by itself because -0.0 == 0.0 would let a negative zero through an
    // equality check.
    EXPECT_EQ(std::signbit(floored_mod(-360.0, 360.0)), false) << "an exact zero remainder is +0";
    EXPECT_EQ(floored_mod(-10.0, 360.0), 350.0);
}

TEST(PolarAngles, CalibrationAnglesAreTheNearestToTheFourDirections) {
    struct Row {
        const char* name;
        std::vector<double> angles;
        std::vector<double> chosen;
    };
    // Results follow the directions 0, 90, 180, 270, not the input order. In the second row 350
    // ties with 10 for 0, 80 ties with 100 for 90, 100 is nearest to 180, and 270 picks 350 again,
    // which is listed once.
    const std::vector<Row> rows = {
        {"a full turn in 10 degree steps", range(0, 350, 10), {0, 90, 180, 270}},
        {"ties go to the first listed", {350, 10, 80, 100}, {350, 80, 100}},
        {"the same angles reordered", {10, 350, 80, 100}, {10, 80, 100, 350}},
        {"a turn from -180, not rolled", range(-180, 165, 15), {0, 90, -180, -90}},
        {"duplicates once", {0, 0, 90}, {0, 90}},
        {"a single angle", {30}, {30}},
        {"two angles", {0, 45}, {0, 45}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(select_calibration_angles(row.angles), row.chosen);
    }
    EXPECT_EQ(tarkel::testing::message_of<signal::InvalidArgument>([] { (void)select_calibration_angles({}); }),
              "no angles");
}

TEST(PolarAngles, ClosingTheCircleRollsSortsAndRepeatsTheFirstRow) {
    const std::vector<double> turn = range(0, 350, 10);
    const CircleOrder circle = circle_order(turn);
    EXPECT_EQ(circle.angles, range(-180, 180, 10));
    EXPECT_EQ(circle.order.front(), 18u) << "180 rolls to -180 and comes first";
    // The order holds one entry per measured angle, ending at 170 degrees; only the angles carry
    // the extra closing value.
    EXPECT_EQ(circle.order.back(), 17u);

    const std::vector<double> no_back = range(10, 350, 20);
    std::vector<double> expected = range(-170, 170, 20);
    // The closing angle is the first plus 360, here -170 + 360 = 190, not a fixed 180.
    expected.push_back(190);
    EXPECT_EQ(circle_order(no_back).angles, expected);

    // A per-angle array [A, C, F] keeps its other axes and element type; extra rows are dropped.
    const std::vector<double> angles = {90, 0, 180, -90};
    std::vector<float> values;
    // Distinct values make a row taken from the wrong place show up.
    for (int i = 0; i < 5 * 2 * 3; ++i) values.push_back(static_cast<float>(i));
    const NdArray<float> per_angle({5, 2, 3}, values);
    const auto [closed_angles, closed] = close_circle(angles, per_angle);
    EXPECT_EQ(closed_angles, NdArray<double>::vector({-180, -90, 0, 90, 180}));
    ASSERT_EQ(closed.shape(), (signal::Shape{5, 2, 3}));
    // 180 rolls to -180, so row 2 leads and is repeated at the end; row 4 has no angle and is
    // dropped.
    const std::vector<std::size_t> source_rows = {2, 3, 1, 0, 2};
    for (std::size_t r = 0; r < source_rows.size(); ++r)
        EXPECT_EQ(closed.at(r, 1, 2), per_angle.at(source_rows[r], 1, 2)) << "row " << r;
    EXPECT_EQ(std::get<0>(close_circle(angles)).size(), 5u) << "angles alone";

    // NaN sorts last; angles that roll to one value keep their measurement order.
    const CircleOrder odd = circle_order(std::vector<double>{std::nan(""), 360, 0, -10});
    // 360 and 0 both roll to 0 and stay in input order, 1 before 2.
    EXPECT_EQ(odd.order, (std::vector<std::size_t>{3, 1, 2, 0}));
    EXPECT_EQ(odd.angles.back(), 350.0);

    EXPECT_THROW((void)circle_order({}), signal::InvalidArgument);
    // Three rows cannot serve four angles: surplus rows are tolerated, a shortage throws.
    EXPECT_THROW((void)close_rows(NdArray<float>({3, 2}), circle_order(angles)), signal::InvalidArgument);
}

}  // namespace
}  // namespace tarkel::polar
