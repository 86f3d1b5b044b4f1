/* Compiled as C for the native host and for wasm32: the layout asserts of the header run in both,
 * and the channel-map macros give the maps the host decodes. */
#include "vmblock/vmblock_abi_interface.h"

/* Input i takes the i-th hex digit counted from the least significant, and digits past the last
   input are filled with F. Here inputs 0 to 3 give the low digits 3210. */
_Static_assert(VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(0, 1, 2, 3) == 0xFFFFFFFFFFFF3210ull, "map of 4 inputs");
_Static_assert(VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(7) == 0xFFFFFFFFFFFFFFF7ull, "map of 1 input");
/* An input given as 0xF looks the same as an unused one, so only digit 2 differs from the filler. */
_Static_assert(VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_3(0xF, 0xF, 0) == 0xFFFFFFFFFFFFF0FFull, "loopback on input 2");
/* Sixteen inputs leave no filler: the last argument, 0, lands in the top digit. */
_Static_assert(VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0) ==
                   0x0EDCBA9876543210ull,
               "map of 16 inputs");

/* A record filled the way a kit author fills one must compile without casts. */
static int demo_create(void** inst, uint32_t sample_rate, uint16_t* block_size) {
    (void)sample_rate;
    *inst = 0;
    *block_size = 64;
    return 0;
}
static void demo_process(void* inst, const float* in, float* out) {
    (void)inst;
    out[0] = in[0];
}
/* Nothing to release, since demo_create allocates nothing and hands back a null instance. */
static void demo_destroy(void* inst) { (void)inst; }
static const char* demo_version(void) { return "demo 1.0"; }
static void demo_set_gain(void* inst, float value) {
    (void)inst;
    (void)value;
}
static const vmblock_abi_param_enum_option_t demo_options[] = {{"low", 0}, {"high", 1}, {0, 0}};
/* Each initialiser names the union member that matches its type. The gain is applied dynamically
   and carries a setter; the mode is applied at creation and has none. An all-zero entry closes the
   array. */
static const vmblock_abi_param_t demo_params[] = {
    {"gain",
     VMBLOCK_ABI_PARAM_FLOAT,
     VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC,
     VMBLOCK_ABI_PARAM_VISIBLE_YES,
     VMBLOCK_ABI_PARAM_WRITABLE_YES,
     {.f = {-12.0f, 12.0f, 0.0f, demo_set_gain}}},
    {"mode",
     VMBLOCK_ABI_PARAM_ENUM,
     VMBLOCK_ABI_PARAM_APPLIED_CREATION,
     VMBLOCK_ABI_PARAM_VISIBLE_YES,
     VMBLOCK_ABI_PARAM_WRITABLE_YES,
     {.enumeration = {0, demo_options, 0}}},
    {0, 0, 0, 0, 0, {.f = {0.0f, 0.0f, 0.0f, 0}}},
};

void vmblock_layoutcheck_get_abi_interface(abi_interface_t* out);
/* The caller owns the record and must pass a valid pointer, as it is written unchecked. The
   pointers stored in it refer to functions, string literals and static tables, so they stay valid
   after the return. */
void vmblock_layoutcheck_get_abi_interface(abi_interface_t* out) {
    out->dll_magic = VMBLOCK_ABI_MAGIC;
    out->group_name = "Check";
    out->name = "layout";
    out->abi_version = VMBLOCK_ABI_MAX_VERSION;
    out->nb_algo_inputs = 1;
    out->nb_algo_outputs = 1;
    out->sample_ordering = VMBLOCK_ABI_ORDER_INTERLEAVED;
    out->sample_rates = VMBLOCK_ABI_SR_16000 | VMBLOCK_ABI_SR_48000;
    out->output_mode = VMBLOCK_ABI_OUTPUT_MODE_MONO;
    out->instance = VMBLOCK_ABI_INSTANCE_MULTI;
    /* One algorithm input, read from channel 0: the map is 0xFFFFFFFFFFFFFFF0. */
    out->quonn_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0);
    out->wav_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0);
    out->audiodev_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(0);
    out->create = demo_create;
    out->process_block = demo_process;
    out->destroy = demo_destroy;
    out->version = demo_version;
    out->params = demo_params;
    out->loopback_to_algo_channel_map = VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID;
}
