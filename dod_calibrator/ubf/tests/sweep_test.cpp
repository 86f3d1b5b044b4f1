#include "dod_calibrator/ubf/sweep.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tarkel::ubf {
namespace {

using Range = std::pair<std::ptrdiff_t, std::size_t>;  // bytes from the store's start, and their count

// A store standing in for a mapped file: it records what is let go of, what is to be read, and the
// reading expected.
class RecordingStore : public OutsideStore {
public:
    explicit RecordingStore(std::size_t bytes) : bytes_(bytes) {}
    void let_go(const void* begin, std::size_t bytes) const noexcept override {
        released.push_back(range(begin, bytes));
    }
    void will_read(const void* begin, std::size_t bytes) const noexcept override {
        to_read.push_back(range(begin, bytes));
    }
    void expect(Access access) const noexcept override { access_ = access; }
    [[nodiscard]] Access expected() const noexcept override { return access_; }
    [[nodiscard]] std::byte* data() noexcept { return bytes_.data(); }

    mutable std::vector<Range> released, to_read;

private:
    Range range(const void* begin, std::size_t bytes) const {
        return {static_cast<const std::byte*>(begin) - bytes_.data(), bytes};
    }
    std::vector<std::byte> bytes_;
    mutable Access access_ = Access::in_order;
};

template <class T>
NdArray<T> in(const std::shared_ptr<RecordingStore>& store, Shape shape) {
    return NdArray<T>::in_store(shape, reinterpret_cast<T*>(store->data()), store);
}

// Rows, cells and frames name the bytes the sweep is done with, of the frames it reads: a (3, 5)
// array of cells of two doubles (16 bytes a cell, 80 a row), and of a single-precision spectrum.
TEST(Swept, NamesTheBytesOfWhatASweepIsDoneWith) {
    const auto store = std::make_shared<RecordingStore>(3 * 5 * 16);
    const Swept whole = in<double>(store, Shape{3, 5, 2});
    const Swept first_three = whole.first_frames(3);
    struct Case {
        const char* what;
        std::function<void()> sweep;
        std::vector<Range> released;
    };
    for (const Case& c : {
             Case{"rows", [&] { whole.let_go_rows(1, 3); }, {{80, 160}}},
             Case{"rows of three frames", [&] { first_three.let_go_rows(0, 2); }, {{0, 48}, {80, 48}}},
             Case{"cells", [&] { whole.let_go_cells(4, 9); }, {{64, 80}}},
             Case{"cells of three frames", [&] { first_three.let_go_cells(2, 7); }, {{32, 16}, {80, 48}, {160, 16}}},
             Case{"frames of every row", [&] { whole.let_go_frames(1, 3); }, {{16, 32}, {96, 32}, {176, 32}}},
             Case{"a stretch of a row", [&] { whole.let_go(2, 3, 4, 5); }, {{224, 16}}},
             Case{"nothing", [&] { whole.let_go_cells(3, 3); }, {}},
         }) {
        SCOPED_TRACE(c.what);
        store->released.clear();
        c.sweep();
        EXPECT_EQ(store->released, c.released);
    }
    whole.will_read(1, 3, 2, 4);
    EXPECT_EQ(store->to_read, (std::vector<Range>{{112, 32}, {192, 32}}));

    const auto spectrum = std::make_shared<RecordingStore>(2 * 4 * 3 * sizeof(cf));
    const NdArray<cf> X = in<cf>(spectrum, Shape{2, 4, 3});
    Swept(SpectrumView(X)).let_go_rows(1, 2);
    EXPECT_EQ(spectrum->released, (std::vector<Range>{{4 * 3 * 8, 4 * 3 * 8}}));

    const NdArray<double> in_memory(Shape{3, 5});
    Swept(in_memory).let_go_rows(0, 3);  // nothing to let go of, and nothing fails
}

// A sweep over bins lets go of each array's row only once the bin's body is done, the range and the
// listed forms alike; a pass over cells lets go of the cells it read; a pass across the bins reads
// page by page while it lives.
TEST(Swept, ASweepLetsGoOfEachBinOnceItIsDone) {
    const auto store = std::make_shared<RecordingStore>(4 * 2 * sizeof(double));
    const NdArray<double> a = in<double>(store, Shape{4, 2});
    std::vector<std::size_t> seen;
    const auto body = [&](std::size_t f) {
        EXPECT_EQ(store->released.size(), seen.size()) << "bin " << f << " let go before its body";
        seen.push_back(f);
    };
    sweep_bins(1, 3, {a}, body);
    EXPECT_EQ(store->released, (std::vector<Range>{{16, 16}, {32, 16}}));
    store->released.clear();
    seen.clear();
    const std::vector<std::size_t> bins{3, 0};
    sweep_bins(bins, {a}, body);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1})) << "the body hears the position in the list";
    EXPECT_EQ(store->released, (std::vector<Range>{{48, 16}, {0, 16}}));

    store->released.clear();
    letting_go({a})(3, 4);
    EXPECT_EQ(store->released, (std::vector<Range>{{24, 32}}));

    {
        const AcrossBins across({a});
        EXPECT_EQ(store->expected(), OutsideStore::Access::page_by_page);
    }
    EXPECT_EQ(store->expected(), OutsideStore::Access::in_order) << "the reading expected before comes back";
}

}  // namespace
}  // namespace tarkel::ubf
