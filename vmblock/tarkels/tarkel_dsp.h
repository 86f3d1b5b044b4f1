#pragma once
/*
 * Reference signal processing shared by the bundled kits: a fractional-delay delay-and-sum
 * beam, a biquad cascade for the output EQ, and the export and version conventions of the
 * module. Plain C11; the same text builds the wasm32 module and the native test library.
 */
#include "vmblock/vmblock_abi_interface.h"

#include <stdint.h>

/* The module's version text: every interface reports it. */
#define TARKEL_KITS_VERSION "tarkels-ref-1.0.0"

/* Accessor exports: named wasm exports in the .vmp2, default-visibility symbols in the .vmp. */
#if defined(__wasm__)
#define TARKEL_EXPORT(name) __attribute__((export_name(#name))) void name(abi_interface_t* out)
#else
#define TARKEL_EXPORT(name) __attribute__((visibility("default"))) void name(abi_interface_t* out)
#endif

/* Frames per process_block call of every kit. */
#define TK_BLOCK 128

#define TK_MAX_MICS 16

/* Taps of the windowed-sinc fractional delay; the beam adds a bulk latency of TK_FD_TAPS / 2 - 1 frames. */
#define TK_FD_TAPS 32

#define TK_ALL_RATES (VMBLOCK_ABI_SR_16000 | VMBLOCK_ABI_SR_32000 | VMBLOCK_ABI_SR_48000)

const char* tk_version(void);

/* Fills the fields every interface of the module shares. */
void tk_init_record(abi_interface_t* out, const char* group, const char* name, uint8_t abi_version, uint8_t n_in,
                    uint8_t n_out);

/* Past inputs a beam keeps per capsule: a power of two above the longest delay plus the taps. */
#define TK_HIST 256

/* Delay-and-sum over up to TK_MAX_MICS inputs: each input runs through its own fractional delay
 * and the delayed inputs are averaged with the given weights. A block at a time: each capsule's
 * history and block lie in one line, so every tap of the delay runs over the block as one
 * contiguous multiply-add, which the compiler vectorises. */
typedef struct tk_beam {
    int n;
    float weight[TK_MAX_MICS];                   /* normalised: they sum to 1 */
    int delay_int[TK_MAX_MICS];                  /* whole-sample part of the delay */
    int whole[TK_MAX_MICS];                      /* no fractional part: the kernel is a unit impulse */
    float kernel[TK_MAX_MICS][TK_FD_TAPS];       /* fractional part, as FIR taps */
    float line[TK_MAX_MICS][TK_HIST + TK_BLOCK]; /* the last TK_HIST inputs, then the block's */
} tk_beam;

/* Sets every weight equal and every delay to the bulk latency (a broadside beam). */
void tk_beam_reset(tk_beam* beam, int n);
/* Weights by the taper (0 uniform, 1 Hann over the input order); they are normalised here. */
void tk_beam_set_taper(tk_beam* beam, int window);
/* Steers toward the unit direction u for capsules at pos (metres) at the given rate: a plane
 * wave from u then adds in phase. */
void tk_beam_steer(tk_beam* beam, const double (*pos)[3], const double u[3], double sample_rate, double sound_speed);
/* TK_BLOCK output samples, out_stride apart in `out`, from TK_BLOCK frames of n inputs: input k of
 * frame f at in[f * frame_stride + k]. */
void tk_beam_block(tk_beam* beam, const float* in, int frame_stride, float* out, int out_stride);
/* The same for `count` beams over the same inputs, all reset together and fed only through this
 * call: their histories are equal, so the first beam's lines hold them for all (the others' stay
 * unused). Beam b's output of frame f at out[f * out_stride + b]. */
void tk_beams_block(tk_beam* beams, int count, const float* in, int frame_stride, float* out, int out_stride);

/* Direction of a horizontal azimuth in degrees (0 toward the scene, positive to the right). */
void tk_azimuth_dir(double azimuth_deg, double u[3]);

/* A cascade of up to TK_EQ_MAX biquads, transposed direct form II. */
#define TK_EQ_MAX 8
typedef struct tk_eq {
    int n;
    float c[TK_EQ_MAX][5]; /* b0 b1 b2 a1 a2 */
    float s[TK_EQ_MAX][2];
} tk_eq;

/* Takes a BIQUADS block (N x 5 float32); returns 0 when accepted. An empty block clears the EQ.
 * The state restarts only when the section count changes, so a live edit does not click. */
int tk_eq_set(tk_eq* eq, const void* values, uint32_t size);
/* Runs the cascade over TK_BLOCK samples in place. */
void tk_eq_block(tk_eq* eq, float* samples);
