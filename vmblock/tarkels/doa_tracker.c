/*
 * The DoA tracker block: a reference tracker written to be easy to check, not a maker's.
 *
 * Every eighth hop the latest 512 samples of each mic are windowed (Hann) and transformed; each
 * mic pair gets its GCC-PHAT correlation over about 280 Hz to 5 kHz, evaluated at whole lags and
 * brought to every quarter sample of lag by cubic (4-point Lagrange) interpolation, which the
 * band limit makes exact to well under a percent; the steered response power of every grid
 * direction is the mean over the pairs of their correlations at the direction's fractional lag
 * (linear interpolation between the quarter-sample points; lags precomputed at create).
 * Whole-sample points alone would pull the peaks toward the directions where some pair's lag is
 * whole, by up to a few degrees. Up to three peaks that are local maxima are taken, each suppressing its surroundings
 * (and, for a planar array, its mirror image across the array plane, which no delay tells apart:
 * it is reported on the side the mics face). Peaks feed three track slots: an observation moves
 * the nearest locked track toward it by the tracked source rate, or locks a free slot. A track
 * lets go one voice-gate release after its last support (two analysis frames, under 0.1 s after
 * its talker stops), or after the output hold when that is longer: the hold keeps a track shown
 * for the time it asks, and also delays a track's showing and its jumps. A voice gate (a noise-floor tracker and an SNR threshold from the "model", which only
 * names a parameter set) keeps stationary noise from being tracked; bypass mask 1 turns it off.
 *
 * Only +, -, *, / and sqrt run per hop, all in float, so the wasm and native builds give the same
 * bytes; the tables made at create take libm once, in double, rounded to float. Nothing is
 * allocated per hop.
 */
#include "doa_tracker.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "doa_grid.h"

#if defined(TK_DOA_RECORDING)
#include <stdio.h>
#endif

#if defined(__wasm__)
#define TK_DOA_FN(ret, name) __attribute__((export_name(#name))) ret name
#else
#define TK_DOA_FN(ret, name) __attribute__((visibility("default"))) ret name
#endif

#define TK_PI 3.14159265358979323846
#define FRAME 512
#define FRAME_HOPS 8
#define SAMPLE_RATE 48000.0
#define BAND_LO_HZ 280.0
#define BAND_HI_HZ 5000.0
#define MAX_PAIRS (TK_DOA_MAX_MICS * (TK_DOA_MAX_MICS - 1) / 2)
#define MAX_BINS 64
/* The widest pair lag the correlations are evaluated at, in samples (about 1.4 m of array), and
 * the points per sample of lag they are evaluated at. */
#define MAX_LAG 200
#define LAG_STEPS 4
#define DEFAULT_SOUND_SPEED 343.0f
#define DEFAULT_RATE 0.3f
/* A track without support for longer than this unlocks (hold 0). Support comes with an analysis
 * frame, every FRAME_HOPS hops, so a track lets go at the second frame without it: at most
 * 2 x 1024 samples (43 ms) after the last frame that still held its talker. */
#define RELEASE_S 0.04
/* Peaks: a peak is a direction whose steered power no neighbour exceeds (its NEIGHBOURS nearest
 * grid directions), at least MIN_PEAK and, after the first, SECOND_PEAK times the first; each
 * accepted one suppresses the peaks within SUPPRESS_DEG of it. At most MAX_CANDIDATES of the
 * strongest peaks are looked at. */
#define NEIGHBOURS 8
#define MAX_CANDIDATES 16
#define SUPPRESS_DEG 30.0
#define MIN_PEAK 0.3f
#define SECOND_PEAK 0.8f
/* An observation joins a track within this angle; two tracks this close merge. */
#define ASSOCIATE_DEG 20.0
/* The hold follows moves within this angle at once and waits out larger ones. */
#define HOLD_FOLLOW_DEG 10.0
/* Band energy below this counts as silence. */
#define SILENCE_ENERGY 1e-12f

/* ---- recording (a test build keeps what the host handed over) ---- */

#if defined(TK_DOA_RECORDING)
static char rec_log[65536];
static size_t rec_log_used;
static float rec_geometry[TK_DOA_MAX_MICS * 7];
static char rec_model[64];
static float rec_input[TK_DOA_MAX_CHANNELS * TK_DOA_HOP];
static uint32_t rec_input_rows;
static const float* rec_grid;
static uint32_t rec_grid_points;

static void rec(const char* line) {
    const size_t n = strlen(line);
    if (rec_log_used + n + 2 > sizeof rec_log) return;
    memcpy(rec_log + rec_log_used, line, n);
    rec_log_used += n;
    rec_log[rec_log_used++] = '\n';
    rec_log[rec_log_used] = '\0';
}
#define REC(...)                                    \
    do {                                            \
        char line_[160];                            \
        snprintf(line_, sizeof line_, __VA_ARGS__); \
        rec(line_);                                 \
    } while (0)

/* The call log, one line a call, and what the exports below return: the geometry in force (seven
 * floats a mic, as the setter takes them, directions normalised), its columns and width, the last
 * model name asked for, the last input block (the rows in force) and the grid of the last tracker
 * created. */
TK_DOA_FN(const char*, doa_rec_log)(void) { return rec_log; }
static const float* rec_geometry_in_force(void);
TK_DOA_FN(const float*, doa_rec_geometry)(void) { return rec_geometry_in_force(); }
static uint32_t rec_mics_in_force(void);
TK_DOA_FN(uint32_t, doa_rec_geometry_mics)(void) { return rec_mics_in_force(); }
static const uint32_t* rec_columns_in_force(void);
TK_DOA_FN(const uint32_t*, doa_rec_columns)(void) { return rec_columns_in_force(); }
static uint32_t rec_width_in_force(void);
TK_DOA_FN(uint32_t, doa_rec_width)(void) { return rec_width_in_force(); }
TK_DOA_FN(const char*, doa_rec_model)(void) { return rec_model; }
TK_DOA_FN(const float*, doa_rec_input)(void) { return rec_input; }
TK_DOA_FN(uint32_t, doa_rec_input_rows)(void) { return rec_input_rows; }
TK_DOA_FN(const float*, doa_rec_grid)(void) { return rec_grid; }
TK_DOA_FN(uint32_t, doa_rec_grid_points)(void) { return rec_grid_points; }
#else
#define REC(...) ((void)0)
#endif

/* ---- the allocator ---- */

TK_DOA_FN(void*, vmblock_malloc)(uint32_t size) {
    REC("malloc %u", (unsigned)size);
    const uint64_t rounded = ((uint64_t)size + 15u) & ~(uint64_t)15u;
    if (rounded > 0xFFFFFFF0u) return NULL;
    void* area = aligned_alloc(16, rounded ? (size_t)rounded : 16u);
    if (area) memset(area, 0, rounded ? (size_t)rounded : 16u);
    return area;
}

TK_DOA_FN(void, vmblock_free)(void* area) {
    REC("free");
    free(area);
}

/* ---- what every later creation in this instance reads ---- */

typedef struct setup {
    uint32_t n_mics;
    float pos[TK_DOA_MAX_MICS][3];  /* metres */
    float dir[TK_DOA_MAX_MICS][3];  /* unit length */
    float pattern[TK_DOA_MAX_MICS]; /* 0 omni, 1 cardioid: kept, not used by this tracker */
    uint32_t columns[TK_DOA_MAX_MICS];
    uint32_t width;
    float sound_speed;
    int grid_code;
    int grid_points;
} setup;

/* The tarkel board: four cardioids on the corners of a 48 mm square, on rows 1, 3, 5, 7 of 8. */
static setup instance_setup = {
    4,
    {{-0.024f, -0.024f, 0.0f}, {-0.024f, 0.024f, 0.0f}, {0.024f, 0.024f, 0.0f}, {0.024f, -0.024f, 0.0f}},
    {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1, 3, 5, 7},
    8,
    DEFAULT_SOUND_SPEED,
    TK_DOA_GRID_HALFSPHERE,
    TK_DOA_HALFSPHERE_POINTS,
};

TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_mic_geometry)
(const float* entries, const uint32_t* columns, uint32_t n, uint32_t width) {
    REC("set_mic_geometry %u %u", (unsigned)n, (unsigned)width);
#if defined(TK_DOA_GEOMETRY_REFUSED)
    return 1;
#endif
    if (!entries || !columns || n < TK_DOA_MIN_MICS || n > TK_DOA_MAX_MICS) return 1;
    if (width < 1 || width > TK_DOA_MAX_CHANNELS) return 1;
    setup next = instance_setup;
    next.n_mics = n;
    next.width = width;
    for (uint32_t m = 0; m < n; ++m) {
        const float* e = entries + 7 * m;
        for (int k = 0; k < 7; ++k)
            if (!isfinite(e[k])) return 1;
        if (e[6] != 0.0f && e[6] != 1.0f) return 1;
        if (columns[m] >= width) return 1;
        const double norm = sqrt((double)e[3] * e[3] + (double)e[4] * e[4] + (double)e[5] * e[5]);
        if (norm == 0.0) return 1;
        for (int k = 0; k < 3; ++k) {
            next.pos[m][k] = e[k];
            next.dir[m][k] = (float)(e[3 + k] / norm);
        }
        next.pattern[m] = e[6];
        next.columns[m] = columns[m];
    }
    instance_setup = next;
    return 0;
}

#if defined(TK_DOA_RECORDING)
static const float* rec_geometry_in_force(void) {
    for (uint32_t m = 0; m < instance_setup.n_mics; ++m) {
        float* e = rec_geometry + 7 * m;
        for (int k = 0; k < 3; ++k) {
            e[k] = instance_setup.pos[m][k];
            e[3 + k] = instance_setup.dir[m][k];
        }
        e[6] = instance_setup.pattern[m];
    }
    return rec_geometry;
}
static uint32_t rec_mics_in_force(void) { return instance_setup.n_mics; }
static const uint32_t* rec_columns_in_force(void) { return instance_setup.columns; }
static uint32_t rec_width_in_force(void) { return instance_setup.width; }
#endif

#if !defined(TK_DOA_NO_SOUND_SPEED)
TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_sound_speed)(float metres_per_second) {
    REC("set_sound_speed %g", (double)metres_per_second);
    if (!isfinite(metres_per_second) || !(metres_per_second > 0.0f)) return 1;
    instance_setup.sound_speed = metres_per_second;
    return 0;
}
#endif

#if !defined(TK_DOA_NO_GRID)
TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_search_grid)(int32_t code, int32_t points) {
    REC("set_search_grid %d %d", (int)code, (int)points);
    if (code != TK_DOA_GRID_HALFSPHERE && code != TK_DOA_GRID_RING) return 1;
    if (points < 0 || points > TK_DOA_MAX_GRID_POINTS) return 1;
    instance_setup.grid_code = code;
    instance_setup.grid_points = points ? points : tk_doa_grid_default_points(code);
    return 0;
}
#endif

#if !defined(TK_DOA_NO_GET_CONFIG)
TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_get_config)(uint32_t* record) {
    REC("get_config");
#if defined(TK_DOA_GET_CONFIG_FAILS)
    (void)record;
    return 1;
#else
    if (!record) return 1;
#if defined(TK_DOA_CONFIG_CHANNELS)
    record[0] = TK_DOA_CONFIG_CHANNELS;
#else
    record[0] = instance_setup.width;
#endif
    record[1] = instance_setup.n_mics;
    record[2] = TK_DOA_HOP;
    record[3] = FRAME;
    record[4] = (uint32_t)instance_setup.grid_points;
    record[5] = TK_DOA_TRACKS;
    return 0;
#endif
}
#endif

/* ---- the voice-activity parameter sets ---- */

typedef struct vad_model {
    float snr_threshold_db; /* band energy this far above the noise floor opens the gate */
    float floor_rise_db_s;  /* how fast the floor may climb toward louder frames */
} vad_model;

TK_DOA_FN(void*, rnnoise_model_from_file_name_bin_heavy)(const char* name) {
#if defined(TK_DOA_RECORDING)
    if (name) {
        strncpy(rec_model, name, sizeof rec_model - 1);
        rec_model[sizeof rec_model - 1] = '\0';
    }
#endif
    REC("model %s", name ? name : "(null)");
    if (!name) return NULL;
    vad_model params;
    if (strcmp(name, "mini") == 0) {
        params.snr_threshold_db = 6.0f;
        params.floor_rise_db_s = 2.0f;
    } else if (strcmp(name, "heavy") == 0) {
        params.snr_threshold_db = 9.0f;
        params.floor_rise_db_s = 1.0f;
    } else {
        return NULL;
    }
    vad_model* model = malloc(sizeof *model);
    if (model) *model = params;
    return model;
}

TK_DOA_FN(void, rnnoise_model_free_heavy)(void* model) {
    REC("model_free");
    free(model);
}

/* ---- the tracker ---- */

typedef struct track {
    int locked;
    uint32_t id;
    float dir[3]; /* unit length */
    float energy;
    int64_t locked_at, last_support; /* samples fed */
    /* what the output shows under the hold */
    int shown;
    float out_dir[3];
    int has_candidate;
    float candidate[3];
    int64_t candidate_since;
} track;

typedef struct observation {
    float dir[3];
    float power;
} observation;

typedef struct doa {
    const vad_model* model;
    uint32_t n_mics, width;
    uint32_t columns[TK_DOA_MAX_MICS];
    int planar;
    float normal[3]; /* of the array plane, toward the side the mics face */

    int n_pairs;
    uint8_t pair_a[MAX_PAIRS], pair_b[MAX_PAIRS];
    int n_points;
    float* points; /* n_points x 3 */
    /* n_points x n_pairs: the pair lag plus max_lag in steps of the lag table, as a whole step
     * and the fraction toward the next */
    uint16_t* lag_step;
    float* lag_frac;
    float* power;         /* n_points */
    uint16_t* neighbours; /* n_points x NEIGHBOURS */
    int max_lag, n_lags;  /* lags -max_lag .. max_lag in steps of 1 / LAG_STEPS */
    int n_whole;          /* whole lags -max_lag - 1 .. max_lag + 2 */
    int bin_lo, n_bins;
    float *lag_cos, *lag_sin; /* n_whole x n_bins */
    float* whole;             /* n_whole: one pair's correlation at whole lags */
    float* corr;              /* n_pairs x n_lags */
    float cubic[LAG_STEPS][4];

    float window[FRAME];
    float twiddle_re[FRAME / 2], twiddle_im[FRAME / 2];
    uint16_t bit_reverse[FRAME];
    float history[TK_DOA_MAX_MICS][FRAME]; /* a ring per mic; the oldest sample at history_at */
    int history_at;
    float fft_re[FRAME], fft_im[FRAME];
    float spec_re[TK_DOA_MAX_MICS][MAX_BINS], spec_im[TK_DOA_MAX_MICS][MAX_BINS];

    int hops_since_frame;
    int64_t samples;
    int floor_set;
    float noise_floor, floor_rise, snr_factor;
    float cos_suppress, cos_associate, cos_follow;

    float rate;
    int64_t hold_samples;
    uint32_t bypass;
    uint32_t last_id;
    track tracks[TK_DOA_TRACKS];
    float directions[TK_DOA_DIRECTIONS][4];
} doa;

static float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void normalise3(float* v) {
    const float n = sqrtf(dot3(v, v));
    if (n > 0.0f) {
        v[0] /= n;
        v[1] /= n;
        v[2] /= n;
    }
}

/* The mirror image of unit u across the plane with unit normal n. */
static void mirror3(const float* u, const float* n, float* out) {
    const float d = 2.0f * dot3(u, n);
    for (int k = 0; k < 3; ++k) out[k] = u[k] - d * n[k];
}

/* Whether every mic lies in one plane; its normal, pointing the way the mics face (or +z). */
static int find_plane(const setup* s, float normal[3]) {
    double best = 0.0, n[3] = {0.0, 0.0, 0.0};
    const float* p0 = s->pos[0];
    double extent = 0.0;
    for (uint32_t i = 1; i < s->n_mics; ++i) {
        const double a[3] = {s->pos[i][0] - p0[0], s->pos[i][1] - p0[1], s->pos[i][2] - p0[2]};
        const double la = sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (la > extent) extent = la;
        for (uint32_t j = i + 1; j < s->n_mics; ++j) {
            const double b[3] = {s->pos[j][0] - p0[0], s->pos[j][1] - p0[1], s->pos[j][2] - p0[2]};
            const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const double lc = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            if (lc > best) {
                best = lc;
                for (int k = 0; k < 3; ++k) n[k] = c[k] / lc;
            }
        }
    }
    if (best <= 1e-12 * (extent * extent + 1e-30)) return 0; /* all on one line: no single mirror */
    for (uint32_t i = 1; i < s->n_mics; ++i) {
        const double off =
            (s->pos[i][0] - p0[0]) * n[0] + (s->pos[i][1] - p0[1]) * n[1] + (s->pos[i][2] - p0[2]) * n[2];
        if (fabs(off) > 1e-6 * extent) return 0;
    }
    double facing = 0.0;
    for (uint32_t i = 0; i < s->n_mics; ++i) facing += s->dir[i][0] * n[0] + s->dir[i][1] * n[1] + s->dir[i][2] * n[2];
    if (facing < 0.0 || (facing == 0.0 && n[2] < 0.0)) {
        for (int k = 0; k < 3; ++k) n[k] = -n[k];
    }
    for (int k = 0; k < 3; ++k) normal[k] = (float)n[k];
    return 1;
}

/* The NEIGHBOURS nearest directions of each grid direction. On both grids they lie a Fibonacci
 * number of indices away (the golden-angle spiral's lattice; the ring's are 1, 2, 3 away, round
 * the ring), so only those indices are looked at. Fewer directions than that repeat the point. */
static void find_neighbours(doa* d, int ring) {
    static const int offsets[] = {1,   2,   3,   5,   8,   13,   21,   34,   55,   89,
                                  144, 233, 377, 610, 987, 1597, 2584, 4181, 6765, 10946};
    const int n = d->n_points;
    for (int g = 0; g < n; ++g) {
        uint16_t* out = d->neighbours + (size_t)g * NEIGHBOURS;
        float closeness[NEIGHBOURS];
        for (int k = 0; k < NEIGHBOURS; ++k) {
            out[k] = (uint16_t)g;
            closeness[k] = -2.0f;
        }
        for (size_t o = 0; o < sizeof offsets / sizeof offsets[0] && offsets[o] < n; ++o)
            for (int sign = -1; sign <= 1; sign += 2) {
                int other = g + sign * offsets[o];
                if (ring) other = (other % n + n) % n;
                if (other < 0 || other >= n || other == g) continue;
                const float c = dot3(d->points + 3 * g, d->points + 3 * other);
                int worst = 0;
                for (int k = 1; k < NEIGHBOURS; ++k)
                    if (closeness[k] < closeness[worst]) worst = k;
                int known = 0;
                for (int k = 0; k < NEIGHBOURS; ++k) known |= out[k] == other;
                if (!known && c > closeness[worst]) {
                    closeness[worst] = c;
                    out[worst] = (uint16_t)other;
                }
            }
    }
}

static void free_doa(doa* d) {
    if (!d) return;
    free(d->points);
    free(d->lag_step);
    free(d->lag_frac);
    free(d->power);
    free(d->neighbours);
    free(d->lag_cos);
    free(d->lag_sin);
    free(d->whole);
    free(d->corr);
    free(d);
}

TK_DOA_FN(void*, vmblock_spaced_cardioids_doa_create_v3)(void* model) {
    REC("create");
#if defined(TK_DOA_CREATE_FAILS)
    (void)model;
    return NULL;
#endif
    if (!model) return NULL;
    const setup* s = &instance_setup;
    doa* d = calloc(1, sizeof *d);
    if (!d) return NULL;
    d->model = model;
    d->n_mics = s->n_mics;
    d->width = s->width;
    memcpy(d->columns, s->columns, sizeof d->columns);
    d->planar = find_plane(s, d->normal);

    double widest = 0.0;
    for (uint32_t a = 0; a < s->n_mics; ++a)
        for (uint32_t b = a + 1; b < s->n_mics; ++b) {
            d->pair_a[d->n_pairs] = (uint8_t)a;
            d->pair_b[d->n_pairs] = (uint8_t)b;
            ++d->n_pairs;
            double span = 0.0;
            for (int k = 0; k < 3; ++k)
                span += ((double)s->pos[a][k] - s->pos[b][k]) * ((double)s->pos[a][k] - s->pos[b][k]);
            if (sqrt(span) > widest) widest = sqrt(span);
        }
    const double samples_per_metre = SAMPLE_RATE / s->sound_speed;
    d->max_lag = (int)ceil(widest * samples_per_metre) + 2;
    if (d->max_lag > MAX_LAG) {
        free_doa(d);
        return NULL;
    }
    d->n_lags = 2 * d->max_lag * LAG_STEPS + 1;
    d->n_whole = 2 * d->max_lag + 4;
    d->bin_lo = (int)ceil(BAND_LO_HZ * FRAME / SAMPLE_RATE);
    d->n_bins = (int)floor(BAND_HI_HZ * FRAME / SAMPLE_RATE) - d->bin_lo + 1;

    d->n_points = s->grid_points;
    d->points = malloc(sizeof(float) * 3 * (size_t)d->n_points);
    d->lag_step = malloc(sizeof(uint16_t) * (size_t)d->n_points * (size_t)d->n_pairs);
    d->lag_frac = malloc(sizeof(float) * (size_t)d->n_points * (size_t)d->n_pairs);
    d->power = malloc(sizeof(float) * (size_t)d->n_points);
    d->neighbours = malloc(sizeof(uint16_t) * NEIGHBOURS * (size_t)d->n_points);
    d->lag_cos = malloc(sizeof(float) * (size_t)d->n_whole * (size_t)d->n_bins);
    d->lag_sin = malloc(sizeof(float) * (size_t)d->n_whole * (size_t)d->n_bins);
    d->whole = malloc(sizeof(float) * (size_t)d->n_whole);
    d->corr = malloc(sizeof(float) * (size_t)d->n_pairs * (size_t)d->n_lags);
    if (!d->points || !d->lag_step || !d->lag_frac || !d->power || !d->neighbours || !d->lag_cos || !d->lag_sin ||
        !d->whole || !d->corr) {
        free_doa(d);
        return NULL;
    }
    tk_doa_grid_points(s->grid_code, d->n_points, d->points);
    find_neighbours(d, s->grid_code == TK_DOA_GRID_RING);
#if defined(TK_DOA_RECORDING)
    rec_grid = d->points;
    rec_grid_points = (uint32_t)d->n_points;
#endif

    /* A plane wave from u reaches mic k at -p_k . u / c: pair (a, b) correlates at that lag of a
     * less that of b. */
    for (int g = 0; g < d->n_points; ++g) {
        const float* u = d->points + 3 * g;
        for (int p = 0; p < d->n_pairs; ++p) {
            const float *pa = s->pos[d->pair_a[p]], *pb = s->pos[d->pair_b[p]];
            double along = 0.0;
            for (int k = 0; k < 3; ++k) along += ((double)pa[k] - pb[k]) * u[k];
            const double at = (-along * samples_per_metre + d->max_lag) * LAG_STEPS;
            const double step = floor(at);
            d->lag_step[(size_t)g * (size_t)d->n_pairs + (size_t)p] = (uint16_t)step;
            d->lag_frac[(size_t)g * (size_t)d->n_pairs + (size_t)p] = (float)(at - step);
        }
    }
    for (int l = 0; l < d->n_whole; ++l)
        for (int k = 0; k < d->n_bins; ++k) {
            const double lag = (double)(l - d->max_lag - 1);
            const double phase = 2.0 * TK_PI * (double)(d->bin_lo + k) * lag / FRAME;
            d->lag_cos[l * d->n_bins + k] = (float)cos(phase);
            d->lag_sin[l * d->n_bins + k] = (float)sin(phase);
        }
    for (int j = 0; j < LAG_STEPS; ++j) {
        const double t = (double)j / LAG_STEPS; /* between whole lags 0 and 1 of nodes -1, 0, 1, 2 */
        d->cubic[j][0] = (float)(-t * (t - 1.0) * (t - 2.0) / 6.0);
        d->cubic[j][1] = (float)((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0);
        d->cubic[j][2] = (float)(-(t + 1.0) * t * (t - 2.0) / 2.0);
        d->cubic[j][3] = (float)((t + 1.0) * t * (t - 1.0) / 6.0);
    }
    for (int n = 0; n < FRAME; ++n) d->window[n] = (float)(0.5 - 0.5 * cos(2.0 * TK_PI * n / FRAME));
    for (int k = 0; k < FRAME / 2; ++k) {
        d->twiddle_re[k] = (float)cos(-2.0 * TK_PI * k / FRAME);
        d->twiddle_im[k] = (float)sin(-2.0 * TK_PI * k / FRAME);
    }
    for (int n = 0; n < FRAME; ++n) {
        int r = 0;
        for (int bit = 1, v = n; bit < FRAME; bit <<= 1, v >>= 1) r = (r << 1) | (v & 1);
        d->bit_reverse[n] = (uint16_t)r;
    }

    const double frame_s = (double)(FRAME_HOPS * TK_DOA_HOP) / SAMPLE_RATE;
    const vad_model* params = model;
    d->floor_rise = (float)pow(10.0, params->floor_rise_db_s * frame_s / 10.0);
    d->snr_factor = (float)pow(10.0, params->snr_threshold_db / 10.0);
    d->cos_suppress = (float)cos(SUPPRESS_DEG * TK_PI / 180.0);
    d->cos_associate = (float)cos(ASSOCIATE_DEG * TK_PI / 180.0);
    d->cos_follow = (float)cos(HOLD_FOLLOW_DEG * TK_PI / 180.0);
    d->rate = DEFAULT_RATE;
    return d;
}

TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_tracked_source_rate)(void* handle, float rate) {
    REC("set_tracked_source_rate %g", (double)rate);
    doa* d = handle;
    if (!d || !isfinite(rate)) return 1;
    d->rate = rate < 0.0f ? 0.0f : (rate > 1.0f ? 1.0f : rate);
    return 0;
}

#if !defined(TK_DOA_NO_HOLD)
TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_hold_latency)(void* handle, float seconds) {
    REC("set_hold_latency %g", (double)seconds);
    doa* d = handle;
    if (!d || !isfinite(seconds) || seconds < 0.0f || seconds > 3600.0f) return 1;
    d->hold_samples = (int64_t)((double)seconds * SAMPLE_RATE + 0.5);
    return 0;
}
#endif

TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_set_bypass_mask)(void* handle, uint32_t mask) {
    REC("set_bypass_mask %u", (unsigned)mask);
    doa* d = handle;
    if (!d) return 1;
    d->bypass = mask;
    return 0;
}

TK_DOA_FN(void, vmblock_spaced_cardioids_doa_destroy)(void* handle) {
    REC("destroy");
#if defined(TK_DOA_DESTROY_TRAPS)
    (void)handle;
    __builtin_trap();
#else
    free_doa(handle);
#endif
}

/* ---- one analysis frame ---- */

/* In place, radix 2, forward (e^-j). */
static void fft(doa* d, float* re, float* im) {
    for (int n = 0; n < FRAME; ++n) {
        const int r = d->bit_reverse[n];
        if (r > n) {
            float t = re[n];
            re[n] = re[r];
            re[r] = t;
            t = im[n];
            im[n] = im[r];
            im[r] = t;
        }
    }
    for (int size = 2; size <= FRAME; size <<= 1) {
        const int half = size / 2, stride = FRAME / size;
        for (int start = 0; start < FRAME; start += size)
            for (int k = 0; k < half; ++k) {
                const float wr = d->twiddle_re[k * stride], wi = d->twiddle_im[k * stride];
                const int a = start + k, b = a + half;
                const float tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
}

/* The band bins of every mic, two real mics per complex transform. Returns the band energy. */
static float transform_mics(doa* d) {
    float energy = 0.0f;
    for (uint32_t m = 0; m < d->n_mics; m += 2) {
        const int pair = m + 1 < d->n_mics;
        for (int n = 0; n < FRAME; ++n) {
            const int at = (d->history_at + n) & (FRAME - 1);
            d->fft_re[n] = d->history[m][at] * d->window[n];
            d->fft_im[n] = pair ? d->history[m + 1][at] * d->window[n] : 0.0f;
        }
        fft(d, d->fft_re, d->fft_im);
        for (int k = 0; k < d->n_bins; ++k) {
            const int bin = d->bin_lo + k, mirror = FRAME - bin;
            const float zr = d->fft_re[bin], zi = d->fft_im[bin], cr = d->fft_re[mirror], ci = -d->fft_im[mirror];
            /* x1 = (Z + conj Z') / 2, x2 = (Z - conj Z') / 2j */
            d->spec_re[m][k] = 0.5f * (zr + cr);
            d->spec_im[m][k] = 0.5f * (zi + ci);
            energy += d->spec_re[m][k] * d->spec_re[m][k] + d->spec_im[m][k] * d->spec_im[m][k];
            if (pair) {
                d->spec_re[m + 1][k] = 0.5f * (zi - ci);
                d->spec_im[m + 1][k] = -0.5f * (zr - cr);
                energy += d->spec_re[m + 1][k] * d->spec_re[m + 1][k] + d->spec_im[m + 1][k] * d->spec_im[m + 1][k];
            }
        }
    }
    return energy;
}

/* The noise floor follows quieter frames at once and louder ones slowly; true when the frame
 * stands far enough above it. */
static int voice_gate(doa* d, float energy) {
    if (!d->floor_set) {
        d->floor_set = 1;
        d->noise_floor = energy;
        return 0;
    }
    const int open = energy > d->noise_floor * d->snr_factor;
    if (energy < d->noise_floor)
        d->noise_floor = energy;
    else {
        const float risen = d->noise_floor * d->floor_rise;
        d->noise_floor = risen < energy ? risen : energy;
    }
    return open;
}

static void steered_power(doa* d) {
    for (int p = 0; p < d->n_pairs; ++p) {
        const float *xa_re = d->spec_re[d->pair_a[p]], *xa_im = d->spec_im[d->pair_a[p]];
        const float *xb_re = d->spec_re[d->pair_b[p]], *xb_im = d->spec_im[d->pair_b[p]];
        float w_re[MAX_BINS], w_im[MAX_BINS];
        for (int k = 0; k < d->n_bins; ++k) {
            /* PHAT: the cross spectrum a conj(b) of unit magnitude */
            const float cr = xa_re[k] * xb_re[k] + xa_im[k] * xb_im[k];
            const float ci = xa_im[k] * xb_re[k] - xa_re[k] * xb_im[k];
            const float mag = sqrtf(cr * cr + ci * ci);
            const float scale = mag > 1e-30f ? 1.0f / (mag * (float)d->n_bins) : 0.0f;
            w_re[k] = cr * scale;
            w_im[k] = ci * scale;
        }
        for (int l = 0; l < d->n_whole; ++l) {
            const float *c = d->lag_cos + l * d->n_bins, *s = d->lag_sin + l * d->n_bins;
            float acc = 0.0f;
            for (int k = 0; k < d->n_bins; ++k) acc += w_re[k] * c[k] - w_im[k] * s[k];
            d->whole[l] = acc;
        }
        float* corr = d->corr + (size_t)p * (size_t)d->n_lags;
        for (int q = 0; q < d->n_lags; ++q) {
            const float* r = d->whole + q / LAG_STEPS; /* r[1] is whole lag q / LAG_STEPS - max_lag */
            const float* w = d->cubic[q % LAG_STEPS];
            corr[q] = w[0] * r[0] + w[1] * r[1] + w[2] * r[2] + w[3] * r[3];
        }
    }
    const float per_pair = 1.0f / (float)d->n_pairs;
    for (int g = 0; g < d->n_points; ++g) {
        const uint16_t* step = d->lag_step + (size_t)g * (size_t)d->n_pairs;
        const float* frac = d->lag_frac + (size_t)g * (size_t)d->n_pairs;
        float sum = 0.0f;
        for (int p = 0; p < d->n_pairs; ++p) {
            const float* corr = d->corr + (size_t)p * (size_t)d->n_lags + step[p];
            sum += corr[0] + frac[p] * (corr[1] - corr[0]);
        }
        d->power[g] = sum * per_pair;
    }
}

static int find_peaks(doa* d, observation* out) {
    /* The strongest local maxima, strongest first (ties: the lower index). */
    int candidates[MAX_CANDIDATES];
    int n_candidates = 0;
    for (int g = 0; g < d->n_points; ++g) {
        const float value = d->power[g];
        if (value < MIN_PEAK) continue;
        const uint16_t* near = d->neighbours + (size_t)g * NEIGHBOURS;
        int local = 1;
        for (int k = 0; k < NEIGHBOURS; ++k) local &= d->power[near[k]] <= value;
        if (!local) continue;
        if (n_candidates == MAX_CANDIDATES && d->power[candidates[MAX_CANDIDATES - 1]] >= value) continue;
        int at = n_candidates < MAX_CANDIDATES ? n_candidates++ : MAX_CANDIDATES - 1;
        while (at > 0 && d->power[candidates[at - 1]] < value) {
            candidates[at] = candidates[at - 1];
            --at;
        }
        candidates[at] = g;
    }
    int found = 0;
    for (int c = 0; c < n_candidates && found < TK_DOA_TRACKS; ++c) {
        const float value = d->power[candidates[c]];
        if (found > 0 && value < SECOND_PEAK * out[0].power) break;
        const float* u = d->points + 3 * candidates[c];
        float dir[3] = {u[0], u[1], u[2]};
        /* A planar array cannot tell a direction from its mirror image: report the front one. */
        if (d->planar && dot3(u, d->normal) < 0.0f) mirror3(u, d->normal, dir);
        int suppressed = 0;
        for (int k = 0; k < found; ++k) suppressed |= dot3(out[k].dir, dir) >= d->cos_suppress;
        if (suppressed) continue;
        observation* o = out + found++;
        memcpy(o->dir, dir, sizeof o->dir);
        o->power = value > 1.0f ? 1.0f : value;
    }
    return found;
}

static void follow(doa* d, const observation* obs, int n_obs) {
    const int64_t now = d->samples;
    int taken[TK_DOA_TRACKS] = {0};
    for (int i = 0; i < n_obs; ++i) {
        int nearest = -1;
        float nearest_cos = d->cos_associate;
        for (int t = 0; t < TK_DOA_TRACKS; ++t) {
            const track* tr = d->tracks + t;
            if (!tr->locked || taken[t]) continue;
            const float c = dot3(tr->dir, obs[i].dir);
            if (c >= nearest_cos) {
                nearest_cos = c;
                nearest = t;
            }
        }
        if (nearest < 0) {
            for (int t = 0; t < TK_DOA_TRACKS && nearest < 0; ++t)
                if (!d->tracks[t].locked) nearest = t;
            if (nearest < 0) continue;
            track* tr = d->tracks + nearest;
            memset(tr, 0, sizeof *tr);
            tr->locked = 1;
            tr->id = ++d->last_id ? d->last_id : ++d->last_id;
            memcpy(tr->dir, obs[i].dir, sizeof tr->dir);
            tr->energy = obs[i].power;
            tr->locked_at = now;
        } else {
            track* tr = d->tracks + nearest;
            for (int k = 0; k < 3; ++k) tr->dir[k] += d->rate * (obs[i].dir[k] - tr->dir[k]);
            normalise3(tr->dir);
            tr->energy += d->rate * (obs[i].power - tr->energy);
        }
        d->tracks[nearest].last_support = now;
        taken[nearest] = 1;
    }
    const int64_t release = (int64_t)(RELEASE_S * SAMPLE_RATE);
    const int64_t unlock = d->hold_samples > release ? d->hold_samples : release;
    for (int t = 0; t < TK_DOA_TRACKS; ++t) {
        track* tr = d->tracks + t;
        if (tr->locked && now - tr->last_support > unlock) memset(tr, 0, sizeof *tr);
    }
    /* Two tracks on one source: the younger goes. */
    for (int a = 0; a < TK_DOA_TRACKS; ++a)
        for (int b = a + 1; b < TK_DOA_TRACKS; ++b) {
            track *ta = d->tracks + a, *tb = d->tracks + b;
            if (!ta->locked || !tb->locked || dot3(ta->dir, tb->dir) < d->cos_associate) continue;
            memset(ta->locked_at <= tb->locked_at ? tb : ta, 0, sizeof(track));
        }
}

/* What each slot shows under the hold: a new track once it has lived the hold, a move beyond the
 * follow angle once the new direction has held that long. */
static void apply_hold(doa* d) {
    const int64_t now = d->samples;
    for (int t = 0; t < TK_DOA_TRACKS; ++t) {
        track* tr = d->tracks + t;
        if (!tr->locked) continue;
        if (!tr->shown) {
            if (now - tr->locked_at < d->hold_samples) continue;
            tr->shown = 1;
            memcpy(tr->out_dir, tr->dir, sizeof tr->out_dir);
            continue;
        }
        if (dot3(tr->dir, tr->out_dir) >= d->cos_follow) {
            memcpy(tr->out_dir, tr->dir, sizeof tr->out_dir);
            tr->has_candidate = 0;
            continue;
        }
        if (!tr->has_candidate || dot3(tr->dir, tr->candidate) < d->cos_follow) {
            tr->has_candidate = 1;
            memcpy(tr->candidate, tr->dir, sizeof tr->candidate);
            tr->candidate_since = now;
        }
        if (now - tr->candidate_since >= d->hold_samples) {
            memcpy(tr->out_dir, tr->dir, sizeof tr->out_dir);
            tr->has_candidate = 0;
        }
    }
}

static void analyse(doa* d) {
    observation obs[TK_DOA_TRACKS];
    int n_obs = 0;
    const float energy = transform_mics(d);
    if (energy > SILENCE_ENERGY && (voice_gate(d, energy) || (d->bypass & 1u))) {
        steered_power(d);
        n_obs = find_peaks(d, obs);
    }
    memset(d->directions, 0, sizeof d->directions);
    for (int i = 0; i < n_obs && i < TK_DOA_DIRECTIONS; ++i) {
        memcpy(d->directions[i], obs[i].dir, sizeof obs[i].dir);
        d->directions[i][3] = obs[i].power;
    }
    follow(d, obs, n_obs);
    apply_hold(d);
}

static void put_f32(uint8_t* out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    for (int b = 0; b < 4; ++b) out[b] = (uint8_t)(bits >> (8 * b));
}

TK_DOA_FN(int32_t, vmblock_spaced_cardioids_doa_process_block)
(void* handle, const float* rows, void* tracks_out, void* directions_out) {
    REC("process");
    doa* d = handle;
    if (!d || !rows || !tracks_out || !directions_out) return 1;
#if defined(TK_DOA_RECORDING)
    memcpy(rec_input, rows, sizeof(float) * TK_DOA_HOP * d->width);
    rec_input_rows = d->width;
#endif
    for (uint32_t m = 0; m < d->n_mics; ++m) {
        float* h = d->history[m] + d->history_at;
        const float* row = rows + (size_t)d->columns[m] * TK_DOA_HOP;
        for (int n = 0; n < TK_DOA_HOP; ++n) h[n] = isfinite(row[n]) ? row[n] : 0.0f;
    }
    d->history_at = (d->history_at + TK_DOA_HOP) & (FRAME - 1);
    d->samples += TK_DOA_HOP;
    if (++d->hops_since_frame == FRAME_HOPS) {
        d->hops_since_frame = 0;
        analyse(d);
    }

    uint8_t* out = tracks_out;
    for (int t = 0; t < TK_DOA_TRACKS; ++t, out += 20) {
        const track* tr = d->tracks + t;
        const int lit = tr->locked && (tr->shown || d->hold_samples == 0);
        const float* dir = tr->shown ? tr->out_dir : tr->dir;
        const float energy = lit ? tr->energy : 0.0f;
        for (int k = 0; k < 3; ++k) put_f32(out + 4 * k, lit ? dir[k] * energy : 0.0f);
        put_f32(out + 12, energy);
        const uint32_t id = lit ? tr->id : 0u;
        for (int b = 0; b < 4; ++b) out[16 + b] = (uint8_t)(id >> (8 * b));
    }
    uint8_t* dirs = directions_out;
    for (int i = 0; i < TK_DOA_DIRECTIONS; ++i)
        for (int k = 0; k < 4; ++k) put_f32(dirs + 16 * i + 4 * k, d->directions[i][k]);
    return 0;
}
