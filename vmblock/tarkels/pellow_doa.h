#pragma once
/*
 * The Pellow kit's two direction blocks in the bundled module, reached by export name rather than
 * through the kit ABI: reference active-intensity estimators over the kit's B-format channels (not
 * a maker's algorithms). Plain C11; the wasm32 module exports these names, the native library and
 * the benchmark call them directly. Addresses are module pointers; sizes and counts are 32-bit.
 *
 * Axes: X points to the kit's front, Y to its left, Z up; W is the omnidirectional capsule. A
 * reading is an azimuth in [0, 360) degrees counter-clockwise seen from above (0 ahead, 90 to the
 * left), an elevation in degrees, positive downward (0 from the planar block), and an intensity or
 * voice activity in [0, 1]. Before any audio a reading is (0, 0, 0); it is never NaN.
 *
 * Both state records are fixed-size and self-contained: the caller allocates struct_size() zeroed
 * bytes (vmblock_malloc) and frees them; the blocks allocate nothing.
 *
 * Standard, four channels:
 *     st = vmblock_malloc(vmblock_rnnoise_heavy_4ch_brastle_struct_size());
 *     vmblock_rnnoise_heavy_4ch_brastle_create(st, 2);            // 0 on success
 *     vmblock_rnnoise_heavy_4ch_brastle_init_parameters(st);      // and the four setters
 *     vmblock_tarkels_doa_configure(st, 2, 1, 1, elevation, 3, 0, 1, 0);
 *     vmblock_tarkels_doa_process_batch_no_output(st, w, x, y, z, n, 40.0f, 10.0f);
 *     vmblock_tarkels_doa_get_doa(st, &azimuth, &elevation, &intensity);
 *     vmblock_rnnoise_heavy_4ch_brastle_destroy(st);
 * Light, three channels:
 *     st = vmblock_malloc(vmblock_tarkels_doa_light_struct_size());
 *     vmblock_tarkels_doa_light_create(st);                       // 0 on success
 *     vmblock_tarkels_doa_light_process_batch_no_output(st, w, x, y, n, 10.0f);
 *     vmblock_tarkels_doa_light_get_doa(st, &azimuth, &elevation, &voice_activity);
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filter variants the Standard block knows; the Pellow kit uses 2. */
#define PELLOW_DOA_FILTER_CHOICES 3

uint32_t vmblock_rnnoise_heavy_4ch_brastle_struct_size(void);
/* 0 on success; non-zero for a null record or an unknown filter choice. */
int32_t vmblock_rnnoise_heavy_4ch_brastle_create(void* st, int32_t filter_choice);
/* Back to the state of a fresh create: estimate, noise floor and filters cleared. */
void vmblock_rnnoise_heavy_4ch_brastle_init_parameters(void* st);
/* The block produces no audio, so gain control, denoising and the adaptive filter have nothing to
 * act on: the setters are accepted and only recorded. */
void vmblock_rnnoise_heavy_4ch_brastle_set_agc_off(void* st);
void vmblock_rnnoise_heavy_4ch_brastle_set_denoising_off(void* st);
void vmblock_rnnoise_heavy_4ch_brastle_set_wide_mode(void* st);
void vmblock_rnnoise_heavy_4ch_brastle_set_hifi_adaptive_algorithm_off(void* st);
void vmblock_rnnoise_heavy_4ch_brastle_destroy(void* st);

/* Of the nine values only `elevation` changes the estimate (non-zero: elevation is estimated,
 * zero: it reads 0); `speech_only` non-zero keeps the SNR gate in force (zero: always open). */
void vmblock_tarkels_doa_configure(void* st, int32_t filter_choice, int32_t auto_mode, int32_t doa_on,
                                   int32_t elevation, int32_t channels, int32_t reserved_a, int32_t speech_only,
                                   int32_t reserved_b);
/* n planar float samples of each channel, W scaled by w_gain and X, Y, Z by xyz_gain. */
void vmblock_tarkels_doa_process_batch_no_output(void* st, const float* w, const float* x, const float* y,
                                                 const float* z, uint32_t n, float w_gain, float xyz_gain);
void vmblock_tarkels_doa_get_doa(const void* st, float* azimuth, float* elevation, float* intensity);

uint32_t vmblock_tarkels_doa_light_struct_size(void);
/* 0 on success; non-zero for a null record. */
int32_t vmblock_tarkels_doa_light_create(void* st);
void vmblock_tarkels_doa_light_process_batch_no_output(void* st, const float* w, const float* x, const float* y,
                                                       uint32_t n, float gain);
void vmblock_tarkels_doa_light_get_doa(const void* st, float* azimuth, float* elevation, float* voice_activity);

#ifdef __cplusplus
}
#endif
