// A host's store for the data of a first pass.
#pragma once

#include <algorithm>
#include <vector>

#include "h264quarnel.h"

namespace quarnel::test {

// Keeps first-pass data in memory and answers an encoder's requests through the `info` callback: a
// new pass empties the store, writes append, reads copy from the front.
struct statistics_object {
    output_stream calls = {};
    std::vector<uint8_t> data;

    statistics_object() { calls.info = answer; }

    static uint32_t answer(output_stream* stream, uint32_t, uint32_t id, void* record, uint32_t size) {
        // Valid only while `calls` is the first member, so that both share one address.
        std::vector<uint8_t>& data = reinterpret_cast<statistics_object*>(stream)->data;
        auto* const bytes = static_cast<uint8_t*>(record);
        if (id == H264Q_STATS_DATA_SIZE) *static_cast<uint32_t*>(record) = static_cast<uint32_t>(data.size());
        if (id == H264Q_STATS_READ) std::copy_n(data.begin(), size, bytes);
        if (id == H264Q_STATS_BEGIN_PASS) data.clear();
        if (id == H264Q_STATS_WRITE) data.insert(data.end(), bytes, bytes + size);
        // Nonzero only for the HAS_DATA query on an empty store.
        return id == H264Q_STATS_HAS_DATA && data.empty();
    }
};

}  // namespace quarnel::test
