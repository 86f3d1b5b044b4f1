#include "doa/doa_projection.h"

#include <gtest/gtest.h>
#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

TEST(AzimuthElevation, AnglesOfTheAxesAndTheirMixes) {
    struct Row {
        const char* name;
        Direction d;
        DirectionAngles expected;
    };
    const std::vector<Row> rows = {
        {"straight ahead", {0.0, 0.0, 1.0}, {0.0, 0.0}},
        {"right and up, any length", {1.0, 1.0, 0.0}, {90.0, 45.0}},
        {"straight up", {0.0, 2.0, 0.0}, {0.0, 90.0}},
        {"straight down", {0.0, -1.0, 0.0}, {0.0, -90.0}},
        {"straight up over negative zeros", {-0.0, 1.0, -0.0}, {0.0, 90.0}},
        {"straight down over a negative z zero", {0.0, -3.0, -0.0}, {0.0, -90.0}},
        {"behind", {0.0, 0.0, -1.0}, {180.0, 0.0}},
        {"left", {-1.0, 0.0, 0.0}, {-90.0, 0.0}},
        {"the zero vector", {0.0, 0.0, 0.0}, {0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DirectionAngles got = azimuth_elevation(row.d.x, row.d.y, row.d.z);
        // atan2 of the axes is exact in degrees up to one rounding of the radian-to-degree factor.
        EXPECT_NEAR(got.azimuth_deg, row.expected.azimuth_deg, 1e-12);
        EXPECT_NEAR(got.elevation_deg, row.expected.elevation_deg, 1e-12);
    }
    // A vertical direction's azimuth is a positive zero whatever the zeros' signs.
    EXPECT_FALSE(std::signbit(azimuth_elevation(-0.0, 1.0, -0.0).azimuth_deg));
}

TEST(AzimuthElevation, UnroundedAndOnlyTheOrientationCounts) {
    // 30 degrees right of ahead, 20 degrees up, from the closed form.
    const double az = 30.0 * std::numbers::pi / 180.0;
    const double el = 20.0 * std::numbers::pi / 180.0;
    for (const double length : {1.0, 0.25, 1000.0}) {
        SCOPED_TRACE(length);
        const Direction d{length * std::cos(el) * std::sin(az), length * std::sin(el),
                          length * std::cos(el) * std::cos(az)};
        const DirectionAngles got = azimuth_elevation(d.x, d.y, d.z);
        EXPECT_NEAR(got.azimuth_deg, 30.0, 1e-12);
        EXPECT_NEAR(got.elevation_deg, 20.0, 1e-12);
    }
    // Not rounded to any number of decimals: atan(1/2) in degrees.
    EXPECT_NEAR(azimuth_elevation(1.0, 0.0, 2.0).azimuth_deg, 26.565051177077989, 1e-12);
}

TEST(ParseDirection, ReadsThreeNumbersInEveryWrittenForm) {
    const Direction clicked{0.1234, -0.05, 0.991};
    const std::vector<std::string> texts = {
        "(0.1234, -0.0500, 0.9910)",     "[0.1234, -0.0500, 0.9910]",       "0.1234, -0.0500, 0.9910",
        "0.1234 -0.0500 0.9910",         "0.1234\t-0.0500\n0.9910",         "0.1234,, -0.0500,,0.9910",
        "(0.1234, -0.0500, 0.9910]",     "  ((0.1234, -0.0500, 0.9910))  ", "( 0.1234, -0.0500, 0.9910 )",
        "[(0.1234 ,-0.0500 ,0.9910)]\n", "+0.1234, -5.00e-2, 9910E-4",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_direction(text), clicked);
    }
}

TEST(ParseDirection, AnythingButExactlyThreeNumbersIsNone) {
    const std::vector<std::string> texts = {
        "(1.0, 2.0)",
        "(1.0, 2.0, 3.0, 4.0)",
        "",
        "   ",
        "()",
        "(1.0, two, 3.0)",
        "(1.0; 2.0; 3.0)",
        "( (1.0, 2.0, 3.0) )",
        "(1.0, 2.0, 3.0)x",
        "(1,0, 2,0, 3,0)",
        "(0x1p0, 2.0, 3.0)",
        std::string("(1.0, 2.0, \xff)"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_direction(text), std::nullopt);
    }
}

TEST(ParseDirection, TheWordsForInfinityAndNotANumberAreNumbers) {
    const std::optional<Direction> d = parse_direction("(nan, -inf, Infinity)");
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::isnan(d->x));
    EXPECT_EQ(d->y, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(d->z, std::numeric_limits<double>::infinity());
}

// ---- trims ----

constexpr double RAD = std::numbers::pi / 180.0;

TEST(AngleTrimRotation, IsTheElevationTurnAfterTheNegatedAzimuthTurn) {
    EXPECT_EQ(angle_trim_rotation(0.0, 0.0), std::nullopt);
    EXPECT_EQ(angle_trim_rotation(-0.0, 0.0), std::nullopt);

    // Rows to five decimals for (10, 0): a turn about the camera's vertical axis alone.
    const std::optional<Matrix3> ten = angle_trim_rotation(10.0, 0.0);
    ASSERT_TRUE(ten);
    const Matrix3 expected{{{0.98481, 0.0, -0.17365}, {0.0, 1.0, 0.0}, {0.17365, 0.0, 0.98481}}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR((*ten)[r][c], expected[r][c], 5e-6) << r << ", " << c;

    // Against Eigen's own composition: Rx(el) * Ry(-az), for angles of either sign and both at once.
    for (const auto& [az, el] : std::vector<std::pair<double, double>>{
             {12.5, -3.25}, {-40.0, 0.0}, {0.0, 25.0}, {170.0, 80.0}, {-95.0, -60.0}}) {
        SCOPED_TRACE(std::to_string(az) + ", " + std::to_string(el));
        const Eigen::Matrix3d eigen = (Eigen::AngleAxisd(el * RAD, Eigen::Vector3d::UnitX()) *
                                       Eigen::AngleAxisd(-az * RAD, Eigen::Vector3d::UnitY()))
                                          .toRotationMatrix();
        const std::optional<Matrix3> got = angle_trim_rotation(az, el);
        ASSERT_TRUE(got);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR((*got)[r][c], eigen(r, c), 1e-15) << r << ", " << c;
    }
}

TEST(TrimmedDirection, MovesTheDotTheWayTheUserAskedAndKeepsTheLength) {
    struct Row {
        const char* name;
        double az, el;
        Direction in, out;
    };
    const Row rows[] = {
        // A positive azimuth moves the dot right on the mirrored display: toward -x of the array.
        {"azimuth 10", 10.0, 0.0, {0.0, 0.0, 1.0}, {-0.17365, 0.0, 0.98481}},
        {"elevation 10", 0.0, 10.0, {0.0, 0.0, 1.0}, {0.0, 0.17365, 0.98481}},
        {"any length", 0.0, 10.0, {0.0, 0.0, 2.0}, {0.0, 0.34730, 1.96962}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Direction got = trimmed_direction(row.in.x, row.in.y, row.in.z, angle_trim_rotation(row.az, row.el));
        EXPECT_NEAR(got.x, row.out.x, 5e-6);
        EXPECT_NEAR(got.y, row.out.y, 5e-6);
        EXPECT_NEAR(got.z, row.out.z, 5e-6);
    }
    const Direction turned = trimmed_direction(0.0, 0.0, 1.0, angle_trim_rotation(10.0, 0.0));
    EXPECT_NEAR(azimuth_elevation(turned.x, turned.y, turned.z).azimuth_deg, -10.0, 1e-12);

    EXPECT_EQ(trimmed_direction(0.3, -0.4, 1.2, std::nullopt), (Direction{0.3, -0.4, 1.2}));
    const Direction long_one = trimmed_direction(0.3, -0.4, 1.2, angle_trim_rotation(33.0, -21.0));
    EXPECT_NEAR(std::hypot(long_one.x, long_one.y, long_one.z), std::hypot(0.3, -0.4, 1.2), 1e-15);
}

TEST(TrimAngles, UndoesTheRotationToFourDecimalsWithItsWrapAndMirror) {
    struct Row {
        double az, el;
        DirectionAngles expected;
    };
    const Row rows[] = {
        {12.5, -3.25, {12.5, -3.25}},
        {30.0, 100.0, {30.0, 80.0}},    // beyond the zenith: mirrored about 90
        {30.0, -100.0, {30.0, -80.0}},  // and about -90
        {45.0, 90.0, {45.0, 90.0}},
        {190.0, 0.0, {-170.0, 0.0}},  // wrapped into -180..180
        {-7.123456, 2.000049, {-7.1235, 2.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.az) + ", " + std::to_string(row.el));
        // Exact equality: the answer is the double nearest the four-decimal text.
        EXPECT_EQ(trim_angles(angle_trim_rotation(row.az, row.el)), row.expected);
    }
    EXPECT_EQ(trim_angles(std::nullopt), (DirectionAngles{0.0, 0.0}));
    // A sine a rounding error past 1 still reads as straight up.
    Matrix3 past_the_pole = *angle_trim_rotation(0.0, 90.0);
    past_the_pole[2][1] = 1.0 + 1e-15;
    EXPECT_EQ(trim_angles(past_the_pole).elevation_deg, 90.0);
}

TEST(FormatDirection, FourDecimalsWithTheSignAndTheWordsOfNonNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(format_direction(0.12344, -0.05, 0.991), "(0.1234, -0.0500, 0.9910)");
    EXPECT_EQ(format_direction(-0.00001, 0.00005, 1.0), "(-0.0000, 0.0001, 1.0000)");
    EXPECT_EQ(format_direction(std::nan(""), inf, -inf), "(nan, inf, -inf)");
    // What is written reads back to the same four-decimal numbers.
    EXPECT_EQ(parse_direction(format_direction(0.12344, -0.05, 0.991)), (Direction{0.1234, -0.05, 0.991}));
}

// ---- fisheye projection ----

const FrameSize VGA{640, 480};

Matrix3 pinhole(double f, double cx, double cy, double fy = 0.0) {
    return {{{f, 0.0, cx}, {0.0, fy > 0.0 ? fy : f, cy}, {0.0, 0.0, 1.0}}};
}

TEST(ScaleIntrinsics, ScalesFocalLengthsAndPrincipalPointByTheirOwnRatios) {
    const Matrix3 mtx{{{300.0, 0.7, 320.0}, {0.2, 310.0, 240.0}, {0.1, 0.3, 1.0}}};
    EXPECT_EQ(scale_intrinsics(mtx, VGA, VGA), mtx);
    const Matrix3 hd{{{600.0, 0.7, 640.0}, {0.2, 465.0, 360.0}, {0.1, 0.3, 1.0}}};
    EXPECT_EQ(scale_intrinsics(mtx, VGA, {1280, 720}), hd);
    const Matrix3 wide{{{300.0, 0.7, 320.0}, {0.2, 232.5, 180.0}, {0.1, 0.3, 1.0}}};
    EXPECT_EQ(scale_intrinsics(mtx, VGA, {640, 360}), wide);
    EXPECT_THROW((void)scale_intrinsics(mtx, {0, 480}, VGA), ProjectionError);
}

TEST(ProjectVector, TheWorkedExampleAndEveryWayToHaveNoPixel) {
    const Matrix3 mtx = pinhole(300.0, 319.5, 239.5);
    const Distortion none{0.0, 0.0, 0.0, 0.0};
    // u = 319.5 rounds to 320 in the unflipped image, which the mirror shows at column 639 - 320.
    EXPECT_EQ(project_vector(mtx, none, 0.0, 0.0, 1.0, VGA, VGA), (Pixel{319, 240}));

    struct Row {
        const char* name;
        std::optional<Matrix3> mtx;
        std::optional<Distortion> dist;
        Direction d;
        std::optional<Matrix3> trim;
    };
    const Row rows[] = {
        {"no camera matrix", std::nullopt, none, {0.0, 0.0, 1.0}, std::nullopt},
        {"no distortion", mtx, std::nullopt, {0.0, 0.0, 1.0}, std::nullopt},
        {"the zero direction", mtx, none, {0.0, 0.0, 0.0}, std::nullopt},
        {"behind", mtx, none, {0.0, 0.0, -1.0}, std::nullopt},
        {"in the image plane", mtx, none, {1.0, 0.0, 0.0}, std::nullopt},
        {"trimmed behind", mtx, none, {0.0, 0.0, 1.0}, angle_trim_rotation(0.0, 95.0)},
        // Results no pixel holds: the window and the render then draw an edge arrow or nothing,
        // where a throw out of each paint tick left the picture black.
        {"a direction of NaN", mtx, none, {std::nan(""), 0.0, 1.0}, std::nullopt},
        {"an infinite direction", mtx, none, {HUGE_VAL, 0.0, 1.0}, std::nullopt},
        {"a lens of 1e308", mtx, Distortion{1e308, 0.0, 0.0, 0.0}, {0.3, 0.0, 1.0}, std::nullopt},
        {"a focal length that throws it billions of pixels out",
         pinhole(1e10, 320.0, 240.0),
         none,
         {0.3, 0.2, 1.0},
         std::nullopt},
        {"a camera matrix of NaN", pinhole(std::nan(""), 320.0, 240.0), none, {0.0, 0.0, 1.0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(project_vector(row.mtx, row.dist, row.d.x, row.d.y, row.d.z, VGA, VGA, row.trim), NO_PIXEL);
    }
    // Far off the axis the pixel lies outside the frame, unclipped.
    EXPECT_LT(project_vector(mtx, none, 4.0, 0.0, 1.0, VGA, VGA).x, 0);
    EXPECT_LT(project_vector(mtx, none, 0.0, 4.0, 1.0, VGA, VGA).y, 0);
    EXPECT_GE(project_vector(mtx, none, -4.0, 0.0, 1.0, VGA, VGA).x, VGA.width);
    // Millions of pixels out, but an int holds it: an ordinary result.
    const Pixel far = project_vector(pinhole(1e7, 319.5, 239.5), none, 1.0, 0.0, 1.0, VGA, VGA);
    EXPECT_LT(far.x, -7000000);
    EXPECT_EQ(far.y, 240);
}

// The Kannala-Brandt model written out: the camera-frame ray (X, Y, Z) at angle theta from the
// axis lands at radius theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8) on the
// normalised image plane.
std::pair<double, double> kannala_brandt(const Matrix3& k, const Distortion& d, double x, double y, double z) {
    const double a = x / z, b = y / z;
    const double r = std::hypot(a, b);
    const double t = std::atan(r);
    const double t2 = t * t;
    const double td = t * (1 + d[0] * t2 + d[1] * t2 * t2 + d[2] * t2 * t2 * t2 + d[3] * t2 * t2 * t2 * t2);
    const double s = r > 0 ? td / r : 1.0;
    return {k[0][0] * s * a + k[0][2], k[1][1] * s * b + k[1][2]};
}

TEST(ProjectVector, AgreesWithTheKannalaBrandtModelOverAGridOfDirections) {
    const Matrix3 mtx = pinhole(290.0, 322.3, 236.8, 287.0);
    const Distortion dist{0.06, -0.012, 0.003, -0.0004};
    const FrameSize calib{640, 480};
    const FrameSize frame{1280, 720};
    const Matrix3 scaled = scale_intrinsics(mtx, calib, frame);
    int compared = 0;
    for (double az = -70.0; az <= 70.0; az += 7.0)
        for (double el = -60.0; el <= 60.0; el += 6.0) {
            const double x = std::cos(el * RAD) * std::sin(az * RAD);
            const double y = std::sin(el * RAD);
            const double z = std::cos(el * RAD) * std::cos(az * RAD);
            const auto [u, v] = kannala_brandt(scaled, dist, x, -y, z);
            // The vision library projects in single precision: within 1e-3 px of the model, so only a
            // reference that close to a rounding boundary may round either way.
            const double fu = u + 0.5 - std::floor(u + 0.5);
            const double fv = v + 0.5 - std::floor(v + 0.5);
            if (std::min(fu, 1.0 - fu) < 1e-3 || std::min(fv, 1.0 - fv) < 1e-3) continue;
            SCOPED_TRACE(std::to_string(az) + ", " + std::to_string(el));
            const Pixel got = project_vector(mtx, dist, x, y, z, frame, calib);
            EXPECT_EQ(got, (Pixel{frame.width - 1 - static_cast<int>(std::trunc(u + 0.5)),
                                  static_cast<int>(std::trunc(v + 0.5))}));
            ++compared;
        }
    EXPECT_GT(compared, 400);
}

TEST(UnprojectPixel, GivesBackEveryPixelOfTheFrameAsAUnitDirection) {
    const Matrix3 mtx = pinhole(300.0, 319.5, 239.5);
    const Distortion mild{0.05, -0.01, 0.002, -0.0003};
    // Every pixel untrimmed; with a trim, every third pixel of every third row.
    for (const auto& trim : {std::optional<Matrix3>(), angle_trim_rotation(4.0, -2.5)}) {
        SCOPED_TRACE(trim ? "trimmed" : "untrimmed");
        const int step = trim ? 3 : 1;
        int wrong = 0;
        for (int py = 0; py < VGA.height; py += step)
            for (int px = 0; px < VGA.width; px += step) {
                const std::optional<Direction> d = unproject_pixel(mtx, mild, px, py, VGA, VGA, trim);
                if (!d || std::abs(std::hypot(d->x, d->y, d->z) - 1.0) > 1e-12 ||
                    project_vector(mtx, mild, d->x, d->y, d->z, VGA, VGA, trim) != Pixel{px, py}) {
                    if (++wrong < 5) ADD_FAILURE() << "pixel (" << px << ", " << py << ")";
                }
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(unproject_pixel(std::nullopt, mild, 10.0, 10.0, VGA, VGA), std::nullopt);
    EXPECT_EQ(unproject_pixel(mtx, std::nullopt, 10.0, 10.0, VGA, VGA), std::nullopt);
    // The centre of the mirrored frame is straight ahead.
    const std::optional<Direction> ahead = unproject_pixel(mtx, mild, 319.5, 239.5, VGA, VGA);
    ASSERT_TRUE(ahead);
    EXPECT_NEAR(ahead->z, 1.0, 1e-12);
}

TEST(UnprojectPixel, AWideLensFarCornerThatDoesNotConvergeHasNoDirection) {
    // The fisheye inverse answers these corners with a ray that projects near the opposite corner.
    const Matrix3 wide = pinhole(260.0, 319.5, 239.5);
    const Distortion barrel{-0.02, 0.0, 0.0, 0.0};
    for (const auto& [px, py] : std::vector<std::pair<double, double>>{{0, 0}, {639, 479}, {639, 0}, {0, 479}}) {
        SCOPED_TRACE(std::to_string(px) + ", " + std::to_string(py));
        EXPECT_EQ(unproject_pixel(wide, barrel, px, py, VGA, VGA), std::nullopt);
    }
    // Nearer the centre the same lens answers, and the answer projects back.
    const std::optional<Direction> inner = unproject_pixel(wide, barrel, 100.0, 80.0, VGA, VGA);
    ASSERT_TRUE(inner);
    EXPECT_EQ(project_vector(wide, barrel, inner->x, inner->y, inner->z, VGA, VGA), (Pixel{100, 80}));
}

TEST(EdgeArrowPoints, PointsFromTheInsetEdgeAlongTheMirroredBearing) {
    struct Row {
        const char* name;
        Direction d;
        FrameSize frame;
        std::optional<EdgeArrow> expected;
    };
    const Row rows[] = {
        {"+x shows on the left", {1.0, 0.0, 0.0}, VGA, EdgeArrow{{45, 240}, {20, 240}}},
        {"-x on the right", {-1.0, 0.0, 0.0}, VGA, EdgeArrow{{595, 240}, {620, 240}}},
        {"up", {0.0, 1.0, 0.0}, VGA, EdgeArrow{{320, 45}, {320, 20}}},
        {"down", {0.0, -1.0, 0.0}, VGA, EdgeArrow{{320, 435}, {320, 460}}},
        {"the upper edge comes first", {1.0, 1.0, 0.0}, VGA, EdgeArrow{{117, 37}, {100, 20}}},
        {"a bearing barely off the axis", {0.002, 0.0, 1.0}, VGA, EdgeArrow{{45, 240}, {20, 240}}},
        {"a small component does not clamp its axis", {1.0, 0.0005, 0.0}, VGA, EdgeArrow{{44, 239}, {20, 239}}},
        {"behind gets its mirror's arrow", {1.0, 0.0, -5.0}, VGA, EdgeArrow{{45, 240}, {20, 240}}},
        {"straight ahead", {0.0, 0.0, 1.0}, VGA, std::nullopt},
        {"within the axis's band", {0.001, 0.0, 1.0}, VGA, std::nullopt},
        {"the zero vector", {0.0, 0.0, 0.0}, VGA, std::nullopt},
        // The inset rectangle misses the centre: no edge ahead, the tip a million pixels out.
        {"a frame smaller than its margins",
         {1.0, 0.0, 0.0},
         {30, 30},
         EdgeArrow{{15 - 1000000 + 25, 15}, {15 - 1000000, 15}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(edge_arrow_points(row.d.x, row.d.y, row.d.z, row.frame), row.expected);
    }
    // The arrow follows the trim as the dot does.
    EXPECT_EQ(edge_arrow_points(0.0, 0.0, 1.0, VGA, 20, 25, angle_trim_rotation(-90.0, 0.0)),
              (EdgeArrow{{45, 240}, {20, 240}}));
    EXPECT_EQ(edge_arrow_points(std::nan(""), 1.0, 0.0, VGA), std::nullopt);
    EXPECT_EQ(edge_arrow_points(1.0, -HUGE_VAL, 0.0, VGA), std::nullopt);
}

}  // namespace
}  // namespace tarkel::doa
