/*
 * The fixed kits of the bundled module: the Tarkel Quad (4-capsule line array), the two Tolkar
 * modules, the speakerphone echo canceller, the USB earbuds and the Pellow B-format kit. Every
 * algorithm here is a plain reference one, written to be easy to check rather than to compete.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "pellow_capsules.h"
#include "tarkel_dsp.h"
#include "tarkel_geometry.h"

/* Turns blocks of interleaved float samples into kit outputs, each kit being published through an
   export that fills a record with function pointers and labels. In every export tk_init_record or
   a helper that calls it runs first, and the create, process_block and destroy pointers are set
   after it. A create function puts a zeroed instance on the heap and reports TK_BLOCK as the block
   size; the process function then handles exactly that many frames per call. Instances travel as
   void pointers, so a record must pair a process function with a create that builds the type it
   casts to. */
#define N_QUAD TARKEL_QUAD_MICS

/* ---- Tarkel Quad: Passthrough ---- */

typedef struct copy_inst {
    int channels;
} copy_inst;

/* Returns 0 on success and 1 when memory runs out; on failure *inst and *block_size are left
   untouched. The signal is copied unchanged, so the sample rate has no effect. */
static int passthrough_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    copy_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    s->channels = N_QUAD;
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

static void passthrough_process(void* inst, const float* in, float* out) {
    const copy_inst* s = inst;
    /* Input and output share one interleaved layout, so a single copy moves the whole block. The
       size comes from channels, which must equal the channel counts in the record, and memcpy
       needs the two buffers not to overlap. */
    memcpy(out, in, sizeof(float) * (size_t)TK_BLOCK * (size_t)s->channels);
}

/* Every create here returns one calloc block, so this one function serves all kits. An instance
   that came to own further memory would need its own destroy. */
static void free_inst(void* inst) { free(inst); }

TARKEL_EXPORT(vmblock_quad_passthrough_get_abi_interface) {
    tk_init_record(out, "Tarkel Quad", "Passthrough", 1, N_QUAD, N_QUAD);
    out->create = passthrough_create;
    out->process_block = passthrough_process;
    out->destroy = free_inst;
}

/* ---- Tarkel Quad: beams ---- */

typedef struct quad_inst {
    /* Kept because the parameter setters receive no rate, yet steering again needs it to turn
       travel times into sample delays. */
    double sample_rate;
    float steer_deg;
    int window;
    tk_beam beam[4];
    tk_beam omni;
    tk_eq eq;
} quad_inst;

/* The index is not checked and must be 0 to 3. The beam must have been reset before, which
   quad_new does. */
static void quad_steer(quad_inst* s, int index, double azimuth_deg) {
    double u[3];
    tk_azimuth_dir(azimuth_deg, u);
    tk_beam_steer(&s->beam[index], tarkel_quad_pos_m, u, s->sample_rate, TARKEL_SOUND_SPEED_MPS);
}

/* Common first step of the quad creates: calloc zeroes the parameters and filter state, then the
   beams are reset, and only afterwards does the caller steer those it uses. Returns NULL when
   memory runs out. */
static quad_inst* quad_new(uint32_t sample_rate) {
    quad_inst* s = calloc(1, sizeof *s);
    if (!s) return NULL;
    s->sample_rate = sample_rate;
    for (int b = 0; b < 4; ++b) tk_beam_reset(&s->beam[b], N_QUAD);
    tk_beam_reset(&s->omni, 1); /* a bare bulk delay, so the omni lines up with the beam */
    return s;
}

/* Delay and Sum */

static int das_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    quad_inst* s = quad_new(sample_rate);
    if (!s) return 1;
    /* Steers to the front, matching the 0 default of Steer Azimuth, so the beam is right even if
       the host never calls the setter. */
    quad_steer(s, 0, 0.0);
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

/* A NaN or infinite value is dropped and the previous direction stays. Finite values are clamped
   to the front half-plane, so 120 steers to 90 and -200 to -90. */
static void das_set_steer(void* inst, float value) {
    quad_inst* s = inst;
    if (!isfinite(value)) return;
    if (value < -90.0f) value = -90.0f;
    if (value > 90.0f) value = 90.0f;
    s->steer_deg = value;
    quad_steer(s, 0, value);
}

static void das_set_window(void* inst, int32_t value) {
    quad_inst* s = inst;
    /* Any value other than 1 falls back to 0, the uniform taper, so an unknown option such as 7
       cannot reach the beam code. */
    s->window = (value == 1) ? 1 : 0;
    tk_beam_set_taper(&s->beam[0], s->window);
}

static int quad_set_eq(void* inst, const void* values, uint32_t size) {
    quad_inst* s = inst;
    return tk_eq_set(&s->eq, values, size);
}

/* The beam is written first as one mono channel, then the equaliser works in place on that output,
   so the order of the two calls matters. */
static void das_process(void* inst, const float* in, float* out) {
    quad_inst* s = inst;
    tk_beam_block(&s->beam[0], in, N_QUAD, out, 1);
    tk_eq_block(&s->eq, out);
}

/* The numbers must agree with das_set_window, which tells only 1 from the rest. The row with a
   null name closes the list. */
static const vmblock_abi_param_enum_option_t window_options[] = {
    {"Uniform", 0},
    {"Hann", 1},
    {NULL, 0},
};

/* The defaults given here, 0 degrees and option 0, repeat the state that das_create leaves behind.
   Change a default and the create must follow, or host and instance would start out disagreeing. */
static const vmblock_abi_param_t das_params[] = {
    {.name = "Steer Azimuth",
     .type = VMBLOCK_ABI_PARAM_FLOAT,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_STATIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_YES,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_YES,
     .u.f = {-90.0f, 90.0f, 0.0f, das_set_steer}},
    {.name = "Window",
     .type = VMBLOCK_ABI_PARAM_ENUM,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_STATIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_YES,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_YES,
     .u.enumeration = {0, window_options, das_set_window}},
    {.name = "Output EQ",
     .type = VMBLOCK_ABI_PARAM_BLOB,
     .applied = VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC,
     .visible = VMBLOCK_ABI_PARAM_VISIBLE_YES,
     .writable = VMBLOCK_ABI_PARAM_WRITABLE_YES,
     .u.blob = {VMBLOCK_ABI_BLOB_TYPE_BIQUADS, quad_set_eq}},
    {.name = NULL},
};

static const char* das_outputs[] = {"Beam"};
static const char* das_output_descriptions[] = {"Delay-and-sum beam toward Steer Azimuth"};

TARKEL_EXPORT(vmblock_quad_delay_and_sum_get_abi_interface) {
    tk_init_record(out, "Tarkel Quad", "Delay and Sum", 2, N_QUAD, 1);
    out->create = das_create;
    out->process_block = das_process;
    out->destroy = free_inst;
    out->params = das_params;
    out->algo_output_names = das_outputs;
    out->algo_output_descriptions = das_output_descriptions;
    out->mode_description =
        "Reference delay-and-sum beam over the 4-capsule line: each capsule is delayed to align a "
        "plane wave from Steer Azimuth (degrees, 0 = front, + = right), then averaged with the "
        "Window taper";
}

/* Beam and Omni */

static void beam_omni_process(void* inst, const float* in, float* out) {
    quad_inst* s = inst;
    tk_beam_block(&s->beam[0], in, N_QUAD, out, 2);
    tk_beam_block(&s->omni, in + 1, N_QUAD, out + 1, 2);
}

static const char* beam_omni_outputs[] = {"Beam", "Omni"};
static const char* beam_omni_descriptions[] = {
    "Front delay-and-sum beam of all four capsules",
    "Capsule 2 alone, delayed to line up with the beam",
};

/* Reuses das_create but assigns no parameter table, so the beam keeps the 0 degree direction set
   at creation. */
TARKEL_EXPORT(vmblock_quad_beam_and_omni_get_abi_interface) {
    tk_init_record(out, "Tarkel Quad", "Beam and Omni", 2, N_QUAD, 2);
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_POLY; /* one track shows both, so Omni is reachable */
    out->create = das_create;
    out->process_block = beam_omni_process;
    out->destroy = free_inst;
    out->algo_output_names = beam_omni_outputs;
    out->algo_output_descriptions = beam_omni_descriptions;
    out->mode_description = "A front beam and a single capsule, time-aligned, to compare side by side";
}

/* All Beams: four fixed beams at once */

static const double all_beam_azimuths[4] = {-60.0, -20.0, 20.0, 60.0};

static int all_beams_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    quad_inst* s = quad_new(sample_rate);
    if (!s) return 1;
    for (int b = 0; b < 4; ++b) quad_steer(s, b, all_beam_azimuths[b]);
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

static void all_beams_process(void* inst, const float* in, float* out) {
    quad_inst* s = inst;
    /* One call computes the four beams from the same block and interleaves them with a stride of
       4. */
    tk_beams_block(s->beam, 4, in, N_QUAD, out, 4);
}

static const char* all_beams_outputs[] = {"Left 60", "Left 20", "Right 20", "Right 60"};
static const char* all_beams_descriptions[] = {
    "Delay-and-sum beam 60 degrees left",
    "Delay-and-sum beam 20 degrees left",
    "Delay-and-sum beam 20 degrees right",
    "Delay-and-sum beam 60 degrees right",
};

TARKEL_EXPORT(vmblock_quad_all_beams_get_abi_interface) {
    tk_init_record(out, "Tarkel Quad", "All Beams", 2, N_QUAD, 4);
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_POLY;
    out->create = all_beams_create;
    out->process_block = all_beams_process;
    out->destroy = free_inst;
    out->algo_output_names = all_beams_outputs;
    out->algo_output_descriptions = all_beams_descriptions;
    out->mode_description = "Four fixed delay-and-sum beams at -60, -20, 20 and 60 degrees, all emitted together";
}

/* ---- Tolkar modules: two-capsule endfire pairs ---- */

typedef struct tolkar_inst {
    double pos[2][3];
    tk_beam beam;
} tolkar_inst;

/* With endfire set, both capsules are delayed to line up for sound from the front: a spacing of
   0.02 m puts them at z = 0.01 and -0.01, so the front one hears the wave first and has to wait.
   Without it the beam is reset for one channel and never steered, and spacing plays no part. */
static int tolkar_create(void** inst, uint32_t sample_rate, double spacing, int endfire) {
    tolkar_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    s->pos[0][2] = spacing / 2.0; /* capsule 1 nearer the scene */
    s->pos[1][2] = -spacing / 2.0;
    if (endfire) {
        tk_beam_reset(&s->beam, 2);
        const double front[3] = {0.0, 0.0, 1.0};
        /* The cast is needed because C before C23 does not convert an array of double[3] to one of
           const double[3] by itself. */
        tk_beam_steer(&s->beam, (const double(*)[3])s->pos, front, sample_rate, TARKEL_SOUND_SPEED_MPS);
    } else {
        tk_beam_reset(&s->beam, 1);
    }
    *inst = s;
    return 0;
}

static int tolkar2200_beam_create(void** inst, uint32_t sr, uint16_t* bs) {
    *bs = TK_BLOCK;
    return tolkar_create(inst, sr, TARKEL_TOLKAR_VMQ2200_SPACING_M, 1);
}
static int tolkar2210_beam_create(void** inst, uint32_t sr, uint16_t* bs) {
    *bs = TK_BLOCK;
    return tolkar_create(inst, sr, TARKEL_TOLKAR_VMQ2210_SPACING_M, 1);
}
static int tolkar_omni_create(void** inst, uint32_t sr, uint16_t* bs) {
    *bs = TK_BLOCK;
    return tolkar_create(inst, sr, 0.0, 0);
}

static void tolkar_process(void* inst, const float* in, float* out) {
    tolkar_inst* s = inst;
    /* The input stride is 2 in both modes. A one-channel beam therefore reads in[0], in[2] and so
       on, the front capsule, and skips the other. */
    tk_beam_block(&s->beam, in, 2, out, 1);
}

/* Fills what the four module records have in common; the caller must still set create and
   mode_description. A first_channel of 4 maps device channels 4 and 5 to the kit's inputs 0 and 1. */
static void tolkar_record(abi_interface_t* out, const char* group, const char* name, uint8_t first_channel) {
    tk_init_record(out, group, name, 2, TARKEL_TOLKAR_MICS, 1);
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(first_channel, first_channel + 1);
    out->process_block = tolkar_process;
    out->destroy = free_inst;
}

/* The space after \xB7 also ends the hex escape; a hex digit placed directly there would be read
   as part of it. */
#define TOLKAR_2200 "Modules Tarkel (Tolkar) \xC2\xB7 VMQ2200"
#define TOLKAR_2210 "Modules Tarkel (Tolkar) \xC2\xB7 VMQ2210"
/* A macro rather than a constant, so that the exports can append the spacing by joining string
   literals. That figure is typed by hand while the create uses a named constant, so change both
   together. */
#define ENDFIRE_TEXT "Reference endfire delay-and-sum of the two capsules toward the front"
#define OMNI_TEXT "The front capsule alone, delayed to line up with the beam"

TARKEL_EXPORT(vmblock_tolkar_vmq2200_beam_get_abi_interface) {
    tolkar_record(out, TOLKAR_2200, "Endfire Beam", 0);
    out->create = tolkar2200_beam_create;
    out->mode_description = ENDFIRE_TEXT " (20 mm spacing)";
}
TARKEL_EXPORT(vmblock_tolkar_vmq2200_omni_get_abi_interface) {
    tolkar_record(out, TOLKAR_2200, "Omni", 0);
    out->create = tolkar_omni_create;
    out->mode_description = OMNI_TEXT;
}
TARKEL_EXPORT(vmblock_tolkar_vmq2210_beam_get_abi_interface) {
    tolkar_record(out, TOLKAR_2210, "Endfire Beam", 4);
    out->create = tolkar2210_beam_create;
    out->mode_description = ENDFIRE_TEXT " (30 mm spacing)";
}
TARKEL_EXPORT(vmblock_tolkar_vmq2210_omni_get_abi_interface) {
    tolkar_record(out, TOLKAR_2210, "Omni", 4);
    out->create = tolkar_omni_create;
    out->mode_description = OMNI_TEXT;
}

/* ---- Speakerphone AEC: NLMS echo canceller with a loopback reference ---- */

#define AEC_TAPS 256
/* Share of the error corrected at each sample. Normalised LMS converges for values between 0 and
   2; smaller ones adapt more slowly but leave less residual noise. */
#define AEC_MU 0.5f

typedef struct aec_inst {
    float w[AEC_TAPS];
    /* Each sample is stored at pos and again at pos + 256. With pos within 0..255, the window
       x[pos] to x[pos + 255] stays inside the 512 entries and never has to wrap. */
    float x[2 * AEC_TAPS]; /* reference history, doubled so a window is contiguous */
    int pos;
    float energy; /* running sum of the squared reference over the window */
} aec_inst;

static int aec_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    aec_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

/* Takes interleaved pairs, microphone then loopback reference, and writes one channel. Filter
   weights and history carry over between calls, so blocks must arrive in order, and restrict
   requires that in and out do not overlap. */
static void aec_process(void* inst, const float* restrict in, float* restrict out) {
    aec_inst* s = inst;
    /* The running window energy is refreshed once a block so rounding cannot drift. */
    s->energy = 0.0f;
    for (int j = 0; j < AEC_TAPS; ++j) s->energy += s->x[s->pos + j] * s->x[s->pos + j];
    for (int f = 0; f < TK_BLOCK; ++f) {
        const float mic = in[2 * f];
        const float ref = in[2 * f + 1];
        /* Newest sample first: window[j] is the reference j samples ago. */
        s->pos = (s->pos == 0) ? AEC_TAPS - 1 : s->pos - 1;
        /* Must be read before the two writes below replace it. When pos goes from 10 to 9, x[265]
           is the old window's last entry; when it wraps from 0 to 255, x[511] is the copy of
           x[255], again the oldest sample. */
        const float leaving = s->x[s->pos + AEC_TAPS];
        s->x[s->pos] = ref;
        s->x[s->pos + AEC_TAPS] = ref;
        s->energy += ref * ref - leaving * leaving;
        /* Adding and subtracting squares can round to slightly below zero once the reference
           fades, which would turn the sign of the step. */
        if (s->energy < 0.0f) s->energy = 0.0f;
        const float* restrict window = s->x + s->pos;
        float* restrict w = s->w;
        /* Four running sums, one per lane of a vector, combined at the end. */
        float part[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        /* Stepping by four needs AEC_TAPS to be a multiple of 4, otherwise the last pass would
           read beyond the weights. */
        for (int j = 0; j < AEC_TAPS; j += 4)
            for (int l = 0; l < 4; ++l) part[l] += w[j + l] * window[j + l];
        const float echo = (part[0] + part[1]) + (part[2] + part[3]);
        const float error = mic - echo;
        /* Dividing by the window energy makes the adaptation speed independent of loudness, and
           the small term, 0.000256 in all, bounds the step for a faint reference. With an error of
           0.2 and an energy of 1, step is about 0.1. */
        const float step = AEC_MU * error / (s->energy + 1e-6f * AEC_TAPS);
        /* With no reference energy there is nothing to learn from, so the weights keep the echo
           path already found. The output uses the error computed before this update. */
        if (s->energy > 0.0f)
            for (int j = 0; j < AEC_TAPS; ++j) w[j] += step * window[j];
        out[f] = error;
    }
}

static const char* aec_outputs[] = {"Cancelled"};
static const char* aec_descriptions[] = {"Microphone less the echo predicted from the loopback"};

TARKEL_EXPORT(vmblock_speakerphone_aec_get_abi_interface) {
    tk_init_record(out, "Speakerphone AEC", "Echo Cancel", 3, 2, 1);
    /* The filter length is fixed in samples, so its reach depends on the rate: 256 taps cover 16
       ms at 16 kHz but only about 5.3 ms at 48 kHz. */
    out->sample_rates = VMBLOCK_ABI_SR_16000;
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0);
    out->audiodev_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0);
    out->wav_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(0, 1);
    /* The entries follow the kit's inputs: the loopback leaves input 0, the microphone, unfed and
       supplies input 1, the reference. A WAV file supplies both. */
    out->loopback_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID, 0);
    out->create = aec_create;
    out->process_block = aec_process;
    out->destroy = free_inst;
    out->algo_output_names = aec_outputs;
    out->algo_output_descriptions = aec_descriptions;
    out->mode_description =
        "Reference NLMS echo canceller: a 256-tap adaptive filter (16 ms) models the speaker-to-"
        "microphone path from the loopback input and subtracts its prediction";
}

/* ---- USB earbuds: generic audio devices only ---- */

static void earbuds_process(void* inst, const float* restrict in, float* restrict out) {
    (void)inst;
    /* Halving the sum keeps the mix within the range of its inputs: 0.6 and 0.2 give 0.4, and two
       full-scale samples still give full scale. */
    for (int f = 0; f < TK_BLOCK; ++f) out[f] = 0.5f * (in[2 * f] + in[2 * f + 1]);
}

/* Also creates the Pellow instance. Both process functions ignore the instance, which only gives
   the host a handle to pass back and free. Its channels field stays 0, so passthrough_process
   would copy nothing with it. */
static int earbuds_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    copy_inst* s = calloc(1, sizeof *s);
    if (!s) return 1;
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

TARKEL_EXPORT(vmblock_usb_earbuds_get_abi_interface) {
    tk_init_record(out, "USB Earbuds", "Earbud Mix", 2, 2, 1);
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID; /* its own USB device */
    out->create = earbuds_create;
    out->process_block = earbuds_process;
    out->destroy = free_inst;
    out->mode_description = "The mean of the left and right earbud microphones";
}

/* ---- Pellow: raw capsules to first-order B-format ---- */

/* The nominal capsule model (pellow_capsules.h), the same the host and the ambisonic tables use. */
static void pellow_process(void* inst, const float* restrict in, float* restrict out) {
    (void)inst;
    /* Each frame is converted on its own, four capsule samples in and four components out, so no
       state passes between frames or blocks. */
    for (int f = 0; f < TK_BLOCK; ++f) pellow_bformat_from_capsules(in + 4 * f, out + 4 * f);
}

/* The order must match the components pellow_bformat_from_capsules writes for each frame. */
static const char* pellow_outputs[] = {"W", "X", "Y", "Z"};
static const char* pellow_descriptions[] = {
    "Omnidirectional pressure",
    "Front-back figure of eight",
    "Left-right figure of eight",
    "Up-down figure of eight",
};

TARKEL_EXPORT(vmblock_pellow_bformat_get_abi_interface) {
    tk_init_record(out, "XYZ + Omni Tarkel (Pellow)", "B-Format", 2, 4, 4);
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_POLY;
    out->create = earbuds_create;
    out->process_block = pellow_process;
    out->destroy = free_inst;
    out->algo_output_names = pellow_outputs;
    out->algo_output_descriptions = pellow_descriptions;
    out->mode_description =
        "The capsules W (omni), L and R (cardioids 45 degrees left and right) and Z (vertical figure of "
        "eight) to first-order B-format (W, X, Y, Z) by the nominal capsule model, without capsule "
        "equalisation";
}
