#pragma once
/*
 * The DoA tracker block of the bundled module, reached by export name rather than through the kit
 * ABI: a reference steered-response-power tracker over GCC-PHAT pair correlations (not a maker's
 * algorithm). Plain C11; the wasm32 module exports these names, the native library and the
 * benchmark call them directly. Addresses are module pointers; sizes and counts are 32-bit.
 *
 * Use, in one instance (the geometry, grid and speed of sound are instance-wide and read by every
 * later create):
 *     vmblock_spaced_cardioids_doa_set_mic_geometry(entries, columns, 4, 8);   // optional
 *     void *model = rnnoise_model_from_file_name_bin_heavy("mini");
 *     void *doa = vmblock_spaced_cardioids_doa_create_v3(model);
 *     vmblock_spaced_cardioids_doa_process_block(doa, rows, tracks, directions);  // every hop
 *     vmblock_spaced_cardioids_doa_destroy(doa);
 *     rnnoise_model_free_heavy(model);
 *
 * Layouts, little-endian and packed:
 *   geometry entry (28 bytes a mic): x, y, z in metres, dx, dy, dz, pattern (0.0 omni, 1.0 cardioid);
 *   input block: one row of TK_DOA_HOP float32 per feed channel, row r at byte r * 512;
 *   track record (20 bytes, three of them): x, y, z (the unit direction times the energy), energy
 *   in [0, 1], a u32 track id (0: the slot is not locked);
 *   direction record (16 bytes, two of them): the strongest raw peaks of the last analysis frame,
 *   x, y, z of unit length and their steered power (zeros for none);
 *   configuration record (24 bytes): channels in force, mics, TK_DOA_HOP, frame length, grid
 *   points, tracks.
 *
 * Test builds switch parts off with -D: TK_DOA_NO_GRID, TK_DOA_NO_HOLD, TK_DOA_NO_SOUND_SPEED (no
 * such export), TK_DOA_NO_GET_CONFIG, TK_DOA_GET_CONFIG_FAILS, TK_DOA_CONFIG_CHANNELS=<n> (reported
 * instead of the channels in force), TK_DOA_CREATE_FAILS, TK_DOA_GEOMETRY_REFUSED, TK_DOA_DESTROY_TRAPS,
 * and TK_DOA_RECORDING, which keeps what the host handed over (see the doa_rec_ exports).
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TK_DOA_HOP 128
#define TK_DOA_TRACKS 3
#define TK_DOA_DIRECTIONS 2
#define TK_DOA_MIN_MICS 3
#define TK_DOA_MAX_MICS 16
#define TK_DOA_MAX_CHANNELS 64
/* The most directions a grid may have. */
#define TK_DOA_MAX_GRID_POINTS 16384

/* A zero-filled, 16-aligned area; 0 when memory runs out. Freeing 0 does nothing. */
void* vmblock_malloc(uint32_t size);
void vmblock_free(void* area);

/* Copies n geometry entries and n columns of a width-channel feed; 0 when accepted. Refused
 * (non-zero, the geometry in force kept): n outside 3..16, width outside 1..64, a column not
 * below width, a value that is not finite, a pattern other than 0 or 1, a zero direction. */
int32_t vmblock_spaced_cardioids_doa_set_mic_geometry(const float* entries, const uint32_t* columns, uint32_t n,
                                                      uint32_t width);
/* Metres per second for later creations (343 until set); refuses <= 0 and non-finite. */
int32_t vmblock_spaced_cardioids_doa_set_sound_speed(float metres_per_second);
/* Fills the 24-byte configuration record; 0 when filled. */
int32_t vmblock_spaced_cardioids_doa_get_config(uint32_t* record);
/* The voice-activity parameter set "mini" or "heavy" (0 for any other name); the name is not kept. */
void* rnnoise_model_from_file_name_bin_heavy(const char* name);
void rnnoise_model_free_heavy(void* model);
/* The grid of later creations: code 0 half-sphere, 1 ring; 0 points is the grid's default.
 * Refuses another code and counts outside 0..TK_DOA_MAX_GRID_POINTS. */
int32_t vmblock_spaced_cardioids_doa_set_search_grid(int32_t code, int32_t points);
/* A tracker borrowing `model`, with the geometry, grid and speed in force; 0 on failure. */
void* vmblock_spaced_cardioids_doa_create_v3(void* model);
/* From the next hop: how far a track moves toward each observation (0..1; 0.3 until set). */
int32_t vmblock_spaced_cardioids_doa_set_tracked_source_rate(void* doa, float rate);
/* From the next hop: a changed direction reaches the output once it has held this long, and a new
 * track shows once it has lived this long (seconds, 0 = off). Refuses negative and non-finite. */
int32_t vmblock_spaced_cardioids_doa_set_hold_latency(void* doa, float seconds);
/* Bit 0 set bypasses the voice-activity gate. */
int32_t vmblock_spaced_cardioids_doa_set_bypass_mask(void* doa, uint32_t mask);
/* Reads one hop of the rows in force, writes the three tracks and the two direction records. */
int32_t vmblock_spaced_cardioids_doa_process_block(void* doa, const float* rows, void* tracks, void* directions);
void vmblock_spaced_cardioids_doa_destroy(void* doa);

#ifdef __cplusplus
}
#endif
