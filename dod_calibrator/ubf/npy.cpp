/*
 * Writes a vector of doubles as a .npy file and reads one back, refusing whatever is not exactly
 * the one-axis form. The writer builds signature, header length, padded header and raw values in
 * one string before anything reaches the disk. The reader runs its checks in an order where each
 * makes the next access valid: size and signature, version, header length, the parsed dictionary,
 * then the byte count of the data. Only after these does it allocate and copy the values.
 */
#include "dod_calibrator/ubf/npy.h"

#include "foundation/file_io.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarkel::ubf {
namespace {

static_assert(std::endian::native == std::endian::little, "the .npy data is copied as little-endian doubles");

// The length is given because the last version byte is a NUL, at which a view made from the bare
// literal would stop.
constexpr std::string_view MAGIC("\x93NUMPY\x01\x00", 8);
constexpr std::size_t PREAMBLE = 10;  // magic, version, header length
// numpy aligns the data to this many bytes from the file's start.
constexpr std::size_t ALIGNMENT = 64;

// The header dictionary's one form: three known keys, their values as numpy writes them.
struct Header {
    std::optional<std::string> descr;
    std::optional<bool> fortran_order;
    std::optional<std::vector<std::size_t>> shape;
};

// A cursor over the header text that reports errors without throwing. After a failure the cursor
// stands at the end, so the loops run out by themselves and callers need not test each step.
class HeaderParser {
public:
    // The text is only viewed: the file's bytes must outlive the parser.
    explicit HeaderParser(std::string_view text) : text_(text) {}

    // The dictionary, with nothing after it but spaces and the closing newline.
    std::string parse(Header& header) {
        expect('{');
        while (true) {
            skip_spaces();
            if (peek() == '}') break;
            const std::string key = quoted();
            expect(':');
            // Keys may come in any order, but a repeated one finds its field filled and ends in
            // the refusal below.
            if (key == "descr" && !header.descr)
                header.descr = quoted();
            else if (key == "fortran_order" && !header.fortran_order)
                header.fortran_order = boolean();
            else if (key == "shape" && !header.shape)
                header.shape = tuple();
            else
                return "unexpected key '" + key + "'";
            skip_spaces();
            if (peek() != ',') break;
            ++at_;
        }
        expect('}');
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
        // After an earlier failure at_ equals the size, so the first test settles it and
        // text_[at_] is not read past the end.
        if (at_ + 1 != text_.size() || text_[at_] != '\n') fail("the header does not end in a newline");
        return {};
    }

    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    void fail(const std::string& what) {
        // The first message is kept, as later ones only follow from it.
        if (error_.empty()) error_ = what;
        at_ = text_.size();
    }
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    void skip_spaces() {
        while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    }
    void expect(char c) {
        skip_spaces();
        if (peek() != c) return fail(std::string("expected '") + c + "' in the header");
        ++at_;
    }
    std::string quoted() {
        skip_spaces();
        if (peek() != '\'') {
            fail("expected a quoted name in the header");
            return {};
        }
        const std::size_t end = text_.find('\'', at_ + 1);
        if (end == std::string_view::npos) {
            fail("an unterminated name in the header");
            return {};
        }
        std::string out(text_.substr(at_ + 1, end - at_ - 1));
        at_ = end + 1;
        return out;
    }
    bool boolean() {
        skip_spaces();
        for (const auto& [word, value] : {std::pair{std::string_view("True"), true}, {"False", false}})
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return value;
            }
        fail("fortran_order is not True or False");
        return false;
    }
    std::vector<std::size_t> tuple() {
        std::vector<std::size_t> dims;
        expect('(');
        while (!failed()) {
            skip_spaces();
            if (peek() == ')') break;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) {
                fail("the shape holds something other than whole numbers");
                break;
            }
            std::size_t v = 0;
            while (std::isdigit(static_cast<unsigned char>(peek()))) {
                // Leaves room for the largest digit: any v that passes gives at most v * 10 + 9 <=
                // SIZE_MAX.
                if (v > (SIZE_MAX - 9) / 10) {
                    fail("the shape is too large");
                    return dims;
                }
                v = v * 10 + static_cast<std::size_t>(text_[at_++] - '0');
            }
            dims.push_back(v);
            skip_spaces();
            // After a comma the loop looks for ')' again, so both (5,) and (5) give one axis; ()
            // gives none, which read_npy refuses.
            if (peek() != ',') break;
            ++at_;
        }
        expect(')');
        return dims;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

std::string header_text(std::size_t n) {
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(n) + ",), }";
    const std::size_t total = PREAMBLE + dict.size() + 1;
    // For n = 3 the dictionary has 57 characters, so total is 10 + 57 + 1 = 68 and 60 spaces bring
    // the data to byte 128. The outer remainder adds nothing when total is already a multiple of
    // 64.
    dict.append((ALIGNMENT - total % ALIGNMENT) % ALIGNMENT, ' ');
    dict.push_back('\n');
    return dict;
}

}  // namespace

void write_npy(const std::filesystem::path& path, std::span<const double> values) {
    const std::string header = header_text(values.size());
    std::string bytes(MAGIC);
    // The header length goes low byte first, as read_npy puts it together again.
    bytes.push_back(static_cast<char>(header.size() & 0xFF));
    bytes.push_back(static_cast<char>(header.size() >> 8));
    bytes += header;
    if (!values.empty()) bytes.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
    try {
        foundation::write_file_atomically(path, bytes);
    } catch (const std::filesystem::filesystem_error& error) {
        throw NpyError("cannot write " + path.string() + ": " + error.code().message());
    }
}

std::vector<double> read_npy(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = foundation::read_file(path);
    } catch (const std::filesystem::filesystem_error& error) {
        throw NpyError("cannot read " + path.string() + ": " + error.code().message());
    }
    const auto refuse = [&](const std::string& what) {
        return NpyError(path.string() + " is not a one-axis float64 .npy array: " + what);
    };
    if (bytes.size() < PREAMBLE || std::string_view(bytes).substr(0, 6) != MAGIC.substr(0, 6))
        throw refuse("no .npy signature");
    if (std::string_view(bytes).substr(6, 2) != MAGIC.substr(6, 2)) throw refuse("not format version 1.0");
    // Without the unsigned casts a byte above 0x7F could be sign-extended and set the high bits of
    // the length.
    const std::size_t header_size =
        static_cast<unsigned char>(bytes[8]) | (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    if (bytes.size() < PREAMBLE + header_size) throw refuse("the header is cut short");
    Header header;
    HeaderParser parser(std::string_view(bytes).substr(PREAMBLE, header_size));
    const std::string unexpected = parser.parse(header);
    if (!unexpected.empty()) throw refuse(unexpected);
    if (parser.failed()) throw refuse(parser.error());
    // An absent key compares unequal to any value, so here and for fortran_order it is refused
    // too.
    if (header.descr != "<f8") throw refuse("the values are not little-endian float64");
    if (header.fortran_order != false) throw refuse("fortran_order is not False");
    if (!header.shape || header.shape->size() != 1) throw refuse("the array does not have one axis");
    const std::size_t n = header.shape->front(), data = bytes.size() - PREAMBLE - header_size;
    // The division comes first because n is whatever the header claims: n = 2^61 would wrap n * 8
    // to 0 in 64 bits and match an empty file body. The second test catches leftovers, such as 20
    // bytes for 2 values.
    if (n > data / sizeof(double) || data != n * sizeof(double))
        throw refuse("the data holds " + std::to_string(data) + " bytes for " + std::to_string(n) + " values");
    std::vector<double> values(n);
    // Copied bytewise, since the data's place in the string need not be aligned for a double.
    if (n) std::memcpy(values.data(), bytes.data() + PREAMBLE + header_size, data);
    return values;
}

}  // namespace tarkel::ubf
