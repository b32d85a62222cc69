// The word-wise arithmetic coder against the bit-by-bit flowcharts of H.264 9.3.4.
#include "entropy/cabac_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quarnel {
namespace {

// Keeps the interval in a 10-bit `low` and a 9-bit `range` and emits single bits. A bit that is
// still undecided is only counted in `outstanding` until a later one settles it.
struct flowchart_encoder {
    std::vector<bool> bits;  ///< the first one is not part of the stream
    uint32_t low = 0;
    uint32_t range = 510;
    int outstanding = 0;

    void put_bit(bool bit) {
        bits.push_back(bit);
        // The undecided bits are the inverse of the one that settles them: a 1 with three
        // outstanding gives 1000, a 0 gives 0111.
        for (; outstanding > 0; --outstanding) bits.push_back(!bit);
    }

    // Requires a range of less than `quarter`. The interval then lies in the lower half, in the
    // upper half, or around the middle, where the bit stays open.
    void resolve(uint32_t quarter) {
        if (low < quarter || low >= 2 * quarter) {
            put_bit(low >= quarter);
            low %= 2 * quarter;
        } else {
            low -= quarter;
            ++outstanding;
        }
    }

    void narrow(uint32_t lps_range, bool least_probable) {
        if (least_probable) low += range - lps_range;
        for (range = least_probable ? lps_range : range - lps_range; range < 256; range *= 2, low *= 2) resolve(256);
    }

    void bypass(bool bin) {
        // Doubling `low` takes the place of halving the range, so the quarter is 512 here and not
        // 256.
        low = 2 * low + bin * range;
        resolve(512);
    }

    std::vector<uint8_t> finish() {
        narrow(2, true);
        put_bit(low >> 9 & 1);
        bits.insert(bits.end(), {(low >> 8 & 1) != 0, true});
        // The first bit is dropped and the rest rounded up to bytes: 10 bits leave 9, which take 2
        // bytes.
        std::vector<uint8_t> bytes((bits.size() + 6) / 8);
        for (size_t i = 0; i + 1 < bits.size(); ++i) bytes[i / 8] |= bits[i + 1] << (7 - i % 8);
        return bytes;
    }
};

TEST(CabacEngine, MatchesTheFlowchartsThroughLongCarriesAndEveryEnding) {
    std::mt19937 random(1);
    int longest_outstanding = 0;
    for (int length = 0; length < 400; ++length) {
        std::vector<uint8_t> bytes(4096);
        flowchart_encoder expected;
        cabac_engine engine;
        engine.output = bytes.data();
        for (int i = 0; i < length; ++i) {
            const unsigned state = random() % (2 * last_adaptive_state + 2);
            const unsigned bin = random() % 2;
            // A fresh copy for each decision, so the engine's state transitions have no influence
            // on the comparison.
            auto context = static_cast<cabac_state>(state);
            engine.cabac_encode_decision(context, bin);
            expected.narrow(range_tab_lps[state / 2][expected.range >> 6 & 3], bin != state % 2);
            if (random() % 40 != 0) continue;
            engine.cabac_encode_terminate();
            expected.narrow(2, false);
            // Keep the interval astride its midpoint, so that no bit can be resolved.
            for (int run = random() % 200; run > 0; --run) {
                // True when the middle of the interval is below 512; taking the upper half then
                // pulls it back towards the midpoint.
                const bool upper_half = 2 * expected.low + expected.range < 1024;
                engine.cabac_encode_bypass(upper_half, 1);
                expected.bypass(upper_half);
            }
            longest_outstanding = std::max(longest_outstanding, expected.outstanding);
        }
        engine.cabac_flush_align();
        bytes.resize(engine.output - bytes.data());
        ASSERT_EQ(bytes, expected.finish()) << length << " decisions";
    }
    // Guards the test itself: at least one carry must have been pending over more bits than two
    // 64-bit words hold.
    EXPECT_GT(longest_outstanding, 128);
}

}  // namespace
}  // namespace quarnel
