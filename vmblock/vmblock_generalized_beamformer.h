#pragma once
/*
 * The generalized-beamformer calibration as firmware and kit modules read it.
 *
 * A .dod calibration file is C source that includes this header by the name
 * "vmblock_generalized_beamformer.h" and defines one vmblock_generalized_beamformer_calib_t.
 * The same three structures reach a running kit module as a BLOB parameter of sub-type
 * VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB: laid out for wasm32 memory (112, 16 and 24 bytes) or as the
 * native 64-bit structures (160, 24 and 32 bytes). Field order and C types are the contract.
 *
 * Every array is float32, row-major; a complex array interleaves (re, im). An absent pointer is
 * NULL, an absent tuning scalar is 0.0 with its tuning_present bit clear, an absent omni capsule
 * is VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID.
 *
 * Plain C (C11 or later) or C++.
 */

#include "vmblock/vmblock_abi_interface.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stored little-endian, the magic's bytes spell G, B, F, C. */
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_MAGIC 0x43464247u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SUPPORTED_VERSION_1 1u

/* Bits of tuning_present: which tuning scalars and whether the gate thresholds are set. */
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_TALKER_LEVEL 1u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_STAT_NR 2u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_DYN_POST 4u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_SPEECH_FLOOR 8u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GAIN 16u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_GATE 32u
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_TUNING_SPEECH_BAND 64u

/* The speech floor that means "off". */
#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_SPEECH_FLOOR_OFF (-120.0f)

#define VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_GATE_BANDS 4

typedef struct vmblock_generalized_beamformer_calib_wind_t {
    float lf_ref_db;
    float gain;
    const float* lf_ref_db_per_channel; /* nb_channels values, or NULL */
    const float* gain_per_channel;      /* nb_channels values, or NULL */
} vmblock_generalized_beamformer_calib_wind_t;

typedef struct vmblock_generalized_beamformer_calib_front_t {
    uint8_t omni_channel; /* a capsule index */
    uint8_t nb_gradients;
    uint64_t gradient_channel_map; /* capsule index per gradient */
    const float* sign;             /* nb_gradients values */
    const float* lobe;             /* nb_gradients values, or NULL */
} vmblock_generalized_beamformer_calib_front_t;

typedef struct vmblock_generalized_beamformer_calib_t {
    uint32_t magic;
    const char* name;        /* UTF-8 */
    const char* description; /* UTF-8, or NULL */
    uint8_t version;
    uint8_t nb_channels;
    uint8_t nb_take_channels; /* 0: not recorded */
    uint8_t ref_channel;
    uint8_t omni_channel;
    uint16_t block_size;
    uint32_t sample_rate;
    uint32_t tuning_present;
    uint64_t take_to_calib_channel_map; /* take channel per capsule */
    const float* w;                     /* (block_size + 1) x nb_channels complex */
    const float* d;                     /* (block_size + 1) x nb_channels complex */
    const float* nb;                    /* block_size + 1 */
    const float* eq;                    /* block_size + 1, or NULL */
    const float* kappa;                 /* block_size + 1, or NULL */
    const float* phi_prior;             /* (block_size + 1) x nb_channels x nb_channels complex, or NULL */
    float gate_thresholds[VMBLOCK_GENERALIZED_BEAMFORMER_CALIB_GATE_BANDS];
    float talker_level_db;
    float stat_nr;
    float dyn_post;
    float speech_floor_db;
    float gain_db;
    const vmblock_generalized_beamformer_calib_wind_t* wind;   /* or NULL */
    const vmblock_generalized_beamformer_calib_front_t* front; /* or NULL */
    float speech_band_db;
} vmblock_generalized_beamformer_calib_t;

/* ---- layout checks ---- */

#define VMBLOCK_GBF_CHECK_OFFSET(type, field, offset) \
    VMBLOCK_ABI_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* 64-bit native host. */
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, lf_ref_db, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, gain, 4);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, lf_ref_db_per_channel, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, gain_per_channel, 16);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_wind_t) == 24, "wind size");

VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, omni_channel, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, nb_gradients, 1);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, gradient_channel_map, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, sign, 16);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, lobe, 24);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_front_t) == 32, "front size");

VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, magic, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, name, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, description, 16);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, version, 24);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb_channels, 25);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb_take_channels, 26);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, ref_channel, 27);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, omni_channel, 28);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, block_size, 30);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, sample_rate, 32);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, tuning_present, 36);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, take_to_calib_channel_map, 40);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, w, 48);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, d, 56);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb, 64);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, eq, 72);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, kappa, 80);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, phi_prior, 88);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, gate_thresholds, 96);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, talker_level_db, 112);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, stat_nr, 116);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, dyn_post, 120);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, speech_floor_db, 124);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, gain_db, 128);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, wind, 136);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, front, 144);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, speech_band_db, 152);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_t) == 160, "calibration size");

#elif UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit guest (wasm32). */
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, lf_ref_db, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, gain, 4);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, lf_ref_db_per_channel, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_wind_t, gain_per_channel, 12);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_wind_t) == 16, "wind size");

VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, omni_channel, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, nb_gradients, 1);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, gradient_channel_map, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, sign, 16);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_front_t, lobe, 20);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_front_t) == 24, "front size");

VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, magic, 0);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, name, 4);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, description, 8);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, version, 12);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb_channels, 13);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb_take_channels, 14);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, ref_channel, 15);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, omni_channel, 16);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, block_size, 18);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, sample_rate, 20);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, tuning_present, 24);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, take_to_calib_channel_map, 32);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, w, 40);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, d, 44);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, nb, 48);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, eq, 52);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, kappa, 56);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, phi_prior, 60);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, gate_thresholds, 64);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, talker_level_db, 80);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, stat_nr, 84);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, dyn_post, 88);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, speech_floor_db, 92);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, gain_db, 96);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, wind, 100);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, front, 104);
VMBLOCK_GBF_CHECK_OFFSET(vmblock_generalized_beamformer_calib_t, speech_band_db, 108);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_generalized_beamformer_calib_t) == 112, "calibration size");
#endif

#undef VMBLOCK_GBF_CHECK_OFFSET

#ifdef __cplusplus
}
#endif
