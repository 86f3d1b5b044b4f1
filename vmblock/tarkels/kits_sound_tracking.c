/*
 * The DoA camera kit "Sound Tracking": the tarkel board's four cardioids on rows 1, 3, 5 and 7 of
 * its raw capture. Its DoA window runs the tracker block (doa_tracker.c) on them; its one kit mode
 * is the hemispherical pickup that the tracking videos are heard through.
 */
#include <stdlib.h>

#include "tarkel_dsp.h"

#define N_CARDIOIDS 4

static int summed_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    void* s = calloc(1, 1);
    if (!s) return 1;
    *inst = s;
    *block_size = TK_BLOCK;
    return 0;
}

static void summed_process(void* inst, const float* in, float* out) {
    (void)inst;
    for (int f = 0; f < TK_BLOCK; ++f) {
        const float* frame = in + N_CARDIOIDS * f;
        out[f] = frame[0] + frame[1] + frame[2] + frame[3];
    }
}

static void summed_destroy(void* inst) { free(inst); }

static const char* summed_outputs[] = {"Summed Cardioids"};
static const char* summed_descriptions[] = {"The four cardioids added, sample for sample"};

TARKEL_EXPORT(vmblock_sound_tracking_summed_cardioids_get_abi_interface) {
    tk_init_record(out, "Sound Tracking (Wadrel)", "Summed Cardioids", 2, N_CARDIOIDS, 1);
    out->sample_rates = VMBLOCK_ABI_SR_48000;
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(1, 3, 5, 7);
    out->wav_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(1, 3, 5, 7);
    out->audiodev_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(1, 3, 5, 7);
    out->create = summed_create;
    out->process_block = summed_process;
    out->destroy = summed_destroy;
    out->algo_output_names = summed_outputs;
    out->algo_output_descriptions = summed_descriptions;
    out->mode_description =
        "The sum of the board's four cardioids: a hemispherical pickup in which a talker anywhere in "
        "front is heard";
}
