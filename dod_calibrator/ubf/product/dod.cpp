/*
 * Converts a CalFile to the bytes of a DOD1 container and back. to_bytes merges the metadata,
 * appends the arrays that are set to one data area, records where they lie in a JSON header, and
 * joins magic, header length, header, data and checksum. from_bytes goes the other way and checks
 * from the outside in: magic, checksum, header syntax, format, then the array records, before it
 * fills a CalFile. save and load put file handling around these two. ARRAYS decides what is
 * written and in which order, DT which element types are read, and no state is kept between calls.
 */
#include "dod_calibrator/ubf/product/dod.h"

#include "calibration/dod1_container.h"
#include "calibration/dod1_reader.h"  // Dod1FormatError
#include "calibration/dod_error.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/json_writer.h"
#include "foundation/text.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tarkel::ubf::dod {
namespace {

using foundation::Object;
using foundation::Value;
namespace dod1 = calibration::dod1;

// The calibration metadata keys carried over when they are set, in file order.
constexpr std::array<std::string_view, 10> DESCRIPTIVE_META = {
    "source", "device",    "preset",          "front",         "name",
    "kit",    "eq_target", "talker_level_db", "take_channels", "speech_band_db"};
// The tuning keys carried whatever their value: a null floor means the floor is off.
constexpr std::array<std::string_view, 3> TUNING_META = {"stat_nr", "dyn_post", "speech_floor_db"};

// Being noreturn, it can end a function such as integer with no return value after it.
[[noreturn]] void malformed(const std::string& cause) {
    throw calibration::Dod1FormatError("malformed .dod header: " + cause);
}

// The last branch takes every other name, so a c64 entry added to ARRAYS needs its own branch
// here, or phi_prior is written under the new name. An unset field gives null, which to_bytes
// takes as "leave it out".
const NdArray<cd>* complex_field(const CalFile& cal, std::string_view name) {
    const std::optional<NdArray<cd>>* field = name == "w" ? &cal.w : name == "d" ? &cal.d : &cal.phi_prior;
    return *field ? &**field : nullptr;
}

// Same contract for the f32 entries, with gate_thr as the branch for every other name.
const NdArray<double>* real_field(const CalFile& cal, std::string_view name) {
    const std::optional<NdArray<double>>* field = name == "eq"      ? &cal.eq
                                                  : name == "kappa" ? &cal.kappa
                                                  : name == "nb"    ? &cal.nb
                                                                    : &cal.gate_thr;
    return *field ? &**field : nullptr;
}

// Narrows to single precision, so a value read back can differ from the one saved: 0.1 becomes the
// bit pattern 0x3DCCCCCD.
void append_float(std::string& out, double value) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    dod1::append_le32(out, bits);
}

Value dims_of(const signal::Shape& shape) {
    Value::Array dims;
    for (std::size_t d : shape.dims()) dims.emplace_back(static_cast<std::int64_t>(d));
    return Value(std::move(dims));
}

// Later steps override earlier ones: the calibration's listed keys first, then all of `meta`, then
// `name`. Keys of the calibration outside the three lists, "format" and an old "created" among
// them, are dropped, so saving a loaded file again stamps a new time unless `meta` brings one.
Object file_metadata(const CalFile& cal, std::string_view name, const std::optional<Object>& meta,
                     const CalClock& now) {
    Object m;
    for (std::string_view key : WIND_META)
        if (const Value* v = cal.meta.find(key)) m.set(std::string(key), *v);
    for (std::string_view key : DESCRIPTIVE_META)
        if (const Value* v = cal.meta.find(key); v && v->truthy()) m.set(std::string(key), *v);
    for (std::string_view key : TUNING_META)
        if (const Value* v = cal.meta.find(key)) m.set(std::string(key), *v);
    if (meta)
        for (const auto& [key, value] : *meta) m.set(key, value);
    if (!m.contains("created")) m.set("created", local_time_text(now()));
    // Looked up after `meta` was merged, so a name given there beats the calibration's own. The
    // key is written in all three branches, as an empty string when nothing names the calibration.
    const Value* stored_name = m.find("name");
    if (!name.empty())
        m.set("name", std::string(name));
    else if (stored_name && stored_name->truthy())
        m.set("name", stored_name->plain_text());
    else
        m.set("name", "");
    // Values are tried one at a time so that the error can name the key; serialising the whole
    // header in to_bytes could not tell which entry failed.
    for (const auto& [key, value] : m) {
        try {
            (void)foundation::json_compact(value);
        } catch (const InternalError&) {
            throw UbfError("calibration metadata " + foundation::quoted(key) + " has no JSON form");
        }
    }
    return m;
}

// ---- reading ----

const Value& required(const Value& object, std::string_view key, std::string_view where) {
    const Value* v = object.get(key);
    // Only an absent key fails here. One that holds null is returned, and the caller's type check
    // has to refuse it.
    if (!v) malformed(std::string(where) + " lacks " + foundation::quoted(key));
    return *v;
}

// A header number as an integer, a real truncated toward zero.
std::int64_t integer(const Value& v, const std::string& what) {
    if (v.is_int()) return v.as_int();
    // The bound keeps the cast defined, since 2^63 is one more than the largest int64; NaN and
    // infinities are refused too. 512.9 gives 512 and -1.5 gives -1.
    if (v.is_real() && std::isfinite(v.as_real()) && std::fabs(v.as_real()) < 0x1p63)
        return static_cast<std::int64_t>(std::trunc(v.as_real()));
    malformed(what + " is not an integer (" + v.literal() + ")");
}

// An offset or length: a whole number, not negative.
std::uint64_t extent(const Value& v, const std::string& what) {
    // Stricter than integer: a real such as 16.0 is refused even though it is whole. Array
    // dimensions pass through here as well as offsets and lengths.
    if (!v.is_int() || v.as_int() < 0) malformed(what + " is not a byte count (" + v.literal() + ")");
    return static_cast<std::uint64_t>(v.as_int());
}

// An array record after its checks. `bytes` is a view into the data area given to stored_array, so
// it must be converted before that buffer goes away.
struct StoredArray {
    std::vector<std::size_t> shape;
    bool complex = false;
    std::string_view bytes;
};

StoredArray stored_array(const std::string& name, const Value& entry, std::string_view data) {
    if (!entry.is_object()) malformed("array " + foundation::quoted(name) + " is not a record");
    const std::string where = "array " + foundation::quoted(name);
    const Value& dtype = required(entry, "dtype", where);
    const Value& shape = required(entry, "shape", where);
    const Value& offset = required(entry, "offset", where);
    const Value& nbytes = required(entry, "nbytes", where);
    // A dtype that is not text matches no entry and is reported as unknown, like a misspelt name.
    const auto type = std::find_if(DT.begin(), DT.end(),
                                   [&](const ElementType& t) { return dtype.is_text() && dtype.as_text() == t.name; });
    if (type == DT.end()) malformed(where + " has the unknown dtype " + dtype.literal());
    StoredArray out;
    out.complex = type->complex;
    if (!shape.is_array() || shape.as_array().empty() || shape.as_array().size() > signal::Shape::MAX_RANK)
        malformed(where + " has the shape " + shape.literal() + "; arrays have 1 to 4 axes");
    // Counted in 128 bits and checked after each axis: the count so far is at most 2^64 and an
    // extent is below 2^63, so the next product stays below 2^127 and cannot wrap to a small,
    // plausible number. A zero extent is allowed and calls for zero bytes.
    unsigned __int128 count = 1;
    for (const Value& d : shape.as_array()) {
        const std::uint64_t e = extent(d, where + " shape");
        out.shape.push_back(static_cast<std::size_t>(e));
        count *= e;
        if (count > (static_cast<unsigned __int128>(1) << 64)) malformed(where + " has an impossible shape");
    }
    const std::optional<std::string_view> bytes =
        dod1::array_bytes(data, extent(offset, where + " offset"), extent(nbytes, where + " nbytes"));
    if (!bytes) malformed(where + " lies outside the data area");
    // A c64 array of shape [4, 257] has 1028 elements and needs exactly 8224 bytes. The remainder
    // is tested as well because 8225 / 8 also rounds down to 1028. After this check as_complex and
    // as_real can index by shape without testing bounds.
    if (bytes->size() % type->bytes != 0 || bytes->size() / type->bytes != count)
        malformed(where + " holds " + std::to_string(bytes->size()) + " bytes, not a " + shape.literal() + " " +
                  std::string(type->name) + " array");
    out.bytes = *bytes;
    return out;
}

// `i` counts floats, not bytes or elements: complex element 3 has its real part at float 6 (byte
// 24) and its imaginary part at float 7 (byte 28).
float float_at(std::string_view bytes, std::size_t i) { return std::bit_cast<float>(dod1::read_le32(bytes, 4 * i)); }

NdArray<cd> as_complex(const StoredArray& a) {
    const signal::Shape shape{std::span<const std::size_t>(a.shape)};
    NdArray<cd> out(shape);
    // The stored dtype, not the array's name, decides how elements are read, so an f32 array is
    // accepted for a complex field and gets zero imaginary parts.
    for (std::size_t i = 0; i < out.size(); ++i)
        out.data()[i] =
            a.complex ? cd(float_at(a.bytes, 2 * i), float_at(a.bytes, 2 * i + 1)) : cd(float_at(a.bytes, i));
    return out;
}

NdArray<double> as_real(const StoredArray& a) {
    const signal::Shape shape{std::span<const std::size_t>(a.shape)};
    NdArray<double> out(shape);
    // The reverse case: a c64 array read into a real field keeps its real parts, and the imaginary
    // parts are dropped.
    for (std::size_t i = 0; i < out.size(); ++i)
        out.data()[i] = a.complex ? float_at(a.bytes, 2 * i) : float_at(a.bytes, i);
    return out;
}

}  // namespace

std::string to_bytes(const CalFile& cal, std::string_view name, const std::optional<Object>& meta,
                     const CalClock& now) {
    // Checked before anything else is done. from_bytes does not ask for weights, so a container
    // without them can be read but not written again.
    if (!cal.w) throw calibration::DodError("a .dod needs beam weights; this calibration has none");
    const Object m = file_metadata(cal, name, meta, now);

    Object table;
    std::string data;
    for (const auto& [array, dtype] : ARRAYS) {
        const bool complex = dtype == "c64";
        const NdArray<cd>* c = complex ? complex_field(cal, array) : nullptr;
        const NdArray<double>* r = complex ? nullptr : real_field(cal, array);
        // An unset array gets no table entry, and from_bytes then leaves the field unset.
        if (!c && !r) continue;
        Object entry;
        entry.set("dtype", std::string(dtype));
        entry.set("shape", dims_of(c ? c->shape() : r->shape()));
        // Offsets count from the start of the data area, not of the file, so they do not depend on
        // the header's length, which is not known yet.
        entry.set("offset", static_cast<std::int64_t>(data.size()));
        const std::size_t start = data.size();
        if (c) {
            for (const cd v : c->values()) {
                append_float(data, v.real());
                append_float(data, v.imag());
            }
        } else {
            for (const double v : r->values()) append_float(data, v);
        }
        // Taken before the padding, so it covers the elements alone. Three f32 values at offset 0
        // give nbytes 12, the padding brings the data to 16, and the next array starts at offset
        // 16.
        entry.set("nbytes", static_cast<std::int64_t>(data.size() - start));
        table.set(std::string(array), Value(std::move(entry)));
        dod1::pad_to_8(data, '\0');
    }

    Object header;
    header.set("format", std::string(FORMAT));
    Value::Array channels(cal.channels.begin(), cal.channels.end());
    header.set("channels", Value(std::move(channels)));
    header.set("ref", cal.ref);
    header.set("nfft", cal.nfft);
    header.set("hop", cal.hop);
    header.set("sr", cal.sr);
    // An unset gain is written as null rather than left out; from_bytes treats both alike.
    header.set("gain_db", cal.gain_db ? Value(*cal.gain_db) : Value());
    header.set("arrays", Value(std::move(table)));
    header.set("meta", Value(m));
    std::string text = foundation::json_compact(Value(std::move(header)));
    // Blanks after a JSON value are ignored by a parser, so they can serve as padding. The padding
    // must come before the length is written below, which counts it. Magic and length together
    // take 8 bytes ahead of this text.
    dod1::pad_to_8(text, ' ', 8);

    std::string out(MAGIC);
    dod1::append_le32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
    out += data;
    // The argument is computed before the append, so the checksum covers everything ahead of it,
    // from the magic to the last data byte.
    dod1::append_le32(out, dod1::crc32_of(out));
    return out;
}

std::filesystem::path save(const CalFile& cal, const std::filesystem::path& path, std::string_view name,
                           const std::optional<Object>& meta, const CalClock& now) {
    std::filesystem::path target = path;
    // "out/cal" becomes "out/cal.dod" and "cal.DOD" stays as it is, but "bench.v2" becomes
    // "bench.dod": whatever follows the last full stop counts as the extension.
    if (foundation::ascii_lower(target.extension().string()) != EXT) target.replace_extension(EXT);
    const std::string stem = target.stem().string();
    // The bytes are complete before any folder is made, so a refused calibration leaves nothing on
    // disk. `stem` has to be a named string because the view passed here points into it.
    const std::string bytes = to_bytes(cal, name.empty() ? std::string_view(stem) : name, meta, now);
    // A bare file name has an empty parent, for which there is no folder to create.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    foundation::write_file_atomically(target, bytes);
    return target;
}

CalFile from_bytes(std::string_view input) {
    const std::string buf(input);
    // The magic is tested before the checksum so that a file of another kind is reported as such
    // and not as a damaged calibration.
    if (!dod1::has_magic(buf)) throw calibration::DodError("not a Vavoroziziv Uzizevirar calibration (.dod)");
    if (!dod1::checksum_intact(buf))
        throw calibration::DodError(".dod checksum failed: the file is damaged or truncated");
    const dod1::Sections parts = dod1::sections(buf);
    Value h;
    try {
        h = foundation::parse_json(parts.header);
    } catch (const foundation::JsonSyntaxError& e) {
        malformed(e.what());
    }
    if (!h.is_object()) malformed("not a JSON object");
    const Value* format = h.get("format");
    if (!format || !format->is_text() || format->as_text() != FORMAT)
        throw calibration::DodError("unsupported .dod format " + (format ? format->literal() : std::string("None")) +
                                    " (this reads dod-1)");

    const Value& arrays = required(h, "arrays", "the header");
    if (!arrays.is_object()) malformed("'arrays' is not a record");
    // Every record is checked here, even one whose name the loop further down does not know. Such
    // an array is then ignored, but a faulty record under an unknown name still fails the file.
    std::vector<std::pair<std::string, StoredArray>> stored;
    for (const auto& [name, entry] : arrays.as_object())
        stored.emplace_back(name, stored_array(name, entry, parts.data));

    CalFile cal;
    const Value& channels = required(h, "channels", "the header");
    if (!channels.is_array()) malformed("'channels' is not a list");
    for (const Value& c : channels.as_array()) cal.channels.push_back(integer(c, "a 'channels' entry"));
    cal.ref = integer(required(h, "ref", "the header"), "'ref'");
    cal.nfft = integer(required(h, "nfft", "the header"), "'nfft'");
    cal.hop = integer(required(h, "hop", "the header"), "'hop'");
    cal.sr = integer(required(h, "sr", "the header"), "'sr'");
    // Missing and null both leave the gain unset, which differs from a stored 0.
    if (const Value* gain = h.get("gain_db"); gain && !gain->is_null()) {
        if (!gain->is_number()) malformed("'gain_db' is not a number (" + gain->literal() + ")");
        cal.gain_db = gain->as_real();
    }
    for (const auto& [name, array] : stored) {
        if (name == "w")
            cal.w = as_complex(array);
        else if (name == "d")
            cal.d = as_complex(array);
        else if (name == "phi_prior")
            cal.phi_prior = as_complex(array);
        else if (name == "eq")
            cal.eq = as_real(array);
        else if (name == "kappa")
            cal.kappa = as_real(array);
        else if (name == "nb")
            cal.nb = as_real(array);
        else if (name == "gate_thr")
            cal.gate_thr = as_real(array);
    }
    // A missing or falsy "meta" means no metadata; only a truthy value of another type is an
    // error.
    if (const Value* meta = h.get("meta"); meta && meta->truthy()) {
        if (!meta->is_object()) malformed("'meta' is not a record");
        cal.meta = meta->as_object();
    }
    // Set after the stored metadata is taken over, so it replaces a "format" found there and is
    // present even when the file had no metadata.
    cal.meta.set("format", std::string(FORMAT));
    return cal;
}

// The largest container load reads; as for calibration files, a few megabytes are usual.
constexpr std::uint64_t MAX_CONTAINER_BYTES = std::uint64_t{512} << 20;

CalFile load(const std::filesystem::path& path) {
    return from_bytes(foundation::read_regular_file(path, MAX_CONTAINER_BYTES));
}

}  // namespace tarkel::ubf::dod
