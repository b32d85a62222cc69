// The engine's settings record. The member initialisers are the engine's defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/sample.h"

namespace quarnel {

// Results of engine operations.
inline constexpr int result_ok = 0;
inline constexpr int result_changed = 1;  ///< the clamp repaired the record
inline constexpr int result_failed = -1;
inline constexpr int result_bad_arguments = -2;
inline constexpr int result_unattainable = -3;  ///< the settings cannot be met
inline constexpr int result_conversion_failed = -5;

// Profile: profile_idc.
inline constexpr int profile_idc_baseline = 66;
inline constexpr int profile_idc_main = 77;
inline constexpr int profile_idc_extended = 88;
inline constexpr int profile_idc_high = 100;
inline constexpr int profile_idc_high10 = 110;
inline constexpr int profile_idc_high422 = 122;
inline constexpr int profile_idc_high444 = 144;

// Level: level_idc, or one of these.
inline constexpr int level_1b = 16;
inline constexpr int level_automatic = 100;

// TransformType.
inline constexpr int transform_4x4_only = 0;
inline constexpr int transform_4x4_and_8x8 = 1;
inline constexpr int transform_8x8_only = 2;

// InterlaceMode.
inline constexpr int interlace_none = 0;
inline constexpr int interlace_fields = 1;
inline constexpr int interlace_mbaff = 2;

// video_pulldown_flag.
inline constexpr int pulldown_23 = 1;  ///< frames last two and three fields in turn
inline constexpr int pulldown_32 = 2;  ///< three and two fields
inline constexpr int pulldown_23_frames = 4;
inline constexpr int pulldown_32_frames = 5;
inline constexpr int pulldown_by_host = 6;
inline constexpr int pulldown_doubling = 7;
inline constexpr int pulldown_tripling = 8;

// RCMode.
inline constexpr int rc_mode_constant_qp = 0;
inline constexpr int rc_mode_vbr = 1;
inline constexpr int rc_mode_cbr = 2;
inline constexpr int rc_mode_qp_ratio = 3;

// Pass.
inline constexpr int pass_single = 0;
inline constexpr int pass_analysis = 1;
inline constexpr int pass_encoding = 2;

// CpbFullnessUnits.
inline constexpr int fullness_in_percent = 0;
inline constexpr int fullness_in_bits = 1;
inline constexpr int fullness_in_90khz_ticks = 2;

// WriteSPS and WritePPS.
inline constexpr int write_at_idr = 0;
inline constexpr int write_at_intra = 1;
inline constexpr int write_never = 2;

// The values of VideoType that the engine treats specially.
inline constexpr int video_type_high_dvd = 6;
inline constexpr int video_type_hd_dvd = 7;
inline constexpr int video_type_blu_ray_sd = 8;
inline constexpr int video_type_blu_ray = 9;
inline constexpr int video_type_avchd = 14;
inline constexpr int video_type_1seg = 16;
inline constexpr int video_type_intra_class50 = 18;
inline constexpr int video_type_intra_class100 = 19;

// SeiMask.
inline constexpr int sei_mask_buffering_period = 0x01;
inline constexpr int sei_mask_picture_timing = 0x02;
inline constexpr int sei_mask_pan_scan = 0x04;
inline constexpr int sei_mask_registered_user_data = 0x10;
inline constexpr int sei_mask_unregistered_user_data = 0x20;

// VUIFlags. The other bits count only together with vui_flag_explicit.
inline constexpr int vui_flag_explicit = 1 << 0;
inline constexpr int vui_flag_aspect_ratio = 1 << 1;
inline constexpr int vui_flag_video_signal_type = 1 << 3;
inline constexpr int vui_flag_colour_description = 1 << 4;
inline constexpr int vui_flag_timing = 1 << 6;
inline constexpr int vui_flag_nal_hrd = 1 << 7;
inline constexpr int vui_flag_vcl_hrd = 1 << 8;
inline constexpr int vui_flag_pic_struct = 1 << 9;
inline constexpr int vui_flag_bitstream_restriction = 1 << 10;

/// SAR_IDC: derive aspect_ratio_idc from the aspect ratios (so does 0).
inline constexpr int sar_idc_derived = 300;

/// IntraFormatIndex: the formats before this one have 1080 lines.
inline constexpr int first_720_line_intra_format = 5;

inline constexpr int max_search_range = 511;
inline constexpr int max_reference_frames = 16;

/// Which pictures are I, P and B.
struct coding_order_settings {
    int32_t MaxIntraPeriod = 300;  ///< frames between I pictures; 0: no periodic ones
    int32_t MinIntraPeriod = 1;
    int32_t BFramesCount = 1;
    int32_t BFramesReference = 0;
    int32_t PyramidCoding = 0;
    int32_t EnableSCD = 1;
    int32_t AdaptiveB = 0;
    int32_t IDRPeriod = 1;  ///< I pictures per IDR picture; 0: only the first
    int32_t fixed_i_position = 0;
    int32_t isolated_gops = 0;

    bool operator==(const coding_order_settings&) const = default;
};

struct rate_settings {
    int32_t RCMode = rc_mode_vbr;
    int32_t QuantI = 25;
    int32_t QuantP = 25;
    int32_t QuantB = 28;
    int32_t QuantAux = 28;
    int32_t QuantMin = 0;
    int32_t QuantMax = 51;
    int32_t CbOffset = -1;
    int32_t CrOffset = -1;
    int32_t AvgBitrate = 500000;  ///< bit/s
    int32_t HssRate = 1500000;    ///< bit/s
    int32_t CpbSize = 1000000;    ///< bits
    int32_t UseNalHRD = 1;
    int32_t UseVclHRD = 0;
    int32_t slice_size_limit = 0;  ///< bits; 0: none
    int32_t CpbFullness = 500000;  ///< in CpbFullnessUnits
    int32_t CpbFullnessTarget = 0;
    int32_t CpbFullnessUnits = fullness_in_90khz_ticks;
    int32_t CpbRemovalDelay = 0;
    std::array<int32_t, 4> max_picture_bits{};  ///< I, P, B, reference B
    int32_t MaskingStrengthLuma = 0;
    int32_t MaskingStrengthContr = 0;
    int32_t MaskingStrengthCplx = 0;
    std::array<int32_t, 5> masking_strength_ext{};

    bool has_hrd() const { return UseNalHRD || UseVclHRD; }
    bool operator==(const rate_settings&) const = default;
};

/// Set by the initialisation options. The buffers belong to the encoder instance.
struct two_pass_settings {
    int32_t Pass = pass_single;
    std::string StatFile;
    const uint8_t* TwoPassInBuffer = nullptr;  ///< first-pass data from the host's statistics object
    uint32_t TwoPassInSize = 0;
    uint8_t* TwoPassOutRecord = nullptr;    ///< rate control leaves each picture's record here ...
    uint32_t* TwoPassOutSizeRef = nullptr;  ///< ... and its size here
    int32_t TwoPassSkip = 0;
    int32_t TwoPassLimit = 0;

    bool operator==(const two_pass_settings&) const = default;
};

struct motion_settings {
    int32_t EnableME = 1;
    int32_t SubPelMode = 2;  ///< 0 full, 1 half, 2 quarter samples
    int32_t SubBlockMode = 1;
    int32_t WeightedPred = 1;
    int32_t WeightedBiPred = 0;
    int32_t NumRefFrames = 4;
    int32_t SearchRange = max_search_range;  ///< full samples
    int32_t OutOfPicMVs = 1;
    int32_t ConstrainedME = 0;
    int32_t MaxL0ActiveMinus1 = -1;  ///< -1: derived
    int32_t MaxL1ActiveMinus1 = -1;

    bool operator==(const motion_settings&) const = default;
};

/// The macroblock kinds allowed, and the deblocking filter.
struct mb_tool_settings {
    int32_t EnableIntra_16x16 = 1;
    int32_t EnableIntra_8x8 = 1;
    int32_t EnableIntra_4x4 = 1;
    int32_t EnableIntra_PCM = 0;
    int32_t EnableInter_16x16 = 1;
    int32_t EnableInter_8x8 = 1;
    int32_t EnableInter_4x4 = 1;
    int32_t EnableInter_PCM = 0;
    int32_t DeblockMode = 0;  ///< disable_deblocking_filter_idc
    int32_t AlphaC0Offset = 0;
    int32_t BetaOffset = 0;
    int32_t AdaptiveStrength = 0;

    bool operator==(const mb_tool_settings&) const = default;
};

struct decision_settings {
    int32_t RDOMode = 1;
    int32_t FastIntraDecision = 0;  ///< this and the next three: 2 is automatic
    int32_t FastInterDecision = 0;
    int32_t FastMRME = 0;
    int32_t FastSBME = 0;
    int32_t HadamardTransform = 1;
    int32_t QuantOptimization = 2;
    int32_t GrainOptimization = 0;
    int32_t FGOStrength = 0;
    int32_t Lambda = 85;

    bool operator==(const decision_settings&) const = default;
};

/// The groups that an update changes at the next picture, without waiting for an IDR picture.
struct light_settings : motion_settings, mb_tool_settings, decision_settings {
    bool operator==(const light_settings&) const = default;
};

/// The host's scaling lists in raster order. A list whose first weight is 0 stands for the default list.
struct host_scaling_lists {
    std::array<uint32_t, 8> present{};
    std::array<std::array<uint8_t, 16>, 6> list_4x4{};
    std::array<std::array<uint8_t, 64>, 2> list_8x8{};

    bool operator==(const host_scaling_lists&) const = default;
};

/// CamelCase fields carry the name of their configuration key. The base classes are the groups that an update
/// replaces whole.
struct internal_settings : coding_order_settings, rate_settings, two_pass_settings, light_settings {
    int32_t Profile = profile_idc_main;
    int32_t Level = level_automatic;
    int32_t ChromaFormat = 1;  ///< chroma_format_idc
    int32_t EntropyMode = 1;   ///< 0 CAVLC, 1 CABAC
    int32_t TransformType = transform_4x4_only;
    int32_t LosslessCompression = 0;
    int32_t BitDepthLuma = 8;
    int32_t BitDepthChroma = 8;
    int32_t InterlaceMode = interlace_none;
    int32_t TopFieldFirst = 1;
    int32_t SliceMode = 0;
    int32_t SliceArgument = 0;  ///< slices per picture

    int32_t UseScalingMatrix = 0;
    int32_t UseOffsetsMatrix = 0;
    std::string ScalingMatrixFile;
    std::string OffsetsMatrixFile;
    host_scaling_lists scaling_matrix_data;

    int32_t VUIFlags = 0;
    int32_t SAR_IDC = sar_idc_derived;
    int32_t PAR_Width = -1;  ///< display aspect ratio
    int32_t PAR_Height = -1;
    int32_t SAR_Width = -1;  ///< sample aspect ratio
    int32_t SAR_Height = -1;
    int32_t TimeScale = 27000000;  ///< frames per second = TimeScale / NumUnitsInTick
    int32_t NumUnitsInTick = 1080000;
    int32_t fixed_frame_rate = 1;
    int32_t double_tick = 0;
    int32_t VideoFormat = 0;
    int32_t VideoFullRange = 0;

    int32_t DenoiseStrengthY = 0;
    int32_t DenoiseStrengthC = 0;
    int32_t BlackLevel = 0;

    int32_t AuxFormatIdc = -1;  ///< -1: no SPS extension; 1 and above: alpha pictures
    int32_t BitDepthAux = 8;
    int32_t AlphaIncrFlag = 0;
    int32_t AlphaOpaqueValue = 0;
    int32_t AlphaTransparentValue = 0;

    int32_t AnnexB = 1;
    int32_t WriteAUD = 0;
    int32_t WriteEOS = 0;
    int32_t WriteTS = 0;
    int32_t WriteSingleSEI = 0;
    int32_t WriteSPS = write_at_idr;
    int32_t WritePPS = write_at_idr;
    int32_t Log2MaxPOC = 8;
    int32_t Log2MaxFrameNum = 8;
    int32_t pic_order_cnt_type = 0;
    int32_t pic_order_present = 0;
    int32_t StreamType = 2;    ///< 0 slices only, 1 with SEI, 2 everything, 3 everything but SEI
    int32_t FrameMBsMode = 0;  ///< 1: frame_mbs_only_flag is 0 even without interlaced coding
    int32_t SeiMask = 0;
    int32_t PicNumOffset = 0;             ///< fields
    int32_t PulldownTimestampOffset = 0;  ///< fields
    int32_t video_pulldown_flag = 0;
    int32_t VideoType = 2;
    int32_t IntraFormatIndex = 0;  ///< AVC-Intra: 0 to 4 are the 1080-line formats, 5 to 9 the 720-line ones
    int32_t drop_frame_timecode = 0;

    int32_t CpuOpt = 0;
    int32_t NumThreads = 0;
    int32_t LiveMode = 0;
    int32_t Buffering = 3;           ///< seconds
    int32_t encoding_buffering = 0;  ///< seconds
    int32_t CalcQuality = 0;
    int32_t PrintProgress = 0;
    int32_t PreciseTimeMeasurement = 0;
    int32_t use_worker_thread = 1;
    int32_t hrd_bit_rate_scale = 0;  ///< 0: computed
    int32_t hrd_cpb_size_scale = 0;
    int32_t AIRMode = 0;
    int32_t constrained_intra_pred = 0;
    int32_t PerformanceLevelLock = 0;
    int32_t PerformanceLevel = 0;

    light_settings& light() { return *this; }
    const light_settings& light() const { return *this; }
    chroma_format format() const { return static_cast<chroma_format>(ChromaFormat); }
    bool is_avc_intra() const {
        return VideoType == video_type_intra_class50 || VideoType == video_type_intra_class100;
    }
    /// frame_mbs_only_flag.
    bool frame_mbs_only() const { return InterlaceMode == interlace_none && FrameMBsMode == 0; }
    bool operator==(const internal_settings&) const = default;
};

/// The source pictures. The coded size is derived from theirs.
struct input_description {
    int32_t width = 352;
    int32_t height = 288;
    int32_t color_space = 0;

    bool operator==(const input_description&) const = default;
};

/// The performance level and its lock have no default, and stay.
inline void seq_set_defaults(internal_settings& settings, input_description& description) {
    internal_settings defaults;
    defaults.PerformanceLevelLock = settings.PerformanceLevelLock;
    defaults.PerformanceLevel = settings.PerformanceLevel;
    settings = defaults;
    description = {};
}

}  // namespace quarnel
