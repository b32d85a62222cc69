// Splicing AVC-Intra access units. A spliced frame should equal the one that the encoder would have coded in its place.
#include "pipeline/splice.h"

#include <gtest/gtest.h>

#include <random>

#include "bitstream/avc_intra.h"
#include "bitstream/nal.h"
#include "bitstream/slice_header.h"

namespace quarnel {
namespace {

using bytes = std::vector<uint8_t>;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Splice : public testing::Test {
protected:
    Splice() {
        core.settings.VideoType = video_type_intra_class100;
        core.settings.IntraFormatIndex = 5;
    }

    static picture_record picture_at(uint32_t frame) {
        picture_record picture;
        picture.flags = picture_frame | picture_idr;
        picture.display_number = picture.decode_number = 2 * frame;
        // The ids run through 3, 4 and 5, so neighbouring frames differ, and all three have
        // Exp-Golomb codes of 5 bits, so one can replace another without moving the bits after it.
        picture.idr_pic_id = 3 + frame % 3;
        return picture;
    }

    /// As the encoder lays it out; with `blanked`, as it is after a splice.
    bytes frame_at(uint32_t frame, bool blanked = false, std::optional<uint32_t> idr_pic_id = {}) {
        const picture_record picture = picture_at(frame);
        bit_writer rbsp, out;
        bs_alloc(rbsp, max_slice_header_bytes);
        nal_write_delimiter(rbsp, out, 0, true);
        if (frame == 0) avc_intra_write_parameter_sets(rbsp, out, core);
        // Measured before the message is written, because the offset counts from where the message
        // will start.
        const size_t umid_block = bs_bytes(out).size() + 8 + sei_uuid_size;
        sei_write_avc_intra(rbsp, out, core.settings, picture.display_number, {});
        if (blanked) bs_bytes(out)[umid_block + umid::binary_pack] = umid::unused;
        // These numbers take codes of 1, 19 and 25 bits, so the fields behind them, idr_pic_id
        // among them, start at a different bit in each header. The slices hold no macroblocks,
        // just a header and trailing bits.
        for (const uint32_t first_mb : {0, 816, 7344}) {
            slice_header header;
            header.first_mb_in_slice = first_mb;
            header.idr = header.reference = true;
            header.idr_pic_id = idr_pic_id.value_or(picture.idr_pic_id);
            slice_write_header(rbsp, header, core);
            bs_trailing_bits(rbsp);
            nal_write_unit(rbsp, out, {nal_ref_highest, nal_type_idr_slice});
        }
        nal_put_zero_bytes(out, 9);
        return {bs_bytes(out).begin(), bs_bytes(out).end()};
    }

    /// Empty when the packet is rejected.
    bytes spliced(const bytes& packet, uint32_t frame) {
        picture_record picture = picture_at(frame);
        bit_writer rbsp, out;
        const bool accepted = pic_splice_access_unit(state, core, picture, packet, rbsp, out);
        EXPECT_EQ(accepted, !bs_bytes(out).empty());
        // The flag may be set for frame 0 alone, and a rejected packet must leave it unset.
        EXPECT_EQ(picture.sps_written, accepted && frame == 0);
        return {bs_bytes(out).begin(), bs_bytes(out).end()};
    }

    core_settings core;
    // Passed to each splice of a test, so it lasts from call to call; GoogleTest builds a new
    // fixture for the next test.
    splice_state state;
};

TEST_F(Splice, AnyFrameFitsAnyPlace) {
    for (const bool interlaced_ntsc : {false, true}) {
        core.sps.frame_mbs_only_flag = !interlaced_ntsc;
        core.settings.drop_frame_timecode = interlaced_ntsc;
        core.settings.NumUnitsInTick = interlaced_ntsc ? 900900 : 1080000;
        for (const uint32_t from : {0, 1, 2, 99999}) {
            const bytes packet = frame_at(from);
            for (const uint32_t to : {0, 1, 2, 3, 1800, 123456}) {
                SCOPED_TRACE(testing::Message() << from << " to " << to);
                // The packet's old place must leave no trace: the parameter sets of frame 0 have
                // to go when it moves elsewhere, and have to be added when another frame moves to
                // 0.
                EXPECT_EQ(spliced(packet, to), frame_at(to, true));
                if (from == 0 && to == 0) continue;  // its own parameter sets are padded to follow a delimiter
                // The first 6 bytes are the delimiter: start code, header and one byte of payload.
                // Without them the splice has to put a delimiter in front itself.
                EXPECT_EQ(spliced(bytes(packet.begin() + 6, packet.end()), to), frame_at(to, true));
            }
        }
    }
}

TEST_F(Splice, ForeignIdsKeepTheirLengthAndDifferFromTheirNeighbours) {
    EXPECT_EQ(spliced(frame_at(1, false, 9), 1), frame_at(1, true, 9));
    // Frame 1 has just gone out with 9, so its neighbour needs another id, and 10 also takes 7
    // bits. Zero is the sole 1-bit code: it fits frame 3, which follows 10, but not frame 4, which
    // follows 0.
    EXPECT_EQ(spliced(frame_at(1, false, 9), 2), frame_at(2, true, 10));
    EXPECT_EQ(spliced(frame_at(1, false, 0), 3), frame_at(3, true, 0));
    EXPECT_EQ(spliced(frame_at(1, false, 0), 4), bytes{}) << "no other code is as short";
}

TEST_F(Splice, RejectsWhatIsNotOneAccessUnit) {
    const bytes good = frame_at(1);
    const bytes rejected[] = {
        {},
        {0, 0, 0, 1},
        bytes{0xFF} + good,
        good + good,
        bytes(good.begin(), good.begin() + 5120),                             // no slice
        good + bytes{0, 0, 0, 1, 0x06, 1, 1, 0x10, 0x80},                     // a picture timing
        good + bytes{0, 0, 0, 1, 0xE5, 0x88, 0x84},                           // the forbidden bit
        good + bytes{0, 0, 0, 1, 0x65, 0x88},                                 // a slice header cut short
        bytes{0, 0, 0, 1, 0x67, 0x42} + bytes(good.begin() + 6, good.end()),  // an SPS without a PPS
    };
    // The loop variable must be a reference into the array, or the subtraction would not give the
    // index of the case.
    for (const bytes& packet : rejected) EXPECT_EQ(spliced(packet, 2), bytes{}) << "case " << &packet - rejected;
}

TEST_F(Splice, DamagedPacketsAreRejectedOrKeepTheirSize) {
    const bytes good = frame_at(1);
    std::mt19937 random(1);
    for (int trial = 0; trial < 3000; ++trial) {
        bytes packet = good;
        // Odd trials damage three bytes somewhere in 6 to 107, behind the delimiter, and even ones
        // somewhere in the last 52. Subtracting 3 keeps all three inside the packet.
        const size_t place = trial % 2 ? 6 + random() % 100 : good.size() - 3 - random() % 50;
        // Three in four values are 0 to 3, the bytes that make up start codes and emulation
        // prevention.
        for (size_t i = 0; i < 3; ++i) packet[place + i] = random() % 4 ? random() % 4 : random();
        // The cut falls just before the damaged bytes, so these trials test a shortened packet
        // alone.
        if (trial % 5 == 0) packet = bytes(packet.begin(), packet.begin() + place);
        // Frame 2 takes no parameter sets and the delimiter is intact, so an accepted packet has
        // no reason to change its length.
        const size_t size = spliced(packet, 2).size();
        EXPECT_TRUE(size == 0 || size == packet.size());
    }
}

}  // namespace
}  // namespace quarnel
