/*
 * The Pellow kit's direction blocks: reference active-intensity estimators, written to be easy to
 * check, not a maker's. They are the B-format counterpart of the DoA tracker's phase-transform
 * weighting: where that one whitens each bin so every frequency votes alike, these weight each band
 * by how coherent W is with the figure-of-eight channels there.
 *
 * Every sample of W, X, Y (and Z) passes a DC blocker and a bank of bandpass filters; in each band
 * the products W·X, W·Y, W·Z (the band's active intensity, the real part of its cross-spectrum),
 * W·W and X·X + Y·Y + Z·Z are averaged over about 50 ms. Every 10 ms the band's coherence
 * |<W V>|^2 / (<W^2> <|V|^2>), 1 for a plane wave and near 0 for independent channels, weights its
 * intensity vector into one sum, whose direction is the reading: azimuth atan2(<WY>, <WX>),
 * elevation from <WZ> (positive downward). A noise-floor tracker on W's averaged band energy
 * (instant fall, slow rise) gives an SNR gate, which looks at each 10 ms frame's own band energy
 * rather than the 50 ms average: the average takes a third of a second to fall from speech to the
 * floor, the frame's energy is there at the next readout. The gate is held 50 ms through syllable
 * gaps, so it shuts within about 70 ms of a talker's last syllable. The intensity is the
 * energy-weighted coherence times that held gate, and the direction is held while the intensity is
 * low. The Light block runs the same on W, X and Y and reports the held gate as its voice activity.
 *
 * The records hold everything (no allocation), so the Light record needs no destroy. Nothing but
 * float arithmetic runs per sample; libm is taken at create and at the 10 ms readout.
 */
#include "pellow_doa.h"

#include <math.h>
#include <string.h>

#if defined(__wasm__)
#define PELLOW_FN(ret, name) __attribute__((export_name(#name))) ret name
#else
#define PELLOW_FN(ret, name) __attribute__((visibility("default"))) ret name
#endif

#define PI 3.14159265358979323846
#define SAMPLE_RATE 48000.0
#define N_BANDS 7
#define FIRST_BAND_HZ 250.0
#define BAND_STEP 1.6 /* centre to centre: about two thirds of an octave */
#define BAND_Q 1.4
#define AVERAGE_S 0.05
#define FRAME 480 /* the reading is refreshed every 10 ms */
#define DC_POLE 0.995f
#define FLOOR_RISE_DB_S 3.0
#define GATE_LO_DB 3.0 /* SNR at and below which the gate is shut */
#define GATE_HI_DB 9.0 /* SNR at and above which it is fully open */
#define MIN_ENERGY 1e-12
/* The direction follows the estimate only while the intensity is at least this. */
#define DIRECTION_MIN_INTENSITY 0.2
/* The gate holds its peak this long through gaps between syllables, then follows the frame's SNR. */
#define GATE_HANG_S 0.05
#define MAX_CHANNELS 4
#define MAGIC 0x50454c57u /* "PELW": the record was created */

typedef struct estimator {
    uint32_t magic;
    uint32_t channels; /* 4: W, X, Y, Z; 3: W, X, Y */
    int32_t elevation; /* report elevation (4 channels only) */
    int32_t gate;      /* the SNR gate in force */
    int32_t filter_choice;
    int32_t
        switches; /* recorded setters: bit 0 gain control off, 1 denoising off, 2 adaptive filter off, 3 wide mode */
    float band_b0[N_BANDS], band_a1[N_BANDS], band_a2[N_BANDS];
    float average;     /* per-sample weight of the 50 ms averages */
    double floor_rise; /* per frame */
    uint32_t gate_hang_frames;

    /* state, cleared by reset() */
    float dc_in[MAX_CHANNELS], dc_out[MAX_CHANNELS];
    float z1[N_BANDS][MAX_CHANNELS], z2[N_BANDS][MAX_CHANNELS];
    float ww[N_BANDS], wv[N_BANDS][3], vv[N_BANDS];
    float frame_ww; /* W's band energy summed over the current frame */
    float weight;   /* how much of the averages is filled: they are read divided by it */
    uint32_t frame_fill;
    int32_t floor_set;
    double floor;
    uint32_t hang;
    float azimuth, elevation_deg, intensity;
    float voice; /* the held gate */
} estimator;

typedef struct standard {
    estimator est;
} standard;

typedef struct light {
    estimator est;
} light;

/* Clears the averages and filters only (the reading and the floor stay): after samples so large
 * that their products overflowed, and as part of reset(). */
static void restart_averages(estimator* e) {
    memset(e->dc_in, 0, sizeof e->dc_in);
    memset(e->dc_out, 0, sizeof e->dc_out);
    memset(e->z1, 0, sizeof e->z1);
    memset(e->z2, 0, sizeof e->z2);
    memset(e->ww, 0, sizeof e->ww);
    memset(e->wv, 0, sizeof e->wv);
    memset(e->vv, 0, sizeof e->vv);
    e->frame_ww = 0.0f;
    e->weight = 0.0f;
}

static void reset(estimator* e) {
    restart_averages(e);
    e->frame_fill = 0;
    e->floor_set = 0;
    e->floor = 0.0;
    e->hang = 0;
    e->azimuth = e->elevation_deg = e->intensity = e->voice = 0.0f;
}

static void setup(estimator* e, uint32_t channels) {
    memset(e, 0, sizeof *e);
    e->magic = MAGIC;
    e->channels = channels;
    e->elevation = channels == 4;
    e->gate = 1;
    for (int b = 0; b < N_BANDS; ++b) {
        /* Constant 0 dB peak bandpass: b1 = 0, b2 = -b0, normalised by a0. */
        const double w0 = 2.0 * PI * FIRST_BAND_HZ * pow(BAND_STEP, b) / SAMPLE_RATE;
        const double alpha = sin(w0) / (2.0 * BAND_Q);
        const double a0 = 1.0 + alpha;
        e->band_b0[b] = (float)(alpha / a0);
        e->band_a1[b] = (float)(-2.0 * cos(w0) / a0);
        e->band_a2[b] = (float)((1.0 - alpha) / a0);
    }
    e->average = (float)(1.0 - exp(-1.0 / (AVERAGE_S * SAMPLE_RATE)));
    e->floor_rise = pow(10.0, FLOOR_RISE_DB_S * FRAME / SAMPLE_RATE / 10.0);
    e->gate_hang_frames = (uint32_t)(GATE_HANG_S * SAMPLE_RATE / FRAME + 0.5);
    reset(e);
}

static int created(const estimator* e) { return e && e->magic == MAGIC; }

static double smoothstep(double t) {
    if (!(t > 0.0)) return 0.0;
    if (t >= 1.0) return 1.0;
    return t * t * (3.0 - 2.0 * t);
}

/* The 10 ms readout: coherence-weighted intensity vector, gate, direction and voice activity. */
static void evaluate(estimator* e) {
    if (!(e->weight > 0.0f)) return;
    const double norm = 1.0 / e->weight;
    const uint32_t n_dirs = e->channels - 1;
    double energy = 0.0, weighted = 0.0, coherent = 0.0, v[3] = {0.0, 0.0, 0.0};
    for (int b = 0; b < N_BANDS; ++b) {
        const double pw = e->ww[b] * norm, pv = e->vv[b] * norm;
        energy += pw;
        const double scale = sqrt(pw * pv);
        if (!(scale > MIN_ENERGY)) continue;
        double i2 = 0.0;
        for (uint32_t k = 0; k < n_dirs; ++k) i2 += (e->wv[b][k] * norm) * (e->wv[b][k] * norm);
        double coherence = i2 / (pw * pv);
        if (coherence > 1.0) coherence = 1.0;
        weighted += scale;
        coherent += coherence * scale;
        for (uint32_t k = 0; k < n_dirs; ++k) v[k] += coherence * e->wv[b][k] * norm;
    }
    const double frame_energy = e->frame_ww / (double)FRAME;
    e->frame_ww = 0.0f;
    if (!isfinite(energy) || !isfinite(frame_energy) || !isfinite(coherent) || !isfinite(v[0]) || !isfinite(v[1]) ||
        !isfinite(v[2])) {
        restart_averages(e);
        return;
    }

    if (!e->floor_set) {
        e->floor = energy > MIN_ENERGY ? energy : MIN_ENERGY;
        e->floor_set = 1;
    } else if (energy < e->floor) {
        e->floor = energy > MIN_ENERGY ? energy : MIN_ENERGY;
    } else {
        const double risen = e->floor * e->floor_rise;
        e->floor = risen < energy ? risen : energy;
    }
    double gate = 0.0;
    if (frame_energy > MIN_ENERGY) {
        const double snr_db = 10.0 * log10(frame_energy / e->floor);
        gate = e->gate ? smoothstep((snr_db - GATE_LO_DB) / (GATE_HI_DB - GATE_LO_DB)) : 1.0;
    }
    if (gate >= e->voice) {
        e->voice = (float)gate;
        e->hang = e->gate_hang_frames;
    } else if (e->hang > 0) {
        --e->hang;
    } else {
        e->voice = (float)gate;
    }
    const double coherence = weighted > 0.0 ? coherent / weighted : 0.0;
    e->intensity = (float)(coherence * e->voice);

    const double horizontal = hypot(v[0], v[1]);
    if (e->intensity >= DIRECTION_MIN_INTENSITY && (horizontal > 0.0 || v[2] != 0.0)) {
        double azimuth = atan2(v[1], v[0]) * 180.0 / PI;
        if (azimuth < 0.0) azimuth += 360.0;
        float az = (float)azimuth;
        if (!(az < 360.0f)) az = 0.0f; /* a hair below 0 rounds up to 360 */
        e->azimuth = az;
        e->elevation_deg = e->elevation && n_dirs == 3 ? (float)(-atan2(v[2], horizontal) * 180.0 / PI) : 0.0f;
    }
}

/* A sample the gain made non-finite counts as silence. */
static float sane(float sample) { return fabsf(sample) <= 3.0e38f ? sample : 0.0f; }

static void process(estimator* e, const float* const* in, const float* gains, uint32_t n) {
    const uint32_t channels = e->channels;
    const float a = e->average;
    for (uint32_t i = 0; i < n; ++i) {
        float s[MAX_CHANNELS];
        for (uint32_t c = 0; c < channels; ++c) {
            const float raw = sane(in[c][i] * gains[c]);
            s[c] = raw - e->dc_in[c] + DC_POLE * e->dc_out[c];
            e->dc_in[c] = raw;
            e->dc_out[c] = s[c];
        }
        for (int b = 0; b < N_BANDS; ++b) {
            const float b0 = e->band_b0[b], a1 = e->band_a1[b], a2 = e->band_a2[b];
            float y[MAX_CHANNELS] = {0.0f}; /* a stream of no channels reads zeros, not stack */
            for (uint32_t c = 0; c < channels; ++c) {
                /* transposed direct form II; b1 = 0, b2 = -b0 */
                y[c] = b0 * s[c] + e->z1[b][c];
                e->z1[b][c] = e->z2[b][c] - a1 * y[c];
                e->z2[b][c] = -b0 * s[c] - a2 * y[c];
            }
            float vv = 0.0f;
            for (uint32_t c = 1; c < channels; ++c) {
                e->wv[b][c - 1] += a * (y[0] * y[c] - e->wv[b][c - 1]);
                vv += y[c] * y[c];
            }
            e->ww[b] += a * (y[0] * y[0] - e->ww[b]);
            e->frame_ww += y[0] * y[0];
            e->vv[b] += a * (vv - e->vv[b]);
        }
        e->weight += a * (1.0f - e->weight);
        if (++e->frame_fill == FRAME) {
            e->frame_fill = 0;
            evaluate(e);
        }
    }
}

static void write_reading(float* first, float* second, float* third, float a, float b, float c) {
    if (first) *first = a;
    if (second) *second = b;
    if (third) *third = c;
}

/* ---- the Standard block ---- */

PELLOW_FN(uint32_t, vmblock_rnnoise_heavy_4ch_brastle_struct_size)(void) { return (uint32_t)sizeof(standard); }

PELLOW_FN(int32_t, vmblock_rnnoise_heavy_4ch_brastle_create)(void* st, int32_t filter_choice) {
    if (!st) return 1;
    if (filter_choice < 0 || filter_choice >= PELLOW_DOA_FILTER_CHOICES) return 2;
    standard* s = st;
    setup(&s->est, 4);
    s->est.filter_choice = filter_choice;
    return 0;
}

PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_init_parameters)(void* st) {
    standard* s = st;
    if (s && created(&s->est)) reset(&s->est);
}

static void record_switch(void* st, int32_t bit) {
    standard* s = st;
    if (s && created(&s->est)) s->est.switches |= bit;
}

PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_set_agc_off)(void* st) { record_switch(st, 1); }
PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_set_denoising_off)(void* st) { record_switch(st, 2); }
PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_set_hifi_adaptive_algorithm_off)(void* st) { record_switch(st, 4); }
PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_set_wide_mode)(void* st) { record_switch(st, 8); }

PELLOW_FN(void, vmblock_rnnoise_heavy_4ch_brastle_destroy)(void* st) {
    standard* s = st;
    if (s) s->est.magic = 0;
}

PELLOW_FN(void, vmblock_tarkels_doa_configure)
(void* st, int32_t filter_choice, int32_t auto_mode, int32_t doa_on, int32_t elevation, int32_t channels,
 int32_t reserved_a, int32_t speech_only, int32_t reserved_b) {
    (void)auto_mode;
    (void)doa_on;
    (void)channels;
    (void)reserved_a;
    (void)reserved_b;
    standard* s = st;
    if (!s || !created(&s->est)) return;
    s->est.filter_choice = filter_choice;
    s->est.elevation = elevation != 0;
    s->est.gate = speech_only != 0;
}

PELLOW_FN(void, vmblock_tarkels_doa_process_batch_no_output)
(void* st, const float* w, const float* x, const float* y, const float* z, uint32_t n, float w_gain, float xyz_gain) {
    standard* s = st;
    if (!s || !created(&s->est) || n == 0 || !w || !x || !y || !z) return;
    const float* in[4] = {w, x, y, z};
    const float gains[4] = {w_gain, xyz_gain, xyz_gain, xyz_gain};
    process(&s->est, in, gains, n);
}

PELLOW_FN(void, vmblock_tarkels_doa_get_doa)(const void* st, float* azimuth, float* elevation, float* intensity) {
    const standard* s = st;
    if (!s || !created(&s->est)) {
        write_reading(azimuth, elevation, intensity, 0.0f, 0.0f, 0.0f);
        return;
    }
    write_reading(azimuth, elevation, intensity, s->est.azimuth, s->est.elevation_deg, s->est.intensity);
}

/* ---- the Light block ---- */

PELLOW_FN(uint32_t, vmblock_tarkels_doa_light_struct_size)(void) { return (uint32_t)sizeof(light); }

PELLOW_FN(int32_t, vmblock_tarkels_doa_light_create)(void* st) {
    if (!st) return 1;
    light* l = st;
    setup(&l->est, 3);
    return 0;
}

PELLOW_FN(void, vmblock_tarkels_doa_light_process_batch_no_output)
(void* st, const float* w, const float* x, const float* y, uint32_t n, float gain) {
    light* l = st;
    if (!l || !created(&l->est) || n == 0 || !w || !x || !y) return;
    const float* in[3] = {w, x, y};
    const float gains[3] = {gain, gain, gain};
    process(&l->est, in, gains, n);
}

PELLOW_FN(void, vmblock_tarkels_doa_light_get_doa)
(const void* st, float* azimuth, float* elevation, float* voice_activity) {
    const light* l = st;
    if (!l || !created(&l->est)) {
        write_reading(azimuth, elevation, voice_activity, 0.0f, 0.0f, 0.0f);
        return;
    }
    write_reading(azimuth, elevation, voice_activity, l->est.azimuth, 0.0f, l->est.voice);
}
