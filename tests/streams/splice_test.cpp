// Splicing: AVC-Intra frames of an earlier encoding go out again in the place of pictures.
#include <gmock/gmock.h>

#include "streams/editing.h"
#include "support/decoder_check.h"
#include "support/ffmpeg.h"

namespace quarnel::test {
namespace {

constexpr int fresh = -1;

std::vector<int64_t> idr_pic_ids(const bytes& stream) {
    const header_trace trace = trace_headers(stream);
    EXPECT_EQ(trace.complaints, "");
    std::vector<int64_t> ids;
    for (const traced_unit& slice : trace.all("Slice Header")) {
        // Macroblock 0 opens a picture and adds an id, and the slices after it must repeat that
        // id. The first slice of the stream has to start at macroblock 0, or ids.back() would read
        // from an empty list.
        if (slice["first_mb_in_slice"] == 0) ids.push_back(slice["idr_pic_id"]);
        EXPECT_EQ(slice["idr_pic_id"], ids.back()) << "within frame " << ids.size() - 1;
    }
    return ids;
}

/// `edit_list` names a frame of the source for each place, or `fresh`.
void expect_clean_edit(enc_settings settings, const std::vector<int>& edit_list) {
    const encoding source = encode(settings, content::woven, 3);
    const std::vector<bytes> packets = output_units(source);

    // Set only after the source is encoded, so the packets carry time codes other than those of
    // the places they fill. At 29.97 frames per second, place 3 is frame 1800, the full minute.
    settings.timestamp_offset = 1797;  // the time code passes a full minute
    // The same places without splicing. They give the size and the time code that each place must
    // keep, whatever is put there.
    const std::vector<bytes> unedited = output_units(encode(settings, content::black, std::ssize(edit_list)));
    test_encoder encoder(settings);
    const host_picture picture = pack_for_host(make_picture(content::moving, format_of(settings), 0));
    for (const int frame : edit_list) {
        // The message goes ahead of the picture it replaces, and that picture is put all the same,
        // as every place takes one put().
        if (frame != fresh) put_message(encoder, H264Q_MESSAGE_SPLICE, packets[frame]);
        encoder.put(picture);
    }
    const encoding edited = encoder.finish();

    const std::vector<bytes> frames = output_units(edited);
    const decoding decoded = decode(edited.stream, format_of(settings));
    const std::vector<int64_t> ids = idr_pic_ids(edited.stream);
    EXPECT_EQ(decoded.complaints, "");
    ASSERT_THAT((std::array{frames.size(), decoded.frames.size(), ids.size()}), testing::Each(edit_list.size()));
    for (size_t i = 0; i < edit_list.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "place " << i);
        // A spliced place has to decode to the source's reconstruction, a fresh one to the edit's
        // own.
        const yuv_picture& wanted = edit_list[i] == fresh ? edited.frames[i] : source.frames[edit_list[i]];
        EXPECT_TRUE(decoded.frames[i].planes == wanted.planes);
        EXPECT_EQ(frames[i].size(), unedited[i].size());
        EXPECT_EQ(umid_time_code(frames[i]), umid_time_code(unedited[i]));
        // H.264 wants two IDR pictures in a row to differ in idr_pic_id, so a frame spliced twice
        // running cannot keep the same id in both places.
        EXPECT_TRUE(i == 0 || ids[i] != ids[i - 1]);
    }
}

// Each frame of the source meets each idr_pic_id of the edit between fresh frames; then runs of spliced ones.
const std::vector<int> every_place = {fresh, 0, fresh, 0, fresh, 0, fresh, 1, fresh, 1, fresh, 1,
                                      fresh, 2, fresh, 2, fresh, 2, 2,     2, 1,     0, 0,     fresh};

TEST(Splice, AFrameFitsEveryPlace) {
    enc_settings settings = small_avc_intra_settings(class_50, 29.97);
    settings.drop_frame_timecode = 1;
    expect_clean_edit(settings, every_place);
}

TEST(Splice, TheFirstPlaceGetsParameterSetsOnce) {
    expect_clean_edit(small_avc_intra_settings(class_100, 25), {0, fresh});  // the packet's own
    // Packet 1 did not open its source and yet opens this edit, while packet 0, which did, comes
    // second.
    expect_clean_edit(small_avc_intra_settings(class_100, 50), {1, 0, fresh});
}

TEST(Splice, WorksAtFullSizeOnManyThreads) {
    enc_settings settings = avc_intra_settings(class_50, 960, 720, 50);
    settings.quant_pI = 30;
    settings.num_threads = 4;
    settings.use_worker_thread = 1;
    expect_clean_edit(settings, {fresh, 0, fresh});
}

TEST(Splice, ARejectedPacketLeavesThePictureToBeCoded) {
    const enc_settings settings = small_avc_intra_settings(class_100, 25);
    const std::vector<bytes> frames = output_units(encode(settings, content::woven, 2));
    const bytes& good = frames[1];
    const std::vector<nal_unit> units = nal_units(good);
    const auto cut_at = [&](size_t size) { return bytes(good.begin(), good.begin() + size); };

    bytes two_frames = good;
    append(two_frames, good);
    bytes foreign_sei = good;
    foreign_sei[units[1].offset + 8] ^= 1;  // within the UUID
    bytes no_start_code = good;
    no_start_code[3] = 2;
    // Besides the altered packets and an empty one, there are four cuts: after the first four
    // bytes, 30 bytes into the second unit, and four bytes before and two bytes past the offset of
    // the fourth.
    const std::vector<bytes> packets = {no_start_code,
                                        {},
                                        two_frames,
                                        foreign_sei,
                                        cut_at(4),
                                        cut_at(units[1].offset + 30),
                                        cut_at(units[3].offset - 4),
                                        cut_at(units[3].offset + 2)};

    test_encoder encoder(settings);
    for (size_t i = 0; i < packets.size(); ++i) {
        put_message(encoder, H264Q_MESSAGE_SPLICE, packets[i]);
        encoder.put(pack_for_host(make_picture(content::moving, format_of(settings), static_cast<int>(i))));
    }
    // The comparison is with an encoding that was sent no packets at all, so a rejected one may
    // leave no trace, not even in later pictures.
    EXPECT_TRUE(encoder.finish().stream == encode(settings, content::moving, std::ssize(packets)).stream);
}

TEST(Splice, APacketOutlivesAFlushButNotItsEncoding) {
    const enc_settings settings = small_avc_intra_settings(class_50, 25);
    const bytes packet = output_units(encode(settings, content::woven, 1))[0];
    test_encoder encoder(settings);
    put_message(encoder, H264Q_MESSAGE_SPLICE, packet);
    ASSERT_EQ(h264QuarnelFlush(encoder.instance(), 0), H264Q_OK);
    encoder.put(content::black, 1);
    // No picture follows this packet, so it is still waiting when the encoding ends, and the next
    // h264QuarnelInit() has to drop it.
    put_message(encoder, H264Q_MESSAGE_SPLICE, packet);
    EXPECT_TRUE(nal_units(encoder.finish().stream, {nal_type_idr_slice}) == nal_units(packet, {nal_type_idr_slice}));

    ASSERT_EQ(h264QuarnelInit(encoder.instance(), encoder.stream(), 0, nullptr), H264Q_OK);
    encoder.put(content::black, 1);
    EXPECT_FALSE(encoder.finish().pictures.at(0).record.spliced);
}

}  // namespace
}  // namespace quarnel::test
