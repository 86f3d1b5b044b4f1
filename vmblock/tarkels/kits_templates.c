/*
 * Templates of the bundled module: the calibrated-beam templates, which take everything
 * device-specific from a "Calibration" creation block, and the DoA Array templates, which take
 * the board's geometry from a "Mic Array" block set before the first audio block.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "tarkel_dsp.h"
#include "tarkel_geometry.h"
#include "vmblock/vmblock_generalized_beamformer.h"

/* ---- calibrated beam ---- */

typedef struct calib_inst {
    /* Stride of the interleaved input as well as the capsule count. calib_process indexes with it,
       so it must equal the input count the record was declared with. */
    int n;
    int ref;
    float gain;
} calib_inst;

/* Shared body of the two calibrated creators. The return codes differ by cause: 1 for a missing or
   short block or a failed allocation, 2 for a wrong magic, 3 for a calibration with another
   capsule count. On failure neither *inst nor *block_size is written. */
static int calib_create(void** inst, uint32_t sample_rate, uint16_t* block_size, const void* values, uint32_t size,
                        int n_inputs) {
    (void)sample_rate;
    const vmblock_generalized_beamformer_calib_t* cal = values;
    /* A calibration measured for another capsule count would read the wrong capsules. */
    if (!cal || size < sizeof *cal) return 1;
    /* Fields are read only after the size check above has shown that the whole struct is there. A
       block larger than the struct is accepted. */
    if (cal->magic != VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC) return 2;
    if (cal->nb_channels != n_inputs) return 3;
    calib_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    s->n = n_inputs;
    /* A reference index at or above the input count falls back to capsule 0 instead of failing,
       because calib_process uses the index without a check of its own. */
    s->ref = (cal->ref_channel < n_inputs) ? cal->ref_channel : 0;
    /* Unity gain stays in force when the tuning flag is absent or the dB value is not finite.
       Otherwise the value converts as an amplitude: -6 dB gives 10^(-6/20), about 0.501. */
    s->gain = 1.0f;
    if ((cal->tuning_present & VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GAIN) && isfinite(cal->gain_db))
        s->gain = powf(10.0f, cal->gain_db / 20.0f);
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

/* The create callback has no argument for the input count, so each count has a wrapper that fixes
   it. The number must match the one its export passes to calib_record. */
static int calib2_create(void** inst, uint32_t sr, uint16_t* bs, const void* values, uint32_t size) {
    return calib_create(inst, sr, bs, values, size, 2);
}
static int calib4_create(void** inst, uint32_t sr, uint16_t* bs, const void* values, uint32_t size) {
    return calib_create(inst, sr, bs, values, size, 4);
}

static void calib_process(void* inst, const float* restrict in, float* restrict out) {
    const calib_inst* s = inst;
    /* Input is interleaved by frame: with n = 4 and ref = 2, frame 3 is read from in[14]. */
    for (int f = 0; f < TK_BLOCK; ++f) out[f] = s->gain * in[f * s->n + s->ref];
}

/* Serves both template families, since each create hands out one calloc'd struct. */
static void free_inst(void* inst) { free(inst); }

/* The blob has no setter because its bytes arrive through the create call's values and size. The
   entry with a NULL name ends the table. */
static const vmblock_abi_param_t calib_params[] = {
    {.name = "Calibration",
     .type = VMBLOCK_ABI_PARAM_BLOB,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_CREATION,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_NO,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_NO,
     .u.blob = {VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB, NULL}},
    {.name = NULL},
};

#define CALIB_TEXT                                                                                \
    "Reference calibrated beam: the calibration's reference capsule at its calibrated gain (the " \
    "beamformer filters of the calibration are not applied)"

/* Fills in what both counts share and leaves create to the caller, which must set the creator for
   the same n. */
static void calib_record(abi_interface_t* out, const char* group, uint8_t n) {
    tk_init_record(out, group, "Calibrated Beam", 2, n, 1);
    out->process_block = calib_process;
    out->destroy = free_inst;
    out->params = calib_params;
    out->mode_description = CALIB_TEXT;
}

/* The two escaped bytes are the UTF-8 middle dot. The space after them ends the hex escape, which
   would otherwise swallow any hex digit that followed. */
#define DOD_GROUP "Vavoroziziv Uzizevirar \xC2\xB7 Calibration"

TARKEL_EXPORT(vmblock_dod_calibration_2_get_abi_interface) {
    calib_record(out, DOD_GROUP " (2 mics)", 2);
    /* calib2_create takes two more arguments than this field's type, so the pointer is converted
       through a generic function type. A caller has to convert it back to the five-argument type
       before calling it. */
    out->create = (int (*)(void**, uint32_t, uint16_t*))(void (*)(void))calib2_create;
}
TARKEL_EXPORT(vmblock_dod_calibration_4_get_abi_interface) {
    calib_record(out, DOD_GROUP " (4 mics)", 4);
    out->create = (int (*)(void**, uint32_t, uint16_t*))(void (*)(void))calib4_create;
}

/* ---- DoA Array modes ---- */

enum { DOA_SINGLE, DOA_SUMMED, DOA_MANUAL, DOA_AUTO };

/* Time constant of the level smoothing in seconds. The autosteer text in doa_mode_texts quotes the
   same figure, so change both together. */
#define DOA_SMOOTH_S 0.2

/* One struct serves all four modes. calloc in doa_create supplies the starting state: no array,
   steer at 0 degrees and silent levels. */
typedef struct doa_inst {
    int mode;
    int n;
    double sample_rate;
    /* Set once doa_set_array has accepted a block. Until then pos and dir are zeros and must not
       be used for aiming. */
    int have_array;
    double pos[TK_MAX_MICS][3];
    /* Unit facing vectors, normalised by doa_set_array so that doa_choose_facing can compare plain
       dot products. */
    double dir[TK_MAX_MICS][3];
    float steer_deg;
    int chosen;               /* the input a single-capsule mode plays */
    float level[TK_MAX_MICS]; /* smoothed power per input, for the autosteer */
    float smooth;             /* one-pole coefficient of that smoothing */
    tk_beam beam;
} doa_inst;

/* The capsule whose facing direction lies nearest the steer direction (input 0 without an array). */
static void doa_choose_facing(doa_inst* s) {
    double u[3];
    tk_azimuth_dir(s->steer_deg, u);
    s->chosen = 0;
    if (!s->have_array) return;
    /* Lower than any cosine, so capsule 0 always replaces it. The strict comparison below keeps
       the lower index on a tie. */
    double best = -2.0;
    for (int k = 0; k < s->n; ++k) {
        const double c = s->dir[k][0] * u[0] + s->dir[k][1] * u[1] + s->dir[k][2] * u[2];
        if (c > best) {
            best = c;
            s->chosen = k;
        }
    }
}

/* Re-aims the beam and the single-capsule pick. The beam's history is kept, so a live steer
 * change does not drop the last few milliseconds. */
static void doa_aim(doa_inst* s) {
    /* Without an array there are no positions to compute delays from, so the beam stays as
       tk_beam_reset left it until doa_set_array calls back here. */
    if (s->mode == DOA_MANUAL && s->have_array) {
        double u[3];
        tk_azimuth_dir(s->steer_deg, u);
        /* The cast is needed because C does not implicitly convert a pointer to double[3] into a
           pointer to const double[3]. */
        tk_beam_steer(&s->beam, (const double(*)[3])s->pos, u, s->sample_rate, TARKEL_SOUND_SPEED_MPS);
    }
    doa_choose_facing(s);
}

/* Mode, count and sample rate are stored before doa_aim, which reads them. With no array yet, that
   call only settles on input 0. */
static int doa_create(void** inst, uint32_t sample_rate, uint16_t* block_size, int mode, int n) {
    doa_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    s->mode = mode;
    s->n = n;
    s->sample_rate = sample_rate;
    /* Per-sample decay for the time constant: at 48000 Hz it is exp(-1/9600), about 0.999896, so
       each new sample's power enters with a weight near 0.0001. */
    s->smooth = (float)exp(-1.0 / (DOA_SMOOTH_S * sample_rate));
    tk_beam_reset(&s->beam, n);
    doa_aim(s);
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

/* The create callback carries neither mode nor input count, so every pairing gets its own small
   function with both built in. */
#define DOA_CREATE(tag, mode, n) \
    static int doa_create_##tag(void** inst, uint32_t sr, uint16_t* bs) { return doa_create(inst, sr, bs, mode, n); }
DOA_CREATE(single4, DOA_SINGLE, 4)
DOA_CREATE(summed4, DOA_SUMMED, 4)
DOA_CREATE(manual4, DOA_MANUAL, 4)
DOA_CREATE(auto4, DOA_AUTO, 4)
DOA_CREATE(single3, DOA_SINGLE, 3)
DOA_CREATE(summed3, DOA_SUMMED, 3)
DOA_CREATE(manual3, DOA_MANUAL, 3)
DOA_CREATE(auto3, DOA_AUTO, 3)

static float read_f32(const unsigned char* p) {
    float v;
    /* Copying the bytes avoids an unaligned or wrongly typed read, as the block is only a byte
       pointer. */
    memcpy(&v, p, sizeof v);
    return v;
}

/* The mic-array block: u32 n, then per capsule x, y, z (metres), facing x, y, z and the pattern
 * code, all float32 little-endian. Refused unless it describes exactly this template's inputs. */
static int doa_set_array(void* inst, const void* values, uint32_t size) {
    doa_inst* s = inst;
    /* The size must match exactly: 116 bytes for four capsules, 88 for three. The count inside the
       block is then checked as well. */
    if (!values || size != 4u + 28u * (uint32_t)s->n) return 1;
    const unsigned char* p = values;
    uint32_t count;
    memcpy(&count, p, sizeof count);
    if (count != (uint32_t)s->n) return 1;
    /* Parsed into locals first, so a block refused halfway leaves the previous array and aim
       untouched. */
    double pos[TK_MAX_MICS][3], dir[TK_MAX_MICS][3];
    for (int k = 0; k < s->n; ++k) {
        /* Each capsule takes 28 bytes after the 4-byte count, so capsule 2 starts at byte 60. The
           pattern code in the last four bytes is not read. */
        const unsigned char* m = p + 4 + 28 * k;
        double len = 0.0;
        for (int j = 0; j < 3; ++j) {
            pos[k][j] = read_f32(m + 4 * j);
            dir[k][j] = read_f32(m + 12 + 4 * j);
            if (!isfinite(pos[k][j]) || !isfinite(dir[k][j])) return 1;
            len += dir[k][j] * dir[k][j];
        }
        /* len is the squared length. A zero facing vector has no direction and would divide by
           zero below. */
        if (len <= 0.0) return 1;
        for (int j = 0; j < 3; ++j) dir[k][j] /= sqrt(len);
    }
    memcpy(s->pos, pos, sizeof pos);
    memcpy(s->dir, dir, sizeof dir);
    s->have_array = 1;
    /* Positions and facings changed, so both the beam and the capsule pick are recomputed. In the
       autosteer mode this moves the current pick to the capsule facing nearest azimuth 0, as that
       mode has no steer parameter. */
    doa_aim(s);
    return 0;
}

static void doa_set_steer(void* inst, float value) {
    doa_inst* s = inst;
    /* A NaN or infinity is ignored and the last steer stays. */
    if (!isfinite(value)) return;
    /* Out-of-range angles are clamped, not wrapped: 200 becomes 180, not -160. */
    s->steer_deg = fmaxf(-180.0f, fminf(180.0f, value));
    doa_aim(s);
}

static void doa_process(void* inst, const float* restrict in, float* restrict out) {
    doa_inst* s = inst;
    const int n = s->n;
    switch (s->mode) {
        case DOA_SINGLE:
            for (int f = 0; f < TK_BLOCK; ++f) out[f] = in[f * n + s->chosen];
            break;
        case DOA_SUMMED:
            for (int f = 0; f < TK_BLOCK; ++f) {
                float sum = 0.0f;
                for (int k = 0; k < n; ++k) sum += in[f * n + k];
                /* Dividing by the count keeps the mean within the range of the inputs, whatever
                   the number of capsules. */
                out[f] = sum / (float)n;
            }
            break;
        case DOA_MANUAL:
            tk_beam_block(&s->beam, in, n, out, 1);
            break;
        default: {
            /* Follow the loudest capsule: pick it from the smoothed levels at the start of each block
         * and cross-fade from the previous pick over the block, so a switch never clicks. */
            const int before = s->chosen;
            /* Starting from the current pick gives it the advantage of the margin. Levels are
               powers, so 1.5 dB is 10^0.15, about 1.4125: against a held level of 1.0, a rival at
               1.4 does not take over and one at 1.5 does. With all levels at zero the pick stays. */
            int loudest = before;
            for (int k = 0; k < n; ++k)
                if (s->level[k] > s->level[loudest] * 1.4125f) loudest = k; /* 1.5 dB hysteresis */
            s->chosen = loudest;
            for (int f = 0; f < TK_BLOCK; ++f) {
                /* Runs from 1/TK_BLOCK up to exactly 1, so the last sample is wholly the new
                   capsule and the next block continues from it without a step. */
                const float t = (float)(f + 1) / (float)TK_BLOCK;
                out[f] = (before == loudest) ? in[f * n + loudest]
                                             : (1.0f - t) * in[f * n + before] + t * in[f * n + loudest];
                for (int k = 0; k < n; ++k) {
                    const float x = in[f * n + k];
                    /* Updated after the pick, so a block's own samples influence only the choice
                       made for the next one. */
                    s->level[k] = s->smooth * s->level[k] + (1.0f - s->smooth) * x * x;
                }
            }
            break;
        }
    }
}

/* For the modes that use Steer Azimuth. The -180 and 180 limits agree with the clamp in
   doa_set_steer. */
static const vmblock_abi_param_t doa_steered_params[] = {
    {.name = "Mic Array",
     .type = VMBLOCK_ABI_PARAM_BLOB,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_STATIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_NO,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_NO,
     .u.blob = {0, doa_set_array}},
    {.name = "Steer Azimuth",
     .type = VMBLOCK_ABI_PARAM_FLOAT,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_YES,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_YES,
     .u.f = {-180.0f, 180.0f, 0.0f, doa_set_steer}},
    {.name = NULL},
};

/* For the summed and autosteered modes, whose output does not follow a steer angle, so none is
   offered. */
static const vmblock_abi_param_t doa_array_params[] = {
    {.name = "Mic Array",
     .type = VMBLOCK_ABI_PARAM_BLOB,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_STATIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_NO,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_NO,
     .u.blob = {0, doa_set_array}},
    {.name = NULL},
};

/* Indexed by the DOA_ enum, as is doa_mode_texts, so all three must keep the same order. */
static const char* const doa_mode_names[4] = {"Single Cardioid", "Summed Cardioids", "Manual Beam",
                                              "Autosteered Cardioids"};
static const char* const doa_mode_texts[4] = {
    "The one capsule facing nearest Steer Azimuth, as it is",
    "The mean of every capsule",
    "Reference delay-and-sum beam over the board's geometry toward Steer Azimuth",
    "The capsule with the most smoothed power (0.2 s), cross-faded over one block when it changes",
};

/* mode here selects only the labels and the parameter table. Processing follows the mode built
   into the creator, so each export must pair the two and use the same n in both. */
static void doa_record(abi_interface_t* out, const char* group, int mode, uint8_t n) {
    tk_init_record(out, group, doa_mode_names[mode], 2, n, 1);
    out->process_block = doa_process;
    out->destroy = free_inst;
    out->params = (mode == DOA_SINGLE || mode == DOA_MANUAL) ? doa_steered_params : doa_array_params;
    out->mode_description = doa_mode_texts[mode];
}

#define DOA4 "DoA Array \xC2\xB7 Mic Array (4 mics)"
#define DOA3 "DoA Array \xC2\xB7 Mic Array (3 mics)"

TARKEL_EXPORT(vmblock_doa_array4_single_get_abi_interface) {
    doa_record(out, DOA4, DOA_SINGLE, 4);
    out->create = doa_create_single4;
}
TARKEL_EXPORT(vmblock_doa_array4_summed_get_abi_interface) {
    doa_record(out, DOA4, DOA_SUMMED, 4);
    out->create = doa_create_summed4;
}
TARKEL_EXPORT(vmblock_doa_array4_manual_get_abi_interface) {
    doa_record(out, DOA4, DOA_MANUAL, 4);
    out->create = doa_create_manual4;
}
TARKEL_EXPORT(vmblock_doa_array4_auto_get_abi_interface) {
    doa_record(out, DOA4, DOA_AUTO, 4);
    out->create = doa_create_auto4;
}
/* The three-capsule records run the same code with a stride of 3. */
TARKEL_EXPORT(vmblock_doa_array3_single_get_abi_interface) {
    doa_record(out, DOA3, DOA_SINGLE, 3);
    out->create = doa_create_single3;
}
TARKEL_EXPORT(vmblock_doa_array3_summed_get_abi_interface) {
    doa_record(out, DOA3, DOA_SUMMED, 3);
    out->create = doa_create_summed3;
}
TARKEL_EXPORT(vmblock_doa_array3_manual_get_abi_interface) {
    doa_record(out, DOA3, DOA_MANUAL, 3);
    out->create = doa_create_manual3;
}
TARKEL_EXPORT(vmblock_doa_array3_auto_get_abi_interface) {
    doa_record(out, DOA3, DOA_AUTO, 3);
    out->create = doa_create_auto3;
}
