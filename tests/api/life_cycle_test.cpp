// The life cycle of an instance, and every way of getting it wrong.
#include <gmock/gmock.h>

#include <future>

#include "api/decode.h"
#include "api/instance.h"

namespace quarnel::test {
namespace {

using testing::Contains;
using testing::ElementsAre;

// Both refusal tests count this message through host::printed, so its wording has to match the
// library's output exactly.
const std::string refusal = "H.264/AVC Error: Unable to transfer data to the output stream.";

TEST(life_cycle, null_arguments_fail) {
    host h;
    enc_settings settings = small_settings();
    uint8_t buffer[H264Q_MAX_PARAMETER_SETS_SIZE];
    uint32_t size = 0;
    host_frame frame{};
    output_stream hollow{};

    EXPECT_EQ(h264QuarnelDefaults(nullptr, 0, 0), nullptr);
    EXPECT_EQ(h264QuarnelDefaultsExt(nullptr, 0, 0, 16, 16, 25), nullptr);
    EXPECT_EQ(h264QuarnelNew(nullptr, nullptr), nullptr);
    EXPECT_EQ(h264QuarnelGetVBVState(nullptr), -1);
    EXPECT_EQ(h264QuarnelGetMaxBitrate(nullptr), 0);
    h264QuarnelPerformance(nullptr, 0, 0);
    h264QuarnelFree(nullptr);
    ASSERT_EQ(h.init(), H264Q_OK);
    // Braced initialisation evaluates the calls from left to right, and a mismatch shows up as one
    // vector with the index of the call that did not fail. The calls on h.instance run after
    // init() has succeeded, so in those the null or hollow argument is what has to cause the
    // failure.
    EXPECT_THAT((std::vector{
                    h264QuarnelChkSettings(nullptr, nullptr, 0, 0),
                    h264QuarnelGetParSets(nullptr, nullptr, buffer, &size),
                    h264QuarnelGetParSets(nullptr, &settings, nullptr, &size),
                    h264QuarnelGetParSets(nullptr, &settings, buffer, nullptr),
                    h264QuarnelInit(nullptr, &h.stream, 0, nullptr),
                    h264QuarnelInit(h.instance, nullptr, 0, nullptr),
                    h264QuarnelInit(h.instance, &hollow, 0, nullptr),
                    h264QuarnelPutFrame(nullptr, buffer, 2, 2, 2, H264Q_FOURCC_I420, 0, nullptr),
                    h264QuarnelPutFrameV(nullptr, &frame, 0, nullptr),
                    h264QuarnelPutFrameV(h.instance, nullptr, 0, nullptr),
                    h264QuarnelUpdateSettings(nullptr, &settings),
                    h264QuarnelUpdateSettings(h.instance, nullptr),
                    h264QuarnelFlush(nullptr, 0),
                    h264QuarnelDone(nullptr, 0),
                }),
                testing::Each(H264Q_FAILED));

    // Every option, without an array and with null entries; none of the above has disturbed the encoding.
    EXPECT_EQ(h.put(~0u), H264Q_OK);
    // Ten null entries go with all option bits set. The entries must count as absent, because the
    // stream built here is compared with a plain one below.
    EXPECT_EQ(h.put(~0u, std::vector<void*>(10)), H264Q_OK);
    EXPECT_EQ(h.done(), H264Q_OK);
    const bytes stream = h.stream.data;
    // The two pictures above were coded with null options and after all the failed calls. A plain
    // encoding of two frames on the same instance has to give identical bytes, which would expose
    // any state those calls left behind.
    EXPECT_EQ(h.encode(2), stream);
    EXPECT_FALSE(host(rate_controlled_settings()).encode(1, ~0u, std::vector<void*>(3)).empty());
}

TEST(life_cycle, new_refuses_broken_settings_and_leaves_the_record_alone) {
    enc_settings settings = small_settings();
    settings.num_units_in_tick = 1001;
    const host accepted(settings);
    ASSERT_NE(accepted.instance, nullptr);
    // The caller's record keeps 1001 while the instance works with 1080000. The value in use is
    // thus not taken from this field, and it is not written back into the caller's record either.
    EXPECT_EQ(accepted.settings.num_units_in_tick, 1001);
    EXPECT_EQ(accepted.instance->settings.NumUnitsInTick, 1080000);

    // H.264 ends the quantiser range at 51 for 8-bit video, so 99 has to be refused. Refusal shows
    // as a null instance, together with one printed message.
    settings.quant_pI = 99;
    EXPECT_EQ(host(settings).instance, nullptr);
    EXPECT_EQ(host::printed("H.264/AVC: \t \t check settings failed."), 1);
}

TEST(life_cycle, the_banner_names_the_platform_that_the_library_was_built_for) {
#ifdef _WIN32
    // _WIN32 is defined for 64-bit Windows builds too, so it is enough to tell the two platforms
    // apart here.
    const std::string platform = "  Platform: Windows 64bit";
#else
    const std::string platform = "  Platform: Linux 64bit";
#endif
    const host created;
    ASSERT_NE(created.instance, nullptr);
    EXPECT_EQ(host::printed(platform), 1);
}

TEST(life_cycle, calls_in_every_order_succeed_just_while_an_encoding_runs) {
    // The order of the names carries meaning. Those before `done` leave a running encoding
    // running, and the code below tests this with `next < done`; a new call must be placed on the
    // right side of it, and call_count must stay last.
    enum call { init, put, update, flush, abort_flush, done, abort_done, call_count };
    // Every three calls, on a new instance and on one that has been started.
    for (int sequence = 0; sequence < 2 * call_count * call_count * call_count; ++sequence) {
        host h(rate_controlled_settings(1));
        bool running = sequence % 2 == 1 && h.init() == H264Q_OK;
        for (int i = 0, rest = sequence / 2; i < 3; ++i, rest /= call_count) {
            const int next = rest % call_count;
            // init and update are accepted in either state; the other five calls need a running
            // encoding. The expectation uses `running` as it was before the call, so it must be
            // computed ahead of the update at the end of the loop.
            const int expected = running || next == init || next == update ? H264Q_OK : H264Q_FAILED;
            const int result = next == init     ? h.init()
                               : next == put    ? h.put_frames(3)
                               : next == update ? h264QuarnelUpdateSettings(h.instance, &h.settings)
                               : next < done    ? h.flush(next == abort_flush)
                                                : h.done(next == abort_done);
            ASSERT_EQ(result, expected) << "call " << i << " of sequence " << sequence;
            // init always leads to a running encoding. Both kinds of done end it, and an update or
            // a failed call on an idle instance leaves it idle.
            running = next == init || (running && next < done);
        }
    }
}

TEST(life_cycle, init_starts_afresh_after_done_and_in_mid_encoding) {
    host h(rate_controlled_settings(2));
    const bytes first = h.encode(9);
    ASSERT_EQ(decode(first).size(), 9u);
    // The count adds up over the encodings of one host: it is 1 here and 3 at the end of the test.
    // The encoding that is abandoned in between never reports nine frames.
    EXPECT_EQ(host::printed("Frames: 9 incoming, 9 encoded"), 1);
    EXPECT_EQ(h.encode(9), first);

    uint32_t fields = 6;
    // Seven frames go in, the last with a field adjustment, and the encoding is left unfinished.
    // The next encode() has to drop those frames and the adjustment, or its bytes and its first
    // time stamp would differ.
    ASSERT_EQ(h.start(6), H264Q_OK);
    ASSERT_EQ(h.put(H264Q_FRAME_FIELD_ADJUSTMENT, {&fields}), H264Q_OK);
    EXPECT_EQ(h.encode(9), first);
    EXPECT_EQ(h.stream.units[0].time_stamps().pts, 0);
    EXPECT_EQ(host::printed("Frames: 9 incoming, 9 encoded"), 3);
}

TEST(life_cycle, neither_the_worker_nor_the_chunk_size_changes_the_stream) {
    enc_settings settings = rate_controlled_settings(3);
    const bytes expected = host(settings).encode(60);
    ASSERT_FALSE(expected.empty());
    settings.use_worker_thread = 0;
    host h(settings);
    // Output is taken one byte at a time here, so the comparison also covers pictures that are
    // delivered in many pieces.
    h.stream.chunk = 1;
    // The id is captured on the test's own thread. Without the worker, pictures must be delivered
    // on the thread that makes the calls.
    h.stream.on_picture = [id = std::this_thread::get_id()] { EXPECT_EQ(std::this_thread::get_id(), id); };
    EXPECT_EQ(h.encode(60), expected);
}

TEST(life_cycle, pictures_are_held_back_only_as_long_as_the_settings_ask) {
    host immediate;
    ASSERT_EQ(immediate.init(), H264Q_OK);
    for (size_t count = 1; count <= 3; ++count) {
        ASSERT_EQ(immediate.put(), H264Q_OK);
        // The count is read straight after put(), so the picture has to be delivered by the time
        // that call returns.
        EXPECT_EQ(immediate.pictures().size(), count);
    }

    enc_settings settings = small_settings(1);
    settings.buffering = settings.encoding_buffering = 1;
    // Without the worker, delivery happens inside the calls themselves, which makes the exact
    // counts below repeatable.
    settings.use_worker_thread = 0;
    host delayed(settings);
    // The 24 frames yield nothing, the 25th releases one picture, and the flush brings out the
    // other 24.
    ASSERT_EQ(delayed.start(24), H264Q_OK);
    EXPECT_EQ(delayed.pictures().size(), 0u);
    ASSERT_EQ(delayed.put(), H264Q_OK);
    EXPECT_EQ(delayed.pictures().size(), 1u);
    ASSERT_EQ(delayed.flush(), H264Q_OK);
    EXPECT_EQ(delayed.pictures().size(), 25u);
}

TEST(life_cycle, pictures_after_a_flush_are_coded_and_each_sequence_ends_once) {
    for (const int ends_sequences : {0, 1}) {
        enc_settings settings = rate_controlled_settings(2);
        settings.write_seq_end_code = ends_sequences;
        host h(settings);
        ASSERT_EQ(h.init(), H264Q_OK);
        ASSERT_EQ(h.flush(), H264Q_OK);  // no sequence has begun
        ASSERT_EQ(h.put_frames(5), H264Q_OK);
        ASSERT_EQ(h.flush(), H264Q_OK);
        ASSERT_EQ(h.flush(), H264Q_OK);
        // The flush before the first frame and the repeated flush add nothing. Five frames give
        // five units, plus one for the end of the sequence if that is asked for.
        EXPECT_EQ(h.stream.units.size(), 5u + ends_sequences);
        ASSERT_EQ(h.put_frames(4), H264Q_OK);
        ASSERT_EQ(h.done(), H264Q_OK);
        EXPECT_EQ(h.stream.units.size(), 9u + 2 * ends_sequences);
        // pictures() leaves out the units that end a sequence, so index 5 is the first picture
        // after the flush in both rounds. It must be an IDR picture (NAL type 5) if the sequence
        // was ended, and may otherwise go on as an ordinary slice (type 1).
        EXPECT_THAT(h.pictures()[5].nal_types(), Contains(ends_sequences ? 5 : 1));
        EXPECT_EQ(decode(h.stream.data).size(), 9u);
    }
}

TEST(life_cycle, a_stream_that_refuses_at_any_byte_stops_the_encoding) {
    enc_settings settings = small_settings(1);
    // A single macroblock and a coarse quantiser keep the stream short. That matters because the
    // loop below encodes it again for each of its bytes.
    settings.def_horizontal_size = settings.def_vertical_size = 16;
    settings.quant_pI = settings.quant_pP = settings.quant_pB = 45;
    constexpr int frames = 8;  // more than the queue holds
    host h(settings);
    // With one byte per write, the refusal can fall on any byte of the stream and not just on the
    // border of a larger chunk.
    h.stream.chunk = 1;
    const bytes whole = h.encode(frames);
    ASSERT_FALSE(whole.empty());

    for (size_t accepted = 0; accepted < whole.size(); ++accepted) {
        h.stream.data.clear();
        h.stream.accepts = accepted;
        ASSERT_EQ(h.init(), H264Q_OK);
        // The result is left unchecked, because it depends on the position of the refusal whether
        // these calls already see it. The flush that follows has to report it in any case.
        h.put_frames(frames);
        ASSERT_EQ(h.flush(), H264Q_FAILED) << accepted;
        // The stream accepts data again from here on, yet the next put() must still fail: an error
        // lasts until the encoding is given up or started anew.
        h.stream.accepts = SIZE_MAX;
        ASSERT_EQ(h.put(), H264Q_FAILED);
        ASSERT_EQ(h.flush(1), H264Q_OK);
        // Even positions end with a plain done(), which still reports the failure although the
        // flush was aborted; odd ones end with an aborting done(), which succeeds.
        const uint32_t abort = accepted % 2;
        ASSERT_EQ(h.done(abort), abort ? H264Q_OK : H264Q_FAILED);
        // Exactly the accepted bytes have arrived. Nothing may follow the refused byte, even
        // though the stream was reopened before the last calls.
        ASSERT_EQ(h.stream.data, bytes(whole.data(), whole.data() + accepted));
    }
    // The message appears once per encoding, however many calls fail after it, so the count equals
    // the number of bytes tried.
    EXPECT_EQ(host::printed(refusal), std::ssize(whole));
    EXPECT_EQ(h.encode(frames), whole);
}

TEST(life_cycle, a_chunk_size_below_one_is_a_refusal) {
    for (const int32_t chunk : {0, -1}) {
        host h;
        h.stream.chunk = chunk;
        // Starting succeeds, since the refusal comes with the first picture that is written.
        ASSERT_EQ(h.init(), H264Q_OK);
        EXPECT_EQ(h.put(), H264Q_FAILED);
        EXPECT_EQ(h.done(), H264Q_FAILED);
        EXPECT_EQ(host::printed(refusal), 1);
    }
}

TEST(life_cycle, a_full_queue_can_be_aborted_or_freed) {
    for (const bool frees : {false, true}) {
        std::promise<void> gate;
        std::optional<host> h(small_settings(3));
        // The shared future can be copied along with the callback and waited on for picture after
        // picture. Once the gate is open, wait() returns at once.
        h->stream.on_picture = [open = gate.get_future().share()] { open.wait(); };
        // The worker is held in the first picture's delivery, and five more frames fill the queue.
        ASSERT_EQ(h->start(6), H264Q_OK);
        gate.set_value();
        // Leaving the round here destroys the host while its encoding is still unfinished.
        if (frees) continue;

        ASSERT_EQ(h->flush(1), H264Q_OK);
        // How many pictures the worker completes before the abort depends on timing, so the number
        // is read and not fixed. Fewer than six shows that the abort dropped at least one frame.
        const size_t kept = h->stream.units.size();
        EXPECT_LT(kept, 6u);
        ASSERT_EQ(h->put_frames(3), H264Q_OK);
        ASSERT_EQ(h->done(), H264Q_OK);
        // The first unit after an abort must hold an IDR picture, since the dropped frames may
        // have been references. The decoder then finds the kept pictures and the three new ones.
        EXPECT_THAT(h->stream.units.at(kept).nal_types(), Contains(5));
        EXPECT_EQ(decode(h->stream.data).size(), kept + 3);
    }
}

TEST(life_cycle, an_update_takes_hold_at_the_next_picture_or_idr_picture) {
    enc_settings settings = small_settings();
    settings.idr_interval = 4;
    settings.deblocking_beta_offset = 1;
    host h(settings);
    // Two pictures are coded with the old settings. The IDR interval of 4 puts the next IDR
    // picture at index 4, two pictures after the update.
    ASSERT_EQ(h.start(2), H264Q_OK);
    settings.deblocking_beta_offset = 2;
    settings.quant_pI = settings.quant_pP = 35;
    settings.idr_interval = 9;
    settings.def_horizontal_size = 64;  // not among the groups that an update takes
    ASSERT_EQ(h264QuarnelUpdateSettings(h.instance, &settings), H264Q_OK);
    ASSERT_EQ(h.put_frames(4), H264Q_OK);
    ASSERT_EQ(h.done(), H264Q_OK);

    std::vector<int64_t> offsets;
    std::vector<double> qps;
    for (const traced_unit& slice : trace_headers(h.stream.data).all("Slice Header")) {
        offsets.push_back(slice["slice_beta_offset_div2"]);
    }
    for (const received_unit& unit : h.pictures()) {
        qps.push_back(unit.record<h264q_statistics_info>(H264Q_INFO_STATISTICS).max_qp);
    }
    // The deblocking offset changes with the picture at index 2, the first after the update. The
    // quantisers and the IDR interval wait for the IDR picture at index 4, so pictures 2 and 3
    // combine the new offset with the old quantiser 25.
    EXPECT_THAT(offsets, ElementsAre(1, 1, 2, 2, 2, 2));
    EXPECT_THAT(qps, ElementsAre(24, 25, 25, 25, 35, 35));
    EXPECT_EQ(h.pictures()[4].record<h264q_gop_info>(H264Q_INFO_GOP).idr_interval, 9u);
    EXPECT_EQ(decode(h.stream.data).size(), 6u);
}

TEST(life_cycle, updates_beside_the_worker_give_the_same_stream_as_without_it) {
    std::vector<bytes> streams;
    for (const int threaded : {0, 1}) {
        enc_settings settings = rate_controlled_settings(2);
        settings.use_worker_thread = threaded;
        settings.idr_interval = 6;
        host h(settings);
        ASSERT_EQ(h.init(), H264Q_OK);
        for (int i = 0; i < 40; ++i) {
            // The three settings change with different periods: every frame, every seven and every
            // five. With an IDR interval of 6, the changes fall on varying places in a sequence.
            // Frame i is put before its values are handed over, so they can affect later pictures
            // at the earliest.
            settings.me_subpel_mode = i % 3;
            settings.entropy_coding_mode = i / 7 % 2;
            settings.reordering_delay = 1 + i / 5 % 4;
            ASSERT_EQ(h.put(), H264Q_OK);
            // The result is of no interest; the call is there to read the buffer state while the
            // worker may be coding.
            h264QuarnelGetVBVState(h.instance);
            ASSERT_EQ(h264QuarnelUpdateSettings(h.instance, &settings), H264Q_OK);
        }
        ASSERT_EQ(h.done(), H264Q_OK);
        streams.push_back(h.stream.data);
    }
    EXPECT_EQ(streams[0], streams[1]);
    EXPECT_EQ(decode(streams[1]).size(), 40u);
}

TEST(life_cycle, facts_about_the_library_come_without_a_terminator) {
    EXPECT_EQ(h264QuarnelGetAPIExt(2), nullptr);
    const auto get_info = reinterpret_cast<h264q_get_info>(h264QuarnelGetAPIExt(H264Q_EXT_GET_INFO));
    // The product text has 36 characters, so the buffer is two longer. Both marks must survive,
    // including the one where a terminator would go.
    std::string text(38, '#');
    uint32_t kind = 0;
    EXPECT_EQ(get_info(H264Q_ABOUT_PRODUCT, text.data()), H264Q_OK);
    EXPECT_EQ(text, "Vorentis (Tambrel) AVC/H.264 Encoder##");
    EXPECT_EQ(get_info(H264Q_ABOUT_MEDIA_KIND, &kind), H264Q_OK);
    EXPECT_EQ(kind, 4u);
    EXPECT_EQ(get_info(6, text.data()), H264Q_FAILED);
    EXPECT_EQ(get_info(H264Q_ABOUT_VERSION, nullptr), H264Q_FAILED);
}

}  // namespace
}  // namespace quarnel::test
