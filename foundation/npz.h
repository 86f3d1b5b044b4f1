#pragma once
#include "foundation/error.h"  // NpzError's base

#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Arrays in the dense-array library's file forms: one NPY array (a short header naming element
// type, shape and memory order, then the raw elements) and NPZ archives of them (a ZIP whose
// members are "<name>.npy"). The writer stores what that library itself writes: NPY version 1.0
// headers laid out byte for byte as it lays them out, little-endian, row-major, every member
// deflated. The reader takes any NPY version 1 to 3, either byte order, row- or column-major
// order, every numeric element type (booleans, integers, reals of 2, 4 and 8 bytes, complex
// numbers) and fixed-width text, and converts on request.
//
// Archives come from outside, so the reader is careful: an object array (serialised program
// objects), a structured array and raw bytes are refused, never decoded; a member's declared
// shape must account for its payload exactly (checked for overflow), and a member of texts of
// width 0 must hold at least a byte per element, before anything is allocated for it; a member
// larger than MAX_MEMBER_BYTES is refused; nothing is extracted to disk. A member is inflated in
// two steps: its header first, which the caller may check against what it expects (a single text,
// the bins of a calibration), then its elements, no further than the header declares. Every
// refusal is an NpzError naming the file and the member.
//
//     write_npz(path, {{"angles", NpyArray::from_f8({37}, angles)}, ...});
//     NpzReader npz(path, std::uint64_t{256} << 20);
//     if (npz.contains("noise_psd")) noise = npz.read("noise_psd").to_f32();
namespace tarkel::foundation {

/// A file that is no NPZ archive, a missing, damaged or refused member, or an element that does
/// not convert; the message names the file and the member.
class NpzError : public tarkel::Error {
public:
    using Error::Error;
};

/// One array as an NPY file holds it. Plain value.
class NpyArray {
public:
    /// Element kinds the reader accepts: boolean, signed and unsigned integer, real, complex,
    /// fixed-width Unicode text (code points of 4 bytes) and fixed-width byte text.
    enum class Kind { boolean, integer, unsigned_integer, real, complex, unicode, bytes };

    /// float64, float32, complex64, int64 and text arrays, little-endian and row-major (an empty
    /// shape is one element); `values` must hold the shape's product of elements (InternalError
    /// otherwise). Text arrays are as wide as their longest element in code points (at least 1),
    /// shorter ones filled with NUL code points.
    [[nodiscard]] static NpyArray from_f8(std::vector<std::size_t> shape, std::span<const double> values);
    [[nodiscard]] static NpyArray from_f4(std::vector<std::size_t> shape, std::span<const float> values);
    [[nodiscard]] static NpyArray from_c8(std::vector<std::size_t> shape, std::span<const std::complex<float>> values);
    [[nodiscard]] static NpyArray from_i8(std::vector<std::size_t> shape, std::span<const std::int64_t> values);
    [[nodiscard]] static NpyArray from_texts(std::vector<std::size_t> shape, std::span<const std::string> utf8);

    /// Reads one NPY file. `label` names the array in messages ("data.npz: member 'x'").
    /// Throws NpzError "<label> is not an NPY array (<why>)", "<label> holds serialised objects;
    /// refused", "<label> holds a structured array; refused", "<label> holds raw bytes; refused",
    /// "<label> has the unsupported element type '<descr>'" or "<label> is damaged (<n> bytes,
    /// <m> expected)".
    [[nodiscard]] static NpyArray parse(std::string_view npy, std::string label = "array");

    /// The NPY file: a version 1.0 header as the dense-array library writes it, then the elements.
    [[nodiscard]] std::string to_npy() const;

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    /// The element type as the header spells it: "<f8", "<U12", "|b1".
    [[nodiscard]] std::string descr() const;
    [[nodiscard]] const std::vector<std::size_t>& shape() const noexcept { return shape_; }
    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool is_text() const noexcept { return kind_ == Kind::unicode || kind_ == Kind::bytes; }

    /// Every element converted, in row-major order. A complex element converts to a real by its
    /// real part, a real to a complex with a zero imaginary part, all exactly but to float32 (to
    /// nearest); integers from reals truncate toward zero. Throws NpzError "<label> holds text, not numbers" for a
    /// text array, and "<label> value <v> does not convert to an integer" for a non-finite or
    /// out-of-range real.
    [[nodiscard]] std::vector<double> to_f64() const;
    [[nodiscard]] std::vector<std::complex<double>> to_c128() const;
    [[nodiscard]] std::vector<float> to_f32() const;
    [[nodiscard]] std::vector<std::int64_t> to_i64() const;
    /// Every element as UTF-8 text with its trailing NULs stripped: Unicode code points that are
    /// not characters (surrogates, values past U+10FFFF) become U+FFFD, byte texts are decoded as
    /// UTF-8 with replacement. Throws NpzError "<label> holds numbers, not text" otherwise.
    [[nodiscard]] std::vector<std::string> to_texts() const;

    friend bool operator==(const NpyArray& a, const NpyArray& b) {
        return a.kind_ == b.kind_ && a.item_size_ == b.item_size_ && a.shape_ == b.shape_ && a.payload_ == b.payload_;
    }

private:
    NpyArray() = default;
    // A little-endian, row-major array of `values` of `kind`, one element of sizeof(T) bytes each.
    template <class T>
    static NpyArray from_elements(Kind kind, std::vector<std::size_t> shape, std::span<const T> values);
    static std::size_t count_of(const std::vector<std::size_t>& shape);
    template <class T>
    T element(std::size_t index) const;
    double real_element(std::size_t index) const;

    Kind kind_ = Kind::real;
    std::size_t item_size_ = 8;
    std::vector<std::size_t> shape_;
    std::string payload_;  // row-major, little-endian elements
    std::string label_ = "array";
};

/// Largest uncompressed member the reader accepts: 1 GiB.
inline constexpr std::uint64_t MAX_MEMBER_BYTES = std::uint64_t{1} << 30;

/// Longest NPY header dictionary the reader takes: 1 MiB (the dense-array library writes headers of
/// a few hundred bytes and reads none past 10,000 unless told to).
inline constexpr std::uint64_t MAX_HEADER_BYTES = std::uint64_t{1} << 20;

/// Most members an archive may hold: the program's archives hold a few dozen arrays at most (a
/// calibration about ten), and one of a million empty members cost seconds before one was read.
inline constexpr std::uint64_t MAX_MEMBERS = 4096;

/// What a member's NPY header declares, known before any of its elements is inflated.
struct NpyHeader {
    NpyArray::Kind kind = NpyArray::Kind::real;
    std::size_t item_size = 0;  ///< bytes per element (4 per code point of a Unicode text)
    std::vector<std::size_t> shape;
    std::size_t count = 0;  ///< elements: the product of the shape (an empty shape is one)

    [[nodiscard]] bool is_text() const noexcept {
        return kind == NpyArray::Kind::unicode || kind == NpyArray::Kind::bytes;
    }
};

/// A caller's test of a member's header, run before the member's elements are inflated; it throws
/// to refuse the member.
using NpyHeaderCheck = std::function<void(const NpyHeader&)>;

/// Writes `members` as one NPZ archive at `path`, each as "<name>.npy", deflated, in the given
/// order, through a temporary sibling renamed into place (a failed write leaves an existing file
/// whole). The members are stamped with SOURCE_DATE_EPOCH when the environment sets it, so such a
/// write gives the same bytes every time; else with the current time. Throws std::filesystem::filesystem_error, or NpzError for a failure of the archive
/// writer.
void write_npz(const std::filesystem::path& path, std::span<const std::pair<std::string, NpyArray>> members);

/// An NPZ archive open for reading. The file is read once, at construction; members are
/// decompressed only when read. One thread at a time.
class NpzReader {
public:
    /// Reads the file through read_regular_file with the caller's cap on its size. Throws
    /// std::filesystem::filesystem_error (the file layer's text) for a file that cannot be read,
    /// FileRefusedError for one that is no regular file or larger than `max_bytes`, NpzError
    /// "<path>: more than 4096 members; refused" (MAX_MEMBERS, counted in the archive's directory
    /// before any member is looked at), "<path>: not an NPZ archive (<archive reader's reason>)"
    /// otherwise, or "<path>: member '<name>' is stored twice; refused" for two members of one name
    /// (".npy" taken off).
    NpzReader(const std::filesystem::path& path, std::uint64_t max_bytes);

    /// The members' names, ".npy" taken off where present, in archive order.
    [[nodiscard]] const std::vector<std::string>& names() const noexcept { return names_; }
    [[nodiscard]] bool contains(std::string_view name) const;
    /// The member `name` (without ".npy"). Only its NPY header is inflated before the header is
    /// checked: `check` (when given) sees what it declares, and the member is refused when it
    /// declares more than 1 GiB or a size other than the archive's entry declares; the elements
    /// are then inflated up to the declared size and no further. `label` names the array in the
    /// header's and the elements' messages ("<path>: member '<name>'" when empty). Throws NpzError
    /// "<path>: member '<name>' missing", "<path>: member '<name>' is damaged (<reason>)",
    /// "<path>: member '<name>' is larger than 1 GiB; refused", "<path>: member '<name>' inflates
    /// past its declared <n> bytes; refused", what `check` throws, or what NpyArray::parse throws.
    [[nodiscard]] NpyArray read(std::string_view name, const NpyHeaderCheck& check = {}, std::string label = {}) const;
    /// What the member's NPY header declares, with only the header inflated; throws as read() does
    /// before its check.
    [[nodiscard]] NpyHeader header(std::string_view name) const;
    /// The member's NPY bytes as stored, decompressed, no further than the size the archive's entry
    /// declares (at most 1 GiB); throws as read() does before parsing.
    [[nodiscard]] std::string read_raw(std::string_view name) const;

private:
    // The member's bytes: as stored for an empty `layout_label` (which names the array in the
    // header's messages otherwise); up to its header, whose declarations go to `header_only`,
    // when that is given; else the whole member, once `check` has passed its header.
    std::string inflate(std::string_view name, const std::string& layout_label, const NpyHeaderCheck* check,
                        NpyHeader* header_only) const;
    std::string member_label(std::string_view name) const;

    std::string path_text_;
    std::string bytes_;
    std::vector<std::string> names_;
    std::vector<std::string> entry_names_;  // as stored, parallel to names_
};

}  // namespace tarkel::foundation
