// The stages in front of the picture encoder, driven as the engine drives them, and pictures to feed them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipeline/coding_order.h"
#include "pipeline/dpb.h"

namespace quarnel {

using settings_change = std::function<void(internal_settings&)>;

struct test_size {
    int width = 128;
    int height = 128;
};

// Each step of a round can be undone, since the shifted value is folded in by xor and the factor
// is odd, so two different inputs never give the same word before the caller takes a remainder.
// The + 1 keeps zero from mapping to itself.
inline uint32_t scrambled(uint32_t value) {
    for (int round = 0; round < 3; ++round) value = (value ^ value >> 15) * 2654435761u + 1;
    return value;
}

/// An I420 picture of 8x8 tiles, different in each scene, under a grain; its luma is scaled by `gain` per cent.
inline std::vector<uint8_t> textured_picture(test_size size, uint32_t scene, int gain = 100, uint32_t grain = 0) {
    std::vector<uint8_t> bytes(size.width * size.height * 3 / 2, 128);
    for (int i = 0; i < size.width * size.height; ++i) {
        const uint32_t tile = i % size.width / 8 + i / size.width / 8 * size.width;
        // At a gain of 100 the level lies between 40 and 40 + 159 + 15 = 214. A gain of 115 still
        // fits a byte at 246, while 120 would give 256 and wrap to 0. The shifts by 20 keep scenes
        // and grains apart as long as tile and pixel numbers stay below 1048576.
        const uint32_t level = 40 + scrambled(tile + (scene << 20)) % 160 + scrambled(i + (grain << 20)) % 16;
        bytes[i] = static_cast<uint8_t>(level * gain / 100);
    }
    return bytes;
}

// Six pixels take 16 bytes and a part of a group takes a whole one: 128 pixels need 22 groups, or
// 352 bytes.
inline int v210_stride(int width) {
    return (width + 5) / 6 * 16;
}

/// The luma of an I420 picture at 10 bits, with grey chroma.
inline std::vector<uint32_t> packed_as_v210(const std::vector<uint8_t>& picture, test_size size) {
    const int words_per_row = v210_stride(size.width) / 4;
    std::vector<uint32_t> words(words_per_row * size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int i = 0; i < 2 * size.width; ++i) {
            const uint32_t sample = i % 2 ? picture[y * size.width + i / 2] : 128;
            // Each pixel has two samples, chroma first, and three samples fill a word from its low
            // bits. The extra shift of 2 turns 8 bits into 10, so 128 becomes 512.
            words[y * words_per_row + i / 3] |= sample << (2 + 10 * (i % 3));
        }
    }
    return words;
}

/// Constant QP, no B pictures, no scene-change detection and no queue beyond the least, unless changed.
struct derived_settings : core_settings {
    explicit derived_settings(const settings_change& change, test_size size = {}) {
        settings.RCMode = rc_mode_constant_qp;
        settings.BFramesCount = settings.EnableSCD = settings.Buffering = settings.UseNalHRD = 0;
        // The caller's change follows the defaults so that it can override them, and precedes the
        // derivation, which has to see the final settings.
        change(settings);
        if (settings.InterlaceMode != interlace_none) settings.FrameMBsMode = 1;
        description = {size.width, size.height};
        seq_derive_all(*this);
    }
};

struct front_end {
    explicit front_end(const settings_change& change, test_size picture_size = {}, int threads = tp_no_threads)
        : size(picture_size), core(change, size), tables(core.luma.width), pool(threads) {}

    put_result offer(const std::vector<uint8_t>& picture, const frame_options& options = {}) {
        input_frame input{picture.data(), nullptr, size.width, size.height, size.width, colour_code::i420, {}, options};
        if (gop.ring.format.bit_depth == 8) return gop_put_frame(gop, input, false);
        // These words die when offer returns, so gop_put_frame must be done with the pixels by
        // then.
        const std::vector<uint32_t> words = packed_as_v210(picture, size);
        input.data = reinterpret_cast<const uint8_t*>(words.data());
        input.stride = v210_stride(size.width);
        input.code = colour_code::v210;
        return gop_put_frame(gop, input, false);
    }

    void put(const std::vector<uint8_t>& picture, const frame_options& options = {}) {
        ASSERT_EQ(offer(picture, options), put_result::accepted);
        drain();
    }

    void put_still(int frames) {
        for (int i = 0; i < frames; ++i) put(textured_picture(size, 0));
    }

    /// Luma is "reconstructed" without loss.
    void drain() {
        while (queued_picture* picture = gop_get_next_picture(gop)) {
            const plane luma = dpb_get_store(buffer, picture->record).view->planes[0];
            dpb_prepare_picture(buffer, picture->record);
            for (int y = 0; y < luma.height; ++y) {
                std::copy_n(plane_bytes_at(picture->record.source[0], 0, y), luma.width * luma.sample_bytes,
                            plane_bytes_at(luma, 0, y));
            }
            // The hook runs after the copy, so an encoder called from it can replace the copied
            // luma, and before the record is saved, so what it writes into the record shows up in
            // `coded`.
            if (inspect) inspect(*picture);
            coded.push_back(picture->record);
            gop_release_picture(gop, *picture);
            dpb_store_picture(buffer);
        }
    }

    // Needed before a test looks at every frame, since put drains only the pictures that the queue
    // already gives out.
    void flush() {
        gop_flush_begin(gop);
        drain();
    }

    /// A word for each picture coded so far.
    std::string describe(const std::function<std::string(const picture_record&)>& word) const {
        std::string text;
        for (const picture_record& picture : coded) text.append(word(picture)).push_back(' ');
        // With nothing coded, size() - 1 wraps to the largest size_t and the result is the empty
        // text; otherwise the last space is cut.
        return text.substr(0, text.size() - 1);
    }

    /// J is an IDR picture and R a reference B picture; the number is the frame's.
    std::string order() const {
        return describe([](const picture_record& picture) {
            // Display numbers count two to a frame, so a P picture with number 8 reads P4.
            const char letter = picture.is_idr() ? 'J' : "IPBR"[static_cast<int>(picture.type)];
            return std::string(1, letter).append(std::to_string(picture.display_number / 2));
        });
    }

    // Members are built in this order and destroyed in reverse. The core needs the size, the
    // tables need the core, and gop and buffer are given members declared above them, so moving
    // either up would hand it something not yet built.
    const test_size size;
    derived_settings core;
    const kernel_pointers kernels = bind_kernels(cpu_detect_for_option(0));
    const convert_table converters = cvt_init_dispatch(cpu_detect_for_option(0));
    const me_tables tables;
    rc_facade rc{core};
    thread_pool pool;
    gop_manager gop{core, rc, kernels, converters, tables, pool};
    dpb buffer{core, kernels, pool};
    std::function<void(queued_picture&)> inspect;
    std::vector<picture_record> coded;
};

inline void use_pyramid(internal_settings& settings) {
    settings.BFramesCount = 3;
    settings.BFramesReference = settings.PyramidCoding = 1;
}

}  // namespace quarnel
