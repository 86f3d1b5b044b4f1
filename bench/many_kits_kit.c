/* A kit module of KIT_HUNDREDS hundred kits, each interface in a group of its own, so the kit
 * drop-down shows one family per kit: "Bench Array 000" to "Bench Array 999" at ten hundreds, each
 * with one mode "Beam" that passes its two inputs' mean through. A maker's test folder of a few
 * hundred boards, or a lab's, looks so to the program.
 *   clang --target=wasm32-wasi ... -DKIT_HUNDREDS=10 many_kits_kit.c */
#include "vmblock/vmblock_abi_interface.h"

#ifndef KIT_HUNDREDS
#define KIT_HUNDREDS 10
#endif

#define BLOCK 32

static int create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    static int token;
    *inst = &token;
    *block_size = BLOCK;
    return 0;
}

static void process_block(void* inst, const float* in, float* out) {
    (void)inst;
    for (int f = 0; f < BLOCK; ++f) out[f] = 0.5f * (in[2 * f] + in[2 * f + 1]);
}

static void destroy(void* inst) { (void)inst; }

static const char* version(void) { return "many-kits-1.0"; }

static void fill(abi_interface_t* out, const char* group) {
    out->dll_magic = VMBLOCK_ABI_MAGIC;
    out->group_name = group;
    out->name = "Beam";
    out->abi_version = 1;
    out->nb_algo_inputs = 2;
    out->nb_algo_outputs = 1;
    out->sample_ordering = VMBLOCK_ABI_ORDER_INTERLEAVED;
    out->sample_rates = VMBLOCK_ABI_SR_16000 | VMBLOCK_ABI_SR_48000;
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_MONO;
    out->instance = VMBLOCK_ABI_INSTANCE_MULTI;
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(0, 1);
    out->wav_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(0, 1);
    out->audiodev_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(0, 1);
    out->create = create;
    out->process_block = process_block;
    out->destroy = destroy;
    out->version = version;
}

#define KIT(n)                                                                                               \
    __attribute__((export_name("vmblock_k" #n "_get_abi_interface"))) void vmblock_k##n##_get_abi_interface( \
        abi_interface_t* out) {                                                                              \
        fill(out, "Bench Array " #n);                                                                        \
    }
#define TEN(d) KIT(d##0) KIT(d##1) KIT(d##2) KIT(d##3) KIT(d##4) KIT(d##5) KIT(d##6) KIT(d##7) KIT(d##8) KIT(d##9)
#define HUNDRED(d) TEN(d##0) TEN(d##1) TEN(d##2) TEN(d##3) TEN(d##4) TEN(d##5) TEN(d##6) TEN(d##7) TEN(d##8) TEN(d##9)

HUNDRED(0)
#if KIT_HUNDREDS > 1
HUNDRED(1)
#endif
#if KIT_HUNDREDS > 2
HUNDRED(2)
#endif
#if KIT_HUNDREDS > 3
HUNDRED(3)
#endif
#if KIT_HUNDREDS > 4
HUNDRED(4)
#endif
#if KIT_HUNDREDS > 5
HUNDRED(5)
#endif
#if KIT_HUNDREDS > 6
HUNDRED(6)
#endif
#if KIT_HUNDREDS > 7
HUNDRED(7)
#endif
#if KIT_HUNDREDS > 8
HUNDRED(8)
#endif
#if KIT_HUNDREDS > 9
HUNDRED(9)
#endif
