#pragma once
/*
 * The kit ABI: the one binary contract between the workbench and a kit module.
 *
 * A kit module (a native shared library ".vmp" or a wasm32 module ".vmp2") exports one accessor
 * function per interface, named vmblock_<name>_get_abi_interface by convention. The host calls it
 * with the address of an abi_interface_t whose every byte is zero (the reserved tail included);
 * the accessor fills the record. Everything else the host needs (entry points, channel counts,
 * sample layout, rates, channel maps, parameters, labels) is in that record.
 *
 *     void vmblock_marvode_get_abi_interface(abi_interface_t *out) {
 *         out->dll_magic = VMBLOCK_ABI_MAGIC;
 *         out->abi_version = 3;
 *         ...
 *     }
 *
 * Plain C (C11 or later, or C++): the same text builds the kit modules, both hosts and the tests.
 * Layouts are natural C alignment; the sizes and offsets are checked below for a 64-bit native
 * host and for a 32-bit guest (wasm32), whose addresses and function indices are 4 bytes wide.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VMBLOCK_ABI_STATIC_ASSERT(cond, text) static_assert(cond, text)
#define VMBLOCK_ABI_ALIGNOF(type) alignof(type)
#else
#define VMBLOCK_ABI_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#define VMBLOCK_ABI_ALIGNOF(type) _Alignof(type)
#endif

/* ---- constants of the contract ---- */

/* Required value of abi_interface_t.dll_magic. */
#define VMBLOCK_ABI_MAGIC 0xB692ABC0u

/* Accepted abi_version range, both ends included. Version 2 adds mode_description and
 * algo_output_descriptions, version 3 loopback_to_algo_channel_map. */
#define VMBLOCK_ABI_MIN_VERSION 1
#define VMBLOCK_ABI_MAX_VERSION 3

/* Bits of abi_interface_t.sample_rates; other bits name no rate. */
#define VMBLOCK_ABI_SR_16000 0x02u
#define VMBLOCK_ABI_SR_32000 0x04u
#define VMBLOCK_ABI_SR_48000 0x08u

/* sample_ordering */
#define VMBLOCK_ABI_ORDER_INTERLEAVED 0
#define VMBLOCK_ABI_ORDER_NONINTERLEAVED 1

/* output_mode: MONO emits the one output the caller chose, POLY every output. Any value other
 * than POLY acts as MONO. */
#define VMBLOCK_ABI_OUTPUT_MODE_MONO 0
#define VMBLOCK_ABI_OUTPUT_MODE_POLY 1

/* instance: SINGLE keeps its state in the library's globals and its entry points take no handle;
 * MULTI is re-entrant, create writes a handle that every other entry point takes. */
#define VMBLOCK_ABI_INSTANCE_SINGLE 0
#define VMBLOCK_ABI_INSTANCE_MULTI 1

/* vmblock_abi_param_t.type */
#define VMBLOCK_ABI_PARAM_FLOAT 0
#define VMBLOCK_ABI_PARAM_INT32 1
#define VMBLOCK_ABI_PARAM_UINT32 2
#define VMBLOCK_ABI_PARAM_ENUM 3
#define VMBLOCK_ABI_PARAM_BLOB 4

/* vmblock_abi_param_t.applied: CREATION values are arguments of create; STATIC and DYNAMIC ones
 * go through the parameter's set after create and before the first block. */
#define VMBLOCK_ABI_PARAM_APPLIED_CREATION 0
#define VMBLOCK_ABI_PARAM_APPLIED_STATIC 1
#define VMBLOCK_ABI_PARAM_APPLIED_DYNAMIC 2

/* vmblock_abi_param_t.visible and .writable: only the value 1 counts as yes. */
#define VMBLOCK_ABI_PARAM_VISIBLE_NO 0
#define VMBLOCK_ABI_PARAM_VISIBLE_YES 1
#define VMBLOCK_ABI_PARAM_WRITABLE_NO 0
#define VMBLOCK_ABI_PARAM_WRITABLE_YES 1

/* BLOB sub-types (vmblock_abi_param_t.u.blob.type). */
#define VMBLOCK_ABI_BLOB_TYPE_DOD_CALIB 1 /* a generalized-beamformer calibration record */
#define VMBLOCK_ABI_BLOB_TYPE_BIQUADS 2   /* N x 5 float32 b0, b1, b2, a1, a2 (a0 = 1), little-endian */

/* Length of abi_interface_t._abi_reserved. */
#define VMBLOCK_ABI_RESERVED_BYTES 4096

/* Text that every accessor export's name contains. */
#define VMBLOCK_ABI_EXPORT_TOKEN "get_abi_interface"

/* ---- channel maps ----
 * A 64-bit map holds sixteen 4-bit entries; the entry of algorithm input i is
 * (map >> (4 * i)) & 0xF, input 0 in the lowest nibble. 0xF means "no channel" (in the loopback
 * map: the input is a microphone input). VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_<n>(c0, ..., cn-1)
 * writes a map for n inputs with every later entry 0xF. */
#define VMBLOCK_ABI_INTERFACE_CHANNEL_INVALID 0xFu
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID 0xFFFFFFFFFFFFFFFFull

/* Entry i of an all-0xF map set to channel c, every other entry kept. */
#define VMBLOCK_ABI_CHANNEL_SET_(c, i) (~(0xFull << (4 * (i))) | (((uint64_t)(c)&0xFull) << (4 * (i))))

#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(c0) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_INVALID & VMBLOCK_ABI_CHANNEL_SET_(c0, 0))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(c0, c1) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_1(c0) & VMBLOCK_ABI_CHANNEL_SET_(c1, 1))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_3(c0, c1, c2) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_2(c0, c1) & VMBLOCK_ABI_CHANNEL_SET_(c2, 2))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(c0, c1, c2, c3) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_3(c0, c1, c2) & VMBLOCK_ABI_CHANNEL_SET_(c3, 3))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_5(c0, c1, c2, c3, c4) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_4(c0, c1, c2, c3) & VMBLOCK_ABI_CHANNEL_SET_(c4, 4))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_6(c0, c1, c2, c3, c4, c5) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_5(c0, c1, c2, c3, c4) & VMBLOCK_ABI_CHANNEL_SET_(c5, 5))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_7(c0, c1, c2, c3, c4, c5, c6) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_6(c0, c1, c2, c3, c4, c5) & VMBLOCK_ABI_CHANNEL_SET_(c6, 6))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_8(c0, c1, c2, c3, c4, c5, c6, c7) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_7(c0, c1, c2, c3, c4, c5, c6) & VMBLOCK_ABI_CHANNEL_SET_(c7, 7))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_9(c0, c1, c2, c3, c4, c5, c6, c7, c8) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_8(c0, c1, c2, c3, c4, c5, c6, c7) & VMBLOCK_ABI_CHANNEL_SET_(c8, 8))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_10(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_9(c0, c1, c2, c3, c4, c5, c6, c7, c8) & VMBLOCK_ABI_CHANNEL_SET_(c9, 9))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_11(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_10(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9) & VMBLOCK_ABI_CHANNEL_SET_(c10, 10))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_12(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_11(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10) &       \
     VMBLOCK_ABI_CHANNEL_SET_(c11, 11))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_13(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_12(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11) &       \
     VMBLOCK_ABI_CHANNEL_SET_(c12, 12))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_14(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_13(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12) &       \
     VMBLOCK_ABI_CHANNEL_SET_(c13, 13))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_15(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_14(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13) &       \
     VMBLOCK_ABI_CHANNEL_SET_(c14, 14))
#define VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_16(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15) \
    (VMBLOCK_ABI_INTERFACE_CHANNEL_MAP_15(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14) &       \
     VMBLOCK_ABI_CHANNEL_SET_(c15, 15))

/* ---- parameter entries ---- */

/* One option of an ENUM parameter; an array of them ends with a record whose name is NULL. */
typedef struct vmblock_abi_param_enum_option_t {
    const char* name; /* NUL-terminated UTF-8 label */
    int32_t value;    /* the number passed to create or set for this option */
} vmblock_abi_param_enum_option_t;

/* One parameter of an interface; the table ends with an entry whose name is NULL. In a SINGLE
 * interface the set functions are called without the leading handle (see the entry points). */
typedef struct vmblock_abi_param_t {
    const char* name; /* key of the parameter in a track's configuration */
    uint8_t type;     /* VMBLOCK_ABI_PARAM_* : selects the member of u */
    uint8_t applied;  /* VMBLOCK_ABI_PARAM_APPLIED_* */
    uint8_t visible;  /* VMBLOCK_ABI_PARAM_VISIBLE_* */
    uint8_t writable; /* VMBLOCK_ABI_PARAM_WRITABLE_* */
    union {
        struct {
            float min;
            float max;
            float default_value;
            void (*set)(void* inst, float value);
        } f;
        struct {
            int32_t min;
            int32_t max;
            int32_t default_value;
            void (*set)(void* inst, int32_t value);
        } i32;
        struct {
            uint32_t min;
            uint32_t max;
            uint32_t default_value;
            void (*set)(void* inst, uint32_t value);
        } u32;
        struct {
            int32_t default_value; /* an option's value */
            const vmblock_abi_param_enum_option_t* options;
            void (*set)(void* inst, int32_t value);
        } enumeration;
        struct {
            uint8_t type; /* VMBLOCK_ABI_BLOB_TYPE_* */
            /* Returns 0 when it accepts the block. A plain byte block is valid only during the
             * call; copy what you need. A calibration stays valid until destroy returns. */
            int (*set)(void* inst, const void* values, uint32_t size);
        } blob;
    } u;
} vmblock_abi_param_t;

/* ---- the interface record ---- */

/* Entry points, by instance model. The record declares the MULTI shapes; a SINGLE interface's
 * functions have the same signatures without the leading handle:
 *
 *   MULTI                                                     SINGLE
 *   int  create(void **inst, uint32_t sr, uint16_t *bs, ...)  int  create(uint32_t sr, uint16_t *bs, ...)
 *   void process_block(void *inst, const float *in, float *out)  void process_block(const float *in, float *out)
 *   void destroy(void *inst)                                  void destroy(void)
 *
 * create returns 0 on success and writes the block size (frames per process_block call, at least
 * 1). Its trailing arguments are one group per CREATION parameter, in table order: a float for
 * FLOAT, an int32_t for INT32 and ENUM, a uint32_t for UINT32, and (const void *, uint32_t) for
 * BLOB (NULL and 0 when there is no value). Blocks are laid out by sample_ordering: interleaved is
 * frame * channels + channel, planar is channel * block_size + frame. */
typedef struct abi_interface_t {
    uint32_t dll_magic;     /* VMBLOCK_ABI_MAGIC */
    const char* group_name; /* family the interface is grouped under, or NULL */
    const char* name;       /* mode name under the family, or NULL */
    uint8_t abi_version;    /* VMBLOCK_ABI_MIN_VERSION .. VMBLOCK_ABI_MAX_VERSION */
    uint8_t nb_algo_inputs;
    uint8_t nb_algo_outputs;
    uint8_t sample_ordering;               /* VMBLOCK_ABI_ORDER_* */
    uint8_t sample_rates;                  /* VMBLOCK_ABI_SR_* bits, at least one set */
    uint8_t output_mode;                   /* VMBLOCK_ABI_OUTPUT_MODE_* */
    uint8_t instance;                      /* VMBLOCK_ABI_INSTANCE_* */
    uint64_t quonn_to_algo_channel_map;    /* Quonn capture channel per microphone input */
    uint64_t wav_to_algo_channel_map;      /* file column per algorithm input */
    uint64_t audiodev_to_algo_channel_map; /* device channel per microphone input */
    int (*create)(void** inst, uint32_t sample_rate, uint16_t* block_size);
    void (*process_block)(void* inst, const float* in, float* out);
    void (*destroy)(void* inst);
    const char* (*version)(void);                      /* the module's version text: its load identity */
    const vmblock_abi_param_t* params;                 /* table ended by a NULL name, or NULL */
    const char** algo_output_names;                    /* nb_algo_outputs labels (each may be NULL), or NULL */
    const char* mode_description;                      /* since version 2 */
    const char** algo_output_descriptions;             /* since version 2 */
    uint64_t loopback_to_algo_channel_map;             /* since version 3: loopback channel per input, 0xF = mic */
    uint8_t _abi_reserved[VMBLOCK_ABI_RESERVED_BYTES]; /* room for later revisions; never read */
} abi_interface_t;

/* ---- layout checks ---- */

#define VMBLOCK_ABI_CHECK_OFFSET(type, field, offset) \
    VMBLOCK_ABI_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " offset")

VMBLOCK_ABI_STATIC_ASSERT(sizeof(float) == 4, "float is 32-bit");

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* 64-bit native host. */
VMBLOCK_ABI_STATIC_ASSERT(sizeof(void*) == 8 && sizeof(void (*)(void)) == 8, "8-byte addresses");
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_enum_option_t, name, 0);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_enum_option_t, value, 8);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_abi_param_enum_option_t) == 16, "enum option size");
VMBLOCK_ABI_STATIC_ASSERT(VMBLOCK_ABI_ALIGNOF(vmblock_abi_param_enum_option_t) == 8, "enum option alignment");

VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, name, 0);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, type, 8);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, applied, 9);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, visible, 10);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, writable, 11);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u, 16);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(((vmblock_abi_param_t*)0)->u) == 24, "param union size");
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.min, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.max, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.default_value, 24);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.set, 32);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.i32.min, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.i32.max, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.i32.default_value, 24);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.i32.set, 32);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.u32.min, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.u32.max, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.u32.default_value, 24);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.u32.set, 32);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.default_value, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.options, 24);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.set, 32);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.blob.type, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.blob.set, 24);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_abi_param_t) == 40, "param entry size");
VMBLOCK_ABI_STATIC_ASSERT(VMBLOCK_ABI_ALIGNOF(vmblock_abi_param_t) == 8, "param entry alignment");

VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, dll_magic, 0);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, group_name, 8);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, name, 16);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, abi_version, 24);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, nb_algo_inputs, 25);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, nb_algo_outputs, 26);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, sample_ordering, 27);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, sample_rates, 28);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, output_mode, 29);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, instance, 30);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, quonn_to_algo_channel_map, 32);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, wav_to_algo_channel_map, 40);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, audiodev_to_algo_channel_map, 48);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, create, 56);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, process_block, 64);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, destroy, 72);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, version, 80);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, params, 88);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, algo_output_names, 96);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, mode_description, 104);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, algo_output_descriptions, 112);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, loopback_to_algo_channel_map, 120);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, _abi_reserved, 128);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(abi_interface_t) == 4224, "interface record size");
VMBLOCK_ABI_STATIC_ASSERT(VMBLOCK_ABI_ALIGNOF(abi_interface_t) == 8, "interface record alignment");

#elif UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit guest (wasm32): addresses and function indices are 4 bytes, 64-bit maps stay 8-aligned. */
VMBLOCK_ABI_STATIC_ASSERT(sizeof(void*) == 4 && sizeof(void (*)(void)) == 4, "4-byte addresses");
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_enum_option_t, name, 0);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_enum_option_t, value, 4);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_abi_param_enum_option_t) == 8, "enum option size");

VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, name, 0);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, type, 4);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, applied, 5);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, visible, 6);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, writable, 7);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u, 8);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(((vmblock_abi_param_t*)0)->u) == 16, "param union size");
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.min, 8);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.max, 12);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.default_value, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.f.set, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.i32.set, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.u32.set, 20);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.default_value, 8);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.options, 12);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.enumeration.set, 16);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.blob.type, 8);
VMBLOCK_ABI_CHECK_OFFSET(vmblock_abi_param_t, u.blob.set, 12);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(vmblock_abi_param_t) == 24, "param entry size");

VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, dll_magic, 0);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, group_name, 4);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, name, 8);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, abi_version, 12);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, nb_algo_inputs, 13);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, nb_algo_outputs, 14);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, sample_ordering, 15);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, sample_rates, 16);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, output_mode, 17);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, instance, 18);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, quonn_to_algo_channel_map, 24);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, wav_to_algo_channel_map, 32);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, audiodev_to_algo_channel_map, 40);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, create, 48);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, process_block, 52);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, destroy, 56);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, version, 60);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, params, 64);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, algo_output_names, 68);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, mode_description, 72);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, algo_output_descriptions, 76);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, loopback_to_algo_channel_map, 80);
VMBLOCK_ABI_CHECK_OFFSET(abi_interface_t, _abi_reserved, 88);
VMBLOCK_ABI_STATIC_ASSERT(sizeof(abi_interface_t) == 4184, "interface record size");
VMBLOCK_ABI_STATIC_ASSERT(VMBLOCK_ABI_ALIGNOF(abi_interface_t) == 8, "interface record alignment");

#else
#error "the kit ABI is defined for 64-bit hosts and 32-bit (wasm32) guests only"
#endif

#ifdef __cplusplus
}
#endif
