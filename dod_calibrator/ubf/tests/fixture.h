#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Reader of the reference fixtures in fixtures/: results of an independent numpy/scipy computation,
// written once by the make_*.py script beside each file and committed, so that no test needs
// Python. A fixture is a list of cases:
//
//   # comment lines (versions, command, tolerances)
//   [case name]
//   key value value ...
//
// Values are Python's hexadecimal floats (0x1.8p+1, -0x0.0p+0, inf, -inf, nan), so they read back
// bit for bit. A complex array is stored as interleaved real and imaginary parts.
namespace tarkel::ubf::testing {

struct FixtureCase {
    std::string name;
    std::map<std::string, std::vector<double>> entries;

    const std::vector<double>& operator[](const std::string& key) const {
        const auto it = entries.find(key);
        if (it == entries.end()) throw std::runtime_error("fixture case '" + name + "' has no entry '" + key + "'");
        return it->second;
    }
    double scalar(const std::string& key) const { return (*this)[key].at(0); }
    std::size_t count(const std::string& key) const { return static_cast<std::size_t>((*this)[key].at(0)); }
    std::vector<std::size_t> shape(const std::string& key) const {
        std::vector<std::size_t> out;
        for (const double v : (*this)[key]) out.push_back(static_cast<std::size_t>(v));
        return out;
    }
    template <class T>
    NdArray<T> real_array(const std::string& key, const std::string& shape_key) const {
        const std::vector<std::size_t> dims = shape(shape_key);
        const std::vector<double>& v = (*this)[key];
        return NdArray<T>(Shape(dims), std::vector<T>(v.begin(), v.end()));
    }
    template <class T>
    NdArray<T> complex_array(const std::string& key, const std::string& shape_key) const {
        const std::vector<std::size_t> dims = shape(shape_key);
        const std::vector<double>& v = (*this)[key];
        std::vector<T> values(v.size() / 2);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] =
                T(static_cast<typename T::value_type>(v[2 * i]), static_cast<typename T::value_type>(v[2 * i + 1]));
        return NdArray<T>(Shape(dims), std::move(values));
    }
};

inline double parse_hex_float(const std::string& token) {
    std::string_view text = token;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0.0;
    std::from_chars_result result{};
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::hex);
    } else {
        result = std::from_chars(text.data(), text.data() + text.size(), value);
    }
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error("fixture value '" + token + "' is not a number");
    return negative ? -value : value;
}

/// The generator the fixture scripts draw their inputs from (splitmix64), so that a fixture holds
/// the reference's answers and the test rebuilds the inputs step for step.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    /// Uniform in [-1, 1).
    double signed_uniform() { return 2.0 * uniform() - 1.0; }

private:
    std::uint64_t state_;
};

/// The cases of <folder>/<name>, the folder relative to the source tree (the enhancer's own fixtures
/// by default).
inline std::vector<FixtureCase> read_fixture(const std::string& name,
                                             const std::string& folder = "dod_calibrator/ubf/tests/fixtures") {
    const std::string path = std::string(TARKEL_TEST_SOURCE_DIR) + "/" + folder + "/" + name;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open the fixture " + path);
    std::vector<FixtureCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            cases.push_back(FixtureCase{line.substr(1, line.size() - 2), {}});
            continue;
        }
        if (cases.empty()) throw std::runtime_error("fixture " + path + " has values before its first case");
        std::size_t at = line.find(' ');
        const std::string key = line.substr(0, at);
        std::vector<double>& values = cases.back().entries[key];
        while (at != std::string::npos) {
            const std::size_t start = at + 1;
            at = line.find(' ', start);
            const std::string token = line.substr(start, at == std::string::npos ? std::string::npos : at - start);
            if (!token.empty()) values.push_back(parse_hex_float(token));
        }
    }
    return cases;
}

/// Expects `call` to throw an Error (UbfError by default) whose message is `message`.
template <class Error = UbfError>
void expect_error(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, wanted: " << message;
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

/// Bit-for-bit equality of two doubles (every NaN equal to every NaN, -0.0 unequal to 0.0).
inline bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

/// Expects `actual` to equal `expected` bit for bit, element by element, naming the first
/// difference.
inline void expect_same_bits(std::span<const double> actual, std::span<const double> expected,
                             const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!same_bits(actual[i], expected[i])) {
            ADD_FAILURE() << what << ": element " << i << " is " << std::hexfloat << actual[i] << ", the reference "
                          << expected[i];
            return;
        }
}

}  // namespace tarkel::ubf::testing
