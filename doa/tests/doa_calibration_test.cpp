// Camera calibration files read and written through the vision library's storage, and the
// chessboard collector: its banking rules and messages with a scripted fit, and a whole
// calibration from chessboard views rendered through a lens the test defines itself.
#include "doa/doa_calibration.h"

#include "doa/tests/rendered_chessboard.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;

// A pinhole matrix for 640 x 480: both focal lengths are 300, and the principal point is the
// middle of the pixel grid counted from zero, (640 - 1) / 2 = 319.5 and (480 - 1) / 2 = 239.5. The
// shipped file is compared with it exactly, and the scripted fit returns it as its K.
const Matrix3 NOMINAL_K{{{300.0, 0.0, 319.5}, {0.0, 300.0, 239.5}, {0.0, 0.0, 1.0}}};

// The rms carries sixteen digits and the distortion values have no exact binary form, so a writer
// that rounded its numbers would fail the exact comparisons made on what is read back.
CalibrationResult solved() {
    return {.mtx = {{{281.25, 0.0, 322.125}, {0.0, 283.0625, 236.5}, {0.0, 0.0, 1.0}}},
            .dist = {-0.031, 0.0072, -0.0015, 0.0001},
            .rms = 0.3141592653589793,
            .n_views = 17,
            .image_size = {640, 480}};
}

// Flattens row by row, so element (r, c) lands at index 3 * r + c; the 239.5 of the nominal
// matrix, at row 1 and column 2, becomes value 5. The values start empty because the loop appends
// to them.
StoredMatrix stored(const Matrix3& m) {
    StoredMatrix out{.rows = 3, .cols = 3, .values = {}};
    for (const auto& row : m) out.values.insert(out.values.end(), row.begin(), row.end());
    return out;
}

// ---- files ----

TEST(CalibrationFile, WhatIsWrittenReadsBackWithItsSizeAndKeysInOrder) {
    const TempDir dir;
    const fs::path file = dir / "kit/DoA/doa_camera_calibration.json";  // the folders do not exist yet
    const CalibrationResult result = solved();
    {
        // The inner block ends the capture before the file is read, so the empty text speaks for
        // the writer alone.
        const CapturedStderr err;
        ASSERT_TRUE(write_calibration(file, result));
        EXPECT_EQ(err.text(), "");
    }
    const CalibrationFile read = read_calibration(file);
    // This has to be an ASSERT: the lines below dereference the optionals, and an EXPECT would
    // carry on into empty ones.
    ASSERT_TRUE(read.mtx && read.dist && read.rms);
    EXPECT_EQ(camera_matrix(*read.mtx), result.mtx);
    // The four coefficients are stored as a column, 4 rows by 1, although the result holds them as
    // a plain array.
    EXPECT_EQ(*read.dist, (StoredMatrix{4, 1, {-0.031, 0.0072, -0.0015, 0.0001}}));
    EXPECT_EQ(*read.rms, result.rms);
    EXPECT_EQ(read.frame_convention, "unflipped");
    EXPECT_EQ(read_calibration_size(file), (FrameSize{640, 480}));

    const std::string text = foundation::read_file(file);
    EXPECT_EQ(text.front(), '{') << "written as JSON";
    // Each search starts where the last key was found, so a key that is in the text but ahead of
    // its predecessor gives npos and fails just as an absent one does.
    std::size_t at = 0;
    for (const char* key : {"\"mtx\"", "\"dist\"", "\"rms\"", "\"frame_convention\"", "\"n_views\": 17",
                            "\"image_width\": 640", "\"image_height\": 480"}) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in order in\n" << text;
        at = found;
    }
    // Comparing the whole listing with a single name catches both a temporary file left behind and
    // a result written under another name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"doa_camera_calibration.json"}) << "no temporary file stays";

    // The first write took the default convention, "unflipped". This one names another and goes
    // over the existing file, which shows that the argument reaches the file and that an earlier
    // calibration is replaced.
    ASSERT_TRUE(write_calibration(file, result, FRAME_CONVENTION_LEGACY_MIRRORED));
    EXPECT_EQ(read_calibration(file).frame_convention, "legacy-mirrored");
}

TEST(CalibrationFile, ALegacyXmlFileHasNoConventionAndNoSize) {
    const TempDir dir;
    const fs::path file =
        dir.write("legacy.json",  // the content, not the name, says XML
                  "<?xml version=\"1.0\"?>\n<opencv_storage>\n"
                  "<mtx type_id=\"opencv-matrix\">\n  <rows>3</rows>\n  <cols>3</cols>\n  <dt>d</dt>\n"
                  "  <data>\n    300. 0. 320. 0. 301. 240. 0. 0. 1.</data></mtx>\n"
                  "<dist type_id=\"opencv-matrix\">\n  <rows>4</rows>\n  <cols>1</cols>\n  <dt>f</dt>\n"
                  "  <data>\n    0.5 0. 0. 0.25</data></dist>\n"
                  "<rms>4.2500000000000000e-01</rms>\n</opencv_storage>\n");
    const CapturedStderr err;
    const CalibrationFile read = read_calibration(file);
    ASSERT_TRUE(read.mtx && read.dist);
    EXPECT_EQ(camera_matrix(*read.mtx), (Matrix3{{{300.0, 0.0, 320.0}, {0.0, 301.0, 240.0}, {0.0, 0.0, 1.0}}}));
    // 0.5 and 0.25 are exact in float32, so widening them to double changes nothing and they can
    // be compared for equality; a value such as 0.1 would come back slightly different.
    EXPECT_EQ(distortion_coefficients(*read.dist), (Distortion{0.5, 0.0, 0.0, 0.25})) << "float32 read as doubles";
    // Comparing the optional itself is enough here, because an empty optional is unequal to any
    // number.
    EXPECT_EQ(read.rms, 0.425);
    EXPECT_EQ(read.frame_convention, "");
    EXPECT_EQ(read_calibration_size(file), std::nullopt);
    EXPECT_EQ(err.text(), "");
}

// XML reaches the vision library's storage through the project's own XML reader: a file the
// library's own XML writer makes, every key of the calibration in it, reads as the library itself
// reads it.
TEST(CalibrationFile, AnXmlFileReadsAsTheVisionLibraryReadsIt) {
    const TempDir dir;
    const fs::path file = dir / "written.xml";
    {
        // The block matters: the storage's destructor writes the closing tag and closes the file.
        // Without it the readers below could meet an unfinished document.
        cv::FileStorage storage(file.string(), cv::FileStorage::WRITE | cv::FileStorage::FORMAT_XML);
        // The coefficients include a NaN and a number as small as -1e-300, which a number parser
        // of one's own can easily get wrong, next to the exact binary fractions -1/32 and 1/128.
        storage << "mtx" << cv::Mat(cv::Matx33d(612.25, 0.0, 640.5, 0.0, 611.0, 355.125, 0.0, 0.0, 1.0)) << "dist"
                << cv::Mat(cv::Vec4d(-0.03125, 0.0078125, NAN, -1e-300)) << "rms" << 0.4321 << "frame_convention"
                << "legacy-mirrored"
                << "n_views" << 15 << "image_width" << 1280 << "image_height" << 720;
    }
    cv::FileStorage library(file.string(), cv::FileStorage::READ);
    cv::Mat mtx, dist;
    library["mtx"] >> mtx;
    library["dist"] >> dist;
    const CapturedStderr err;
    const CalibrationFile read = read_calibration(file);
    ASSERT_TRUE(read.mtx && read.dist);
    EXPECT_EQ(err.text(), "");
    // Both sides count row by row, so i = 5 is row 1, column 2: the principal point's 355.125.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(read.mtx->values[static_cast<std::size_t>(i)], mtx.at<double>(i)) << i;
    for (int i = 0; i < 4; ++i) {
        const double want = dist.at<double>(i), got = read.dist->values[static_cast<std::size_t>(i)];
        // A NaN is unequal even to itself, so the third coefficient needs the isnan branch; plain
        // equality would fail on a correct read.
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << i;
    }
    EXPECT_EQ(read.rms, library["rms"].real());
    EXPECT_EQ(read.frame_convention, library["frame_convention"].string());
    EXPECT_EQ(read_calibration_size(file), (FrameSize{1280, 720}));
}

TEST(CalibrationFile, EachMissingKeyIsAbsentAloneAndAnUnreadableFileIsAbsentWhole) {
    const TempDir dir;
    // Wraps the members in the outer braces, so that each case lists only the keys it has and a
    // left-out key is the only difference from a whole file.
    const auto json = [&](const std::string& name, const std::string& members) {
        return dir.write(name, "{\n" + members + "\n}\n");
    };
    const std::string mtx =
        "\"mtx\": {\"type_id\": \"opencv-matrix\", \"rows\": 3, \"cols\": 3, \"dt\": \"d\", "
        "\"data\": [300.0, 0.0, 319.5, 0.0, 300.0, 239.5, 0.0, 0.0, 1.0]}";
    const std::string dist =
        "\"dist\": {\"type_id\": \"opencv-matrix\", \"rows\": 4, \"cols\": 1, \"dt\": \"d\", "
        "\"data\": [0.0, 0.0, 0.0, 0.0]}";
    {
        // The matrices must survive a missing rms, and in the next block dist, rms and convention
        // must survive a missing mtx. A missing convention reads as an empty string, not as an
        // absent optional.
        const CalibrationFile no_rms = read_calibration(json("a.json", mtx + ",\n" + dist));
        EXPECT_TRUE(no_rms.mtx && no_rms.dist);
        EXPECT_EQ(no_rms.rms, std::nullopt);
        EXPECT_EQ(no_rms.frame_convention, "");
    }
    {
        const CalibrationFile no_mtx =
            read_calibration(json("b.json", dist + ",\n\"rms\": 0.5,\n\"frame_convention\": \"unflipped\""));
        EXPECT_EQ(no_mtx.mtx, std::nullopt);
        EXPECT_TRUE(no_mtx.dist);
        EXPECT_EQ(no_mtx.rms, 0.5);
        EXPECT_EQ(no_mtx.frame_convention, "unflipped");
    }

    struct Row {
        const char* name;
        std::optional<std::string> content;  // none: no file at all
        std::string reason;                  // of the one line; empty: no line
    };
    // No content and empty content are different cases. The first has no file on disk and is
    // passed over in silence; the second has a file of zero bytes, which is reported as neither
    // JSON nor XML.
    const Row rows[] = {
        {"a missing file", std::nullopt, ""},
        {"an empty file", "", "CalibrationError: the calibration is neither JSON nor XML"},
        {"garbage", "this is not a calibration {]", "CalibrationError: the calibration is neither JSON nor XML"},
        {"a matrix node that is a number", "{\n\"mtx\": 5\n}\n", "cv::Exception: "},
        // Cut short: the vision library's own XML parser read past its end and ended the process.
        {"XML cut short", "<?xml i=", "XmlError: "},
        {"XML of something else", "<?xml version=\"1.0\"?>\n<feed><mtx>1</mtx></feed>\n",
         "CalibrationError: the calibration's XML is no vision-library storage (its root is <feed>)"},
        {"YAML", "%YAML:1.0\n---\nrms: 0.5\n", "CalibrationError: the calibration is neither JSON nor XML"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = row.content ? dir.write("bad.json", *row.content) : dir / "missing.json";
        const CapturedStderr err;
        const CalibrationFile read = read_calibration(file);
        // The optionals are tested for presence, not value, so an rms of 0.0 would also count as
        // read and fail here.
        EXPECT_FALSE(read.mtx || read.dist || read.rms);
        EXPECT_EQ(read.frame_convention, "");
        if (!row.reason.empty()) {
            // Only the start is compared, since after "cv::Exception: " or "XmlError: " the
            // wording is that of the exception itself.
            EXPECT_TRUE(err.text().starts_with("[doa-calib] read failed (" + file.string() + "): " + row.reason))
                << err.text();
            // The first newline must also be the last character. An empty text would satisfy this
            // line too, as npos equals size() - 1 when the size is zero, so it is the check above
            // that demands a message.
            EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << "one line";
        } else {
            EXPECT_EQ(err.text(), "");
        }
        // The rows share one file name, so each cleans up after itself. For the missing file there
        // is nothing to remove, and fs::remove then returns false without throwing.
        fs::remove(file);
    }

    // A shape that is not the values the node holds is refused before anything is sized from it:
    // the vision library reserved rows times columns first, 48 GiB for nine values here.
    struct Shape {
        const char* name;
        std::string content;
        std::string key;
        std::size_t values;
    };
    // In the first shape 3 * 2147483647 doubles of 8 bytes make the 48 GiB. In the second, "512d"
    // means 512 channels per element, so 4 x 1 declares 2048 values where four are held. In the
    // third the column count is a word.
    const Shape shapes[] = {
        {"billions of columns",
         "{\n\"mtx\": {\"type_id\": \"opencv-matrix\", \"rows\": 3, \"cols\": 2147483647, \"dt\": \"d\", "
         "\"data\": [300.0, 0.0, 319.5, 0.0, 300.0, 239.5, 0.0, 0.0, 1.0]},\n" +
             dist + "\n}\n",
         "mtx", 9},
        {"channels past the values",
         "{\n" + mtx +
             ",\n\"dist\": {\"type_id\": \"opencv-matrix\", \"rows\": 4, \"cols\": 1, \"dt\": \"512d\", "
             "\"data\": [0.0, 0.0, 0.0, 0.0]}\n}\n",
         "dist", 4},
        {"columns that are no number",
         "<?xml version=\"1.0\"?>\n<opencv_storage>\n<mtx type_id=\"opencv-matrix\"><rows>3</rows><cols>three"
         "</cols><dt>d</dt><data>300. 0. 320. 0. 300. 240. 0. 0. 1.</data></mtx>\n</opencv_storage>\n",
         "mtx", 9},
    };
    for (const Shape& row : shapes) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir.write("shape.json", row.content);
        const CapturedStderr err;
        const CalibrationFile read = read_calibration(file);
        // One bad matrix discards the file as a whole: the first shape has a sound dist and the
        // second a sound mtx, yet neither is handed out.
        EXPECT_FALSE(read.mtx || read.dist || read.rms);
        EXPECT_EQ(err.text(), "[doa-calib] read failed (" + file.string() +
                                  "): CalibrationError: the camera "
                                  "calibration's " +
                                  row.key + " declares another shape than " + std::to_string(row.values) + " values\n");
    }
}

TEST(CalibrationFile, TheSizeIsCutTowardZeroAndAbsentWhenItCannotBeUsed) {
    const TempDir dir;
    struct Row {
        const char* name;
        std::string members;
        std::optional<FrameSize> expected;
    };
    // The cut is a truncation, not a rounding: 639.9 gives 639. A width of 0.5 would become 0,
    // which is no more usable than a written zero, and one side without the other gives no size at
    // all.
    const Row rows[] = {
        {"a whole size", "\"image_width\": 1280, \"image_height\": 720", FrameSize{1280, 720}},
        {"a real width", "\"image_width\": 639.9, \"image_height\": 480", FrameSize{639, 480}},
        {"a zero width", "\"image_width\": 0, \"image_height\": 480", std::nullopt},
        {"a negative height", "\"image_width\": 640, \"image_height\": -480", std::nullopt},
        {"a width below one", "\"image_width\": 0.5, \"image_height\": 480", std::nullopt},
        {"the height only", "\"image_height\": 480", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(read_calibration_size(dir.write("size.json", "{ " + row.members + " }\n")), row.expected);
    }
    // The capture starts after the rows and covers the calls with no path, an empty path, a
    // missing file and garbage. On garbage read_calibration prints a line, but the size reader
    // must stay silent.
    const CapturedStderr err;
    EXPECT_EQ(read_calibration_size(std::nullopt), std::nullopt);
    EXPECT_EQ(read_calibration_size(fs::path()), std::nullopt);
    EXPECT_EQ(read_calibration_size(dir / "missing.json"), std::nullopt);
    EXPECT_EQ(read_calibration_size(dir.write("garbage.json", "{ nope")), std::nullopt);
    EXPECT_EQ(err.text(), "") << "the size reader says nothing";
}

// A camera's intrinsics take a few hundred bytes: a calibration past 1 MiB (here a whole one with
// a long note) or a FIFO named as one is refused unread, in one line naming it.
TEST(CalibrationFile, OnePastItsCapOrNotARegularFileIsRefusedUnreadInOneLine) {
    const TempDir dir;
    const fs::path whole = dir / "whole.json";
    ASSERT_TRUE(write_calibration(whole, solved()));
    std::string padded = foundation::read_file(whole);
    // The note goes in before the last closing brace, so the text remains well-formed JSON and
    // only its length can be the reason for refusing it. The note alone is as long as the cap, so
    // the calibration around it takes the file past it.
    padded.insert(padded.rfind('}'), ",\n\"note\": \"" + std::string(foundation::KIT_SIDECAR_MAX_BYTES, 'x') + "\"\n");
    const fs::path fifo = dir / "fifo.json";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it like an ordinary file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Row {
        const char* name;
        fs::path file;
        std::string reason;
    };
    const Row rows[] = {
        {"past the cap", dir.write("padded.json", padded), "larger than 1 MiB"},
        {"a FIFO", fifo, "not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CapturedStderr err;
        const CalibrationFile read = read_calibration(row.file);
        EXPECT_FALSE(read.mtx || read.dist || read.rms);
        EXPECT_EQ(read_calibration_size(row.file), std::nullopt);
        // Both readers ran inside this capture, so the exact match also shows that the size reader
        // added no second line.
        EXPECT_EQ(err.text(), "[doa-calib] read failed (" + row.file.string() + "): " + row.reason + "\n");
    }
}

TEST(CalibrationFile, AFailedWriteSaysWhyAndLeavesTheEarlierFileWhole) {
    const TempDir dir;
    const fs::path file = dir / "cal.json";
    ASSERT_TRUE(write_calibration(file, solved()));
    const std::string before = foundation::read_file(file);
    {
        // A text longer than the storage writes fails half way through the document.
        const CapturedStderr err;
        EXPECT_FALSE(write_calibration(file, solved(), std::string(5000, 'x')));
        EXPECT_TRUE(err.text().starts_with("[doa-calib] write failed (" + file.string() + "): cv::Exception: "))
            << err.text();
        EXPECT_NE(err.text().find("The written string is too long"), std::string::npos) << err.text();
    }
    // The write broke off after part of the document had been produced, so unchanged bytes show
    // that the partial text did not go into the file itself.
    EXPECT_EQ(foundation::read_file(file), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"cal.json"}) << "no temporary file stays";

    {
        // A folder that cannot be made: a file stands where it would go.
        const CapturedStderr err;
        // The parent of inner.json is cal.json, a regular file, so creating the folder fails
        // before there is anything to open; hence a filesystem_error and not the "couldn't open"
        // line of the next case.
        EXPECT_FALSE(write_calibration(file / "inner.json", solved()));
        EXPECT_TRUE(err.text().starts_with("[doa-calib] write failed (" + (file / "inner.json").string() +
                                           "): filesystem_error: "))
            << err.text();
    }
    {
        // The process's own folder of the kernel takes no new file, not even from root.
        const CapturedStderr err;
        EXPECT_FALSE(write_calibration("/proc/self/cal.json", solved()));
        EXPECT_EQ(err.text(), "[doa-calib] couldn't open /proc/self/cal.json for writing\n");
    }
}

TEST(CalibrationFile, TheShippedNominalCalibrationIsWhatTheWriterWrites) {
    const fs::path shipped =
        fs::path(TARKEL_TEST_BIN_DIR) / "assets/doa/Sound Tracking (Wadrel)/doa_camera_calibration.json";
    const CalibrationFile read = read_calibration(shipped);
    ASSERT_TRUE(read.mtx && read.dist) << shipped;
    EXPECT_EQ(camera_matrix(*read.mtx), NOMINAL_K);
    EXPECT_EQ(distortion_coefficients(*read.dist), (Distortion{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(read.frame_convention, "unflipped");
    EXPECT_EQ(read_calibration_size(shipped), (FrameSize{640, 480}));

    const TempDir dir;
    // The empty dist is four zeros, and n_views is 0 because no view stands behind a nominal
    // calibration.
    ASSERT_TRUE(write_calibration(dir / "nominal.json",
                                  {.mtx = NOMINAL_K, .dist = {}, .rms = 0.0, .n_views = 0, .image_size = {640, 480}}));
    // This compares bytes, not values. A change to the writer's key order, indentation or number
    // format has to come with a newly written shipped file, even when the numbers stay the same.
    EXPECT_EQ(foundation::read_file(dir / "nominal.json"), foundation::read_file(shipped));
}

TEST(CalibrationFile, StoredMatricesOfAnotherShapeAreRefused) {
    EXPECT_EQ(camera_matrix(stored(NOMINAL_K)), NOMINAL_K);
    // The mtx is judged by its shape and the dist below by its count: a row of four passes as well
    // as a column of four, while five values are refused.
    EXPECT_EQ(tarkel::testing::message_of([] {
                  (void)camera_matrix({2, 3, {1, 2, 3, 4, 5, 6}});
              }),
              "the camera calibration's mtx is 2 x 3, not 3 x 3");
    EXPECT_EQ(distortion_coefficients({1, 4, {1, 2, 3, 4}}), (Distortion{1, 2, 3, 4})) << "a row of four serves";
    EXPECT_EQ(tarkel::testing::message_of([] {
                  (void)distortion_coefficients({5, 1, {1, 2, 3, 4, 5}});
              }),
              "the camera calibration's dist holds 5 values, not the 4 fisheye coefficients");
}

TEST(CalibrationResult, IsSuspectOnlyAboveOnePixel) {
    CalibrationResult result = solved();
    // The limit itself still passes; the comparison is strict, and the second value is just far
    // enough above 1.0 to tell the two apart.
    result.rms = 1.0;
    EXPECT_FALSE(result.suspect());
    result.rms = 1.0000001;
    EXPECT_TRUE(result.suspect());
}

// ---- the collector's rules, with a scripted fit ----

Corners some_corners(int n = 54) {
    // The default of 54 is 9 x 6, the corner count of the collector's default board. The points
    // all lie on the line y = 2x, so they resemble no real board; that is enough where the fit is
    // scripted and nothing looks at the geometry.
    Corners corners;
    for (int k = 0; k < n; ++k) corners.push_back({10.0 + k, 20.0 + 2 * k});
    return corners;
}

// A white frame: no board in it.
struct PlainFrame {
    // Three bytes per pixel, all 255. The size used to compute the length is the parameter, which
    // matters because the member of the same name is initialised after the pixels.
    explicit PlainFrame(FrameSize size)
        : pixels(static_cast<std::size_t>(size.width * size.height * 3), 255), size(size) {}
    // The view points into this object's pixels and owns nothing, so the PlainFrame must outlive
    // it.
    BgrFrame view() const {
        return {.size = size, .pixels = pixels.data(), .stride = static_cast<std::size_t>(size.width * 3)};
    }
    std::vector<std::uint8_t> pixels;
    FrameSize size;
};

TEST(ChessboardCollector, ObjectPointsRunAlongARowFirst) {
    const ChessboardCollector collector(3, 2, 0.025);
    // The order has to be that of the image corners, because a fit pairs the two lists by index.
    // With 3 columns, point 4 is row 1, column 1, or (0.025, 0.025, 0) in units of the square's
    // 0.025.
    EXPECT_EQ(collector._object_points(), (std::vector<std::array<double, 3>>{{0.0, 0.0, 0.0},
                                                                              {0.025, 0.0, 0.0},
                                                                              {0.05, 0.0, 0.0},
                                                                              {0.0, 0.025, 0.0},
                                                                              {0.025, 0.025, 0.0},
                                                                              {0.05, 0.025, 0.0}}));
    EXPECT_EQ(ChessboardCollector().board_size(), (std::pair<int, int>{9, 6}));
}

TEST(ChessboardCollector, RefusesToSolveTooFewViewsOrWithoutAFrameSize) {
    ChessboardCollector collector;
    EXPECT_EQ(collector.n_views(), 0);
    EXPECT_FALSE(collector.can_solve());
    EXPECT_EQ(collector.image_size(), std::nullopt);
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "Only 0 views captured — need at least 5 (15+ recommended)."},
        {1, "Only 1 view captured — need at least 5 (15+ recommended)."},
        {4, "Only 4 views captured — need at least 5 (15+ recommended)."},
    };
    // One collector serves all the rows, filled up to each count in turn, so the counts must
    // ascend. The message says "view" for one and "views" for none and for four.
    for (const auto& [views, message] : expected) {
        while (collector.n_views() < views) collector.add_view(some_corners());
        const auto [result, text] = collector.solve();
        EXPECT_FALSE(result);
        EXPECT_EQ(text, message);
    }
    // add_view returns the count with the new view included, and the fifth is the first with which
    // solving is allowed.
    EXPECT_EQ(collector.add_view(some_corners()), 5);
    EXPECT_TRUE(collector.can_solve());
    // The views were added as bare corners. The frame size is recorded by detect, which has not
    // run, so enough views alone do not suffice.
    const auto [result, text] = collector.solve();
    EXPECT_FALSE(result);
    EXPECT_EQ(text, "No frame size recorded — capture a view first.");
}

TEST(ChessboardCollector, AutomaticCaptureKeepsHalfASecondBetweenViewsOnTheCallersClock) {
    ChessboardCollector collector;
    const std::optional<Corners> corners = some_corners();
    struct Step {
        const char* what;
        std::optional<Corners> corners;
        double now;
        bool banks;
    };
    // The steps share one timer, so their order counts. Captures at 0.0, 0.5 and 1.0 bank, the
    // last two because a gap of exactly 0.5 is enough; at 0.4 after 0.5 the gap is negative and
    // nothing banks. Had the first step, at 100.0 without corners, set the timer, the capture at
    // 0.0 would have been refused.
    const Step steps[] = {
        {"no corners: nothing, the timer untouched", std::nullopt, 100.0, false},
        {"the first corners always bank", corners, 0.0, true},
        {"0.4 s later", corners, 0.4, false},
        {"exactly 0.5 s later", corners, 0.5, true},
        {"the clock went back", corners, 0.4, false},
        {"0.5 s after the last capture", corners, 1.0, true},
    };
    int views = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(collector.maybe_auto_capture(step.corners, step.now), step.banks);
        // The bool adds 1 or 0, so a refused capture must leave the count where it was.
        views += step.banks;
        EXPECT_EQ(collector.n_views(), views);
    }
    // A kept view does not move the timer; clear resets it.
    collector.add_view(some_corners());
    // The last automatic capture was at 1.0, so 1.5 is just due, whatever the view added by hand
    // in between.
    EXPECT_TRUE(collector.maybe_auto_capture(corners, 1.5));
    collector.clear();
    EXPECT_EQ(collector.n_views(), 0);
    EXPECT_TRUE(collector.maybe_auto_capture(corners, -1e9)) << "after clear any time banks";
}

TEST(ChessboardCollector, DetectWithoutABoardOrWithABadFrameFindsNothing) {
    ChessboardCollector collector;
    const PlainFrame white({320, 240});
    const CapturedStderr err;
    EXPECT_EQ(collector.detect(white.view()), std::nullopt);
    EXPECT_EQ(collector.image_size(), std::nullopt) << "only a found board records the size";
    EXPECT_EQ(err.text(), "");

    // A stride shorter than a row of pixels is no BGR image.
    BgrFrame cut = white.view();
    // A row of 320 BGR pixels takes 960 bytes, so 100 cannot be a stride for it. The library's
    // exception must be caught inside detect: the caller gets the same empty result as for a frame
    // without a board, plus one line on stderr.
    cut.stride = 100;
    EXPECT_EQ(collector.detect(cut), std::nullopt);
    EXPECT_TRUE(err.text().starts_with("[doa-calib] detect failed: cv::Exception: ")) << err.text();
    EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << "one line";
}

// A fit that fails as the script says, call by call, and records what it was given.
struct ScriptedFit {
    // The flag for a start defaults to false, so the tables below can write {6, true, 0} for a fit
    // of six views from scratch and add a fourth value only for a fit given a start.
    struct Call {
        std::size_t views;
        bool check_cond;
        double first_x;        // tells the views apart
        bool started = false;  // from a start found before
        friend bool operator==(const Call&, const Call&) = default;
    };
    // Entry i belongs to the i-th call counted over the whole life of the object. Calls past the
    // end of the list succeed, so a script needs to reach only as far as its last failure.
    std::vector<std::string> failures;  // "" succeeds
    double rms = 0.25;
    std::vector<Call> calls;

    FisheyeSolver solver() {
        // The lambda holds a pointer to this object, so the ScriptedFit must stay in place for as
        // long as a collector may still call it.
        return [this](const std::vector<ChessboardView>& views, FrameSize, bool check_cond,
                      const std::optional<FisheyeFit>& start) {
            // The call is recorded before the script may throw, so failed fits appear in the list
            // as well. Reading the first corner requires at least one view with at least one
            // corner.
            calls.push_back({views.size(), check_cond, views.front().image_points.front()[0], start.has_value()});
            const std::size_t i = calls.size() - 1;
            if (i < failures.size() && !failures[i].empty()) throw std::runtime_error(failures[i]);
            return FisheyeFit{.rms = rms, .K = NOMINAL_K, .D = {0.1, 0.2, 0.3, 0.4}};
        };
    }
};

// A collector holding `n` views (view i starts at x = i) and a frame size, with a scripted fit.
ChessboardCollector scripted_collector(ScriptedFit& fit, int n) {
    ChessboardCollector collector(9, 6, 0.025, fit.solver());
    // A real detection records the size; a board-free frame of the size does not, so take it from
    // a detection of a tiny rendered board.
    cv::Mat board(240, 320, CV_8UC3, cv::Scalar(255, 255, 255));
    // 7 x 10 squares have 6 x 9 inner corners, which is what the collector looks for. With
    // 24-pixel squares the board spans x from 40 to 280 and y from 36 to 204, leaving the white
    // margin the detector needs around it.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 10; ++c)
            if ((r + c) % 2 == 0)
                cv::rectangle(board, cv::Rect(40 + c * 24, 36 + r * 24, 24, 24), cv::Scalar(0, 0, 0), cv::FILLED);
    // The corners found here are dropped on purpose: detect records the frame size but banks
    // nothing, so the collector ends up with exactly the n views added below.
    EXPECT_TRUE(collector.detect({.size = {320, 240}, .pixels = board.data, .stride = board.step[0]}));
    for (int i = 0; i < n; ++i) {
        Corners corners = some_corners();
        // The first corner's x carries the view's number, which the scripted fit records as
        // first_x.
        corners.front()[0] = i;
        collector.add_view(corners);
    }
    return collector;
}

// The digit appended to this text is an index into the list given to that one call, not the number
// of the banked view; once a view has been dropped the two differ.
const std::string ILL = "CALIB_CHECK_COND - Ill-conditioned matrix for input array ";
// The fisheye fit's start failing on an edge view: it names no view.
const std::string START = "fabs(norm_u1) > 0 in function 'InitExtrinsics'";

// Fits of each view alone, views `from` to `to`.
std::vector<ScriptedFit::Call> alone(int from, int to) {
    std::vector<ScriptedFit::Call> calls;
    // These fits run without the conditioning check and without a start, the form in which solve
    // tries single views after a failure that names none.
    for (int i = from; i <= to; ++i) calls.push_back({1, false, static_cast<double>(i)});
    return calls;
}

// A named view is dropped and the rest fitted again. Once a subset fits, all the views are tried
// again from its result, and only those that fail this second pass stay out. If fewer than five
// are left, or nothing starts, every view gets one last fit without the check.
TEST(ChessboardCollector, DropsTheViewsThatBreakTheFitAndUsesTheOnesThatBrokeOnlyItsStart) {
    struct Row {
        const char* name;
        int views;
        // In the second row, "3" drops view 3 and leaves 0, 1, 2, 4, 5, 6; "0" then drops view 0,
        // and the third call fits the five left. All seven follow from that start, the same two
        // are named again, and views 1, 2, 4, 5, 6 are used.
        std::vector<std::string> failures;
        std::vector<ScriptedFit::Call> calls;
        // Positions in banking order. Their number must equal n_views of the result.
        std::vector<std::size_t> used;
        std::string message;
    };
    const auto concat = [](std::vector<ScriptedFit::Call> a, const std::vector<ScriptedFit::Call>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // In the row where views fail alone, call 0 fails, calls 1 to 7 try views 0 to 6, and script
    // entries 3 and 6 therefore strike views 2 and 5. Call 8 fits the other five and call 9 all
    // seven from that start; the next row fails call 9 as well, so the fit of five stands. Where
    // nothing starts there are 1 + 6 + 6 failures, and call 13, without the check, succeeds.
    const Row rows[] = {
        {"a clean fit",
         6,
         {},
         {{6, true, 0}},
         {0, 1, 2, 3, 4, 5},
         "Calibrated from 6 views — reprojection error 0.250 px."},
        {"two views named in turn, and again from the start the others found",
         7,
         {ILL + "3", ILL + "0", "", ILL + "3", ILL + "0"},
         {{7, true, 0}, {6, true, 0}, {5, true, 1}, {7, true, 0, true}, {6, true, 0, true}, {5, true, 1, true}},
         {1, 2, 4, 5, 6},
         "Calibrated from 5 views — reprojection error 0.250 px. Discarded 2 ill-conditioned views."},
        {"one view named, and again",
         6,
         {ILL + "5", "", ILL + "5"},
         {{6, true, 0}, {5, true, 0}, {6, true, 0, true}, {5, true, 0, true}},
         {0, 1, 2, 3, 4},
         "Calibrated from 5 views — reprojection error 0.250 px. Discarded 1 ill-conditioned view."},
        {"a view named only from the library's start is used again",
         6,
         {ILL + "2"},
         {{6, true, 0}, {5, true, 0}, {6, true, 0, true}},
         {0, 1, 2, 3, 4, 5},
         "Calibrated from 6 views — reprojection error 0.250 px."},
        {"too few left: every view once more without the check",
         5,
         {ILL + "2"},
         {{5, true, 0}, {5, false, 0}},
         {0, 1, 2, 3, 4},
         "Calibrated from 5 views — reprojection error 0.250 px."},
        // Views 2 and 5 cannot start alone: the other five fit, and from what they found so do all.
        {"a failure naming no view: the views that fail alone are left out of the start",
         7,
         {START, "", "", START, "", "", START},
         concat(concat({{7, true, 0}}, alone(0, 6)), {{5, true, 0}, {7, true, 0, true}}),
         {0, 1, 2, 3, 4, 5, 6},
         "Calibrated from 7 views — reprojection error 0.250 px."},
        {"the views that broke the start break the fit from the others' too",
         7,
         {START, "", "", START, "", "", START, "", "", START},
         concat(concat({{7, true, 0}}, alone(0, 6)), {{5, true, 0}, {7, true, 0, true}}),
         {0, 1, 3, 4, 6},
         "Calibrated from 5 views — reprojection error 0.250 px. Discarded 2 ill-conditioned views."},
        // No view fails alone: one at a time is left out until the others fit.
        {"a failure naming no view that no view alone shows",
         6,
         {START, "", "", "", "", "", "", START},
         concat(concat({{6, true, 0}}, alone(0, 5)), {{5, false, 1}, {5, false, 0}, {6, true, 0, true}}),
         {0, 1, 2, 3, 4, 5},
         "Calibrated from 6 views — reprojection error 0.250 px."},
        {"an index past the views names none",
         6,
         {ILL + "6", START},
         concat(concat({{6, true, 0}}, alone(0, 5)), {{5, true, 1}, {6, true, 0, true}}),
         {0, 1, 2, 3, 4, 5},
         "Calibrated from 6 views — reprojection error 0.250 px."},
        {"nothing starts: every view once more without the check",
         6,
         {START, START, START, START, START, START, START, START, START, START, START, START, START},
         concat(
             concat({{6, true, 0}}, alone(0, 5)),
             {{5, false, 1}, {5, false, 0}, {5, false, 0}, {5, false, 0}, {5, false, 0}, {5, false, 0}, {6, false, 0}}),
         {0, 1, 2, 3, 4, 5},
         "Calibrated from 6 views — reprojection error 0.250 px."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fit for each row starts the script at entry 0 again. It is declared before the
        // collector, whose solver points into it, and so outlives it.
        ScriptedFit fit;
        fit.failures = row.failures;
        const ChessboardCollector collector = scripted_collector(fit, row.views);
        const CapturedStderr err;
        std::vector<std::size_t> used;
        const auto [result, message] = collector.solve(&used);
        ASSERT_TRUE(result);
        EXPECT_EQ(message, row.message);
        EXPECT_EQ(result->n_views, static_cast<int>(row.used.size()));
        EXPECT_EQ(used, row.used);
        EXPECT_EQ(result->mtx, NOMINAL_K);
        EXPECT_EQ(result->dist, (Distortion{0.1, 0.2, 0.3, 0.4}));
        EXPECT_EQ(result->image_size, (FrameSize{320, 240}));
        // The lengths must agree before the loop, which indexes both lists by the expected count.
        ASSERT_EQ(fit.calls.size(), row.calls.size());
        for (std::size_t i = 0; i < row.calls.size(); ++i) {
            EXPECT_EQ(fit.calls[i].views, row.calls[i].views) << "call " << i;
            EXPECT_EQ(fit.calls[i].check_cond, row.calls[i].check_cond) << "call " << i;
            EXPECT_EQ(fit.calls[i].first_x, row.calls[i].first_x) << "call " << i;
            EXPECT_EQ(fit.calls[i].started, row.calls[i].started) << "call " << i;
        }
        EXPECT_EQ(collector.n_views(), row.views) << "dropped views stay banked";
        // Views dropped and fits repeated on the way to a result are reported in the message
        // alone; nothing goes to stderr.
        EXPECT_EQ(err.text(), "");
    }
}

TEST(ChessboardCollector, TheWarningNamesTheLimitAndAFailedLastFitIsLogged) {
    ScriptedFit fit;
    fit.rms = 1.0;
    EXPECT_EQ(scripted_collector(fit, 5).solve().second, "Calibrated from 5 views — reprojection error 1.000 px.");
    // 1.0004 prints as 1.000, the same as the case above, yet brings the warning: the limit is
    // compared with the unrounded error.
    fit.rms = 1.0004;
    EXPECT_EQ(scripted_collector(fit, 5).solve().second,
              "Calibrated from 5 views — reprojection error 1.000 px. That's above 1.0 px; consider recapturing with "
              "a flatter board and more varied poses.");

    ScriptedFit failing;
    // The first failure drops view 1 and leaves four, below the minimum of five, so the second
    // call is already the last resort without the check, and that fails too. Its text ends in a
    // newline, while the logged line must still end in just one.
    failing.failures = {ILL + "1", "no convergence\n"};
    const ChessboardCollector collector = scripted_collector(failing, 5);
    const CapturedStderr err;
    const auto [result, message] = collector.solve();
    EXPECT_FALSE(result);
    EXPECT_EQ(message,
              "Calibration failed: no usable combination of the captured views. Recapture, varying the board's angle "
              "and distance more between shots.");
    EXPECT_EQ(err.text(), "[doa-calib] solve failed even without CHECK_COND: no convergence\n");
    // A failed solve keeps the views, so capturing can go on from there.
    EXPECT_EQ(collector.n_views(), 5);
}

// ---- a whole calibration through the vision library ----

TEST(ChessboardCollector, CalibratesARenderedLensAndDropsACollapsedView) {
    // The principal point lies 3.5 pixels off the middle of the frame on both axes, so a fit that
    // merely kept the middle would miss the one-pixel tolerance below.
    const testing::TrueCamera lens{.fx = 282.0,
                                   .fy = 279.5,
                                   .cx = 323.0,
                                   .cy = 236.0,
                                   .k = {-0.03, 0.01, -0.004, 0.0005},
                                   .pinhole = false,
                                   .width = 640,
                                   .height = 480};
    const testing::ViewRenderer renderer(lens);
    const testing::Board board{.cols = 9, .rows = 6, .square_m = 0.025};

    // Views spread over the frame, as a person moving the board around would take them; one cut
    // off by the frame's edge is not found and not banked.
    ChessboardCollector collector;
    // The fixed seed makes repeated runs draw the same poses, so the number of boards found does
    // not change from one run to the next.
    cv::RNG random(7);
    // The limit of 40 attempts keeps the loop finite if detection stops working; the ASSERT after
    // it then reports too few views.
    for (int attempt = 0; attempt < 40 && collector.n_views() < 14; ++attempt) {
        const cv::Vec3d rvec(random.uniform(-0.5, 0.5), random.uniform(-0.5, 0.5), random.uniform(-0.3, 0.3));
        const cv::Vec3d centre(random.uniform(-0.17, 0.17), random.uniform(-0.12, 0.12), random.uniform(0.25, 0.4));
        const cv::Mat frame = renderer.render(board, testing::BoardPose::turned(board, rvec, centre));
        const std::optional<Corners> corners =
            collector.detect({.size = {640, 480}, .pixels = frame.data, .stride = frame.step[0]});
        if (!corners) continue;
        ASSERT_EQ(corners->size(), 54u);
        collector.add_view(*corners);
    }
    ASSERT_EQ(collector.n_views(), 14);
    // A view shrunk to a point: the conditioning check names it.
    Corners collapsed = some_corners();
    // Every corner is pulled towards (300, 200) by a factor of a million. The last one, at (63,
    // 126), moves to about (299.99976, 199.99993), and all 54 lie within about a ten-thousandth of
    // a pixel of one another.
    for (auto& p : collapsed) p = {300.0 + (p[0] - 300.0) * 1e-6, 200.0 + (p[1] - 200.0) * 1e-6};
    collector.add_view(collapsed);

    const auto [result, message] = collector.solve();
    ASSERT_TRUE(result) << message;
    // Fifteen views are banked and fourteen used: the collapsed one must go, and no rendered view
    // with it.
    EXPECT_EQ(result->n_views, 14);
    EXPECT_NE(message.find("Discarded 1 ill-conditioned view."), std::string::npos) << message;
    EXPECT_EQ(result->image_size, (FrameSize{640, 480}));
    // The focal lengths within 1 %, the principal point within a pixel.
    EXPECT_NEAR(result->mtx[0][0], lens.fx, 0.01 * lens.fx);
    EXPECT_NEAR(result->mtx[1][1], lens.fy, 0.01 * lens.fy);
    EXPECT_NEAR(result->mtx[0][2], lens.cx, 1.0);
    EXPECT_NEAR(result->mtx[1][2], lens.cy, 1.0);
    EXPECT_LT(result->rms, RMS_WARN_PX);
    // Directions the views covered land where the test's lens puts them, within a pixel (the
    // coefficients one by one are not well determined by a fit; where they take the rays is).
    for (int i = 0; i < 20; ++i) {
        // The azimuth runs evenly from -38 to 38 degrees. The elevation takes the sine of i in
        // radians, which scatters it between -25 and 25 degrees without a regular pattern.
        const double az = -38.0 + 4.0 * i, el = 25.0 * std::sin(i);
        // A unit vector with x to the right, y up and z forward: azimuth and elevation zero give
        // (0, 0, 1).
        const double x = std::cos(el * std::numbers::pi / 180) * std::sin(az * std::numbers::pi / 180);
        const double y = std::sin(el * std::numbers::pi / 180);
        const double z = std::cos(el * std::numbers::pi / 180) * std::cos(az * std::numbers::pi / 180);
        // The lens follows the image's convention of y pointing down, hence the changed sign;
        // project_vector below takes the vector with y up.
        const cv::Point2d truth = lens.project({x, -y, z});
        const Pixel got = project_vector(result->mtx, result->dist, x, y, z, {640, 480}, {640, 480});
        // project_vector gives its column mirrored, and 639 - x turns it back in a frame 640 wide.
        // A ray along the axis belongs at column 323 in the lens's image, so it should come back
        // near 316.
        EXPECT_NEAR(639 - got.x, truth.x, 1.0 + 0.5) << "azimuth " << az;  // plus the rounding to a pixel
        EXPECT_NEAR(got.y, truth.y, 1.0 + 0.5) << "azimuth " << az;
    }
}

}  // namespace
}  // namespace tarkel::doa
