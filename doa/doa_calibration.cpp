#include "doa/doa_calibration.h"

#include "doa/opencv_bridge.h"
#include "foundation/console.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"
#include "foundation/xml_reader.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <span>
#include <system_error>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

bool file_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The values a matrix node declares, rows times columns (or its sizes multiplied) times the
// channels of its element type ("3d": 3), as long as that stays within `most`; none past it.
std::optional<std::int64_t> declared_values(const cv::FileNode& node, std::int64_t most) {
    std::vector<cv::FileNode> sides;
    if (const cv::FileNode sizes = node["sizes"]; sizes.isSeq())
        for (const cv::FileNode& side : sizes) sides.push_back(side);
    else
        sides = {node["rows"], node["cols"]};
    const std::string type = node["dt"].isString() ? node["dt"].string() : std::string();
    std::int64_t channels = 0;
    const auto [end, status] = std::from_chars(type.data(), type.data() + type.size(), channels);
    std::int64_t count = status == std::errc() && end != type.data() ? channels : 1;
    for (const cv::FileNode& side : sides) {
        if (!side.isInt()) return std::nullopt;
        const std::int64_t n = static_cast<int>(side);
        if (n < 0 || (n > 0 && count > most / n)) return std::nullopt;
        count *= n;
    }
    return count <= most ? std::optional(count) : std::nullopt;
}

// A matrix node as doubles in row-major order; none for a missing key or an empty matrix. The
// vision library sizes a matrix from the shape it declares before it counts the values given, so
// a file declaring billions of columns would have it reserve gigabytes for nine values: the shape
// is held to the values the node holds first. Throws CalibrationError when they differ.
std::optional<StoredMatrix> stored_matrix(const cv::FileNode& node, std::string_view key) {
    if (node.empty()) return std::nullopt;
    if (node.isMap()) {
        const cv::FileNode data = node["data"];
        const std::int64_t given = data.isSeq() ? static_cast<std::int64_t>(data.size()) : 0;
        if (declared_values(node, given) != given)
            throw CalibrationError("the camera calibration's " + std::string(key) + " declares another shape than " +
                                   std::to_string(given) + " values");
    }
    cv::Mat stored;
    node >> stored;
    if (stored.empty()) return std::nullopt;
    cv::Mat values;
    stored.reshape(1).convertTo(values, CV_64F);
    StoredMatrix out{.rows = values.rows, .cols = values.cols, .values = {}};
    for (int r = 0; r < values.rows; ++r)
        for (int c = 0; c < values.cols; ++c) out.values.push_back(values.at<double>(r, c));
    return out;
}

std::string shape_text(const StoredMatrix& m) { return std::to_string(m.rows) + " x " + std::to_string(m.cols); }

// The view a fit's failure names: the number after the first "input array " that has digits
// (the conditioning check fails "... for input array 3"); none without one or beyond size_t.
std::optional<std::size_t> named_view(std::string_view failure) {
    constexpr std::string_view words = "input array ";
    for (std::size_t at = failure.find(words); at != std::string_view::npos; at = failure.find(words, at + 1)) {
        const char* first = failure.data() + at + words.size();
        const char* last = failure.data() + failure.size();
        std::size_t index = 0;
        const auto [end, status] = std::from_chars(first, last, index);
        if (end != first) return status == std::errc() ? std::optional(index) : std::nullopt;
    }
    return std::nullopt;
}

// The most elements an XML calibration nests: the storage's root, a matrix, its members.
constexpr std::size_t MAX_XML_DEPTH = 16;

// An XML calibration read as a tree of elements by the project's own reader.
struct XmlNode {
    std::string name;
    std::string type_id;
    std::string text;
    std::vector<XmlNode> children;
};

class XmlTree final : public foundation::XmlHandler {
public:
    void start_element(const foundation::XmlName& name, std::span<const foundation::XmlAttribute> attributes) override {
        if (open_.size() >= MAX_XML_DEPTH)
            throw CalibrationError("the calibration's XML nests deeper than " + std::to_string(MAX_XML_DEPTH) +
                                   " elements");
        XmlNode node{.name = std::string(name.local), .type_id = {}, .text = {}, .children = {}};
        for (const foundation::XmlAttribute& attribute : attributes)
            if (attribute.name.local == "type_id") node.type_id = std::string(attribute.value);
        open_.push_back(std::move(node));
    }
    void end_element() override {
        XmlNode done = std::move(open_.back());
        open_.pop_back();
        if (open_.empty())
            root_ = std::move(done);
        else
            open_.back().children.push_back(std::move(done));
    }
    void text(std::string_view data) override {
        if (!open_.empty()) open_.back().text += data;
    }
    [[nodiscard]] const XmlNode& root() const { return root_; }

private:
    std::vector<XmlNode> open_;
    XmlNode root_;
};

// One word of an XML element's text as the storage's JSON has it: an integer as it is, a real in
// its shortest form (the storage writes "300." and ".Nan"), anything else as a string.
std::string json_word(std::string_view word) {
    std::int64_t integer = 0;
    if (const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), integer);
        status == std::errc() && end == word.data() + word.size())
        return std::to_string(integer);
    const std::string_view unsigned_word = word.starts_with('-') || word.starts_with('+') ? word.substr(1) : word;
    if (unsigned_word == ".Nan" || unsigned_word == ".nan" || unsigned_word == ".NaN") return ".Nan";
    if (unsigned_word == ".Inf" || unsigned_word == ".inf") return word.starts_with('-') ? "-.Inf" : ".Inf";
    double real = 0.0;
    if (const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), real);
        status == std::errc() && end == word.data() + word.size() && std::isfinite(real))
        return foundation::repr_real(real);
    return foundation::json_string(word);
}

void write_json(const XmlNode& node, std::string& out) {
    if (!node.children.empty()) {
        out += '{';
        bool first = true;
        const auto member = [&](std::string_view key) {
            out += (first ? "" : ", ") + foundation::json_string(key) + ": ";
            first = false;
        };
        if (!node.type_id.empty()) {
            member("type_id");
            out += foundation::json_string(node.type_id);
        }
        for (const XmlNode& child : node.children) {
            member(child.name);
            write_json(child, out);
        }
        out += '}';
        return;
    }
    const std::string_view text = foundation::strip(node.text);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        out += foundation::json_string(text.substr(1, text.size() - 2));
        return;
    }
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() == 1) {
        out += json_word(words.front());
        return;
    }
    out += '[';
    for (std::size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : ", ") + json_word(words[i]);
    out += ']';
}

// The storage's JSON for an XML calibration, the form the older calibration tool wrote.
std::string json_of_xml(std::string_view xml) {
    XmlTree tree;
    foundation::read_xml(xml, tree, {});
    if (tree.root().name != "opencv_storage")
        throw CalibrationError("the calibration's XML is no vision-library storage (its root is <" + tree.root().name +
                               ">)");
    if (tree.root().children.empty()) return "{}";
    std::string json;
    write_json(tree.root(), json);
    return json;
}

// The storage of the calibration in `path`, parsed from its bytes: the storage opening the path
// itself would read any file whole, a FIFO or a hundred megabytes on the window's thread among
// them. JSON goes to the storage as it is; XML is read by the project's own XML reader first and
// handed on as JSON, since the storage's own XML parser reads past a document cut short (the
// eight bytes "<?xml i=" ended the process); anything else is refused. Throws FileRefusedError
// past KIT_SIDECAR_MAX_BYTES or for a file that is not a regular one, filesystem_error when it
// cannot be read, XmlError and CalibrationError for a document refused, and the vision library's
// errors.
cv::FileStorage open_calibration(const fs::path& path) {
    const std::string text = foundation::read_regular_file(path, foundation::KIT_SIDECAR_MAX_BYTES);
    const std::string_view content = foundation::strip(
        std::string_view(text).starts_with("\xef\xbb\xbf") ? std::string_view(text).substr(3) : std::string_view(text));
    if (content.starts_with('{')) return cv::FileStorage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!content.starts_with('<')) throw CalibrationError("the calibration is neither JSON nor XML");
    return cv::FileStorage(json_of_xml(text), cv::FileStorage::READ | cv::FileStorage::MEMORY);
}

// The size `storage` records; none for a missing key, a side that is not positive or a node
// that cannot be read, which leaves the caller's default rather than the rest of the file unread.
std::optional<FrameSize> stored_size(const cv::FileStorage& storage) {
    try {
        const cv::FileNode width_node = storage["image_width"];
        const cv::FileNode height_node = storage["image_height"];
        if (width_node.empty() || height_node.empty()) return std::nullopt;
        // Read as reals and cut toward zero: the storage's integer read would round 639.9 to 640.
        const double width = std::trunc(width_node.real());
        const double height = std::trunc(height_node.real());
        constexpr double largest = std::numeric_limits<int>::max();
        if (!(width > 0 && height > 0 && width <= largest && height <= largest)) return std::nullopt;
        return FrameSize{static_cast<int>(width), static_cast<int>(height)};
    } catch (...) {
        return std::nullopt;
    }
}

// "view" or "views".
std::string views_word(int n) { return n == 1 ? "view" : "views"; }

}  // namespace

Matrix3 camera_matrix(const StoredMatrix& mtx) {
    if (mtx.rows != 3 || mtx.cols != 3 || mtx.values.size() != 9)
        throw CalibrationError("the camera calibration's mtx is " + shape_text(mtx) + ", not 3 x 3");
    Matrix3 out{};
    for (std::size_t i = 0; i < 9; ++i) out[i / 3][i % 3] = mtx.values[i];
    return out;
}

Distortion distortion_coefficients(const StoredMatrix& dist) {
    if (dist.values.size() != 4)
        throw CalibrationError("the camera calibration's dist holds " + std::to_string(dist.values.size()) +
                               " values, not the 4 fisheye coefficients");
    return {dist.values[0], dist.values[1], dist.values[2], dist.values[3]};
}

CalibrationFile read_calibration(const fs::path& path) {
    // The storage would log a missing file itself; a missing calibration is no event.
    if (!file_exists(path)) return {};
    cv_bridge::quiet();
    try {
        const cv::FileStorage storage = open_calibration(path);
        if (!storage.isOpened()) return {};
        CalibrationFile found;
        found.mtx = stored_matrix(storage["mtx"], "mtx");
        found.dist = stored_matrix(storage["dist"], "dist");
        if (const cv::FileNode rms = storage["rms"]; !rms.empty()) found.rms = rms.real();
        if (const cv::FileNode convention = storage["frame_convention"]; !convention.empty())
            found.frame_convention = convention.string();
        found.size = stored_size(storage);
        return found;
    } catch (const foundation::FileRefusedError& refused) {
        foundation::write_err("[doa-calib] read failed (" + path.string() + "): " + refused.reason() + "\n");
        return {};
    } catch (const std::exception& error) {
        foundation::write_err("[doa-calib] read failed (" + path.string() + "): " + cv_bridge::describe(error) + "\n");
        return {};
    }
}

std::optional<FrameSize> read_calibration_size(const std::optional<fs::path>& path) {
    if (!path || path->empty() || !file_exists(*path)) return std::nullopt;
    cv_bridge::quiet();
    try {
        return stored_size(open_calibration(*path));
    } catch (...) {
        return std::nullopt;  // an unreadable size leaves the caller's default
    }
}

void store_calibration(const fs::path& path, const CalibrationResult& result, std::string_view frame_convention) {
    cv_bridge::quiet();
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::optional<foundation::TemporarySibling> sibling;
    try {
        sibling.emplace(path);
    } catch (const fs::filesystem_error& error) {
        throw CalibrationWriteError(error.code().message());
    }
    cv::FileStorage storage(sibling->path().string(), cv::FileStorage::WRITE | cv::FileStorage::FORMAT_JSON);
    if (!storage.isOpened()) throw CalibrationWriteError("the JSON writer could not open it");
    cv::Mat mtx(3, 3, CV_64F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mtx.at<double>(r, c) = result.mtx[r][c];
    cv::Mat dist(4, 1, CV_64F);
    for (int k = 0; k < 4; ++k) dist.at<double>(k, 0) = result.dist[k];
    storage << "mtx" << mtx << "dist" << dist << "rms" << result.rms << "frame_convention"
            << std::string(frame_convention) << "n_views" << result.n_views << "image_width" << result.image_size.width
            << "image_height" << result.image_size.height;
    storage.release();
    sibling->commit();
}

bool write_calibration(const fs::path& path, const CalibrationResult& result, std::string_view frame_convention) {
    try {
        store_calibration(path, result, frame_convention);
        return true;
    } catch (const CalibrationWriteError&) {
        foundation::write_err("[doa-calib] couldn't open " + path.string() + " for writing\n");
    } catch (const std::exception& error) {
        foundation::write_err("[doa-calib] write failed (" + path.string() + "): " + cv_bridge::describe(error) + "\n");
    }
    return false;
}

FisheyeFit fit_fisheye(const std::vector<ChessboardView>& views, FrameSize image_size, bool check_cond,
                       const std::optional<FisheyeFit>& start, LensModel model) {
    cv_bridge::quiet();
    std::vector<std::vector<cv::Point3d>> object_points;
    std::vector<std::vector<cv::Point2d>> image_points;
    for (const ChessboardView& view : views) {
        auto& object = object_points.emplace_back();
        for (const auto& p : view.object_points) object.emplace_back(p[0], p[1], p[2]);
        auto& image = image_points.emplace_back();
        for (const auto& p : view.image_points) image.emplace_back(p[0], p[1]);
    }
    int flags = cv::fisheye::CALIB_RECOMPUTE_EXTRINSIC | cv::fisheye::CALIB_FIX_SKEW;
    if (check_cond) flags |= cv::fisheye::CALIB_CHECK_COND;
    if (model == LensModel::k1_only)
        flags |= cv::fisheye::CALIB_FIX_K2 | cv::fisheye::CALIB_FIX_K3 | cv::fisheye::CALIB_FIX_K4;
    if (model == LensModel::fixed_centre) flags |= cv::fisheye::CALIB_FIX_PRINCIPAL_POINT;
    cv::Matx33d K = cv::Matx33d::zeros();
    cv::Vec4d D(0.0, 0.0, 0.0, 0.0);
    if (start) {
        flags |= cv::fisheye::CALIB_USE_INTRINSIC_GUESS;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) K(r, c) = start->K[r][c];
        D = cv::Vec4d(start->D[0], start->D[1], start->D[2], start->D[3]);
        if (model == LensModel::k1_only) D = cv::Vec4d(D[0], 0.0, 0.0, 0.0);
        // Where the library's own start puts it: the centre of the picture's pixel grid.
        if (model == LensModel::fixed_centre) {
            K(0, 2) = (image_size.width - 1) / 2.0;
            K(1, 2) = (image_size.height - 1) / 2.0;
        }
    }
    std::vector<cv::Vec3d> rvecs;
    std::vector<cv::Vec3d> tvecs;
    const double rms = cv::fisheye::calibrate(
        object_points, image_points, cv::Size(image_size.width, image_size.height), K, D, rvecs, tvecs, flags,
        cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::MAX_ITER, 100, 1e-6));
    if (!std::isfinite(rms)) throw CalibrationError("the fisheye fit's error is not a number");
    FisheyeFit fit{.rms = rms, .K = {}, .D = {D[0], D[1], D[2], D[3]}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) fit.K[r][c] = K(r, c);
    return fit;
}

ChessboardCollector::ChessboardCollector(int board_cols, int board_rows, double square_size_m, FisheyeSolver solver)
    : board_size_(board_cols, board_rows),
      square_size_m_(square_size_m),
      last_capture_t_(-std::numeric_limits<double>::infinity()),
      solver_(solver ? std::move(solver)
                     : FisheyeSolver([](const std::vector<ChessboardView>& views, FrameSize size, bool check_cond,
                                        const std::optional<FisheyeFit>& start) {
                           return fit_fisheye(views, size, check_cond, start);
                       })) {}

std::vector<std::array<double, 3>> ChessboardCollector::_object_points() const {
    const auto [cols, rows] = board_size_;
    std::vector<std::array<double, 3>> points;
    for (int k = 0; k < cols * rows; ++k)
        points.push_back({(k % cols) * square_size_m_, (k / cols) * square_size_m_, 0.0});
    return points;
}

std::optional<Corners> ChessboardCollector::detect(const BgrFrame& frame_bgr) {
    cv_bridge::quiet();
    try {
        cv::Mat gray;
        cv::cvtColor(cv_bridge::frame_mat(frame_bgr), gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Point2f> corners;
        const bool found = cv::findChessboardCorners(
            gray, cv::Size(board_size_.first, board_size_.second), corners,
            cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE | cv::CALIB_CB_FAST_CHECK);
        if (!found || corners.empty()) return std::nullopt;
        cv::cornerSubPix(gray, corners, cv::Size(5, 5), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::MAX_ITER, 30, 0.001));
        image_size_ = FrameSize{gray.cols, gray.rows};
        Corners refined;
        for (const cv::Point2f& p : corners) refined.push_back({p.x, p.y});
        return refined;
    } catch (const std::exception& error) {
        foundation::write_err("[doa-calib] detect failed: " + cv_bridge::describe(error) + "\n");
        return std::nullopt;
    }
}

int ChessboardCollector::add_view(const Corners& corners) {
    views_.push_back(ChessboardView{.object_points = _object_points(), .image_points = corners});
    return n_views();
}

bool ChessboardCollector::maybe_auto_capture(const std::optional<Corners>& corners, double now) {
    if (!corners) return false;
    if (now - last_capture_t_ < AUTO_CAPTURE_INTERVAL_S) return false;
    last_capture_t_ = now;
    add_view(*corners);
    return true;
}

void ChessboardCollector::clear() {
    views_.clear();
    last_capture_t_ = -std::numeric_limits<double>::infinity();
}

FisheyeFit ChessboardCollector::fit(const std::vector<std::size_t>& indices, bool check_cond,
                                    const std::optional<FisheyeFit>& start) const {
    std::vector<ChessboardView> chosen;
    chosen.reserve(indices.size());
    for (const std::size_t i : indices) chosen.push_back(views_[i]);
    return solver_(chosen, *image_size_, check_cond, start);
}

ChessboardCollector::Dropping ChessboardCollector::fit_dropping(std::vector<std::size_t> indices,
                                                                const std::optional<FisheyeFit>& start) const {
    while (indices.size() >= static_cast<std::size_t>(MIN_VIEWS)) {
        std::string failure;
        try {
            return {Outcome{.fit = fit(indices, true, start), .n_used = 0, .n_dropped = 0, .used = indices}, {}};
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::optional<std::size_t> bad = named_view(failure);
        if (!bad || *bad >= indices.size()) return {std::nullopt, std::move(indices)};
        indices.erase(indices.begin() + static_cast<std::ptrdiff_t>(*bad));
    }
    return {};
}

std::optional<ChessboardCollector::Outcome> ChessboardCollector::fit_without_breakers(
    const std::vector<std::size_t>& indices) const {
    // A view the library's start cannot take fails alone as well. A fit of one view may fail for
    // other reasons too, which costs that view only until every view is fitted again from the
    // start the others give.
    const auto fits_alone = [&](std::size_t i) {
        try {
            (void)fit({i}, false, std::nullopt);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::vector<std::size_t> starting;
    std::copy_if(indices.begin(), indices.end(), std::back_inserter(starting), fits_alone);
    if (starting.size() >= static_cast<std::size_t>(MIN_VIEWS) && starting.size() < indices.size())
        if (std::optional<Outcome> found = fit_dropping(starting, std::nullopt).outcome) return found;
    if (indices.size() <= static_cast<std::size_t>(MIN_VIEWS)) return std::nullopt;
    for (std::size_t left_out = 0; left_out < indices.size(); ++left_out) {
        std::vector<std::size_t> rest = indices;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(left_out));
        try {
            return Outcome{.fit = fit(rest, false, std::nullopt), .n_used = 0, .n_dropped = 0, .used = rest};
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::optional<ChessboardCollector::Outcome> ChessboardCollector::_solve_dropping_bad_views() const {
    if (!image_size_) return std::nullopt;
    std::vector<std::size_t> all(views_.size());
    std::iota(all.begin(), all.end(), std::size_t{0});
    Dropping first = fit_dropping(all, std::nullopt);
    std::optional<Outcome> found = std::move(first.outcome);
    if (!found && !first.stuck.empty()) found = fit_without_breakers(first.stuck);
    if (found) {
        // The views dropped may have failed only the library's own start: every view once more
        // from what the others found, dropping what is still ill-conditioned from there.
        if (found->used.size() < all.size())
            if (std::optional<Outcome> again = fit_dropping(all, found->fit).outcome;
                again && again->used.size() >= found->used.size())
                found = std::move(again);
        found->n_used = static_cast<int>(found->used.size());
        found->n_dropped = n_views() - found->n_used;
        return found;
    }
    // Every banked view once more without the conditioning check, from the library's start.
    try {
        return Outcome{.fit = fit(all, false, std::nullopt), .n_used = n_views(), .n_dropped = 0, .used = all};
    } catch (const std::exception& error) {
        foundation::write_err("[doa-calib] solve failed even without CHECK_COND: " + cv_bridge::message(error) + "\n");
        return std::nullopt;
    }
}

std::pair<std::optional<CalibrationResult>, std::string> ChessboardCollector::solve(
    std::vector<std::size_t>* used_views) const {
    if (used_views) used_views->clear();
    const int n = n_views();
    if (n < MIN_VIEWS)
        return {std::nullopt, "Only " + std::to_string(n) + " " + views_word(n) + " captured — need at least " +
                                  std::to_string(MIN_VIEWS) + " (" + std::to_string(RECOMMENDED_VIEWS) +
                                  "+ recommended)."};
    if (!image_size_) return {std::nullopt, "No frame size recorded — capture a view first."};
    const std::optional<Outcome> outcome = _solve_dropping_bad_views();
    if (!outcome)
        return {std::nullopt,
                "Calibration failed: no usable combination of the captured views. Recapture, varying the board's "
                "angle and distance more between shots."};
    if (used_views) *used_views = outcome->used;
    const CalibrationResult result{.mtx = outcome->fit.K,
                                   .dist = outcome->fit.D,
                                   .rms = outcome->fit.rms,
                                   .n_views = outcome->n_used,
                                   .image_size = *image_size_};
    std::string message = "Calibrated from " + std::to_string(outcome->n_used) + " " + views_word(outcome->n_used) +
                          " — reprojection error " + foundation::format_fixed(result.rms, 3) + " px.";
    if (outcome->n_dropped != 0)
        message += " Discarded " + std::to_string(outcome->n_dropped) + " ill-conditioned " +
                   views_word(outcome->n_dropped) + ".";
    if (result.suspect())
        message += " That's above " + foundation::format_fixed(RMS_WARN_PX, 1) +
                   " px; consider recapturing with a flatter board and more varied poses.";
    return {result, message};
}

}  // namespace tarkel::doa
