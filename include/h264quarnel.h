/* Quarnel, an H.264/AVC encoder: the whole public interface, for C99 and C++ on 64-bit Linux and Windows.
 *
 * Life cycle
 *     h264QuarnelDefaults -> (change settings, h264QuarnelChkSettings) -> h264QuarnelNew -> h264QuarnelInit ->
 *     h264QuarnelPutFrame ... -> h264QuarnelDone -> h264QuarnelFree.  Init after Done starts another encoding.
 *     Unless a function says otherwise it returns H264Q_OK or H264Q_FAILED, and prints the reason of a failure.
 *     PutFrame, Flush and Done fail outside an encoding. Running out of memory stops one as a refusing stream does.
 *
 * Ownership
 *     The library owns the instance, from New to Free, and the strings that it returns. All else is the host's:
 *     - copied or converted during the call: enc_settings, pictures, input_message, h264q_aux_picture (whose copy
 *       serves the later pictures too, until another is given);
 *     - copied with every picture until another is given, so valid until then: picture_user_data;
 *     - valid until the pictures that use them have been delivered: sei_user_data, preview_frame;
 *     - valid as long as pictures are put: chapter_list;
 *     - valid until Free: output_stream, the two-pass statistics object, the printers.
 *     An information record is valid only during the call that delivers it.
 *
 * Threads
 *     Calls on one instance must not overlap; instances are independent of each other. The output stream and the
 *     printers are called, and the preview is written, on the host's thread (inside PutFrame, Flush and Done) or on
 *     the instance's worker, which goes on after PutFrame has returned; with use_worker_thread 0 on the host's alone.
 *     Access units arrive one at a time, in coding order. A callback must not call the library on the same instance.
 *
 * Delay
 *     Without B pictures (reordering_delay 1) a picture is delivered before its PutFrame returns. With them it waits
 *     for the later pictures that it is predicted from, and for encoding_buffering seconds of look-ahead. At most
 *     6 pictures plus `buffering` seconds' worth are ever held back: PutFrame blocks when there are that many. Flush
 *     and Done deliver them all.
 */
#ifndef H264QUARNEL_H
#define H264QUARNEL_H

/* The version of this interface, which the build of the library also takes from here. A host that needs a later one
 * can say `#if H264QUARNEL_VERSION < 10200`. A new major version may break hosts that were compiled against an older
 * one, and is the number in the shared library's SONAME; a new minor version only adds, and keeps the binary layout
 * of every record; a new patch version changes no declaration. */
#define H264QUARNEL_VERSION_MAJOR 1
#define H264QUARNEL_VERSION_MINOR 0
#define H264QUARNEL_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH: minor and patch stay below 100. */
#define H264QUARNEL_VERSION \
    (H264QUARNEL_VERSION_MAJOR * 10000 + H264QUARNEL_VERSION_MINOR * 100 + H264QUARNEL_VERSION_PATCH)

#include <stddef.h>
#include <stdint.h>

/* H264QUARNEL_BUILD is defined while the library itself is compiled, H264QUARNEL_STATIC by who links its objects. */
#if !defined(_WIN32)
#define H264Q_API __attribute__((visibility("default")))
#elif defined(H264QUARNEL_BUILD)
#define H264Q_API __declspec(dllexport)
#elif defined(H264QUARNEL_STATIC)
#define H264Q_API
#else
#define H264Q_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define H264Q_OK 0
#define H264Q_FAILED 1

/* ---- Settings --------------------------------------------------------------------------------------------------- */

/* video_type. Each is also a preset for h264QuarnelDefaults. */
#define H264Q_TYPE_BASELINE 0
#define H264Q_TYPE_VIDEO_CD 1
#define H264Q_TYPE_MAIN 2
#define H264Q_TYPE_SUPER_VIDEO_CD 3
#define H264Q_TYPE_MAIN_DVD 4
#define H264Q_TYPE_HIGH 5
#define H264Q_TYPE_HIGH_DVD 6
#define H264Q_TYPE_HD_DVD 7
#define H264Q_TYPE_BLU_RAY_SD 8
#define H264Q_TYPE_BLU_RAY_HD 9
#define H264Q_TYPE_PSP 10
#define H264Q_TYPE_HDV_720 11
#define H264Q_TYPE_HDV_1080 12
#define H264Q_TYPE_IPOD 13
#define H264Q_TYPE_AVCHD 14
#define H264Q_TYPE_IPOD_640X480 15
#define H264Q_TYPE_1SEG 16
#define H264Q_TYPE_INTRA_HIGH_10 17
#define H264Q_TYPE_INTRA_CLASS_50 18
#define H264Q_TYPE_INTRA_CLASS_100 19
#define H264Q_TYPE_PSP_480X270 20
#define H264Q_TYPE_PSP_640X480 21
#define H264Q_TYPE_DIVX_PLUS 22
#define H264Q_TYPE_WEB_LOW 23
#define H264Q_TYPE_WEB_HIGH 24
#define H264Q_TYPE_MAX 25            /* the validator warns of higher types */
#define H264Q_TYPE_REDUNDANT_DISC 64 /* a preset that suits both HD-DVD and Blu-ray */

/* Further identifiers for h264QuarnelDefaults: each gives the video type of the same name. */
#define H264Q_PRESET_HD_DVD 0x2000
#define H264Q_PRESET_AVCHD 0x2800
#define H264Q_PRESET_INTRA_CLASS_50 0x2802
#define H264Q_PRESET_INTRA_CLASS_100 0x2803
#define H264Q_PRESET_BLU_RAY_SD 0x3000
#define H264Q_PRESET_BLU_RAY_HD 0x3001
#define H264Q_PRESET_PSP 0x4000
#define H264Q_PRESET_PSP_480X270 0x4001
#define H264Q_PRESET_PSP_640X480 0x4002
#define H264Q_PRESET_IPOD 0x5000
#define H264Q_PRESET_IPOD_640X480 0x5001
#define H264Q_PRESET_DIVX_PLUS 0x8500
#define H264Q_PRESET_WEB_LOW 0x11010
#define H264Q_PRESET_WEB_HIGH 0x11011

/* Levels of h264QuarnelPerformance. */
#define H264Q_PERFORMANCE_FASTEST 0
#define H264Q_PERFORMANCE_DEFAULT 9
#define H264Q_PERFORMANCE_BEST 15

/* profile_id. The validator admits neither Extended nor High 4:4:4. */
#define H264Q_PROFILE_BASELINE 0
#define H264Q_PROFILE_MAIN 1
#define H264Q_PROFILE_EXTENDED 2
#define H264Q_PROFILE_HIGH 3
#define H264Q_PROFILE_HIGH_10 4
#define H264Q_PROFILE_HIGH_422 5
#define H264Q_PROFILE_HIGH_444 6

/* level_id */
#define H264Q_LEVEL_1B 16
#define H264Q_LEVEL_AUTO 100

/* interlace_mode */
#define H264Q_INTERLACE_PROGRESSIVE 0
#define H264Q_INTERLACE_FIELDS 1 /* every field is a picture */
#define H264Q_INTERLACE_MBAFF 2  /* frames, each macroblock pair coded as frame or as fields */

/* field_order */
#define H264Q_TOP_FIELD_FIRST 0
#define H264Q_BOTTOM_FIELD_FIRST 1

/* frame_mbs_mode, named as in the validator's messages. */
#define H264_FRAME_MBS_ON 0  /* frame_mbs_only_flag 1 */
#define H264_FRAME_MBS_OFF 1 /* frame_mbs_only_flag 0, which interlaced streams need */

/* bit_rate_mode */
#define H264Q_RATE_CBR 0
#define H264Q_RATE_CONSTANT_QP 1
#define H264Q_RATE_VBR 2
#define H264Q_RATE_QP_RATIO 3 /* variable rate that keeps the ratios of quant_pI, quant_pP and quant_pB */

/* vbv_buffer_units. In percent and in bits, vbv_buffer_fullness and vbv_buffer_fullness_trg count the part of the
 * CPB that is empty; in ticks they count the fullness, as the time that it takes to fill. With percent, the presets'
 * 10 and 100 start the CPB 90% full and let it end empty, while a target of 0 asks for a full CPB at the end, which
 * rate control reaches by spending far fewer bits than bit_rate. */
#define H264Q_BUFFER_UNITS_PERCENT 0 /* size in bytes, the empty part in percent */
#define H264Q_BUFFER_UNITS_BITS 1    /* size and the empty part in bits */
#define H264Q_BUFFER_UNITS_90KHZ 2   /* size in bits, fullness in ticks of 90 kHz */

/* entropy_coding_mode */
#define H264Q_ENTROPY_CAVLC 0
#define H264Q_ENTROPY_CABAC 1

/* chroma_format: chroma_format_idc plus one. */
#define H264Q_CHROMA_400 1
#define H264Q_CHROMA_420 2
#define H264Q_CHROMA_422 3
#define H264Q_CHROMA_444 4

/* video_format (H.264 Table E-2) */
#define H264Q_VIDEO_FORMAT_AUTO (-1) /* from the frame rate and the height */
#define H264Q_VIDEO_FORMAT_COMPONENT 0
#define H264Q_VIDEO_FORMAT_PAL 1
#define H264Q_VIDEO_FORMAT_NTSC 2
#define H264Q_VIDEO_FORMAT_SECAM 3
#define H264Q_VIDEO_FORMAT_MAC 4
#define H264Q_VIDEO_FORMAT_UNSPECIFIED 5

/* video_pulldown_flag */
#define H264Q_PULLDOWN_NONE 0
#define H264Q_PULLDOWN_23 1        /* frames last 2 and 3 fields in turn */
#define H264Q_PULLDOWN_32 2        /* 3 and 2 fields */
#define H264Q_PULLDOWN_23_FRAMES 4 /* frames are shown 2 and 3 times in turn */
#define H264Q_PULLDOWN_32_FRAMES 5 /* 3 and 2 times */
#define H264Q_PULLDOWN_PER_FRAME 6 /* as H264Q_FRAME_PIC_STRUCT says */
#define H264Q_PULLDOWN_DOUBLING 7
#define H264Q_PULLDOWN_TRIPLING 8

/* stream_type: what is written besides slices. */
#define H264Q_STREAM_SLICES 0
#define H264Q_STREAM_SLICES_AND_SEI 1
#define H264Q_STREAM_COMPLETE 2
#define H264Q_STREAM_WITHOUT_SEI 3

/* write_sps, write_pps: the pictures that the parameter set precedes. */
#define H264Q_REPEAT_AT_IDR 0
#define H264Q_REPEAT_AT_I 1

/* vui_flags: 0 leaves the choice to the encoder; with H264Q_VUI_EXPLICIT the other bits select what is written. */
#define H264Q_VUI_EXPLICIT 0x001
#define H264Q_VUI_ASPECT_RATIO 0x002
#define H264Q_VUI_OVERSCAN 0x004 /* no effect */
#define H264Q_VUI_VIDEO_SIGNAL_TYPE 0x008
#define H264Q_VUI_COLOUR_DESCRIPTION 0x010
#define H264Q_VUI_CHROMA_LOCATION 0x020 /* no effect */
#define H264Q_VUI_TIMING 0x040
#define H264Q_VUI_NAL_HRD 0x080
#define H264Q_VUI_VCL_HRD 0x100
#define H264Q_VUI_PIC_STRUCT 0x200
#define H264Q_VUI_BITSTREAM_RESTRICTION 0x400

/* me_subpel_mode */
#define H264Q_SUBPEL_FULL 0
#define H264Q_SUBPEL_HALF 1
#define H264Q_SUBPEL_QUARTER 2

/* cpu_opt: the newest instruction set that may be used. The stream does not depend on it. */
#define H264Q_CPU_AUTO 0
#define H264Q_CPU_PORTABLE 1
#define H264Q_CPU_MMX 2
#define H264Q_CPU_MMX_EXT 3
#define H264Q_CPU_SSE 4
#define H264Q_CPU_SSE2 5
#define H264Q_CPU_SSSE3 6

/* aux_format_idc */
#define H264Q_NO_AUX_PICTURE (-1)

/* Scaling lists in the order of H.264 Table 7-2, each in raster order. A list that starts with 0 is the default. */
typedef struct h264q_scaling_matrix {
    uint32_t list_present[8];
    uint8_t list_4x4[6][16];
    uint8_t list_8x8[2][64];
} h264q_scaling_matrix;

/* Describes the stream. Start from h264QuarnelDefaults; reserved words must be 0. */
#pragma pack(push, 4)
typedef struct enc_settings {
    int32_t profile_id;          /* H264Q_PROFILE_* */
    int32_t level_id;            /* ten times the level (10 to 51), or H264Q_LEVEL_* */
    int32_t idr_interval;        /* frames from one I picture to the next; 1 = intra only */
    int32_t reordering_delay;    /* consecutive B pictures plus one */
    int32_t use_b_slices;        /* B pictures wanted; only the validator reads it */
    int32_t interlace_mode;      /* H264Q_INTERLACE_* */
    int32_t def_horizontal_size; /* picture width in pixels */
    int32_t def_vertical_size;   /* picture height in pixels */
    double frame_rate;           /* frames per second; when positive it overrules the time base */
    int32_t num_reference_frames;
    int32_t search_range;           /* motion search range in full samples */
    int32_t rd_optimization;        /* 0 or 1; see fast_rd_optimization */
    int32_t max_l0_active;          /* active references of list 0; 0 = derived */
    int32_t max_l1_active;          /* the same for list 1 */
    int32_t quant_pI;               /* QP of I pictures at constant QP */
    int32_t quant_pP;               /* of P pictures */
    int32_t quant_pB;               /* of B pictures */
    int32_t bit_rate_mode;          /* H264Q_RATE_* */
    int32_t bit_rate_buffer_size;   /* CPB size; see vbv_buffer_units */
    int32_t bit_rate;               /* average, bit/s */
    int32_t max_bit_rate;           /* the HRD's rate, bit/s */
    int32_t inter_search_shape;     /* 1 = search partitions below 16x16 */
    int32_t entropy_coding_mode;    /* H264Q_ENTROPY_* */
    int32_t use_hadamard_transform; /* 1 = transform-domain (SATD) costs */
    int32_t sar_width;              /* sample aspect ratio */
    int32_t sar_height;
    int32_t video_format;      /* H264Q_VIDEO_FORMAT_* */
    int32_t video_full_range;  /* video_full_range_flag of the VUI */
    int32_t num_units_in_tick; /* frames per second = time_scale / num_units_in_tick */
    int32_t time_scale;
    int32_t vbv_buffer_fullness;     /* the CPB at the start, counted as said above H264Q_BUFFER_UNITS_PERCENT */
    int32_t vbv_buffer_fullness_trg; /* the same at the end, which rate control steers to */
    int32_t vbv_buffer_units;        /* H264Q_BUFFER_UNITS_* */
    int32_t cpb_removal_delay;       /* of the first picture, in ticks */
    int32_t reserved_140[3];

    int32_t hrd_bit_rate_scale;  /* 0 = computed */
    int32_t hrd_cpb_size_scale;  /* 0 = computed */
    int32_t max_picture_bits[4]; /* limit of an I, P, B and reference B picture; none while the first is 0 */
    int32_t hrd_maintain;        /* 1 = keep to the HRD model and announce it */
    int32_t reserved_180[19];

    int32_t use_deblocking_filter;
    int32_t deblocking_alphaC0_offset;    /* slice_alpha_c0_offset_div2 */
    int32_t deblocking_beta_offset;       /* slice_beta_offset_div2 */
    int32_t deblocking_adaptive_strength; /* offsets that follow the QP */
    int32_t reserved_272[383];

    int32_t video_type;          /* H264Q_TYPE_*: whose format or device rules apply */
    int32_t video_pulldown_flag; /* H264Q_PULLDOWN_* */
    int32_t reserved_1812[100];

    int32_t stream_type;    /* H264Q_STREAM_* */
    int32_t frame_mbs_mode; /* H264_FRAME_MBS_* */
    int32_t reserved_2220[6];

    int32_t bit_depth_luma;   /* 8 to 10 */
    int32_t bit_depth_chroma; /* must equal bit_depth_luma */
    int32_t chroma_format;    /* H264Q_CHROMA_* */
    int32_t reserved_2256[14];

    int32_t vui_flags; /* H264Q_VUI_* */
    int32_t write_au_delimiters;
    int32_t write_seq_end_code; /* 1 = end the stream with an end-of-sequence unit */
    int32_t write_timestamps;   /* 1 = time codes in the picture timing SEI */
    int32_t timestamp_offset;   /* the frame number that time codes and time stamps start from */
    int32_t drop_frame_timecode;
    int32_t write_single_sei;   /* 1 = one NAL unit per SEI message */
    int32_t write_sps;          /* H264Q_REPEAT_* */
    int32_t write_pps;          /* H264Q_REPEAT_* */
    int32_t log2_max_poc;       /* 4 to 16 */
    int32_t log2_max_frame_num; /* 4 to 16 */
    int32_t pic_order_cnt_type; /* 0, or 2 without B pictures */
    int32_t pic_order_present;  /* pic_order_present_flag of the PPS */
    int32_t fixed_frame_rate;   /* fixed_frame_rate_flag of the VUI */
    int32_t double_tick;        /* 1 = a VUI tick lasts a frame, not a field; not with an HRD for field pictures or
                                   for 2:3 and 3:2 pulldown of fields */
    int32_t reserved_2372[116];

    int32_t use_scene_detection; /* 1 = I pictures at scene cuts */
    int32_t vcsd_sensibility;    /* 0 to 100; only the validator reads it */
    int32_t slice_mode;          /* not read */
    int32_t slice_arg;           /* slices per picture */
    int32_t b_slice_reference;   /* 1 = B pictures serve as references */
    int32_t b_slice_pyramid;     /* 1 = B pictures are coded as a pyramid */
    int32_t cb_offset;           /* chroma_qp_index_offset */
    int32_t cr_offset;           /* second_chroma_qp_index_offset */
    int32_t me_subpel_mode;      /* H264Q_SUBPEL_* */
    int32_t me_weighted_p_mode;  /* 1 = weighted prediction in P pictures */
    int32_t me_weighted_b_mode;  /* only the validator reads it */
    int32_t enable_fast_intra_decisions;
    int32_t enable_fast_inter_decisions;
    int32_t pic_ar_x; /* display aspect ratio; 0 or less = none */
    int32_t pic_ar_y;
    int32_t calc_quality;     /* 1 = measure PSNR, and deblock non-reference pictures too */
    int32_t cpu_opt;          /* H264Q_CPU_* */
    int32_t num_threads;      /* 1 to 16; 0 = one per processor */
    int32_t live_mode;        /* 1 = never code a picture twice, even if the HRD suffers */
    int32_t buffering;        /* seconds of pictures that the input queue has room for */
    int32_t min_quant;        /* lowest QP of rate control */
    int32_t max_quant;        /* highest QP of rate control */
    int32_t slice_size_limit; /* in bits; 0 = none */
    int32_t reserved_2928[3];

    int32_t encoding_buffering; /* seconds of pictures held back for look-ahead; at most buffering */
    int32_t reserved_2944[1];

    int32_t air_mode;               /* intra refresh: height of the band, 1 to 3; 0 = off */
    int32_t use_worker_thread;      /* 1 = code on a worker beside the host's thread */
    int32_t constrained_intra_pred; /* constrained_intra_pred_flag of the PPS */
    int32_t reserved_2960[285];

    int32_t min_idr_interval;  /* fewest frames from one I picture to the next */
    int32_t adaptive_b_frames; /* 1 = fewer B pictures where they don't pay */
    int32_t idr_frequency;     /* I pictures per IDR picture; 0 = only the first */
    int32_t field_order;       /* H264Q_*_FIELD_FIRST */
    int32_t fixed_i_position;  /* 1 = an I picture at every multiple of idr_interval */
    int32_t isolated_gops;     /* 1 = both fields of an I frame are intra */
    int32_t reserved_4124[48];

    int32_t fast_multi_ref_me;
    int32_t fast_sub_block_me;
    int32_t allow_out_of_pic_mvs; /* 1 = vectors may point beyond the picture */
    int32_t constrained_me;       /* 1 = the reference restrictions of discs and players */
    int32_t reserved_4332[96];

    int32_t enable_intra_16x16; /* intra kinds allowed in I pictures */
    int32_t enable_intra_8x8;
    int32_t enable_intra_4x4;
    int32_t enable_intra_pcm;
    int32_t enable_inter_16x16; /* intra kinds allowed in P and B pictures */
    int32_t enable_inter_8x8;
    int32_t enable_inter_4x4;
    int32_t enable_inter_pcm;
    int32_t reserved_4748[92];

    int32_t fast_rd_optimization; /* 1 = estimate the bits of candidates, 0 = count them */
    int32_t quant_optimization;   /* 0 to 2 */
    int32_t grain_optimization;   /* 0 to 2 */
    int32_t fgo_strength;         /* 0 to 100 */
    int32_t reserved_5132[90];

    int32_t masking_strength_luma; /* adaptive quantisation, each -100 to 100 */
    int32_t masking_strength_contrast;
    int32_t masking_strength_complexity;
    int32_t masking_strength_ext[5];
    int32_t denoise_strength_y; /* 0 to 100 */
    int32_t denoise_strength_c; /* 0 to 100 */
    int32_t black_level;
    int32_t reserved_5536[128];

    int32_t aux_format_idc; /* of the SPS extension; H264Q_NO_AUX_PICTURE = no alpha */
    int32_t bit_depth_aux;  /* must be 8 */
    int32_t alpha_incr_flag;
    int32_t alpha_opaque_value;
    int32_t alpha_transparent_value;
    int32_t reserved_6068[100];

    int32_t use_scaling_matrix; /* 1 = use scaling_matrix_data */
    h264q_scaling_matrix scaling_matrix_data;
    int32_t reserved_6728[397];
} enc_settings;
#pragma pack(pop)

/* ---- Printers --------------------------------------------------------------------------------------------------- */

typedef struct enc_instance enc_instance;

/* Any function; cast to it and from it. */
typedef void (*h264q_function)(void);

/* Gives the host's function of a name, or null for the default. The names asked for are
 *     "err_printf", "wrn_printf", "inf_printf"    h264q_printer; by default a line on standard output
 *     "dbg_printf"                                h264q_debug_printer; by default silent
 *     "prg_printf", "malloc", "free"              never called
 * Messages end without a line feed. */
typedef h264q_function (*resource_callback)(const char* name);

typedef void (*h264q_printer)(const char* format, ...);
typedef void (*h264q_debug_printer)(enc_instance* instance, int32_t level, const char* format, ...);

#define H264Q_DEBUG_LIFE_CYCLE 1
#define H264Q_DEBUG_REQUANT 2 /* a picture coded again at a higher QP, since it came out too large */
#define H264Q_DEBUG_SCENES 3  /* scene cuts and chapters */
#define H264Q_DEBUG_TIMING 4  /* time stamps and buffer fullness of every unit */

/* ---- Output ----------------------------------------------------------------------------------------------------- */

/* Where the stream goes. Make it the first member of a record of your own to keep state beside it.
 * For each unit the library asks chunk_size once, then requests, fills and confirms buffers of that size. A null
 * buffer or a chunk size below 1 is a refusal: coding stops, and PutFrame, Flush and Done fail until the next Init. */
typedef struct output_stream output_stream;
struct output_stream {
    h264q_function reserved_0;
    uint8_t* (*request)(output_stream* stream, uint32_t size);
    uint32_t (*confirm)(output_stream* stream, uint32_t size); /* the result is ignored */
    h264q_function reserved_24;
    int32_t (*chunk_size)(output_stream* stream, const uint8_t* unit, uint32_t unit_size);
    uint32_t (*info)(output_stream* stream, uint32_t zero, uint32_t id, void* record, uint32_t size);
};

/* Ids of information records, in their order of delivery; the unit's bytes follow H264Q_INFO_PICTURE.
 * A unit without a picture (an end of sequence, filler, encoded input) has only its bytes and time stamps. */
#define H264Q_INFO_STREAM_FORMAT 435    /* h264q_stream_format_info; only with an SPS */
#define H264Q_INFO_GOP 440              /* h264q_gop_info; only with an SPS */
#define H264Q_INFO_PICTURE 256          /* h264q_picture_info */
#define H264Q_INFO_STATISTICS 0xF000001 /* h264q_statistics_info */
#define H264Q_INFO_BUFFER 0xF000002     /* h264q_buffer_info */
#define H264Q_INFO_USER_DATA 0xF000000  /* picture_user_data; only when the picture has one */
#define H264Q_INFO_TIME_STAMPS 0xF0001  /* h264q_time_stamp_info */

/* Ids sent to a two-pass statistics object: an output_stream of which only info is called. */
#define H264Q_STATS_BEGIN_PASS 0x100001
#define H264Q_STATS_HAS_DATA 0x100002 /* answer 0 when the data of a first pass is there */
#define H264Q_STATS_END 0x100003      /* of reading, and of the encoding */
#define H264Q_STATS_WRITE 0x100004    /* append this record of one picture; of size 0 when no pass writes any */
#define H264Q_STATS_READ 0x100005     /* fill this buffer with the first pass's data */
#define H264Q_STATS_PREPARE_PASS 0x100007
#define H264Q_STATS_DATA_SIZE 0x100009 /* store the size of the first pass's data in this uint32_t */

/* frame_rate_code */
#define H264Q_FPS_OTHER 0
#define H264Q_FPS_23_976 1
#define H264Q_FPS_24 2
#define H264Q_FPS_25 3
#define H264Q_FPS_29_97 4
#define H264Q_FPS_30 5
#define H264Q_FPS_50 6
#define H264Q_FPS_59_94 7
#define H264Q_FPS_60 8

/* picture_code */
#define H264Q_PICTURE_I 1
#define H264Q_PICTURE_P 2
#define H264Q_PICTURE_B 3 /* also a unit without a picture */

typedef struct h264q_stream_format_info {
    uint32_t reserved_0;
    uint32_t frame_rate_code; /* H264Q_FPS_*, after pulldown */
    uint32_t bit_rate;        /* the setting at first; later the bits delivered so far over the length of one GOP */
    uint32_t max_bit_rate;
    uint32_t pulldown;  /* H264Q_PULLDOWN_* */
    uint32_t cpb_bytes; /* size of the CPB */
} h264q_stream_format_info;

#define H264Q_GOP_IDR 16

typedef struct h264q_gop_info {
    uint32_t flags; /* always H264Q_GOP_IDR */
    uint32_t idr_interval;
    uint32_t reordering_delay;
    uint32_t idr_frequency;
    uint32_t idr_flag; /* H264Q_GOP_IDR when this unit is an IDR picture, else 0 */
    uint32_t reserved_20[32];
} h264q_gop_info;

typedef struct h264q_picture_info {
    uint32_t picture_code; /* H264Q_PICTURE_* */
    uint32_t reserved_4;
    uint32_t repeated; /* 1 when shown for more than two fields */
    uint32_t reserved_12[3];
} h264q_picture_info;

typedef struct h264q_statistics_info {
    uint32_t frames_received;
    uint32_t frames_encoded;
    uint32_t elapsed_ms;
    uint32_t reserved_12;
    double kbits_written;
    double average_kbit_rate;
    double frames_per_second; /* speed of encoding */
    double psnr[4];           /* Y, U, V and all planes of this picture, in dB; 0 without calc_quality */
    double overall_psnr[4];   /* the same since Init */
    double min_qp;            /* of this picture's macroblocks */
    double max_qp;
    double average_qp;
} h264q_statistics_info;

typedef struct h264q_buffer_info {
    uint32_t fullness_before; /* of the CPB, around this picture */
    uint32_t fullness_after;
    uint32_t cpb_removal_delay;
    uint32_t units; /* H264Q_BUFFER_UNITS_* of the fullness */
    uint32_t cpb_bits;
    uint32_t reserved_20[7];
} h264q_buffer_info;

#define H264Q_UNIT_HAS_SPS 3
#define H264Q_CLOCK_RATE 27000000 /* time stamps per second */

/* A B picture is decoded after the later picture that it is predicted from, so its pts comes before its dts, by at
 * most reordering_delay - 1 frames. A container that wants no pts below its dts gets it when that many frames,
 * H264Q_CLOCK_RATE * num_units_in_tick / time_scale each, are added to every pts. A file of the stream goes into
 * Matroska through mkvmerge, given the frame rate, and from there into MP4 through FFmpeg, but not into either
 * through FFmpeg alone, which leaves B pictures without time stamps (docs/hosting.md has the commands). */
typedef struct h264q_time_stamp_info {
    uint32_t unit_size;    /* bytes */
    uint16_t picture_code; /* H264Q_PICTURE_* */
    uint16_t flags;        /* H264Q_UNIT_HAS_SPS or 0 */
    uint32_t reserved_8[2];
    int64_t dts;
    int64_t pts;
} h264q_time_stamp_info;

/* ---- Input ------------------------------------------------------------------------------------------------------ */

#define H264Q_FOURCC(a, b, c, d) ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

/* Planar pictures lie in one block, plane after plane. A source that has no converter into the stream's chroma format
 * and bit depth is coded as a picture of a notice that says so. */
#define H264Q_FOURCC_YV12 H264Q_FOURCC('Y', 'V', '1', '2') /* planar 4:2:0: Y, Cr, Cb */
#define H264Q_FOURCC_I420 H264Q_FOURCC('I', '4', '2', '0') /* planar 4:2:0: Y, Cb, Cr */
#define H264Q_FOURCC_I422 H264Q_FOURCC('I', '4', '2', '2') /* planar 4:2:2 */
#define H264Q_FOURCC_I444 H264Q_FOURCC('I', '4', '4', '4') /* planar 4:4:4 */
#define H264Q_FOURCC_YV16 H264Q_FOURCC('Y', 'V', '1', '6') /* a valid preview_frame, but never filled */
#define H264Q_FOURCC_YUY2 H264Q_FOURCC('Y', 'U', 'Y', '2') /* packed 4:2:2: Y, Cb, Y, Cr */
#define H264Q_FOURCC_YUYV H264Q_FOURCC('Y', 'U', 'Y', 'V') /* the same */
#define H264Q_FOURCC_UYVY H264Q_FOURCC('U', 'Y', 'V', 'Y') /* packed 4:2:2: Cb, Y, Cr, Y */
#define H264Q_FOURCC_VUYA H264Q_FOURCC('V', 'U', 'Y', 'A') /* packed 4:4:4 with alpha */
#define H264Q_FOURCC_BGR3 H264Q_FOURCC('B', 'G', 'R', '3') /* 24-bit RGB */
#define H264Q_FOURCC_BGR4 H264Q_FOURCC('B', 'G', 'R', '4') /* 32-bit RGB */
#define H264Q_FOURCC_BGRA H264Q_FOURCC('B', 'G', 'R', 'A') /* the same */
#define H264Q_FOURCC_R24C H264Q_FOURCC('R', '2', '4', 'C') /* 24-bit RGB in studio range */
#define H264Q_FOURCC_R32C H264Q_FOURCC('R', '3', '2', 'C') /* 32-bit RGB in studio range */
#define H264Q_FOURCC_V210 H264Q_FOURCC('v', '2', '1', '0') /* packed 4:2:2 of 10 bits */
#define H264Q_FOURCC_Y32F H264Q_FOURCC('Y', '3', '2', 'F') /* YUV of 32-bit floats */
#define H264Q_FOURCC_B32F H264Q_FOURCC('B', '3', '2', 'F') /* RGB of 32-bit floats */
#define H264Q_FOURCC_H264 H264Q_FOURCC('H', '2', '6', '4') /* encoded input; see H264Q_MESSAGE_ENCODED */

/* A picture for h264QuarnelPutFrameV. */
typedef struct host_frame host_frame;
struct host_frame {
    const uint8_t* data;
    int32_t stride;
    uint32_t width;
    uint32_t height;
    uint32_t reserved_20[19];
    uint32_t fourcc;
    uint32_t reserved_100[3];
    void (*release)(host_frame* frame); /* may be null; called before PutFrameV returns, whatever its result */
};

#define H264Q_PREVIEW_FILLED 0x120

/* Receives the reconstruction of each picture, centred, right after its unit. Only 8-bit streams have a preview. */
typedef struct preview_frame {
    uint32_t width;
    uint32_t height;
    uint32_t fourcc; /* the planar format of the stream, or YUY2, YUYV, UYVY, BGR3, BGR4 or BGRA */
    uint32_t flags;  /* the library sets or clears H264Q_PREVIEW_FILLED */
    uint8_t* planes[3];
    void* reserved_40;
    int32_t pitches[3]; /* bytes from row to row */
    uint32_t reserved_60;
} preview_frame;

#define H264Q_MESSAGE_ENCODED 1  /* the next bytes of an H.264 byte stream to pass through */
#define H264Q_MESSAGE_SPLICE 9   /* an AVC-Intra access unit that takes the place of the next picture put */
#define H264Q_MESSAGE_REFUSE 256 /* makes PutFrame fail */

/* Handed to PutFrame in place of a picture. Unknown codes are ignored. Encoded input may be cut anywhere, so its last
 * slice waits for the next start code: call Flush before going on with pictures. */
typedef struct input_message {
    uint16_t code; /* H264Q_MESSAGE_* */
    uint16_t reserved_2;
    uint32_t size;
    const uint8_t* data;
} input_message;

#define H264Q_SEI_REGISTERED 1   /* ITU-T T.35: data starts with the country code */
#define H264Q_SEI_UNREGISTERED 2 /* data starts with a UUID of 16 bytes */

#define H264Q_SEI_RELEASED 0
#define H264Q_SEI_ATTACHED 1
#define H264Q_SEI_WRITTEN 2

typedef struct sei_user_data sei_user_data;
struct sei_user_data {
    uint32_t kind; /* H264Q_SEI_REGISTERED or H264Q_SEI_UNREGISTERED */
    uint32_t size;
    const uint8_t* data;
    uint32_t state; /* written by the library, also from its worker: attached, written, released */
    uint32_t reserved_20;
    sei_user_data* next; /* the list of H264Q_FRAME_PICTURE_SEI */
};

#define H264Q_TIME_100NS 0
#define H264Q_TIME_27MHZ 1

/* Travels with a picture, sets its presentation time and comes back as H264Q_INFO_USER_DATA. */
typedef struct picture_user_data {
    int64_t time_stamp;
    uint8_t host_data[12];
    uint32_t time_unit; /* H264Q_TIME_* */
} picture_user_data;

#define H264Q_CHAPTER_END 0xFFFFFFFFu
#define H264Q_CHAPTER_ANNOUNCED 16 /* the pictures before it are told how far away it is */

/* An array of these, ended by the frame number H264Q_CHAPTER_END, lists frames that start with an I picture. */
typedef struct chapter_list {
    uint32_t frame_number;
    uint32_t flags; /* H264Q_CHAPTER_ANNOUNCED or 0 */
} chapter_list;

/* The alpha plane of an 8-bit picture. */
typedef struct h264q_aux_picture {
    uint32_t plane_count; /* 0 = none */
    uint32_t reserved_4[5];
    const uint8_t* plane; /* a byte a pixel, rows the picture's stride apart; read with YV12 and I420 pictures */
} h264q_aux_picture;

typedef struct h264q_fullness_target {
    uint32_t reserved_0;
    uint32_t fullness; /* as vbv_buffer_fullness_trg */
} h264q_fullness_target;

/* The records of the first pass that a second pass uses. */
typedef struct h264q_pass_range {
    uint32_t skip;
    uint32_t limit;
} h264q_pass_range;

/* Options of h264QuarnelInit. Each one with a value takes the next entry of `values`, in this order. The two-pass
 * modes exclude each other, and do nothing at constant QP. */
#define H264Q_INIT_RESERVED 0x10u       /* an entry that is ignored */
#define H264Q_INIT_STATS_OBJECT 0x100u  /* output_stream*: the statistics object; part of the next two */
#define H264Q_INIT_ANALYSIS_PASS 0x900u /* output_stream*: first pass, into the object */
#define H264Q_INIT_ENCODING_PASS 0xF00u /* output_stream*: second pass, from the object */
#define H264Q_INIT_STATS_FILE 0x800u /* no value: second pass if "avcstat.log" exists (Done deletes it), else first */
#define H264Q_INIT_PASS_RANGE 0x400u /* h264q_pass_range*: repeat the previous Init's second pass over this range */
#define H264Q_INIT_CHAPTERS 0x1000u  /* chapter_list* */
#define H264Q_INIT_TWO_PASS_MASK 0xF00u /* the bits that make up the two-pass mode */

/* Options of h264QuarnelPutFrame. Each takes the next entry of `values`, in this order, which is not that of the
 * bits. Those that stay hold for later pictures too, until another value (which may be null) or Init. */
#define H264Q_FRAME_RESERVED 0x1000u             /* an entry that is ignored */
#define H264Q_FRAME_PREVIEW 0x2000u              /* preview_frame*; stays */
#define H264Q_FRAME_SEQUENCE_SEI 0x10000u        /* sei_user_data*: written once, with the next SPS */
#define H264Q_FRAME_PICTURE_SEI 0x20000u         /* sei_user_data*: written with this picture */
#define H264Q_FRAME_MESSAGE 0x40000u             /* input_message* */
#define H264Q_FRAME_FULLNESS_TARGET 0x01000000u  /* h264q_fullness_target*; does not reach rate control */
#define H264Q_FRAME_USER_DATA 0x10000000u        /* picture_user_data*; stays */
#define H264Q_FRAME_FIELD_ADJUSTMENT 0x40000000u /* uint32_t*: fields added to all time stamps from here on */
#define H264Q_FRAME_PIC_STRUCT 0x80000000u       /* uint32_t*: pic_struct (H.264 Table D-1) */
#define H264Q_FRAME_AUX_PICTURE 0x100000u        /* h264q_aux_picture*, copied during the call; stays */

/* ---- Functions -------------------------------------------------------------------------------------------------- */

/* Fills the whole record with a preset (H264Q_TYPE_* or H264Q_PRESET_*) at 25 (pal) or 29.97 frames per second, and
 * returns its name; null for a null record. The AVC-Intra classes keep the size and frame rate that the record holds
 * when none of them is 0, so hand them a zeroed record to get their own. */
H264Q_API const char* h264QuarnelDefaults(enc_settings* settings, int32_t preset, int32_t pal);

/* The same, but an AVC-Intra class is set up for this size and rate; 50 and 59.94 at 1080 lines count fields. */
H264Q_API const char* h264QuarnelDefaultsExt(enc_settings* settings, int32_t preset, int32_t pal, int32_t width,
                                             int32_t height, double frame_rate);

/* Trades speed against quality, from level 0 to 15, then corrects the record and raises level_id where it must.
 * Does nothing for a higher level or an AVC-Intra class. */
H264Q_API void h264QuarnelPerformance(enc_settings* settings, uint32_t ignored, uint32_t level);

#define H264Q_CHECK_ADJUST 1u     /* option: correct the record */
#define H264Q_CHECK_FIND_LEVEL 2u /* option: fit the level to the settings, not the settings to the level */
#define H264Q_ADJUSTED 4          /* result: there were errors, and the record was corrected */

/* Prints one coded message per broken rule. Returns H264Q_OK, H264Q_FAILED or H264Q_ADJUSTED; one correction may
 * break another rule, so check again. Whatever the options, the frame rate and time base are made to agree and the
 * picture size is brought into range. */
H264Q_API int32_t h264QuarnelChkSettings(resource_callback get, enc_settings* settings, uint32_t options,
                                         uint32_t ignored);

/* A buffer of this many bytes always holds the result of h264QuarnelGetParSets. */
#define H264Q_MAX_PARAMETER_SETS_SIZE 2048

/* Writes the SPS and the PPS of the first access unit of a stream with these settings, each behind a start code, and
 * stores their size. HD-DVD, Blu-ray and AVCHD streams rewrite the PPS from picture to picture with the reference
 * counts of its slices; the first is that of an IDR picture. The record's frame rate and time base are made to agree.
 */
H264Q_API int32_t h264QuarnelGetParSets(void* ignored, enc_settings* settings, uint8_t* buffer, uint32_t* size);

/* A new instance, or null when the settings break a rule or memory is short. `get` may be null. */
H264Q_API enc_instance* h264QuarnelNew(resource_callback get, const enc_settings* settings);

/* Starts an encoding, and its threads; one that still runs is aborted. `options` are H264Q_INIT_*. */
H264Q_API int32_t h264QuarnelInit(enc_instance* instance, output_stream* stream, uint32_t options, void** values);

/* Hands over the next picture in display order. `stride` is the bytes from row to row; in packed formats it may be
 * negative, with `data` at the top row. `options` are H264Q_FRAME_*. */
H264Q_API int32_t h264QuarnelPutFrame(enc_instance* instance, const uint8_t* data, int32_t stride, uint32_t width,
                                      uint32_t height, uint32_t fourcc, uint32_t options, void** values);

H264Q_API int32_t h264QuarnelPutFrameV(enc_instance* instance, host_frame* frame, uint32_t options, void** values);

/* Changes a running encoding. Motion search, macroblock kinds, deblocking and decision switches change with the next
 * picture coded; entropy coding, GOP structure, references and rate control with the next IDR picture; nothing else.
 * It waits for the pictures that can be coded already. Outside an encoding it changes the next one.
 * Where a new constant rate would overflow the buffer, a unit of filler first lengthens the picture before. An update
 * that shortens the reordering delay at a constant rate fails when the buffer cannot hold what arrives meanwhile. */
H264Q_API int32_t h264QuarnelUpdateSettings(enc_instance* instance, const enc_settings* settings);

/* The CPB fullness after the last picture coded, in vbv_buffer_units; -1 for a null instance. */
H264Q_API int32_t h264QuarnelGetVBVState(enc_instance* instance);

/* Always 0. */
H264Q_API int32_t h264QuarnelGetMaxBitrate(const void* ignored);

/* Delivers the pictures that are held back and ends the sequence, or drops them when `abort` is not 0. */
H264Q_API int32_t h264QuarnelFlush(enc_instance* instance, uint32_t abort);

/* Flushes likewise, stops the threads and prints a summary. Nothing calls back afterwards, even when it fails. */
H264Q_API int32_t h264QuarnelDone(enc_instance* instance, uint32_t abort);

/* Destroys the instance, aborting an encoding that still runs. Null is ignored. */
H264Q_API void h264QuarnelFree(enc_instance* instance);

#define H264Q_EXT_GET_INFO 1 /* h264q_get_info */

/* Stores a fact about the library. A string comes without its terminating zero: pass 64 zeroed bytes. */
typedef int32_t (*h264q_get_info)(uint32_t what, void* out);

#define H264Q_ABOUT_PRODUCT 1    /* string */
#define H264Q_ABOUT_MEDIA_KIND 2 /* uint32_t, always 4 */
#define H264Q_ABOUT_CODEC_KIND 3 /* uint32_t, always 1 */
#define H264Q_ABOUT_VERSION 4    /* string */
#define H264Q_ABOUT_PLATFORM 5   /* string */

/* The function of an H264Q_EXT_* identifier, or null. */
H264Q_API h264q_function h264QuarnelGetAPIExt(uint32_t id);

/* ---- Binary layout, on which compiled hosts rely ---------------------------------------------------------------- */

#ifdef __cplusplus
#define H264Q_ASSERT(condition) static_assert(condition, #condition)
#else
#define H264Q_ASSERT(condition) extern char h264q_layout_is_wrong[(condition) ? 1 : -1]
#endif
#define H264Q_SIZE(record, bytes) H264Q_ASSERT(sizeof(record) == (bytes))
#define H264Q_AT(record, field, offset) H264Q_ASSERT(offsetof(record, field) == (offset))
#define H264Q_SETTING(field, offset) H264Q_AT(enc_settings, field, offset)

/* clang-format off */
H264Q_SIZE(enc_settings, 8316); H264Q_SETTING(profile_id, 0); H264Q_SETTING(level_id, 4);
H264Q_SETTING(idr_interval, 8); H264Q_SETTING(reordering_delay, 12); H264Q_SETTING(use_b_slices, 16);
H264Q_SETTING(interlace_mode, 20); H264Q_SETTING(def_horizontal_size, 24); H264Q_SETTING(def_vertical_size, 28);
H264Q_SETTING(frame_rate, 32); H264Q_SETTING(num_reference_frames, 40); H264Q_SETTING(search_range, 44);
H264Q_SETTING(rd_optimization, 48); H264Q_SETTING(max_l0_active, 52); H264Q_SETTING(max_l1_active, 56);
H264Q_SETTING(quant_pI, 60); H264Q_SETTING(quant_pP, 64); H264Q_SETTING(quant_pB, 68); H264Q_SETTING(bit_rate_mode, 72);
H264Q_SETTING(bit_rate_buffer_size, 76); H264Q_SETTING(bit_rate, 80); H264Q_SETTING(max_bit_rate, 84);
H264Q_SETTING(inter_search_shape, 88); H264Q_SETTING(entropy_coding_mode, 92);
H264Q_SETTING(use_hadamard_transform, 96); H264Q_SETTING(sar_width, 100); H264Q_SETTING(sar_height, 104);
H264Q_SETTING(video_format, 108); H264Q_SETTING(video_full_range, 112); H264Q_SETTING(num_units_in_tick, 116);
H264Q_SETTING(time_scale, 120); H264Q_SETTING(vbv_buffer_fullness, 124); H264Q_SETTING(vbv_buffer_fullness_trg, 128);
H264Q_SETTING(vbv_buffer_units, 132); H264Q_SETTING(cpb_removal_delay, 136); H264Q_SETTING(hrd_bit_rate_scale, 152);
H264Q_SETTING(hrd_cpb_size_scale, 156); H264Q_SETTING(max_picture_bits, 160); H264Q_SETTING(hrd_maintain, 176);
H264Q_SETTING(use_deblocking_filter, 256); H264Q_SETTING(deblocking_alphaC0_offset, 260);
H264Q_SETTING(deblocking_beta_offset, 264); H264Q_SETTING(deblocking_adaptive_strength, 268);
H264Q_SETTING(video_type, 1804); H264Q_SETTING(video_pulldown_flag, 1808); H264Q_SETTING(stream_type, 2212);
H264Q_SETTING(frame_mbs_mode, 2216); H264Q_SETTING(bit_depth_luma, 2244); H264Q_SETTING(bit_depth_chroma, 2248);
H264Q_SETTING(chroma_format, 2252); H264Q_SETTING(vui_flags, 2312); H264Q_SETTING(write_au_delimiters, 2316);
H264Q_SETTING(write_seq_end_code, 2320); H264Q_SETTING(write_timestamps, 2324); H264Q_SETTING(timestamp_offset, 2328);
H264Q_SETTING(drop_frame_timecode, 2332); H264Q_SETTING(write_single_sei, 2336); H264Q_SETTING(write_sps, 2340);
H264Q_SETTING(write_pps, 2344); H264Q_SETTING(log2_max_poc, 2348); H264Q_SETTING(log2_max_frame_num, 2352);
H264Q_SETTING(pic_order_cnt_type, 2356); H264Q_SETTING(pic_order_present, 2360); H264Q_SETTING(fixed_frame_rate, 2364);
H264Q_SETTING(double_tick, 2368); H264Q_SETTING(use_scene_detection, 2836); H264Q_SETTING(vcsd_sensibility, 2840);
H264Q_SETTING(slice_mode, 2844); H264Q_SETTING(slice_arg, 2848); H264Q_SETTING(b_slice_reference, 2852);
H264Q_SETTING(b_slice_pyramid, 2856); H264Q_SETTING(cb_offset, 2860); H264Q_SETTING(cr_offset, 2864);
H264Q_SETTING(me_subpel_mode, 2868); H264Q_SETTING(me_weighted_p_mode, 2872); H264Q_SETTING(me_weighted_b_mode, 2876);
H264Q_SETTING(enable_fast_intra_decisions, 2880); H264Q_SETTING(enable_fast_inter_decisions, 2884);
H264Q_SETTING(pic_ar_x, 2888); H264Q_SETTING(pic_ar_y, 2892); H264Q_SETTING(calc_quality, 2896);
H264Q_SETTING(cpu_opt, 2900); H264Q_SETTING(num_threads, 2904); H264Q_SETTING(live_mode, 2908);
H264Q_SETTING(buffering, 2912); H264Q_SETTING(min_quant, 2916); H264Q_SETTING(max_quant, 2920);
H264Q_SETTING(slice_size_limit, 2924); H264Q_SETTING(encoding_buffering, 2940); H264Q_SETTING(air_mode, 2948);
H264Q_SETTING(use_worker_thread, 2952); H264Q_SETTING(constrained_intra_pred, 2956);
H264Q_SETTING(min_idr_interval, 4100); H264Q_SETTING(adaptive_b_frames, 4104); H264Q_SETTING(idr_frequency, 4108);
H264Q_SETTING(field_order, 4112); H264Q_SETTING(fixed_i_position, 4116); H264Q_SETTING(isolated_gops, 4120);
H264Q_SETTING(fast_multi_ref_me, 4316); H264Q_SETTING(fast_sub_block_me, 4320);
H264Q_SETTING(allow_out_of_pic_mvs, 4324); H264Q_SETTING(constrained_me, 4328); H264Q_SETTING(enable_intra_16x16, 4716);
H264Q_SETTING(enable_intra_8x8, 4720); H264Q_SETTING(enable_intra_4x4, 4724); H264Q_SETTING(enable_intra_pcm, 4728);
H264Q_SETTING(enable_inter_16x16, 4732); H264Q_SETTING(enable_inter_8x8, 4736); H264Q_SETTING(enable_inter_4x4, 4740);
H264Q_SETTING(enable_inter_pcm, 4744); H264Q_SETTING(fast_rd_optimization, 5116);
H264Q_SETTING(quant_optimization, 5120); H264Q_SETTING(grain_optimization, 5124); H264Q_SETTING(fgo_strength, 5128);
H264Q_SETTING(masking_strength_luma, 5492); H264Q_SETTING(masking_strength_contrast, 5496);
H264Q_SETTING(masking_strength_complexity, 5500); H264Q_SETTING(masking_strength_ext, 5504);
H264Q_SETTING(denoise_strength_y, 5524); H264Q_SETTING(denoise_strength_c, 5528); H264Q_SETTING(black_level, 5532);
H264Q_SETTING(aux_format_idc, 6048); H264Q_SETTING(bit_depth_aux, 6052); H264Q_SETTING(alpha_incr_flag, 6056);
H264Q_SETTING(alpha_opaque_value, 6060); H264Q_SETTING(alpha_transparent_value, 6064);
H264Q_SETTING(use_scaling_matrix, 6468); H264Q_SETTING(scaling_matrix_data, 6472);

H264Q_SIZE(h264q_scaling_matrix, 256); H264Q_AT(h264q_scaling_matrix, list_4x4, 32);
H264Q_AT(h264q_scaling_matrix, list_8x8, 128);
H264Q_SIZE(output_stream, 48); H264Q_AT(output_stream, request, 8); H264Q_AT(output_stream, confirm, 16);
H264Q_AT(output_stream, chunk_size, 32); H264Q_AT(output_stream, info, 40);
H264Q_SIZE(h264q_stream_format_info, 24); H264Q_AT(h264q_stream_format_info, frame_rate_code, 4);
H264Q_AT(h264q_stream_format_info, bit_rate, 8); H264Q_AT(h264q_stream_format_info, max_bit_rate, 12);
H264Q_AT(h264q_stream_format_info, pulldown, 16); H264Q_AT(h264q_stream_format_info, cpb_bytes, 20);
H264Q_SIZE(h264q_gop_info, 148); H264Q_AT(h264q_gop_info, idr_interval, 4);
H264Q_AT(h264q_gop_info, reordering_delay, 8); H264Q_AT(h264q_gop_info, idr_frequency, 12);
H264Q_AT(h264q_gop_info, idr_flag, 16);
H264Q_SIZE(h264q_picture_info, 24); H264Q_AT(h264q_picture_info, repeated, 8);
H264Q_SIZE(h264q_statistics_info, 128); H264Q_AT(h264q_statistics_info, frames_encoded, 4);
H264Q_AT(h264q_statistics_info, elapsed_ms, 8); H264Q_AT(h264q_statistics_info, kbits_written, 16);
H264Q_AT(h264q_statistics_info, average_kbit_rate, 24); H264Q_AT(h264q_statistics_info, frames_per_second, 32);
H264Q_AT(h264q_statistics_info, psnr, 40); H264Q_AT(h264q_statistics_info, overall_psnr, 72);
H264Q_AT(h264q_statistics_info, min_qp, 104); H264Q_AT(h264q_statistics_info, max_qp, 112);
H264Q_AT(h264q_statistics_info, average_qp, 120);
H264Q_SIZE(h264q_buffer_info, 48); H264Q_AT(h264q_buffer_info, fullness_after, 4);
H264Q_AT(h264q_buffer_info, cpb_removal_delay, 8); H264Q_AT(h264q_buffer_info, units, 12);
H264Q_AT(h264q_buffer_info, cpb_bits, 16);
H264Q_SIZE(h264q_time_stamp_info, 32); H264Q_AT(h264q_time_stamp_info, picture_code, 4);
H264Q_AT(h264q_time_stamp_info, flags, 6); H264Q_AT(h264q_time_stamp_info, dts, 16);
H264Q_AT(h264q_time_stamp_info, pts, 24);
H264Q_SIZE(host_frame, 120); H264Q_AT(host_frame, stride, 8); H264Q_AT(host_frame, width, 12);
H264Q_AT(host_frame, height, 16); H264Q_AT(host_frame, fourcc, 96); H264Q_AT(host_frame, release, 112);
H264Q_SIZE(preview_frame, 64); H264Q_AT(preview_frame, height, 4); H264Q_AT(preview_frame, fourcc, 8);
H264Q_AT(preview_frame, flags, 12); H264Q_AT(preview_frame, planes, 16); H264Q_AT(preview_frame, pitches, 48);
H264Q_SIZE(input_message, 16); H264Q_AT(input_message, size, 4); H264Q_AT(input_message, data, 8);
H264Q_SIZE(sei_user_data, 32); H264Q_AT(sei_user_data, size, 4); H264Q_AT(sei_user_data, data, 8);
H264Q_AT(sei_user_data, state, 16); H264Q_AT(sei_user_data, next, 24);
H264Q_SIZE(picture_user_data, 24); H264Q_AT(picture_user_data, host_data, 8);
H264Q_AT(picture_user_data, time_unit, 20);
H264Q_SIZE(chapter_list, 8); H264Q_AT(chapter_list, flags, 4);
H264Q_SIZE(h264q_aux_picture, 32); H264Q_AT(h264q_aux_picture, plane, 24);
H264Q_SIZE(h264q_fullness_target, 8); H264Q_AT(h264q_fullness_target, fullness, 4);
H264Q_SIZE(h264q_pass_range, 8); H264Q_AT(h264q_pass_range, limit, 4);
/* clang-format on */

#undef H264Q_SETTING
#undef H264Q_AT
#undef H264Q_SIZE
#undef H264Q_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* H264QUARNEL_H */
