#include "foundation/npz.h"

#include "foundation/file_io.h"
#include "foundation/keyed_hash.h"
#include "foundation/text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tarkel::foundation {
namespace {

constexpr std::string_view MAGIC = "\x93NUMPY";
constexpr std::size_t ARRAY_ALIGN = 64;
// The dense-array library leaves room in every header for the first axis to grow to this many
// digits, so its header can be rewritten in place; ours must carry the same padding to match it.
constexpr std::size_t GROWTH_AXIS_MAX_DIGITS = 21;

static_assert(std::endian::native == std::endian::little, "the NPY layer assumes a little-endian machine");

// ---- header values: the small Python literal subset NPY headers are written in ----

struct Literal;
using LiteralList = std::vector<Literal>;
struct Literal {
    std::variant<std::string, std::int64_t, bool, std::monostate, LiteralList> value;
    bool is_list = false;  // "[...]" rather than "(...)"
};

class HeaderParser {
public:
    explicit HeaderParser(std::string_view text) : text_(text) {}

    Literal parse_value() {
        skip_space();
        if (pos_ >= text_.size()) fail("the header ends early");
        const char c = text_[pos_];
        if (c == '\'' || c == '"') return Literal{parse_string()};
        if (c == '(' || c == '[') return parse_sequence(c == '(' ? ')' : ']');
        if (c == '-' || (c >= '0' && c <= '9')) return parse_int();
        if (take_word("True")) return Literal{true};
        if (take_word("False")) return Literal{false};
        if (take_word("None")) return Literal{std::monostate{}};
        fail("unexpected character in the header");
    }

    // The header dictionary: key texts to values.
    std::vector<std::pair<std::string, Literal>> parse_dict() {
        skip_space();
        expect('{');
        std::vector<std::pair<std::string, Literal>> items;
        for (;;) {
            skip_space();
            if (peek('}')) {
                ++pos_;
                break;
            }
            std::string key = parse_string();
            skip_space();
            expect(':');
            items.emplace_back(std::move(key), parse_value());
            skip_space();
            if (peek(','))
                ++pos_;
            else if (!peek('}'))
                fail("the header dictionary is malformed");
        }
        return items;
    }

    [[noreturn]] static void fail(const std::string& why) { throw std::invalid_argument(why); }

private:
    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t')) ++pos_;
    }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    void expect(char c) {
        if (!peek(c)) fail(std::string("expected '") + c + "' in the header");
        ++pos_;
    }
    bool take_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    std::string parse_string() {
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) fail("expected a text in the header");
        const char quote = text_[pos_++];
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != quote) {
            if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
            out += text_[pos_++];
        }
        if (pos_ >= text_.size()) fail("a text in the header is not closed");
        ++pos_;
        return out;
    }
    Literal parse_int() {
        const std::size_t start = pos_;
        if (peek('-')) ++pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        // Old writers put an "L" after long integers.
        const std::string_view digits = text_.substr(start, pos_ - start);
        if (peek('L')) ++pos_;
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size()) fail("a number in the header is out of range");
        return Literal{value};
    }
    Literal parse_sequence(char close) {
        const bool is_list = close == ']';
        ++pos_;
        LiteralList items;
        for (;;) {
            skip_space();
            if (peek(close)) {
                ++pos_;
                break;
            }
            items.push_back(parse_value());
            skip_space();
            if (peek(','))
                ++pos_;
            else if (!peek(close))
                fail("a sequence in the header is malformed");
        }
        Literal out{std::move(items)};
        out.is_list = is_list;
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct ElementType {
    NpyArray::Kind kind;
    std::size_t item_size;
    bool big_endian;
};

std::string quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// The element type a descr text names; nullopt for a type this reader does not take.
std::optional<ElementType> element_type(std::string_view descr, const std::string& label) {
    if (descr.empty()) return std::nullopt;
    bool big_endian = false;
    if (descr[0] == '<' || descr[0] == '>' || descr[0] == '|' || descr[0] == '=') {
        big_endian = descr[0] == '>';
        descr.remove_prefix(1);
    }
    if (descr.empty()) return std::nullopt;
    const char code = descr[0];
    if (code == 'O') throw NpzError(label + " holds serialised objects; refused");
    if (code == 'V') throw NpzError(label + " holds raw bytes; refused");
    std::size_t size = 0;
    const std::string_view digits = descr.substr(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    using Kind = NpyArray::Kind;
    switch (code) {
        case 'b':
            if (size == 1) return ElementType{Kind::boolean, 1, false};
            break;
        case 'i':
        case 'u':
            if (size == 1 || size == 2 || size == 4 || size == 8)
                return ElementType{code == 'i' ? Kind::integer : Kind::unsigned_integer, size, big_endian};
            break;
        case 'f':
            if (size == 2 || size == 4 || size == 8) return ElementType{Kind::real, size, big_endian};
            break;
        case 'c':
            if (size == 8 || size == 16) return ElementType{Kind::complex, size, big_endian};
            break;
        case 'U':
            if (size <= std::numeric_limits<std::size_t>::max() / 4)
                return ElementType{Kind::unicode, size * 4, big_endian};
            break;
        case 'S':
            return ElementType{Kind::bytes, size, false};
        default:
            break;
    }
    return std::nullopt;
}

// Bytes per swapped unit: a complex number swaps its two halves, a text its code points.
std::size_t swap_unit(const ElementType& type) {
    switch (type.kind) {
        case NpyArray::Kind::complex:
            return type.item_size / 2;
        case NpyArray::Kind::unicode:
            return 4;
        case NpyArray::Kind::bytes:
        case NpyArray::Kind::boolean:
            return 1;
        default:
            return type.item_size;
    }
}

std::string shape_repr(const std::vector<std::size_t>& shape) {
    std::vector<std::string> extents;
    for (std::size_t e : shape) extents.push_back(std::to_string(e));
    return literal_tuple(extents);
}

float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = (h >> 15) & 1u;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    const std::uint32_t mantissa = h & 0x3ffu;
    float magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    else
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    return sign ? -magnitude : magnitude;
}

std::size_t checked_product(const std::vector<std::size_t>& shape, std::size_t item_size, bool& overflow) {
    std::size_t n = item_size;
    overflow = false;
    for (std::size_t e : shape) {
        if (e != 0 && n > std::numeric_limits<std::size_t>::max() / e) overflow = true;
        n *= e;
    }
    return n;
}

// The archive reader's reason, on one line: some of its texts end in a line break.
std::string archive_reason(archive* a) {
    const char* text = archive_error_string(a);
    std::string reason = text ? std::string(text) : std::string();
    while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
    return reason.empty() ? std::string("unknown archive error") : reason;
}

struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveRead = std::unique_ptr<archive, ArchiveReadDeleter>;

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The records of the archive's central directory as the archive reader walks them, counted no
// further than one past `most`: the reader takes in every record, from where it finds the
// directory's start to an end record, before it hands out the first member (a million cost
// seconds and hundreds of megabytes). It starts at the 64-bit end record's offset where there is
// one (that record's size unread) and else at the end record's position less the directory's
// size, and looks forward from there for the first record's signature, since data in front of an
// archive leaves its offsets too small and a size may say anything. Both starts are walked and
// the larger count taken, so no record the reader would take goes uncounted. 0 where no directory
// is found: the archive reader then refuses the file itself.
std::uint64_t directory_records(std::string_view zip, std::uint64_t most) {
    constexpr std::size_t END_RECORD = 22, END_LOCATOR = 20, END64_RECORD = 56, RECORD = 46;
    if (zip.size() < END_RECORD) return 0;
    // The end record is the last one that fits: it trails the file, before a comment of at most 64 KiB.
    const std::size_t lowest = zip.size() >= END_RECORD + 0xffff ? zip.size() - END_RECORD - 0xffff : 0;
    std::size_t end = zip.size() - END_RECORD;
    while (zip.substr(end, 4) != "PK\x05\x06") {
        if (end == lowest) return 0;
        --end;
    }
    std::vector<std::uint64_t> starts;
    if (const std::uint64_t size = little_endian(zip, end + 12, 4); size <= end) starts.push_back(end - size);
    // An archive of more than 65,535 members gives its directory in the 64-bit end record, where
    // the record's locator says.
    if (end >= END_LOCATOR && zip.substr(end - END_LOCATOR, 4) == "PK\x06\x07") {
        const std::uint64_t at = little_endian(zip, end - END_LOCATOR + 8, 8);
        // Compared as a distance: an offset near 2^64 plus the record's size would wrap around.
        if (at < zip.size() && zip.size() - at >= END64_RECORD)
            starts.push_back(little_endian(zip, static_cast<std::size_t>(at) + 48, 8));
    }
    std::uint64_t most_records = 0;
    for (const std::uint64_t start : starts) {
        if (start >= zip.size()) continue;
        std::size_t at = static_cast<std::size_t>(start);
        // The first signature of a record or an end record from there on.
        for (; (at = zip.find("PK", at)) != std::string_view::npos; ++at) {
            const std::string_view signature = zip.substr(at, 4);
            if (signature == "PK\x01\x02" || signature == "PK\x05\x06" || signature == "PK\x06\x06") break;
        }
        if (at == std::string_view::npos) continue;
        std::uint64_t records = 0;
        for (; at + RECORD <= zip.size() && zip.substr(at, 4) == "PK\x01\x02" && records <= most;
             at +=
             RECORD + little_endian(zip, at + 28, 2) + little_endian(zip, at + 30, 2) + little_endian(zip, at + 32, 2))
            ++records;
        most_records = std::max(most_records, records);
    }
    return most_records;
}

ArchiveRead open_zip(const std::string& bytes) {
    ArchiveRead a(archive_read_new());
    if (!a) throw std::bad_alloc();
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw std::runtime_error(archive_reason(a.get()));
    return a;
}

std::string entry_pathname(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    return name ? std::string(name) : std::string();
}

}  // namespace

// ---- NpyArray ----

namespace {

template <class T>
std::string le_bytes(std::span<const T> values) {
    std::string out(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
}

}  // namespace

template <class T>
NpyArray NpyArray::from_elements(Kind kind, std::vector<std::size_t> shape, std::span<const T> values) {
    NpyArray a;
    a.kind_ = kind;
    a.item_size_ = sizeof(T);
    if (values.size() != count_of(shape)) throw InternalError("array values do not fill their shape");
    a.shape_ = std::move(shape);
    a.payload_ = le_bytes(values);
    return a;
}

NpyArray NpyArray::from_f8(std::vector<std::size_t> shape, std::span<const double> values) {
    return from_elements(Kind::real, std::move(shape), values);
}

NpyArray NpyArray::from_f4(std::vector<std::size_t> shape, std::span<const float> values) {
    return from_elements(Kind::real, std::move(shape), values);
}

NpyArray NpyArray::from_c8(std::vector<std::size_t> shape, std::span<const std::complex<float>> values) {
    return from_elements(Kind::complex, std::move(shape), values);
}

NpyArray NpyArray::from_i8(std::vector<std::size_t> shape, std::span<const std::int64_t> values) {
    return from_elements(Kind::integer, std::move(shape), values);
}

NpyArray NpyArray::from_texts(std::vector<std::size_t> shape, std::span<const std::string> utf8) {
    if (utf8.size() != count_of(shape)) throw InternalError("array values do not fill their shape");
    std::vector<std::u32string> points;
    std::size_t width = 1;
    for (const std::string& text : utf8) {
        points.push_back(code_points(text));
        width = std::max(width, points.back().size());
    }
    NpyArray a;
    a.kind_ = Kind::unicode;
    a.item_size_ = width * 4;
    a.shape_ = std::move(shape);
    a.payload_.assign(points.size() * a.item_size_, '\0');
    for (std::size_t i = 0; i < points.size(); ++i)
        std::memcpy(a.payload_.data() + i * a.item_size_, points[i].data(), points[i].size() * 4);
    return a;
}

std::size_t NpyArray::count_of(const std::vector<std::size_t>& shape) {
    std::size_t n = 1;
    for (std::size_t e : shape) n *= e;
    return n;
}

std::size_t NpyArray::size() const noexcept { return count_of(shape_); }

std::string NpyArray::descr() const {
    switch (kind_) {
        case Kind::boolean:
            return "|b1";
        case Kind::integer:
            return (item_size_ == 1 ? "|i" : "<i") + std::to_string(item_size_);
        case Kind::unsigned_integer:
            return (item_size_ == 1 ? "|u" : "<u") + std::to_string(item_size_);
        case Kind::real:
            return "<f" + std::to_string(item_size_);
        case Kind::complex:
            return "<c" + std::to_string(item_size_);
        case Kind::unicode:
            return "<U" + std::to_string(item_size_ / 4);
        case Kind::bytes:
            return "|S" + std::to_string(item_size_);
    }
    return "";
}

std::string NpyArray::to_npy() const {
    std::string header = "{'descr': '" + descr() + "', 'fortran_order': False, 'shape': " + shape_repr(shape_) + ", }";
    if (!shape_.empty()) {
        const std::size_t digits = std::to_string(shape_[0]).size();
        header.append(GROWTH_AXIS_MAX_DIGITS - std::min(digits, GROWTH_AXIS_MAX_DIGITS), ' ');
    }
    // Magic, two version bytes and the two-byte length, then the header ending in a line break,
    // padded with blanks so the elements start on an ARRAY_ALIGN boundary.
    const std::size_t fixed = MAGIC.size() + 2 + 2;
    const std::size_t unpadded = fixed + header.size() + 1;
    const std::size_t pad = ARRAY_ALIGN - unpadded % ARRAY_ALIGN;
    header.append(pad, ' ');
    header += '\n';
    const auto length = static_cast<std::uint16_t>(header.size());
    std::string out(MAGIC);
    out += '\x01';
    out += '\x00';
    out += static_cast<char>(length & 0xff);
    out += static_cast<char>(length >> 8);
    out += header;
    out += payload_;
    return out;
}

namespace {

// The bytes before an NPY file's header dictionary: the magic, the version and the header's
// length, at most PREAMBLE_BYTES of them.
constexpr std::size_t PREAMBLE_BYTES = 12;

struct Preamble {
    std::size_t offset = 0;  // where the header dictionary starts
    std::size_t header_length = 0;
};

// The preamble of `npy`, or why it has none.
std::variant<Preamble, std::string> preamble_of(std::string_view npy) {
    if (npy.size() < MAGIC.size() + 2 || npy.substr(0, MAGIC.size()) != MAGIC) return std::string("no NPY magic");
    const auto major = static_cast<unsigned char>(npy[MAGIC.size()]);
    const std::size_t offset = MAGIC.size() + 2;
    const std::size_t width = major == 1 ? 2 : (major == 2 || major == 3) ? 4 : 0;
    if (width == 0) return "version " + std::to_string(major) + " is not known";
    if (npy.size() < offset + width) return std::string("the header is cut short");
    return Preamble{offset + width, static_cast<std::size_t>(little_endian(npy, offset, width))};
}

// A header's declarations: the element type, the memory order, the shape and where the elements
// start. Throws NpzError as NpyArray::parse does for everything the header alone decides.
struct Layout {
    ElementType type;
    bool fortran = false;
    std::vector<std::size_t> shape;
    std::size_t offset = 0;
};

Layout layout_of(std::string_view npy, const std::string& label) {
    const auto not_npy = [&](const std::string& why) { return NpzError(label + " is not an NPY array (" + why + ")"); };
    const std::variant<Preamble, std::string> preamble = preamble_of(npy);
    if (const auto* why = std::get_if<std::string>(&preamble)) throw not_npy(*why);
    std::size_t offset = std::get<Preamble>(preamble).offset;
    const std::size_t header_length = std::get<Preamble>(preamble).header_length;
    if (npy.size() - offset < header_length) throw not_npy("the header is cut short");
    const std::string_view header = npy.substr(offset, header_length);
    offset += header_length;

    std::vector<std::pair<std::string, Literal>> dict;
    try {
        dict = HeaderParser(header).parse_dict();
    } catch (const std::invalid_argument& e) {
        throw not_npy(e.what());
    }
    const auto find = [&](std::string_view key) -> const Literal* {
        for (const auto& [k, v] : dict)
            if (k == key) return &v;
        return nullptr;
    };
    const Literal* descr = find("descr");
    const Literal* fortran = find("fortran_order");
    const Literal* shape_value = find("shape");
    if (!descr || !fortran || !shape_value) throw not_npy("the header lacks descr, fortran_order or shape");
    if (std::holds_alternative<LiteralList>(descr->value)) throw NpzError(label + " holds a structured array; refused");
    const auto* descr_text = std::get_if<std::string>(&descr->value);
    const auto* fortran_flag = std::get_if<bool>(&fortran->value);
    const auto* shape_items = std::get_if<LiteralList>(&shape_value->value);
    if (!descr_text || !fortran_flag || !shape_items) throw not_npy("the header's values are of the wrong kind");
    std::vector<std::size_t> shape;
    for (const Literal& item : *shape_items) {
        const auto* extent = std::get_if<std::int64_t>(&item.value);
        if (!extent || *extent < 0) throw not_npy("the shape is not a list of extents");
        shape.push_back(static_cast<std::size_t>(*extent));
    }
    const std::optional<ElementType> type = element_type(*descr_text, label);
    if (!type) throw NpzError(label + " has the unsupported element type " + quote(*descr_text));
    return Layout{*type, *fortran_flag, std::move(shape), offset};
}

// Texts of width 0 take no payload bytes, so any shape fits the payload's size, yet each one
// still becomes a text when read: the member must hold at least a byte for every element.
void require_byte_per_empty_text(const Layout& layout, std::size_t member_bytes, const std::string& label) {
    if (layout.type.item_size != 0) return;
    bool count_overflow = false;
    const std::size_t count = checked_product(layout.shape, 1, count_overflow);
    if (count_overflow || count > member_bytes)
        throw NpzError(label + " is damaged (" +
                       (count_overflow ? std::string("more elements of width 0 than can be addressed")
                                       : std::to_string(count) + " elements of width 0 in " +
                                             std::to_string(member_bytes) + " bytes") +
                       ")");
}

}  // namespace

NpyArray NpyArray::parse(std::string_view npy, std::string label) {
    const Layout layout = layout_of(npy, label);
    const ElementType* type = &layout.type;
    const std::vector<std::size_t>& shape = layout.shape;
    const std::size_t offset = layout.offset;
    bool overflow = false;
    const std::size_t expected = checked_product(shape, type->item_size, overflow);
    const std::size_t got = npy.size() - offset;
    if (overflow || got != expected)
        throw NpzError(label + " is damaged (" + std::to_string(got) + " bytes, " +
                       (overflow ? std::string("more than can be addressed") : std::to_string(expected)) +
                       " expected)");
    require_byte_per_empty_text(layout, npy.size(), label);

    NpyArray a;
    a.kind_ = type->kind;
    a.item_size_ = type->item_size;
    a.shape_ = shape;
    a.label_ = std::move(label);
    a.payload_.assign(npy.substr(offset));
    if (type->big_endian) {
        const std::size_t unit = swap_unit(*type);
        if (unit > 1)
            for (std::size_t i = 0; i + unit <= a.payload_.size(); i += unit)
                std::reverse(a.payload_.begin() + static_cast<std::ptrdiff_t>(i),
                             a.payload_.begin() + static_cast<std::ptrdiff_t>(i + unit));
    }
    if (layout.fortran && shape.size() > 1 && expected > 0) {
        // Column-major to row-major: element (i0, ..., ik) lies at the column-major offset of its index.
        const std::size_t n = count_of(shape);
        std::string row_major(a.payload_.size(), '\0');
        std::vector<std::size_t> index(shape.size(), 0);
        for (std::size_t flat = 0; flat < n; ++flat) {
            std::size_t source = 0;
            for (std::size_t axis = shape.size(); axis-- > 0;) source = source * shape[axis] + index[axis];
            std::memcpy(row_major.data() + flat * a.item_size_, a.payload_.data() + source * a.item_size_,
                        a.item_size_);
            for (std::size_t axis = shape.size(); axis-- > 0;) {
                if (++index[axis] < shape[axis]) break;
                index[axis] = 0;
            }
        }
        a.payload_ = std::move(row_major);
    }
    return a;
}

template <class T>
T NpyArray::element(std::size_t index) const {
    T value;
    std::memcpy(&value, payload_.data() + index * sizeof(T), sizeof(T));
    return value;
}

double NpyArray::real_element(std::size_t i) const {
    switch (kind_) {
        case Kind::boolean:
            return payload_[i] != 0 ? 1.0 : 0.0;
        case Kind::integer:
            switch (item_size_) {
                case 1:
                    return element<std::int8_t>(i);
                case 2:
                    return element<std::int16_t>(i);
                case 4:
                    return element<std::int32_t>(i);
                default:
                    return static_cast<double>(element<std::int64_t>(i));
            }
        case Kind::unsigned_integer:
            switch (item_size_) {
                case 1:
                    return element<std::uint8_t>(i);
                case 2:
                    return element<std::uint16_t>(i);
                case 4:
                    return element<std::uint32_t>(i);
                default:
                    return static_cast<double>(element<std::uint64_t>(i));
            }
        case Kind::real:
            switch (item_size_) {
                case 2:
                    return half_to_float(element<std::uint16_t>(i));
                case 4:
                    return element<float>(i);
                default:
                    return element<double>(i);
            }
        case Kind::complex:
            // The real part, as the dense-array library's conversion to a real type keeps it.
            return item_size_ == 8 ? static_cast<double>(element<float>(2 * i)) : element<double>(2 * i);
        case Kind::unicode:
        case Kind::bytes:
            break;
    }
    throw NpzError(label_ + " holds text, not numbers");
}

std::vector<double> NpyArray::to_f64() const {
    if (is_text()) throw NpzError(label_ + " holds text, not numbers");
    std::vector<double> out(size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = real_element(i);
    return out;
}

std::vector<std::complex<double>> NpyArray::to_c128() const {
    if (is_text()) throw NpzError(label_ + " holds text, not numbers");
    std::vector<std::complex<double>> out(size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kind_ != Kind::complex)
            out[i] = real_element(i);
        else if (item_size_ == 8)
            out[i] = {element<float>(2 * i), element<float>(2 * i + 1)};
        else
            out[i] = {element<double>(2 * i), element<double>(2 * i + 1)};
    }
    return out;
}

std::vector<float> NpyArray::to_f32() const {
    if (is_text()) throw NpzError(label_ + " holds text, not numbers");
    std::vector<float> out(size());
    // Every element but a 64-bit integer past 2^53 is exact in double, so going through it rounds
    // once, to the nearest float32.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = (kind_ == Kind::real && item_size_ == 4) ? element<float>(i) : static_cast<float>(real_element(i));
    return out;
}

std::vector<std::int64_t> NpyArray::to_i64() const {
    if (is_text()) throw NpzError(label_ + " holds text, not numbers");
    std::vector<std::int64_t> out(size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kind_ == Kind::integer && item_size_ == 8) {
            out[i] = element<std::int64_t>(i);
            continue;
        }
        if (kind_ == Kind::unsigned_integer && item_size_ == 8) {
            const std::uint64_t u = element<std::uint64_t>(i);
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                throw NpzError(label_ + " value " + std::to_string(u) + " does not convert to an integer");
            out[i] = static_cast<std::int64_t>(u);
            continue;
        }
        const double v = std::trunc(real_element(i));
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            throw NpzError(label_ + " value " + repr_real(real_element(i)) + " does not convert to an integer");
        out[i] = static_cast<std::int64_t>(v);
    }
    return out;
}

std::vector<std::string> NpyArray::to_texts() const {
    if (!is_text()) throw NpzError(label_ + " holds numbers, not text");
    std::vector<std::string> out;
    const std::size_t n = size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char* start = payload_.data() + i * item_size_;
        if (kind_ == Kind::bytes) {
            std::string_view raw(start, item_size_);
            while (!raw.empty() && raw.back() == '\0') raw.remove_suffix(1);
            out.push_back(utf8_replace(raw));
            continue;
        }
        std::u32string points(item_size_ / 4, U'\0');
        if (!points.empty()) std::memcpy(points.data(), start, item_size_);
        while (!points.empty() && points.back() == U'\0') points.pop_back();
        out.push_back(encode_utf8(points));  // surrogates and values past U+10FFFF become U+FFFD
    }
    return out;
}

// ---- archives ----

namespace {

// The time the members carry: SOURCE_DATE_EPOCH when the environment sets it to a whole number of
// seconds (a build writing files that must come out identical every time), else now.
std::time_t member_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        long long seconds = 0;
        const char* end = epoch + std::strlen(epoch);
        const auto [last, error] = std::from_chars(epoch, end, seconds);
        if (error == std::errc() && last == end && *epoch != '\0') return static_cast<std::time_t>(seconds);
    }
    return std::time(nullptr);
}

}  // namespace

void write_npz(const std::filesystem::path& path, std::span<const std::pair<std::string, NpyArray>> members) {
    TemporarySibling file(path);
    struct WriteDeleter {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, WriteDeleter> a(archive_write_new());
    if (!a) throw std::bad_alloc();
    const auto check = [&](int status) {
        if (status < ARCHIVE_WARN)
            throw NpzError(path.string() + ": cannot write the archive (" + archive_reason(a.get()) + ")");
    };
    // The library's text of a failed write says no more than "Write error"; the system's reason
    // (a full disk, a file-size limit) is what the user can act on.
    const auto check_written = [&](int status) {
        if (status >= ARCHIVE_WARN) return;
        std::string reason = archive_reason(a.get());
        if (const int code = archive_errno(a.get()); code > 0) {
            const std::string system = std::generic_category().message(code);
            if (reason.find(system) == std::string::npos) reason += ": " + system;
        }
        throw NpzError(path.string() + ": cannot write the archive (" + reason + ")");
    };
    check(archive_write_set_format_zip(a.get()));
    check(archive_write_set_options(a.get(), "zip:compression=deflate"));
    check(archive_write_open_fd(a.get(), file.fd()));
    const std::time_t now = member_time();
    for (const auto& [name, array] : members) {
        const std::string bytes = array.to_npy();
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), (name + ".npy").c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_mtime(entry.get(), now, 0);
        check_written(archive_write_header(a.get(), entry.get()));
        if (!bytes.empty() &&
            archive_write_data(a.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
            check_written(ARCHIVE_FATAL);
    }
    check_written(archive_write_close(a.get()));
    a.reset();
    file.commit();
}

NpzReader::NpzReader(const std::filesystem::path& path, std::uint64_t max_bytes)
    : path_text_(path.string()), bytes_(read_regular_file(path, max_bytes)) {
    if (directory_records(bytes_, MAX_MEMBERS) > MAX_MEMBERS)
        throw NpzError(path_text_ + ": more than " + std::to_string(MAX_MEMBERS) + " members; refused");
    try {
        ArchiveRead a = open_zip(bytes_);
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(a.get(), &entry);
            if (status == ARCHIVE_EOF) break;
            if (status < ARCHIVE_WARN) throw std::runtime_error(archive_reason(a.get()));
            std::string stored = entry_pathname(entry);
            std::string name = stored;
            if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".npy") == 0) name.resize(name.size() - 4);
            names_.push_back(std::move(name));
            entry_names_.push_back(std::move(stored));
        }
    } catch (const std::runtime_error& e) {
        throw NpzError(path_text_ + ": not an NPZ archive (" + e.what() + ")");
    }
    // Two members of one name ("w.npy" twice, or "w" beside "w.npy") would each be the one read by
    // some reader: which array the archive holds is not for the reader to guess.
    std::unordered_set<std::string_view, KeyedHash, std::equal_to<>> seen;
    for (const std::string& name : names_)
        if (!seen.insert(name).second) throw NpzError(member_label(name) + " is stored twice; refused");
}

bool NpzReader::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string NpzReader::member_label(std::string_view name) const { return path_text_ + ": member " + quoted(name); }

NpyArray NpzReader::read(std::string_view name, const NpyHeaderCheck& check, std::string label) const {
    if (label.empty()) label = member_label(name);
    return NpyArray::parse(inflate(name, label, check ? &check : nullptr, nullptr), label);
}

NpyHeader NpzReader::header(std::string_view name) const {
    NpyHeader header;
    (void)inflate(name, member_label(name), nullptr, &header);
    return header;
}

std::string NpzReader::read_raw(std::string_view name) const { return inflate(name, std::string(), nullptr, nullptr); }

namespace {

// One archive member, inflated a piece at a time; a failure of the archive reader is an NpzError
// "<label> is damaged (<reason>)".
class MemberInflater {
public:
    MemberInflater(const std::string& archive_bytes, const std::string& stored, const std::string& label)
        : label_(label) {
        guarded([&] {
            a_ = open_zip(archive_bytes);
            archive_entry* entry = nullptr;
            for (;;) {
                const int status = archive_read_next_header(a_.get(), &entry);
                if (status == ARCHIVE_EOF) throw std::runtime_error("the archive changed while it was read");
                if (status < ARCHIVE_WARN) throw std::runtime_error(archive_reason(a_.get()));
                if (entry_pathname(entry) == stored) break;
            }
            if (archive_entry_size_is_set(entry)) declared_ = static_cast<std::uint64_t>(archive_entry_size(entry));
        });
    }

    /// The uncompressed size the archive's entry declares, when it declares one.
    [[nodiscard]] std::optional<std::uint64_t> declared() const { return declared_; }

    /// Appends to `out` until it holds `want` bytes or the member ends, and returns whether the
    /// member holds more than that: a single byte past `want` is inflated to tell.
    bool fill(std::string& out, std::uint64_t want) {
        bool more = false;
        guarded([&] {
            char buffer[1 << 16];
            for (;;) {
                const std::uint64_t room = want > out.size() ? want - out.size() : 0;
                const la_ssize_t got = archive_read_data(
                    a_.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room + 1)));
                if (got < 0) throw std::runtime_error(archive_reason(a_.get()));
                if (got == 0) return;
                out.append(buffer, static_cast<std::size_t>(got));
                if (static_cast<std::uint64_t>(got) > room) {
                    more = true;
                    return;
                }
            }
        });
        return more;
    }

private:
    template <class Step>
    void guarded(Step&& step) {
        try {
            step();
        } catch (const std::runtime_error& e) {
            throw NpzError(label_ + " is damaged (" + e.what() + ")");
        }
    }

    const std::string& label_;
    ArchiveRead a_;
    std::optional<std::uint64_t> declared_;
};

}  // namespace

std::string NpzReader::inflate(std::string_view name, const std::string& layout_label, const NpyHeaderCheck* check,
                               NpyHeader* header_only) const {
    const std::string label = member_label(name);
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) throw NpzError(label + " missing");
    MemberInflater member(bytes_, entry_names_[static_cast<std::size_t>(it - names_.begin())], label);
    const std::optional<std::uint64_t> declared = member.declared();
    const NpzError too_large(label + " is larger than 1 GiB; refused");
    if (declared && *declared > MAX_MEMBER_BYTES) throw too_large;
    const auto past = [&](std::uint64_t size) {
        return NpzError(label + " inflates past its declared " + std::to_string(size) + " bytes; refused");
    };
    std::string npy;
    if (layout_label.empty()) {
        // The bytes as stored: as many as the entry declares, else up to the cap.
        if (member.fill(npy, declared.value_or(MAX_MEMBER_BYTES))) throw declared ? past(*declared) : too_large;
        return npy;
    }

    // The header first; bytes that are no NPY file, or end before their header does, are refused
    // as the parser refuses them.
    bool more = member.fill(npy, PREAMBLE_BYTES);
    const std::variant<Preamble, std::string> preamble = preamble_of(npy);
    if (const auto* found = std::get_if<Preamble>(&preamble)) {
        if (found->header_length > MAX_HEADER_BYTES)
            throw NpzError(layout_label + " is not an NPY array (a header of " + std::to_string(found->header_length) +
                           " bytes, more than " + std::to_string(MAX_HEADER_BYTES) + ")");
        if (more) more = member.fill(npy, found->offset + found->header_length);
    }
    Layout layout = layout_of(npy, layout_label);
    require_byte_per_empty_text(layout, npy.size(), layout_label);
    bool overflow = false;
    const std::size_t payload = checked_product(layout.shape, layout.type.item_size, overflow);
    if (overflow || payload > MAX_MEMBER_BYTES - layout.offset) throw too_large;
    // Exact: the payload did not overflow, and texts of width 0 are no more than the member's bytes.
    NpyHeader declared_header{layout.type.kind, layout.type.item_size, std::move(layout.shape), 0};
    declared_header.count = checked_product(declared_header.shape, 1, overflow);
    if (header_only) {
        *header_only = std::move(declared_header);
        return npy;
    }
    if (check) (*check)(declared_header);
    const std::uint64_t total = layout.offset + payload;
    if (declared && *declared != total) {
        // The entry and the header disagree: said as the parser says it of the inflated member.
        const std::uint64_t got = *declared > layout.offset ? *declared - layout.offset : 0;
        throw NpzError(layout_label + " is damaged (" + std::to_string(got) + " bytes, " + std::to_string(payload) +
                       " expected)");
    }
    if (npy.size() > total || (more && member.fill(npy, total))) throw past(total);
    return npy;
}

}  // namespace tarkel::foundation
