// Pass-through of encoded input: splitting, what is kept, and the rewritten picture timing.
#include "pipeline/avc_input.h"

#include <gmock/gmock.h>

#include <random>

#include "bitstream/bit_string.h"
#include "bitstream/nal.h"
#include "bitstream/parameter_sets.h"

namespace quarnel {
namespace {

using namespace bits;
using bytes = std::vector<uint8_t>;
using testing::ElementsAre;
using testing::IsEmpty;

// The left operand is taken by value, so a chain of + grows a copy and leaves the named constants
// as they are.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Behind a three-byte start code, with emulation prevention.
bytes nal(int type, const bytes& rbsp) {
    // The header is the bare type with nal_ref_idc 0. As it is not zero, the zeros of the start
    // code never count towards emulation prevention.
    bytes unit = {0, 0, 1, static_cast<uint8_t>(type)};
    for (const uint8_t byte : rbsp) {
        // The test looks at what has been written, so an inserted 3 also ends the run of zeros: 0
        // 0 0 0 1 becomes 0 0 3 0 0 3 1.
        if (byte <= 3 && unit.back() == 0 && unit[unit.size() - 2] == 0) unit.push_back(3);
        unit.push_back(byte);
    }
    return unit;
}

// The payload size is written as a single byte, so the syntax must stay below 255 bytes. The 0x80
// closes the unit with its stop bit.
bytes timing_sei(const std::string& syntax, const bytes& messages_before = {}) {
    const bytes payload = to_bytes(syntax);
    return nal(nal_type_sei, messages_before + bytes{1, static_cast<uint8_t>(payload.size())} + payload + bytes{0x80});
}

bytes sps_unit(const sequence_parameters& sps) {
    bit_writer rbsp;
    ps_write_sps(rbsp, sps);
    return nal(nal_type_sps, {bs_bytes(rbsp).begin(), bs_bytes(rbsp).end()});
}

// The fields go out as seconds, minutes, hours, the reverse of the parameters. The "100" marks a
// full time stamp, which is why all three are present without flags of their own.
std::string time_stamp(int hours, int minutes, int seconds, int time_offset_length) {
    return "1" + u(8, 0) + "100" + u(8, 0) + u(6, seconds) + u(6, minutes) + u(5, hours) + u(time_offset_length, 0);
}

const bytes pps = nal(nal_type_pps, to_bytes(ue(0) + ue(0) + "0"));
// The first ue is the address of the first macroblock: 0 here starts a picture, while the 50 of
// the second slice continues one.
const bytes first_slice = nal(nal_type_idr_slice, to_bytes(ue(0) + ue(7) + ue(0) + u(40, 1)));
const bytes second_slice = nal(nal_type_slice, to_bytes(ue(50) + ue(5) + ue(0) + u(40, 3)));
// Nothing but the stop bit; the tests expect it in the place of an SEI unit that is not kept.
const bytes empty_filler = nal(nal_type_filler, {0x80});
const bytes end_of_sequence = nal(nal_type_end_of_sequence, {});

class AvcInput : public testing::Test {
protected:
    // Has to run after each call that may complete a unit, since the next call goes on from there.
    void collect() {
        if (input.state == avcin_state::unit_ready)
            units.emplace_back(avcin_unit(input).begin(), avcin_unit(input).end());
    }

    void put(std::span<const uint8_t> block) {
        // The input may take only part of a block, so the rest is offered again after the finished
        // unit is collected. The loop tests at its end so that an empty block still reaches the
        // input once.
        do {
            block = block.subspan(avcin_put_bytes(input, block));
            collect();
        } while (!block.empty());
    }

    // Feeds the stream in blocks of at most `block_size` bytes, then flushes. `input` is not
    // recreated, so its state carries over from one pass to the next within a test.
    std::vector<bytes> pass(const bytes& stream, size_t block_size = SIZE_MAX) {
        for (size_t at = 0; at < stream.size();) {
            const size_t size = std::min(block_size, stream.size() - at);
            // Each block is a temporary copy that is gone after the call, so the input cannot lean
            // on bytes of earlier blocks.
            put(bytes(stream.begin() + at, stream.begin() + at + size));
            at += size;
        }
        avcin_finish(input);
        collect();
        // Leaves `units` empty for the next pass.
        return std::exchange(units, {});
    }

    avc_input input = avcin_create(0, 25, 1);
    std::vector<bytes> units;
};

TEST_F(AvcInput, KeepsSlicesAndParameterSetsHoweverTheStreamIsCut) {
    const bytes sps = sps_unit({});
    // Around the units to keep lie stray bytes ahead of the first start code, a delimiter, extra
    // zeros, a start code with no unit behind it and filler. None of these may show up in the
    // output, and the SEI message of type 0 leaves an empty filler.
    const bytes stream = bytes{7, 0, 0} + nal(nal_type_delimiter, {0x10}) + bytes{0} + sps + pps +
                         nal(nal_type_sei, {0, 1, 0xC0, 0x80}) + first_slice + bytes(5) + bytes{0, 0, 1} +
                         second_slice + nal(nal_type_filler, {0xFF, 0x80}) + first_slice;
    // From single bytes up to the whole stream, so that cuts fall inside start codes and headers
    // too.
    for (size_t block_size = 1; block_size <= stream.size(); ++block_size) {
        input = avcin_create(0, 0, 0);
        EXPECT_THAT(pass(stream, block_size),
                    ElementsAre(sps + pps + empty_filler + first_slice, second_slice, first_slice))
            << block_size;
    }
}

// The first four passes share one input and depend on their order. The second shows that the flush
// ending the first did not end the input. There the end of sequence follows a PPS and passes with
// it; in the third it stands alone, so the slice behind it is lost, and the fourth pass yields
// nothing.
TEST_F(AvcInput, EndsAtABareEndOfSequenceOrAnEmptyBlockButNotAtAFlush) {
    EXPECT_THAT(pass(pps), ElementsAre(pps));
    EXPECT_THAT(pass(pps + end_of_sequence + first_slice), ElementsAre(pps + end_of_sequence, first_slice));
    EXPECT_THAT(pass(first_slice + end_of_sequence + second_slice), ElementsAre(first_slice));
    EXPECT_THAT(pass(first_slice), IsEmpty());

    // The input above has ended for good, so this part needs a new one.
    input = avcin_create(0, 25, 1);
    put(first_slice);
    put({});
    EXPECT_THAT(pass(second_slice), ElementsAre(first_slice));
}

TEST_F(AvcInput, AHugeUnitIsCarriedOrIsAnError) {
    const bytes huge = first_slice + bytes(15'000'000, 0x55);
    // Compared inside EXPECT_TRUE, so that a failure does not print 15 million bytes.
    EXPECT_TRUE(pass(huge, 1 << 20) == std::vector<bytes>{huge});
    input.max_unit_bytes = 1000;
    // The slice behind the oversized unit does not come out either: the failure lasts.
    EXPECT_THAT(pass(huge + second_slice), IsEmpty());
    EXPECT_EQ(input.state, avcin_state::failed);
}

TEST_F(AvcInput, PictureTimingFollowsTheInputsSequenceParameters) {
    sequence_parameters sps;
    sps.profile_idc = profile_idc_high;
    sps.frame_mbs_only_flag = false;
    sps.frame_cropping_flag = sps.vui_parameters_present_flag = true;
    sps.vui.timing_info_present_flag = sps.vui.aspect_ratio_info_present_flag = true;
    sps.vui.aspect_ratio_idc = aspect_ratio_idc_extended;
    // The lengths are stored minus 1, so the delays take 32 and 7 bits, as `delays` below writes
    // them.
    sps.vui.vcl_hrd.cpb_removal_delay_length_minus1 = 31;
    sps.vui.vcl_hrd.dpb_output_delay_length_minus1 = 6;
    sps.vui.vcl_hrd.time_offset_length = 5;
    const std::string delays = u(32, 2) + u(7, 4);
    // Picture structure 5 has room for three time stamps: the first is filled in and the other two
    // stay absent, hence "00". Without HRD parameters there are no delays, and the time offset has
    // its default 24 bits. The last two cases, 16 bits where the delays need 39 and the reserved
    // structure 9, cannot be parsed, so their messages are dropped.
    const struct {
        bool hrd, pic_struct;
        std::string given, expected;
    } cases[] = {
        {true, true, delays + u(4, 5) + "000", delays + u(4, 5) + time_stamp(1, 2, 3, 5) + "00"},
        {false, true, u(4, 0) + "0", u(4, 0) + time_stamp(1, 2, 3, 24)},
        {true, false, delays, delays},
        {true, true, u(16, 1), ""},
        {false, true, u(4, 9) + "0", ""},
    };
    for (const auto& c : cases) {
        sps.vui.vcl_hrd_parameters_present_flag = c.hrd;
        sps.vui.pic_struct_present_flag = c.pic_struct;
        // 25 * 3723 pictures at 25 per second are 3723 seconds, or 1:02:03.
        input = avcin_create(25 * 3723, 25, 1);
        const bytes sets = sps_unit(sps) + pps;
        const bytes sei = timing_sei(c.given, {5, 2, 1, 1});
        const bytes rewritten = c.expected.empty() ? empty_filler : timing_sei(c.expected);
        // The first SEI unit stands before the SPS that gives its field lengths, and must still be
        // read by them. The second one of the same picture becomes filler, as does the message of
        // type 5 ahead of the timing.
        EXPECT_THAT(pass(sei + sets + sei + first_slice), ElementsAre(rewritten + sets + empty_filler + first_slice));
    }
}

TEST_F(AvcInput, TheTimeCodeCountsPicturesAndNotSlices) {
    sequence_parameters sps;
    sps.vui_parameters_present_flag = sps.vui.pic_struct_present_flag = true;
    bytes stream = sps_unit(sps) + pps;
    for (int picture = 0; picture < 51; ++picture) stream = stream + timing_sei("00000") + first_slice + second_slice;
    const std::vector<bytes> output = pass(stream);
    // Two units come out per picture, so unit 98 is picture 49, still in second 1 at 25 per
    // second, and unit 100 is picture 50, which opens second 2. Counting slices would give 3
    // seconds for unit 98.
    EXPECT_EQ(output.at(98), timing_sei(u(4, 0) + time_stamp(0, 0, 1, 24)) + first_slice);
    EXPECT_EQ(output.at(100), timing_sei(u(4, 0) + time_stamp(0, 0, 2, 24)) + first_slice);
}

TEST_F(AvcInput, GarbageInTheHeadersNeverCostsASlice) {
    std::mt19937 random(1);
    const auto garbage = [&](bytes start) {
        // About a third of the bytes are zero, which makes long exp-Golomb codes and emulation
        // prevention frequent.
        for (int count = random() % 60; count > 0; --count) start.push_back(random() % 3 ? random() : 0);
        return start;
    };
    // The input lives on through all trials, so whatever one garbage SPS left behind meets the
    // headers of the next.
    for (int trial = 0; trial < 3000; ++trial) {
        const std::vector<bytes> output =
            pass(nal(nal_type_sps, garbage({100, 0, 30, 0xA0})) + nal(nal_type_pps, garbage({})) + pps +
                 nal(nal_type_sei, garbage({1, 12})) + first_slice);
        ASSERT_EQ(output.size(), 1u);
        // Only the tail is compared, since what becomes of the garbage ahead of the slice is left
        // open.
        EXPECT_EQ(bytes(output[0].end() - first_slice.size(), output[0].end()), first_slice);
    }
}

}  // namespace
}  // namespace quarnel
