// Destination planes for the converters, each in an allocation of exactly its size.
#pragma once

#include <vector>

#include "convert/convert.h"

namespace quarnel {

/// The converters that the tests hold to their statements; the SIMD forms are held to these.
inline const convert_table portable_converters = cvt_init_dispatch(0);

class test_picture {
public:
    /// What every sample holds at first, cut to its type. At 16 bits no converter can give it.
    static constexpr int untouched_byte = 0xA5;

    test_picture(int width, int height, chroma_format format, int bit_depth) {
        job.bit_depth = bit_depth;
        job.planes[0] = allocate(0, width, height);
        if (format == chroma_format::monochrome) return;
        const int chroma_width = format == chroma_format::yuv444 ? width : (width + 1) / 2;
        const int chroma_height = format == chroma_format::yuv420 ? (height + 1) / 2 : height;
        for (int i : {1, 2}) job.planes[i] = allocate(i, chroma_width, chroma_height);
    }
    test_picture(const test_picture&) = delete;

    void add_alpha() { job.alpha = allocate(3, job.planes[0].width, job.planes[0].height); }

    void set_source(const void* data, int width, int height, int stride) {
        job.src = static_cast<const uint8_t*>(data);
        job.src_width = width;
        job.src_height = height;
        job.src_stride = stride;
    }

    /// Component 3 is alpha.
    int at(int component, int x, int y) const {
        const plane& p = component == 3 ? job.alpha : job.planes[component];
        return p.sample_bytes == 1 ? *p.at<uint8_t>(x, y) : *p.at<uint16_t>(x, y);
    }

    int untouched() const { return job.bit_depth == 8 ? untouched_byte : untouched_byte * 0x101; }

    convert_job job;

private:
    plane allocate(int index, int width, int height) {
        const int stride = width + 3;
        const int sample_bytes = job.bit_depth == 8 ? 1 : 2;
        storage_[index].assign(((height - 1) * stride + width) * sample_bytes, untouched_byte);
        return {storage_[index].data(), stride, width, height, 0, sample_bytes};
    }

    std::array<std::vector<uint8_t>, 4> storage_;
};

}  // namespace quarnel
