#include "plot/envelope.h"

#include "foundation/error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarkel::plot {
namespace {

constexpr std::int64_t BLOCK = EnvelopeSummary::SUMMARY_BLOCK;
constexpr std::int64_t BIG_BLOCK = EnvelopeSummary::SUMMARY_BLOCK * EnvelopeSummary::SUMMARY_FAN;

// Running extremes in sample order, as an array library takes them: the first of equal values
// stays, and a NaN anywhere is remembered.
struct Running {
    float lo = 0.0f;
    float hi = 0.0f;
    bool has_nan = false;
    bool empty = true;
    void add(float lo_v, float hi_v) {
        if (lo_v != lo_v || hi_v != hi_v) {
            has_nan = true;
            if (empty) lo = hi = lo_v;
            empty = false;
            return;
        }
        if (empty) {
            lo = lo_v;
            hi = hi_v;
            empty = false;
            return;
        }
        lo = lo_v < lo ? lo_v : lo;
        hi = hi_v > hi ? hi_v : hi;
    }
};

// One sample into running extremes without a branch, so a pass of them vectorises: the first of
// equal values stays, and a NaN is marked rather than taken.
template <class Flag>
void fold_sample(float v, float& lo, float& hi, Flag& has_nan) {
    has_nan |= static_cast<Flag>(v != v);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
}

typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));

// Folds `take` rows of 4 x N adjacent columns from `row`, `stride` floats apart, into their
// running extremes, four columns to a register: the compiler does not vectorise the same pass over
// arrays of the caller's, which it cannot tell from the samples.
template <std::size_t N>
void fold_columns(const float* row, std::size_t stride, std::int64_t take, float* lo, float* hi,
                  std::int32_t* has_nan) {
    Float4 l[N], h[N];
    Int4 n[N];
    for (std::size_t q = 0; q < N; ++q) {
        std::memcpy(&l[q], lo + 4 * q, sizeof(Float4));
        std::memcpy(&h[q], hi + 4 * q, sizeof(Float4));
        std::memcpy(&n[q], has_nan + 4 * q, sizeof(Int4));
    }
    for (std::int64_t k = 0; k < take; ++k, row += stride)
        for (std::size_t q = 0; q < N; ++q) {
            Float4 v;
            std::memcpy(&v, row + 4 * q, sizeof(Float4));
            n[q] |= v != v;
            l[q] = v < l[q] ? v : l[q];
            h[q] = v > h[q] ? v : h[q];
        }
    for (std::size_t q = 0; q < N; ++q) {
        std::memcpy(lo + 4 * q, &l[q], sizeof(Float4));
        std::memcpy(hi + 4 * q, &h[q], sizeof(Float4));
        std::memcpy(has_nan + 4 * q, &n[q], sizeof(Int4));
    }
}

// Folds `take` adjacent samples from `run` into the running extremes `lo`, `hi` and `has_nan` of
// one channel, eight at a time, as Running would. Where an extreme comes out zero the sample
// order decides its sign (the first of equal values stays), which the lanes lose: the run is then
// folded again one sample at a time, from the same start.
void fold_run(const float* run, std::int64_t take, float& lo, float& hi, std::int32_t& has_nan) {
    const auto in_order = [&](float& l, float& h, std::int32_t& n) {
        for (std::int64_t k = 0; k < take; ++k) fold_sample(run[k], l, h, n);
    };
    constexpr std::int64_t LANES = 8;
    if (take < 2 * LANES) {
        in_order(lo, hi, has_nan);
        return;
    }
    Float4 l[2] = {{lo, lo, lo, lo}, {lo, lo, lo, lo}}, h[2] = {{hi, hi, hi, hi}, {hi, hi, hi, hi}};
    Int4 n[2] = {{}, {}};
    std::int64_t k = 0;
    for (; k + LANES <= take; k += LANES)
        for (std::size_t q = 0; q < 2; ++q) {
            Float4 v;
            std::memcpy(&v, run + k + 4 * static_cast<std::int64_t>(q), sizeof(Float4));
            n[q] |= v != v;
            l[q] = v < l[q] ? v : l[q];
            h[q] = v > h[q] ? v : h[q];
        }
    float folded_lo = lo, folded_hi = hi;
    std::int32_t folded_nan = has_nan;
    for (std::size_t q = 0; q < 2; ++q)
        for (int lane = 0; lane < 4; ++lane) {
            folded_nan |= n[q][lane] != 0;
            folded_lo = l[q][lane] < folded_lo ? l[q][lane] : folded_lo;
            folded_hi = h[q][lane] > folded_hi ? h[q][lane] : folded_hi;
        }
    for (; k < take; ++k) fold_sample(run[k], folded_lo, folded_hi, folded_nan);
    if (folded_nan == 0 && (folded_lo == 0.0f || folded_hi == 0.0f)) {
        in_order(lo, hi, has_nan);
        return;
    }
    lo = folded_lo;
    hi = folded_hi;
    has_nan = folded_nan;
}

// A stroke's end as drawn, a zero +0: a summary may answer another zero of a bucket than its first,
// of the other sign, and +0 draws the same.
float unsigned_zero(float v) { return v + 0.0f; }

// Neighbouring strokes of a steep signal need not overlap: the jump from one bucket's last sample
// to the next one's first lies between them, and would leave a slit of background inside the band
// where a line through the samples is inked. Both strokes reach halfway across the gap, as the
// line's segment across it would, so that consecutive strokes always join; a NaN or an infinite
// end, which is not drawn, joins nothing. `y` holds each stroke's lower and upper end in turn.
void join_neighbouring_strokes(std::vector<float>& y) {
    const auto halfway = [](float a, float b) { return unsigned_zero(0.5f * a + 0.5f * b); };
    const auto drawn = [](float a, float b) { return std::isfinite(a) && std::isfinite(b); };
    // The ends of the stroke before as the buckets gave them, before its own joins.
    float before_lo = y.empty() ? 0.0f : y[0];
    float before_hi = y.empty() ? 0.0f : y[1];
    for (std::size_t at = 2; at + 1 < y.size(); at += 2) {
        const float lo = y[at];
        const float hi = y[at + 1];
        if (before_hi < lo && drawn(before_hi, lo)) {
            const float meet = halfway(before_hi, lo);
            y[at - 1] = std::max(y[at - 1], meet);
            y[at] = meet;
        } else if (hi < before_lo && drawn(hi, before_lo)) {
            const float meet = halfway(hi, before_lo);
            y[at - 2] = std::min(y[at - 2], meet);
            y[at + 1] = meet;
        }
        before_lo = lo;
        before_hi = hi;
    }
}

}  // namespace

DrawnLanes drawn_lanes(const float* first, std::size_t frames, std::size_t stride, std::size_t width) {
    if (width == 2) return {{first, frames, stride}, 2};
    return {{first, frames, stride, std::max<std::size_t>(width, 1)}, 1};
}

void EnvelopeSummary::start(ChannelView channel) {
    *this = EnvelopeSummary();
    first_ = channel.first;
    stride_ = channel.stride;
    columns_ = channel.columns;
    // The whole channel's room at once: a summary that grows with a load never reallocates, so the
    // thread that draws makes no memory call while the load's page workers hold the address space.
    const auto blocks = static_cast<std::size_t>(channel.frames) / static_cast<std::size_t>(BLOCK);
    lo0_.reserve(blocks);
    hi0_.reserve(blocks);
    lo1_.reserve(blocks / SUMMARY_FAN);
    hi1_.reserve(blocks / SUMMARY_FAN);
}

bool EnvelopeSummary::covers(ChannelView channel, std::int64_t end) const {
    return channel.first == first_ && channel.stride == stride_ && channel.columns == columns_ &&
           summarised_ >= (end / BLOCK) * BLOCK;
}

void EnvelopeSummary::extend(ChannelView channel, std::int64_t end) {
    end = std::clamp<std::int64_t>(end, 0, static_cast<std::int64_t>(channel.frames));
    if (channel.first != first_ || channel.stride != stride_ || channel.columns != columns_ || end < summarised_)
        start(channel);
    if (end / BLOCK > summarised_ / BLOCK) append(channel, stretches(channel, 1, summarised_, end).front());
}

std::vector<EnvelopeSummary::Stretch> EnvelopeSummary::stretches(ChannelView first, std::size_t count,
                                                                 std::int64_t from, std::int64_t end) {
    end = std::clamp<std::int64_t>(end, 0, static_cast<std::int64_t>(first.frames));
    const std::int64_t first_block = from / BLOCK;
    const std::int64_t start = first_block * BLOCK;
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(0, end - start));
    Feed feed(count, first_block);
    return feed.feed({first.first + static_cast<std::size_t>(start) * first.stride, rows, first.stride, first.columns});
}

EnvelopeSummary::Feed::Feed(std::size_t count, std::int64_t first_block)
    : next_block_(first_block), lo_(count), hi_(count), has_nan_(count) {}

std::vector<EnvelopeSummary::Stretch> EnvelopeSummary::Feed::next_stretches(std::size_t rows) const {
    const auto blocks = static_cast<std::size_t>((filled_ + static_cast<std::int64_t>(rows)) / BLOCK);
    std::vector<Stretch> out(lo_.size());
    for (Stretch& stretch : out) {
        stretch.first_block = next_block_;
        stretch.lo.reserve(blocks);
        stretch.hi.reserve(blocks);
    }
    return out;
}

std::vector<EnvelopeSummary::Stretch> EnvelopeSummary::Feed::feed(ChannelView rows) {
    std::vector<Stretch> out = next_stretches(rows.frames);
    feed(rows, out);
    return out;
}

void EnvelopeSummary::Feed::feed(ChannelView rows, std::vector<Stretch>& out) {
    const std::size_t count = lo_.size();
    const auto n = static_cast<std::int64_t>(rows.frames);
    const std::int64_t blocks = (filled_ + n) / BLOCK;
    std::size_t done = out.empty() ? 0 : out.front().lo.size();
    const bool continued =
        out.size() == count && std::ranges::all_of(out, [&](const Stretch& stretch) {
            return stretch.lo.size() == done && stretch.first_block + static_cast<std::int64_t>(done) == next_block_;
        });
    if (!continued) throw InternalError("summary stretches that do not end where the feed goes on");
    for (Stretch& stretch : out) {
        stretch.lo.resize(done + static_cast<std::size_t>(blocks));
        stretch.hi.resize(done + static_cast<std::size_t>(blocks));
    }
    // Without a branch per sample, so the pass over a load's rows vectorises across the columns;
    // the same extremes as Running: the first of equal values stays, and a NaN marks the block.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int64_t i = 0; i < n;) {
        const std::int64_t take = std::min(BLOCK - filled_, n - i);
        if (count == 1) {
            if (filled_ == 0) {
                lo_[0] = hi_[0] = rows[static_cast<std::size_t>(i)];
                has_nan_[0] = 0;
            }
            float lo = lo_[0], hi = hi_[0];
            std::int32_t has_nan = has_nan_[0];
            if (rows.columns == 1 && rows.stride == 1) {
                fold_run(rows.first + i, take, lo, hi, has_nan);
            } else {
                for (std::int64_t k = i; k < i + take; ++k)
                    fold_sample(rows[static_cast<std::size_t>(k)], lo, hi, has_nan);
            }
            lo_[0] = lo;
            hi_[0] = hi;
            has_nan_[0] = has_nan;
        } else {
            const float* row = rows.first + static_cast<std::size_t>(i) * rows.stride;
            if (filled_ == 0)
                for (std::size_t c = 0; c < count; ++c) {
                    lo_[c] = hi_[c] = row[c];
                    has_nan_[c] = 0;
                }
            // Eight columns at a time, then four, then one by one: a block's rows stay in cache for
            // the next columns.
            std::size_t c = 0;
            for (; c + 8 <= count; c += 8) fold_columns<2>(row + c, rows.stride, take, &lo_[c], &hi_[c], &has_nan_[c]);
            for (; c + 4 <= count; c += 4) fold_columns<1>(row + c, rows.stride, take, &lo_[c], &hi_[c], &has_nan_[c]);
            for (; c < count; ++c) {
                float lo = lo_[c], hi = hi_[c];
                std::int32_t has_nan = has_nan_[c];
                for (std::int64_t k = 0; k < take; ++k)
                    fold_sample(row[static_cast<std::size_t>(k) * rows.stride + c], lo, hi, has_nan);
                lo_[c] = lo;
                hi_[c] = hi;
                has_nan_[c] = has_nan;
            }
        }
        i += take;
        filled_ += take;
        if (filled_ < BLOCK) break;
        for (std::size_t c = 0; c < count; ++c) {
            out[c].lo[done] = has_nan_[c] != 0 ? nan : lo_[c];
            out[c].hi[done] = has_nan_[c] != 0 ? nan : hi_[c];
        }
        ++done;
        filled_ = 0;
    }
    next_block_ += blocks;
}

bool EnvelopeSummary::append(ChannelView channel, const Stretch& stretch) {
    const bool same = channel.first == first_ && channel.stride == stride_ && channel.columns == columns_;
    if (!same && stretch.first_block != 0) return false;
    if (same && stretch.first_block != summarised_ / BLOCK) return false;
    const auto frames = static_cast<std::int64_t>(channel.frames);
    if ((stretch.first_block + static_cast<std::int64_t>(stretch.lo.size())) * BLOCK > frames) return false;
    if (!same) start(channel);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    lo0_.insert(lo0_.end(), stretch.lo.begin(), stretch.lo.end());
    hi0_.insert(hi0_.end(), stretch.hi.begin(), stretch.hi.end());
    summarised_ = static_cast<std::int64_t>(lo0_.size()) * BLOCK;
    const auto big_blocks = static_cast<std::size_t>(summarised_ / BIG_BLOCK);
    for (std::size_t g = lo1_.size(); g < big_blocks; ++g) {
        Running group;
        for (std::size_t b = g * SUMMARY_FAN; b < (g + 1) * SUMMARY_FAN; ++b) group.add(lo0_[b], hi0_[b]);
        lo1_.push_back(group.has_nan ? nan : group.lo);
        hi1_.push_back(group.has_nan ? nan : group.hi);
    }
    return true;
}

EnvelopeSummary::Extremes EnvelopeSummary::extremes(ChannelView channel, std::int64_t from, std::int64_t to) const {
    to = std::max(from, to);
    // [from, to) is a head up to the first block boundary, whole summarised blocks, and a tail: the
    // rest of a block, or every frame past the summary.
    const std::int64_t head_end = std::min(to, (from + BLOCK - 1) / BLOCK * BLOCK);
    const std::int64_t tail_start = std::max(head_end, std::min(to, summarised_) / BLOCK * BLOCK);
    const auto read = [&channel](Running& run, std::int64_t a, std::int64_t b) {
        for (std::int64_t i = a; i < b; ++i) {
            const float v = channel[static_cast<std::size_t>(i)];
            run.add(v, v);
        }
    };
    // A part of a block need not be read when the block's own extremes are within what the rest
    // of the range reaches: a NaN already found, or no further than its extremes (an equal value
    // is the same value, a zero's sign aside). A block holding a NaN is read, to see whether its
    // NaN is in the part.
    const auto within = [this](const Running& known, std::int64_t block_of_part) {
        if (known.has_nan) return true;
        if (known.empty || (block_of_part + 1) * BLOCK > summarised_) return false;
        const auto b = static_cast<std::size_t>(block_of_part);
        return lo0_[b] >= known.lo && hi0_[b] <= known.hi;
    };
    Running inner;
    for (std::int64_t i = head_end; i < tail_start;) {
        if (i % BIG_BLOCK == 0 && i + BIG_BLOCK <= tail_start) {
            const auto g = static_cast<std::size_t>(i / BIG_BLOCK);
            inner.add(lo1_[g], hi1_[g]);
            i += BIG_BLOCK;
        } else {
            const auto b = static_cast<std::size_t>(i / BLOCK);
            inner.add(lo0_[b], hi0_[b]);
            i += BLOCK;
        }
    }
    // In sample order, head, inner and tail, so that of equal values the first stays.
    Running run;
    if (from < head_end && !within(inner, from / BLOCK)) read(run, from, head_end);
    if (!inner.empty) {
        run.add(inner.lo, inner.hi);
        run.has_nan |= inner.has_nan;
    }
    if (tail_start < to && !within(run, tail_start / BLOCK)) read(run, tail_start, to);
    return {run.lo, run.hi, run.has_nan, run.empty};
}

Envelope minmax_envelope(ChannelView channel, int sample_rate, std::optional<std::int64_t> valid_end,
                         std::optional<double> pixel_height, const EnvelopeSummary* summary, double scale) {
    const auto scaled = [scale](float v) { return static_cast<float>(static_cast<double>(v) * scale); };
    const auto n_total = static_cast<std::int64_t>(channel.frames);
    const std::int64_t effective_n = std::clamp<std::int64_t>(valid_end.value_or(n_total), 0, n_total);
    const double rate = static_cast<double>(sample_rate);
    Envelope env;

    if (n_total <= 2 * DOWNSAMPLE_BUCKETS) {
        env.x.resize(static_cast<std::size_t>(effective_n));
        env.y.resize(static_cast<std::size_t>(effective_n));
        for (std::int64_t i = 0; i < effective_n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            env.x[k] = static_cast<double>(i) / rate;
            env.y[k] = scaled(channel[k]);
        }
        return env;
    }

    const std::int64_t bucket = std::max<std::int64_t>(1, effective_n / DOWNSAMPLE_BUCKETS);
    const std::int64_t n_buckets = effective_n / bucket;
    env.mode = CurveMode::pairs;
    env.bucket = bucket;
    if (n_buckets == 0) return env;

    float px = pixel_height ? static_cast<float>(*pixel_height) : 0.0f;
    if (!std::isfinite(px) || px <= 0.0f) px = 0.005f;
    const float half = 0.5f * px;
    const bool summarised = summary && summary->covers(channel, n_buckets * bucket);

    env.x.resize(static_cast<std::size_t>(2 * n_buckets));
    env.y.resize(static_cast<std::size_t>(2 * n_buckets));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::int64_t k = 0; k < n_buckets; ++k) {
        const double midpoint = (static_cast<double>(k * bucket) + static_cast<double>(bucket) * 0.5) / rate;
        float lo = 0.0f;
        float hi = 0.0f;
        bool has_nan = false;
        if (summarised) {
            const EnvelopeSummary::Extremes e = summary->extremes(channel, k * bucket, (k + 1) * bucket);
            lo = e.lo;
            hi = e.hi;
            has_nan = e.has_nan;
        } else {
            // Minimum and maximum as an array library takes them: a NaN anywhere in the bucket wins.
            const auto first = static_cast<std::size_t>(k * bucket);
            lo = channel[first];
            hi = lo;
            for (std::size_t i = first; i < first + static_cast<std::size_t>(bucket); ++i)
                fold_sample(channel[i], lo, hi, has_nan);
        }
        lo = unsigned_zero(scaled(lo));
        hi = unsigned_zero(scaled(hi));
        const float mid = 0.5f * (lo + hi);
        // A bucket spanning -inf .. +inf has no middle: its stroke is NaN as well, where
        // std::min/std::max would drop the NaN and draw an endless stroke.
        const bool no_stroke = has_nan || mid != mid;
        const auto at = static_cast<std::size_t>(2 * k);
        env.x[at] = midpoint;
        env.x[at + 1] = midpoint;
        env.y[at] = no_stroke ? nan : std::min(lo, mid - half);
        env.y[at + 1] = no_stroke ? nan : std::max(hi, mid + half);
    }
    join_neighbouring_strokes(env.y);
    return env;
}

}  // namespace tarkel::plot
