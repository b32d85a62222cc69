// Every allocation and thread of a small encoding fails in its turn. AddressSanitizer finds what leaks meanwhile.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "api/host.h"

namespace {

// So many requests that counting down never reaches 0 in a run; storing it in `requests_left` ends
// a shortage.
constexpr int64_t plenty = INT64_MAX;

/// The request that finds 0 here fails, and so do all later ones when the shortage lasts.
std::atomic<int64_t> requests_left = plenty;
// Read only once the counter has gone below 0, so it may be changed freely while `requests_left`
// holds `plenty`.
std::atomic<bool> shortage_lasts = false;

// Tells whether this request is the one to refuse. `fetch_sub` returns the value before the
// subtraction: with 2 left, three requests see 2, 1 and 0, and the third fails. The next sees -1
// and fails only in a lasting shortage. Counting and testing are one atomic step, so however many
// threads ask at once, exactly one of them finds 0.
bool request_fails() {
    const int64_t left = requests_left.fetch_sub(1);
    return left == 0 || (left < 0 && shortage_lasts);
}

using thread_state = std::unique_ptr<std::thread::_State>;

}  // namespace

// The linker sends the calls of operator new, and of the function that starts a std::thread, through these.
extern "C" {
// The linker's wrap option sends a call of `X` to `__wrap_X` and resolves `__real_X` to the
// genuine `X`. The names are therefore the mangled ones and must match to the letter; `m` stands
// for a `size_t` that is an unsigned long. These declarations only give the genuine functions a
// type.
void* __real__Znwm(size_t);
void* __real__Znam(size_t);
void* __real__ZnwmSt11align_val_t(size_t, std::align_val_t);
void* __real__ZnwmRKSt9nothrow_t(size_t, const std::nothrow_t&);
void __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(std::thread*,
                                                                                                  thread_state,
                                                                                                  void (*)());

// Fails as the standard operator does, by `std::bad_alloc`. A `throw` may stand as one arm of the
// conditional, which then has the type of the other arm.
void* __wrap__Znwm(size_t size) {
    return request_fails() ? throw std::bad_alloc() : __real__Znwm(size);
}
void* __wrap__Znam(size_t size) {
    return request_fails() ? throw std::bad_alloc() : __real__Znam(size);
}
void* __wrap__ZnwmSt11align_val_t(size_t size, std::align_val_t alignment) {
    return request_fails() ? throw std::bad_alloc() : __real__ZnwmSt11align_val_t(size, alignment);
}
// The nothrow form reports a shortage by a null pointer, so a refusal here exercises the callers'
// null checks and not their handlers.
void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag) {
    return request_fails() ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}
// Counts the start of a thread as one more request. A refusal throws what `std::thread` throws
// when the system has no thread to give. `state` is held by value, so it is released when the
// exception leaves, and on success its ownership moves on to the genuine function.
void __wrap__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(std::thread* thread,
                                                                                                  thread_state state,
                                                                                                  void (*depend)()) {
    if (request_fails()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(
        thread, std::move(state), depend);
}
}

namespace quarnel::test {
namespace {

/// Allocates nothing.
struct hashing_stream : output_stream {
    // Sets up a stream that takes its output a byte at a time: `chunk_size` answers 1, `request`
    // hands out the address of the one member `byte`, and `confirm` folds what was put there into
    // `hash`. Nothing is stored, so the stream itself adds no requests to the count. The lambdas
    // capture nothing, as they must to become plain function pointers, and find their object by
    // casting the stream back.
    hashing_stream() : output_stream{} {
        chunk_size = [](output_stream*, const uint8_t*, uint32_t) { return 1; };
        request = [](output_stream* stream, uint32_t) { return &static_cast<hashing_stream*>(stream)->byte; };
        confirm = [](output_stream* stream, uint32_t) {
            hashing_stream& self = *static_cast<hashing_stream*>(stream);
            // The 1 makes zero bytes count from the start: one zero byte gives 1, two give
            // 1000004. Without it, leading zeros would leave the hash at 0.
            self.hash = self.hash * 1000003 + self.byte + 1;
            return 0u;
        };
    }

    uint8_t byte = 0;
    uint64_t hash = 0;
};

void say_nothing(const char*, ...) {}

// Gives the silent function for any name that contains `_printf`, except `dbg_printf`, and null
// for all other names. `strcmp` is nonzero, hence true, when the names differ.
h264q_function silent_printers(const char* name) {
    return std::strcmp(name, "dbg_printf") && std::strstr(name, "_printf")
               ? reinterpret_cast<h264q_function>(say_nothing)
               : nullptr;
}

/// Goes on whatever the calls answer. Returns the hash of the stream, or 0 when a call failed.
uint64_t encode_with_everything(enc_settings settings, const std::vector<bytes>& pictures) {
    // Lives on the stack, as do the stream, the preview and the message, so that this function
    // makes no requests of its own. It first takes the parameter sets, which nobody reads, and
    // then serves as the preview's pixels.
    std::array<uint8_t, H264Q_MAX_PARAMETER_SETS_SIZE> buffer;
    uint32_t size = 0;
    int failed = h264QuarnelGetParSets(nullptr, &settings, buffer.data(), &size);

    hashing_stream stream;
    // The result is not looked at before it is passed on, so after a failed New the calls below
    // have to cope with whatever it returned.
    enc_instance* const instance = h264QuarnelNew(silent_printers, &settings);
    failed |= h264QuarnelInit(instance, &stream, 0, nullptr);
    // YUY2 has two bytes a pixel, so 16 pixels make the row of 32 bytes given here.
    preview_frame preview{16, 16, H264Q_FOURCC_YUY2, 0, {buffer.data()}, nullptr, {32}, 0};
    void* value = &preview;
    for (const bytes& picture : pictures) {
        failed |= h264QuarnelPutFrame(instance, picture.data(), 48, 48, settings.def_vertical_size, H264Q_FOURCC_I420,
                                      H264Q_FRAME_PREVIEW, &value);
        // Comparing addresses finds the second picture without an index. The settings are changed
        // once, right after it, so that the remaining pictures are encoded with the new ones.
        if (&picture != &pictures[1]) continue;
        settings.num_reference_frames = 2;
        failed |= h264QuarnelUpdateSettings(instance, &settings);
    }
    static constexpr uint8_t slice[] = {0, 0, 1, 0x41, 0x88, 0x84};
    input_message message{H264Q_MESSAGE_ENCODED, 0, sizeof slice, slice};
    value = &message;
    // The frame call is used without a picture here: `value` has been pointed from the preview to
    // the message, and the picture's address and sizes are empty.
    failed |= h264QuarnelPutFrame(instance, nullptr, 0, 0, 0, H264Q_FOURCC_H264, H264Q_FRAME_MESSAGE, &value);
    failed |= h264QuarnelDone(instance, 0);
    // Reached after every failure too, so whatever is still allocated afterwards was lost by the
    // encoder and not by this function.
    h264QuarnelFree(instance);
    return failed ? 0 : stream.hash;
}

/// Darker from frame to frame, so that weighted planes are allocated too.
std::vector<bytes> fading_pictures(const enc_settings& settings) {
    std::vector<bytes> pictures;
    for (int i = 0; i < 7; ++i) {
        // `emplace_back` returns the new element, which is darkened in place. Picture 0 keeps its
        // samples and picture 6 has four tenths of them, so 200 becomes 80. All start from the
        // same test picture and differ in brightness alone.
        for (uint8_t& sample : pictures.emplace_back(test_picture(settings, 0)))
            sample = static_cast<uint8_t>(sample * (10 - i) / 10);
    }
    return pictures;
}

// Encodes once undisturbed for the expected hash, then again and again with one more request
// granted each time, until a run gets through without a refusal. The pictures are made beforehand,
// so their memory is not among the requests counted.
void fail_every_request_in_turn(enc_settings settings, bool lasting) {
    settings.def_vertical_size = 96;
    settings.slice_arg = 2;
    settings.num_threads = 3;
    settings.idr_interval = 4;
    const std::vector<bytes> pictures = fading_pictures(settings);
    const uint64_t expected = encode_with_everything(settings, pictures);
    ASSERT_NE(expected, 0u);

    // Has no effect yet, as the counter is still far above 0.
    shortage_lasts = lasting;
    int failures = 0;
    for (int64_t spared = 0;; ++spared) {
        requests_left = spared;
        const uint64_t hash = encode_with_everything(settings, pictures);
        // Reads the outcome and ends the shortage in one step, before the assertion needs memory
        // for its own message. With 5 requests in a run, sparing 4 leaves -1, so one was refused;
        // sparing 5 leaves 0, and the loop ends.
        const bool all_granted = requests_left.exchange(plenty) >= 0;
        // Two outcomes are allowed: the expected stream, even if a request was refused and the
        // encoder managed without it, or a reported failure that a refusal explains. A different
        // stream with no failure reported is an error, as is a failure with every request granted.
        ASSERT_TRUE(hash == expected || (hash == 0 && !all_granted)) << "request " << spared;
        if (all_granted) break;
        failures += hash == 0;
    }
    // If the wrappers were not linked in, the first round would count no request at all, the loop
    // would end at once, and the test would pass without having tested anything.
    EXPECT_GT(failures, 50) << "the linker no longer finds the functions to wrap";
}

TEST(shortage, fails_a_call_or_does_no_harm) {
    fail_every_request_in_turn(rate_controlled_settings(2), false);
}

// Nothing on the way out, Done and Free included, may need memory.
TEST(shortage, may_last) {
    enc_settings settings = small_settings(1);
    settings.interlace_mode = H264Q_INTERLACE_FIELDS;
    settings.frame_mbs_mode = H264_FRAME_MBS_OFF;
    settings.aux_format_idc = 1;
    settings.masking_strength_contrast = 50;
    fail_every_request_in_turn(settings, true);
}

// Only deep pictures give the look-ahead jobs of its own.
TEST(shortage, leaves_no_look_ahead_job_behind) {
    enc_settings settings = small_settings(2);
    settings.profile_id = H264Q_PROFILE_HIGH_10;
    settings.bit_depth_luma = settings.bit_depth_chroma = 10;
    settings.adaptive_b_frames = settings.use_scene_detection = 1;
    fail_every_request_in_turn(settings, false);
}

}  // namespace
}  // namespace quarnel::test
