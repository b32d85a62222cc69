// Drives the exported functions as a host does, and keeps all that the encoder delivered and reconstructed.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h264quarnel.h"
#include "picture/picture_record.h"
#include "support/pictures.h"

namespace quarnel::test {

/// A frame or field as it was coded. The pointers inside both members have expired.
struct kept_picture {
    picture_record record;
    std::vector<mb_record> macroblocks;
};

struct info_record {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
};

struct encoding {
    std::vector<uint8_t> stream;
    std::vector<info_record> records;
    std::vector<kept_picture> pictures;     ///< in coding order
    std::vector<yuv_picture> frames;        ///< the reconstruction, cropped, in display order
    std::vector<yuv_picture> alpha_frames;  ///< likewise, monochrome

    template <typename Record>
    std::vector<Record> records_of(uint32_t id) const {
        std::vector<Record> found;
        for (const info_record& record : records) {
            if (record.id == id) std::memcpy(&found.emplace_back(), record.bytes.data(), sizeof(Record));
        }
        return found;
    }

    /// Of the pictures in display order: "I" for an IDR picture, "i", "P", "B", and "R" for a reference B picture.
    std::string picture_types() const;
};

picture_format format_of(const enc_settings& settings);

/// Printers that keep the errors and warnings of the calling thread for take_messages(), the debug notes for
/// debug_messages_of(), and drop everything else.
h264q_function quiet_printers(const char* name);
std::string take_messages();
/// What the debug printer of quiet_printers() is given during `run`, from any thread, a line each.
std::string debug_messages_of(const std::function<void()>& run);

/// Lets the validator correct the record until it passes; returns whether it does.
bool make_valid(enc_settings& settings);

/// The High preset at its default performance level, but progressive, at constant QP, with two B pictures always,
/// and with calc_quality.
enc_settings constant_qp_settings(int width, int height, int qp = 26);

class test_encoder {
public:
    /// Calls New and Init. Every member throws std::runtime_error, with the library's messages, when a call fails.
    explicit test_encoder(const enc_settings& settings, uint32_t init_options = 0, void** values = nullptr);
    test_encoder(const test_encoder&) = delete;
    test_encoder& operator=(const test_encoder&) = delete;

    enc_instance* instance() const { return instance_.get(); }
    output_stream* stream() { return &sink_.calls; }

    void put(const host_picture& picture, uint32_t options = 0, void** values = nullptr);
    /// The next `count` frames of the content.
    void put(content kind, int count);
    /// Calls Done, and hands over what has come since Init.
    encoding finish();

private:
    struct sink {
        output_stream calls;
        encoding* result;
    };

    const picture_format format_;
    encoding result_;
    sink sink_;
    int frames_put_ = 0;
    std::unique_ptr<enc_instance, decltype(&h264QuarnelFree)> instance_;
};

encoding encode(const enc_settings& settings, content kind, int frame_count);

}  // namespace quarnel::test
