#include "tarkel_dsp.h"

#include <math.h>
#include <string.h>

#define TK_PI 3.14159265358979323846

const char* tk_version(void) { return TARKEL_KITS_VERSION; }

void tk_init_record(abi_interface_t* out, const char* group, const char* name, uint8_t abi_version, uint8_t n_in,
                    uint8_t n_out) {
    out->dll_magic = VMBLOCK_ABI_MAGIC;
    out->group_name = group;
    out->name = name;
    out->abi_version = abi_version;
    out->nb_algo_inputs = n_in;
    out->nb_algo_outputs = n_out;
    out->sample_ordering = VMBLOCK_ABI_ORDER_INTERLEAVED;
    out->sample_rates = TK_ALL_RATES;
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_MONO;
    out->instance = VMBLOCK_ABI_INSTANCE_MULTI;
    uint64_t map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID;
    for (int i = 0; i < n_in && i < 15; ++i) map &= VMBLOCK_ABI_CHANNEL_SET_(i, i);
    out->quonn_to_algo_channel_map = map;
    out->wav_to_algo_channel_map = map;
    out->audiodev_to_algo_channel_map = map;
    out->loopback_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID;
    out->version = tk_version;
}

/* Tap of the unit impulse that delays by the bulk latency alone. */
#define TK_FD_CENTRE (TK_FD_TAPS / 2 - 1)

/* Taps of a delay of TK_FD_TAPS / 2 - 1 + frac samples: a Blackman-windowed sinc, scaled to unit
 * DC gain. frac == 0 gives a pure unit impulse, so an integer delay is exact; returns whether it
 * did. */
static int fractional_kernel(double frac, float* taps) {
    const double half = TK_FD_TAPS / 2.0;
    if (frac == 0.0) { /* sin(pi t) is not exactly 0 in floating point: write the impulse itself */
        memset(taps, 0, sizeof(float) * TK_FD_TAPS);
        taps[TK_FD_CENTRE] = 1.0f;
        return 1;
    }
    double sum = 0.0;
    double h[TK_FD_TAPS];
    for (int m = 0; m < TK_FD_TAPS; ++m) {
        const double t = (double)m - (half - 1.0) - frac; /* distance from the ideal centre */
        double sinc = (fabs(t) < 1e-12) ? 1.0 : sin(TK_PI * t) / (TK_PI * t);
        double w = 0.0;
        if (fabs(t) < half) w = 0.42 + 0.5 * cos(TK_PI * t / half) + 0.08 * cos(2.0 * TK_PI * t / half);
        h[m] = sinc * w;
        sum += h[m];
    }
    for (int m = 0; m < TK_FD_TAPS; ++m) taps[m] = (float)(h[m] / sum);
    return 0;
}

void tk_beam_reset(tk_beam* beam, int n) {
    memset(beam, 0, sizeof *beam);
    beam->n = n;
    for (int k = 0; k < n; ++k) {
        beam->weight[k] = 1.0f / (float)n;
        beam->delay_int[k] = 0;
        beam->whole[k] = fractional_kernel(0.0, beam->kernel[k]);
    }
}

void tk_beam_set_taper(tk_beam* beam, int window) {
    double w[TK_MAX_MICS];
    double sum = 0.0;
    for (int k = 0; k < beam->n; ++k) {
        w[k] = (window == 1) ? pow(sin(TK_PI * (k + 1) / (beam->n + 1)), 2.0) : 1.0;
        sum += w[k];
    }
    for (int k = 0; k < beam->n; ++k) beam->weight[k] = (float)(w[k] / sum);
}

void tk_azimuth_dir(double azimuth_deg, double u[3]) {
    const double a = azimuth_deg * TK_PI / 180.0;
    u[0] = sin(a);
    u[1] = 0.0;
    u[2] = cos(a);
}

void tk_beam_steer(tk_beam* beam, const double (*pos)[3], const double u[3], double sample_rate, double sound_speed) {
    /* A capsule that the wave reaches early is delayed most: delay_k = (p_k . u - min) / c. */
    double lead[TK_MAX_MICS];
    double min_lead = 0.0;
    for (int k = 0; k < beam->n; ++k) {
        lead[k] = (pos[k][0] * u[0] + pos[k][1] * u[1] + pos[k][2] * u[2]) / sound_speed * sample_rate;
        if (k == 0 || lead[k] < min_lead) min_lead = lead[k];
    }
    for (int k = 0; k < beam->n; ++k) {
        double d = lead[k] - min_lead;
        if (d > TK_HIST - TK_FD_TAPS - 1) d = TK_HIST - TK_FD_TAPS - 1; /* an array wider than the ring */
        const double whole = floor(d);
        beam->delay_int[k] = (int)whole;
        beam->whole[k] = fractional_kernel(d - whole, beam->kernel[k]);
    }
}

/* Frames of a block whose sums fir_block keeps in registers across all taps (four vectors). */
#define TK_FIR_RUN 16

/* Taps fir_block takes per pass of its loop: every WebAssembly loop iteration checks whether the
 * call is to stop, and the check costs as much as a tap does. */
#define TK_FIR_TAPS_PER_PASS 4

/* acc[f] = sum over m of taps[m] * x[f - m], each sum in tap order. A run of TK_FIR_RUN frames at a
 * time takes every tap with its sums held in registers, so the compiler vectorises it into
 * multiply-adds of a tap over the run without storing and reloading the sums for each tap. */
#if defined(__GNUC__) && !defined(__clang__)
/* GCC's loop vectoriser takes the taps as the lanes instead (shuffling every group of inputs into
 * reverse order) and its predictive commoning rotates the inputs through scalar registers; with
 * both off for this function its block vectoriser makes the four vector sums described above. It
 * does so only after -O3's complete unrolling of the run, so the function takes -O3 whatever the
 * build's level (a -O2 build left it scalar). clang's vectoriser needs no help. The sums keep
 * their order either way. */
__attribute__((optimize("O3", "no-tree-loop-vectorize", "no-predictive-commoning")))
#endif
static void
fir_block(const float* restrict x, const float* restrict taps, float* restrict acc) {
    for (int f0 = 0; f0 < TK_BLOCK; f0 += TK_FIR_RUN) {
        float sum[TK_FIR_RUN] = {0.0f};
        for (int m0 = 0; m0 < TK_FD_TAPS; m0 += TK_FIR_TAPS_PER_PASS) {
            for (int m = m0; m < m0 + TK_FIR_TAPS_PER_PASS; ++m) {
                const float c = taps[m];
                const float* restrict from = x + f0 - m;
                for (int j = 0; j < TK_FIR_RUN; ++j) sum[j] += c * from[j];
            }
        }
        for (int j = 0; j < TK_FIR_RUN; ++j) acc[f0 + j] = sum[j];
    }
}

/* What fir_block sums through a unit-impulse kernel, without its zero taps: acc[f] = 0 + x[f - the
 * centre tap]. That equals the full sum (a -0 input comes out +0 from both) only while every input
 * the taps reach is finite: a zero tap times an infinite or NaN one makes the sum NaN. Returns 0,
 * leaving the block to fir_block, when one is not. */
static int impulse_block(const float* restrict x, float* restrict acc) {
    int finite = 1;
    for (int i = 1 - TK_FD_TAPS; i < TK_BLOCK; ++i) finite &= isfinite(x[i]) != 0;
    if (!finite) return 0;
    for (int f = 0; f < TK_BLOCK; ++f) acc[f] = 0.0f + x[f - TK_FD_CENTRE];
    return 1;
}

/* Puts a block of frames into the ends of the beam's lines: input k of frame f at TK_HIST + f. */
static void push_block(tk_beam* beam, const float* in, int frame_stride) {
    for (int k = 0; k < beam->n; ++k) {
        float* restrict line = beam->line[k];
        for (int f = 0; f < TK_BLOCK; ++f) line[TK_HIST + f] = in[f * frame_stride + k];
    }
}

/* Drops the oldest block of the beam's lines, keeping the last TK_HIST inputs. */
static void shift_lines(tk_beam* beam) {
    for (int k = 0; k < beam->n; ++k) memmove(beam->line[k], beam->line[k] + TK_BLOCK, sizeof(float) * TK_HIST);
}

/* The beam's TK_BLOCK outputs, out_stride apart, over `lines` (the beam's own or ones holding the
 * same inputs), their newest block pushed: each input delayed and weighted, summed in input order. */
static void beam_sum(const tk_beam* beam, const float (*lines)[TK_HIST + TK_BLOCK], float* out, int out_stride) {
    float y[TK_BLOCK];
    float acc[TK_BLOCK];
    for (int f = 0; f < TK_BLOCK; ++f) y[f] = 0.0f;
    for (int k = 0; k < beam->n; ++k) {
        /* Frame f's newest input sits at TK_HIST + f; its delayed one delay_int[k] earlier. */
        const float* x = lines[k] + TK_HIST - beam->delay_int[k];
        if (!beam->whole[k] || !impulse_block(x, acc)) fir_block(x, beam->kernel[k], acc);
        const float w = beam->weight[k];
        for (int f = 0; f < TK_BLOCK; ++f) y[f] += w * acc[f];
    }
    for (int f = 0; f < TK_BLOCK; ++f) out[f * out_stride] = y[f];
}

void tk_beam_block(tk_beam* beam, const float* in, int frame_stride, float* out, int out_stride) {
    push_block(beam, in, frame_stride);
    beam_sum(beam, (const float(*)[TK_HIST + TK_BLOCK]) beam->line, out, out_stride);
    shift_lines(beam);
}

void tk_beams_block(tk_beam* beams, int count, const float* in, int frame_stride, float* out, int out_stride) {
    push_block(&beams[0], in, frame_stride);
    for (int b = 0; b < count; ++b)
        beam_sum(&beams[b], (const float(*)[TK_HIST + TK_BLOCK]) beams[0].line, out + b, out_stride);
    shift_lines(&beams[0]);
}

int tk_eq_set(tk_eq* eq, const void* values, uint32_t size) {
    if (size % (5 * sizeof(float)) != 0) return 1;
    const uint32_t n = size / (5 * sizeof(float));
    if (n > TK_EQ_MAX || (n > 0 && values == NULL)) return 1;
    float c[TK_EQ_MAX][5];
    if (n > 0) memcpy(c, values, size);
    for (uint32_t i = 0; i < n; ++i)
        for (int j = 0; j < 5; ++j)
            if (!isfinite(c[i][j])) return 1;
    if ((int)n != eq->n) memset(eq->s, 0, sizeof eq->s);
    eq->n = (int)n;
    if (n > 0) memcpy(eq->c, c, size);
    return 0;
}

void tk_eq_block(tk_eq* eq, float* samples) {
    for (int f = 0; f < TK_BLOCK; ++f) {
        float x = samples[f];
        for (int i = 0; i < eq->n; ++i) {
            const float* c = eq->c[i];
            float* s = eq->s[i];
            const float y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            x = y;
        }
        samples[f] = x;
    }
}
