#include "dod_calibrator/ubf/weighted_gram.h"

#include "dod_calibrator/ubf/avx2_clone.h"

#include <algorithm>
#include <cstring>

namespace tarkel::ubf {
namespace {

// Columns summed side by side: two vectors of four sums per part. GCC's vector type keeps each
// lane's arithmetic that of the scalar code; the baseline build runs it as SSE2 pairs.
using Lanes4 = double __attribute__((vector_size(32)));
constexpr std::size_t LANES = 8;
// Rows taken per pass over the column blocks, so that a pass reads its rows from cache.
constexpr std::size_t ROWS_PER_PASS = 128;

// A row's doubles: its columns rounded up to the lane block.
std::size_t stride_of(std::size_t columns) noexcept { return (columns + LANES - 1) / LANES * LANES; }

}  // namespace

void SplitRows::reset(std::size_t row_count, std::size_t column_count) {
    rows = row_count;
    columns = column_count;
    stride = stride_of(columns);
    re.assign(rows * stride, 0.0);
    im.assign(rows * stride, 0.0);
}

// conj(a)·b = (ar·br + ai·bi) + i(ar·bi - ai·br), with w folded into a's parts once per row. Each
// sum runs over the rows in order, a pass at a time, whatever the blocking, so a sum's bits depend
// on the input alone.
TARKEL_AVX2_CLONE void weighted_gram(std::size_t row_count, std::size_t C, const StackRows& fill,
                                     std::span<const double> all_weights, std::size_t A, cd* G) {
    const std::size_t S = stride_of(C);
    // Kept from call to call: no fresh pages per bin.
    thread_local std::vector<double> sum_re, sum_im;
    thread_local SplitRows rows;
    sum_re.assign(A * S, 0.0);
    sum_im.assign(A * S, 0.0);
    for (std::size_t from = 0; from < row_count; from += ROWS_PER_PASS) {
        const std::size_t count = std::min(row_count - from, ROWS_PER_PASS);
        rows.reset(count, C);
        fill(from, from + count, rows);
        const std::span<const double> weight = all_weights.subspan(from, count);
        for (std::size_t a = 0; a < A; ++a)
            for (std::size_t block = a / LANES * LANES; block < S; block += LANES) {
                double* out_re = &sum_re[a * S + block];
                double* out_im = &sum_im[a * S + block];
                Lanes4 re0, re1, im0, im1;
                std::memcpy(&re0, out_re, sizeof re0);
                std::memcpy(&re1, out_re + 4, sizeof re1);
                std::memcpy(&im0, out_im, sizeof im0);
                std::memcpy(&im1, out_im + 4, sizeof im1);
                for (std::size_t j = 0; j < count; ++j) {
                    const double wr = weight[j] * rows.re[j * S + a], wi = weight[j] * rows.im[j * S + a];
                    const Lanes4 r = {wr, wr, wr, wr}, i = {wi, wi, wi, wi};
                    const double* br = &rows.re[j * S + block];
                    const double* bi = &rows.im[j * S + block];
                    Lanes4 br0, br1, bi0, bi1;
                    std::memcpy(&br0, br, sizeof br0);
                    std::memcpy(&br1, br + 4, sizeof br1);
                    std::memcpy(&bi0, bi, sizeof bi0);
                    std::memcpy(&bi1, bi + 4, sizeof bi1);
                    re0 += r * br0 + i * bi0;
                    re1 += r * br1 + i * bi1;
                    im0 += r * bi0 - i * br0;
                    im1 += r * bi1 - i * br1;
                }
                std::memcpy(out_re, &re0, sizeof re0);
                std::memcpy(out_re + 4, &re1, sizeof re1);
                std::memcpy(out_im, &im0, sizeof im0);
                std::memcpy(out_im + 4, &im1, sizeof im1);
            }
    }
    for (std::size_t a = 0; a < A; ++a)
        for (std::size_t b = 0; b < C; ++b) {
            if (b >= a || b >= A)
                G[a * C + b] = cd(sum_re[a * S + b], sum_im[a * S + b]);
            else
                G[a * C + b] = std::conj(G[b * C + a]);
        }
}

}  // namespace tarkel::ubf
