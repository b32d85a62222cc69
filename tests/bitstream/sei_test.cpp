// SEI messages, time codes and the user data of AVC-Intra.
#include "bitstream/sei.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "bitstream/avc_intra.h"
#include "bitstream/bit_string.h"
#include "bitstream/nal_reader.h"

namespace quarnel {
namespace {

using namespace bits;
using bytes = std::vector<uint8_t>;
using message = std::pair<size_t, bytes>;
using unit = std::vector<message>;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;

bytes text(std::string_view characters) {
    return {characters.begin(), characters.end()};
}

class Sei : public testing::Test {
protected:
    Sei() {
        core.settings.SeiMask = 0xFF;
        vui.nal_hrd_parameters_present_flag = vui.pic_struct_present_flag = true;
        picture.flags = picture_frame;
    }

    std::vector<unit> written(uint32_t messages, const std::vector<bytes>& data = {}, bool period_with_timing = false) {
        const std::vector<sei_item> items(data.begin(), data.end());
        bit_writer rbsp, out;
        sei_write_nals(rbsp, out, core, picture, {messages, period_with_timing, field_adjustment, items});
        const std::span<const uint8_t> stream = bs_bytes(out);
        size = stream.size();

        std::vector<unit> units;
        for (size_t code = nal_find_start_code(stream, 0); code < size;) {
            const size_t payload = code + 4;
            code = nal_find_start_code(stream, payload);
            const bytes messages_rbsp = nal_read_rbsp(stream.subspan(payload, code - payload));
            std::span<const uint8_t> rest = messages_rbsp;
            units.emplace_back();
            for (sei_message_view m; sei_take_message(rest, m);)
                units.back().emplace_back(m.type, bytes(m.payload.begin(), m.payload.end()));
            EXPECT_TRUE(!rest.empty() && rest.front() == 0x80);
        }
        return units;
    }

    bytes payload_of(uint32_t kind) { return written(kind).at(0).at(0).second; }

    core_settings core;
    vui_parameters& vui = core.sps.vui;
    picture_record picture;
    uint32_t field_adjustment = 0;
    size_t size = 0;
};

TEST_F(Sei, MessagesAreGroupedAsAsked) {
    const uint32_t request = sei_picture_timing | sei_pan_scan;
    EXPECT_THAT(written(request, {}, true), ElementsAre(ElementsAre(Key(0), Key(1), Key(2))));
    core.settings.WriteSingleSEI = 1;
    EXPECT_THAT(written(request), ElementsAre(ElementsAre(Key(1)), ElementsAre(Key(2))));
    core.settings.SeiMask = sei_buffering_period;
    EXPECT_THAT(written(request, {}, true), IsEmpty());
}

TEST_F(Sei, DelaysTakeTheLengthsThatAreAnnounced) {
    picture.initial_cpb_delay = 90000;
    picture.cpb_removal_delay = (1 << 19) + 10;
    picture.dpb_output_delay = 4;
    vui.double_tick = vui.vcl_hrd_parameters_present_flag = true;
    vui.vcl_hrd.initial_cpb_removal_delay_length_minus1 = 19;
    EXPECT_EQ(payload_of(sei_buffering_period), to_bytes(ue(0) + u(32, 90000) + u(32, 0) + u(20, 90000) + u(20, 0)));
    EXPECT_EQ(payload_of(sei_picture_timing), to_bytes(u(18, 5) + u(18, 2) + u(4, 0) + "0"));
}

TEST_F(Sei, TimeStamps) {
    core.settings.WriteTS = 1;
    vui.nal_hrd_parameters_present_flag = false;
    picture.pic_struct = 5;
    picture.display_time = 100;
    field_adjustment = 1;
    const std::string plain = "1" + u(2, 0) + "1" + u(5, 1) + "000" + u(8, 0) + "1" + u(6, 2) + "0" + u(24, 1);
    EXPECT_EQ(payload_of(sei_picture_timing), to_bytes(u(4, 5) + plain + plain + plain));

    // 1:01:00;02 in a bottom field, under HRD parameters that leave out time_offset.
    core.settings.drop_frame_timecode = 1;
    core.settings.InterlaceMode = interlace_fields;
    core.settings.PulldownTimestampOffset = 2 * (6 * 17982 + 1800) - 100;
    vui.time_scale = 60000;
    vui.num_units_in_tick = 1001;
    vui.nal_hrd_parameters_present_flag = true;
    vui.nal_hrd.time_offset_length = 0;
    picture.flags = picture_bottom_field;
    EXPECT_EQ(payload_of(sei_picture_timing), to_bytes(u(36, 0) + u(4, 2) + "1" + u(2, 1) + "1" + u(5, 4) + "001" +
                                                       u(8, 2) + "1" + u(6, 0) + "1" + u(6, 1) + "1" + u(5, 1)));
}

TEST_F(Sei, PanScanOfANarrowDiscPicture) {
    core.settings.VideoType = video_type_hd_dvd;
    core.luma.width = 544;
    EXPECT_EQ(payload_of(sei_pan_scan),
              to_bytes(ue(0x44564432) + "0" + ue(0) + se(32) + se(-32) + se(0) + se(0) + ue(0)));
}

TEST_F(Sei, UserDataOfAnyLength) {
    for (const size_t length : {16, 254, 255, 510, 100000}) {
        const bytes zeros(length);
        EXPECT_THAT(written(sei_registered_data, {zeros}), ElementsAre(unit{{4, zeros}}));
        EXPECT_THAT(written(sei_unregistered_data, {zeros}), ElementsAre(unit{{5, zeros}}));
    }
    for (const bytes& item : {bytes{}, bytes{0xB5}, bytes{0xFF, 1}})
        EXPECT_THAT(written(sei_registered_data, {item}), IsEmpty());
    EXPECT_THAT(written(sei_unregistered_data, {bytes(15)}), IsEmpty());
    EXPECT_THAT(written(sei_registered_data | sei_unregistered_data), IsEmpty());
}

TEST_F(Sei, UmidBlock) {
    core.settings.VideoType = video_type_intra_class100;
    core.settings.IntraFormatIndex = 6;
    core.settings.TimeScale = 60000;
    core.settings.NumUnitsInTick = 1001;
    core.settings.drop_frame_timecode = 1;
    picture.display_number = 4 * (17982 + 30 * 21 + 15);
    const auto block_start = [&](const std::vector<bytes>& items) {
        const bytes payload = written(sei_unregistered_data, items).at(0).at(0).second;
        EXPECT_EQ(payload.size(), 497u);
        return bytes(payload.begin() + 16, payload.begin() + 16 + 26);
    };
    bytes expected = {'U', 'M', 'I', 'D', 19, 0xFF, 0x55, 0x21, 0xFF, 0x10, 0, 0xFF, 20};
    expected.resize(26, 0xFF);
    expected[20] = 0x60;
    expected[25] = 41;
    EXPECT_EQ(block_start({}), expected);
    EXPECT_EQ(block_start({text("UMID TIMEabc")}), expected);

    std::copy_n("ab\xFFxy", 5, expected.begin() + 6);
    std::copy_n(
        "12\xFF"
        "34",
        5, expected.begin() + 14);
    EXPECT_EQ(block_start({text("UMID BINA1234"), text("UMID TIMEabxy")}), expected);
}

TEST_F(Sei, AvcIntraUserDataKeepsItsSizeWhateverIsAttached) {
    core.settings.VideoType = video_type_intra_class50;
    const struct {
        int format;
        std::vector<bytes> items;
        size_t area;
        size_t vanc_payload;  // 0: left out
    } cases[] = {
        {0, {}, 9210, 5780},
        {5, {}, 5114, 2900},
        {4, {text("other"), text("VANC data")}, 9210, 25},
        {4, {text("other")}, 9210, 21},
        {0, {bytes(8600, 1)}, 9210, 8616},
        {0, {bytes(8600, 0)}, 9210, 0},  // too long only with emulation prevention
        {9, {bytes(5114, 1)}, 5114, 0},
        {9, {bytes(100000, 1)}, 5114, 0},
    };
    for (const auto& c : cases) {
        core.settings.IntraFormatIndex = c.format;
        const std::vector<unit> units = written(sei_unregistered_data, c.items);
        EXPECT_EQ(size, c.area);
        EXPECT_EQ(units.size() == 2 ? units[1].at(0).second.size() : 0, c.vanc_payload);
    }
}

TEST(TimeCode, DropFrameCountsThroughADay) {
    uint64_t count = 0;
    for (int minute = 0; minute < 24 * 60; ++minute) {
        for (int number = minute % 10 ? 2 : 0; number < 60 * 30; ++number) {
            const time_code expected{minute / 60, minute % 60, number / 30, number % 30, true};
            if (sei_tc_drop_frame(count++) != expected) FAIL() << "frame " << count - 1;
        }
    }
    EXPECT_EQ(sei_tc_drop_frame(count), sei_tc_drop_frame(0));
}

}  // namespace
}  // namespace quarnel
