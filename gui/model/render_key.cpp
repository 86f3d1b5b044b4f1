/*
 * Turns the parts of a render request into a key that can be compared and hashed cheaply.
 * make_render_key truncates the pipeline rate, lets config_signature copy the stored configuration
 * or give null, and passes both to the private constructor, which computes the hash once. Equality
 * then tests the stored hashes first and walks the configuration values last. That shortcut holds
 * only while values_equal and ValueHash agree, so a change to what counts as equal has to be made
 * in both.
 */
#include "gui/model/render_key.h"

#include "foundation/text.h"
#include "signal/invalid_argument.h"

#include <bit>
#include <cmath>
#include <variant>

namespace tarkel::gui {
namespace {

// The result depends on order, so the parts of a key must be mixed in one fixed sequence.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A real as the integer it equals, when it equals one that fits.
std::optional<std::int64_t> as_integer(double real) {
    // NaN fails the first test, since it differs from itself, and infinities fail the range. The
    // upper bound is exclusive because 2^63 is one more than the largest int64, and casting it
    // would be undefined.
    if (std::trunc(real) != real || !(real >= -0x1p63 && real < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(real);
}

bool reals_equal(double a, double b) {
    return a == b ||
           (std::isnan(a) && std::isnan(b) && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b));
}

// Zero of either sign hashes as zero, so the hash agrees with ==.
std::size_t real_hash(double real) {
    return real == 0.0 ? 0 : std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(real));
}

bool values_equal(const kits::ParamValue& a, const kits::ParamValue& b) {
    const auto* real_a = std::get_if<double>(&a);
    const auto* int_a = std::get_if<std::int64_t>(&a);
    const auto* real_b = std::get_if<double>(&b);
    const auto* int_b = std::get_if<std::int64_t>(&b);
    if ((real_a || int_a) && (real_b || int_b)) {
        if (int_a && int_b) return *int_a == *int_b;
        if (real_a && real_b) return reals_equal(*real_a, *real_b);
        // Compares as integers, since widening the integer to double could round: 9007199254740993
        // would become 9007199254740992.0 and match a real it does not equal. 2.0 matches 2; 0.5
        // has no whole value and matches no integer.
        const std::optional<std::int64_t> whole = as_integer(real_a ? *real_a : *real_b);
        return whole && *whole == (int_a ? *int_a : *int_b);
    }
    return a == b;
}

// The leading number sets the kinds apart, so equal raw hashes of a text and a byte array still
// mix differently. Reals and integers share 1 because they can be equal.
struct ValueHash {
    std::size_t operator()(double real) const {
        // A whole real takes the integer path: 3.0 hashes as 3, and -0.0 as 0. Other reals, NaNs
        // included, hash by their bits, matching reals_equal.
        if (const std::optional<std::int64_t> whole = as_integer(real)) return (*this)(*whole);
        return combine(1, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(real)));
    }
    std::size_t operator()(std::int64_t integer) const { return combine(1, std::hash<std::int64_t>{}(integer)); }
    std::size_t operator()(const std::string& text) const { return combine(2, std::hash<std::string>{}(text)); }
    std::size_t operator()(const calibration::Bytes& bytes) const {
        const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return combine(3, std::hash<std::string_view>{}(raw));
    }
    std::size_t operator()(const calibration::Eq& eq) const {
        std::size_t seed = combine(4, std::hash<int>{}(eq.n_active()));
        seed = combine(seed, real_hash(eq.master_db()));
        for (const calibration::Stage& stage : eq.stages()) {
            seed = combine(seed, std::hash<std::string>{}(stage.kind()));
            seed = combine(seed, real_hash(stage.freq_hz()));
            seed = combine(seed, real_hash(stage.gain_db()));
            seed = combine(seed, real_hash(stage.q()));
        }
        return seed;
    }
    // A few fields that equal calibrations share; the arrays are left to ==.
    std::size_t operator()(const calibration::Calibration& calibration) const {
        std::size_t seed = combine(5, std::hash<std::string>{}(calibration.name));
        seed = combine(seed, std::hash<std::int64_t>{}(calibration.block_size));
        seed = combine(seed, std::hash<std::int64_t>{}(calibration.sample_rate));
        for (const std::int64_t channel : calibration.channels)
            seed = combine(seed, std::hash<std::int64_t>{}(channel));
        return seed;
    }
};

std::int64_t whole_hz(double pipeline_rate) {
    const double whole = std::trunc(pipeline_rate);
    // Truncation comes first, so 44100.9 gives 44100. NaN and infinity stay non-finite through
    // trunc and throw, as does a value the cast below could not represent.
    if (!std::isfinite(whole) || !(whole >= -0x1p63 && whole < 0x1p63))
        throw signal::InvalidArgument("a pipeline rate must be a finite number of Hz, got " +
                                      foundation::repr_real(pipeline_rate));
    return static_cast<std::int64_t>(whole);
}

}  // namespace

ConfigSignature::ConfigSignature(const kits::ParamConfig& config) : pairs_(config.begin(), config.end()), hash_(0) {
    // A ParamConfig is a std::map: its names come in ascending byte order, which for UTF-8 is
    // code point order.
    for (const auto& [name, value] : pairs_) {
        hash_ = combine(hash_, std::hash<std::string>{}(name));
        hash_ = combine(hash_, std::visit(ValueHash{}, value));
    }
}

bool operator==(const ConfigSignature& a, const ConfigSignature& b) {
    if (a.hash_ != b.hash_ || a.pairs_.size() != b.pairs_.size()) return false;
    for (std::size_t i = 0; i < a.pairs_.size(); ++i)
        if (a.pairs_[i].first != b.pairs_[i].first || !values_equal(a.pairs_[i].second, b.pairs_[i].second))
            return false;
    return true;
}

RenderKey::RenderKey(std::string file_key, std::string kit_id, std::string source_label, int section_idx,
                     std::shared_ptr<const ConfigSignature> config, std::int64_t pipeline_rate)
    : file_key_(std::move(file_key)),
      kit_id_(std::move(kit_id)),
      source_label_(std::move(source_label)),
      section_idx_(section_idx),
      config_(std::move(config)),
      pipeline_rate_(pipeline_rate) {
    // Reads the members, not the parameters, which the initialisers have already moved from.
    hash_ = combine(std::hash<std::string>{}(file_key_), std::hash<std::string>{}(kit_id_));
    hash_ = combine(hash_, std::hash<std::string>{}(source_label_));
    hash_ = combine(hash_, std::hash<int>{}(section_idx_));
    hash_ = combine(hash_, config_ ? config_->hash() : 0);
    hash_ = combine(hash_, std::hash<std::int64_t>{}(pipeline_rate_));
}

bool operator==(const RenderKey& a, const RenderKey& b) {
    if (a.hash_ != b.hash_ || a.pipeline_rate_ != b.pipeline_rate_ || a.section_idx_ != b.section_idx_ ||
        a.file_key_ != b.file_key_ || a.kit_id_ != b.kit_id_ || a.source_label_ != b.source_label_)
        return false;
    // Two absent configurations are equal, one absent and one present are not; past this line both
    // pointers can be dereferenced.
    if (!a.config_ || !b.config_) return !a.config_ && !b.config_;
    return a.config_ == b.config_ || *a.config_ == *b.config_;
}

std::shared_ptr<const ConfigSignature> config_signature(bool kit_configurable, const kits::ParamConfig* stored) {
    // An empty stored configuration gives the same null as no configuration, so both lead to one
    // key.
    if (!kit_configurable || !stored || stored->empty()) return nullptr;
    return std::make_shared<const ConfigSignature>(*stored);
}

RenderKey make_render_key(const RenderKeyParts& parts) {
    return RenderKey(parts.file_key, parts.kit_id.value_or(""), parts.source_label, parts.section_idx,
                     config_signature(parts.kit_configurable, parts.stored_config), whole_hz(parts.pipeline_rate));
}

RenderKey RenderKey::with_file_key(std::string file_key) const {
    // Goes through the constructor so the hash is computed for the new file key; the signature is
    // shared, not copied.
    return RenderKey(std::move(file_key), kit_id_, source_label_, section_idx_, config_, pipeline_rate_);
}

// The reference points into the key, so it is valid only while that key lives.
const std::string& human_key(const RenderKey& key) { return key.source_label(); }

}  // namespace tarkel::gui
