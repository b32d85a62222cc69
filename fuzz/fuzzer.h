// What a fuzzer defines, and the means to read its input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarnel::fuzz {

using bytes = std::vector<uint8_t>;

/// Reads from the front, so that seeds are easy to write. Past the end there are zeros.
class input {
public:
    explicit input(std::span<const uint8_t> data) : rest_(data) {}

    bool empty() const { return rest_.empty(); }

    /// At most `count` bytes.
    std::span<const uint8_t> take(size_t count = SIZE_MAX) {
        const auto taken = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(taken.size());
        return taken;
    }

    template <typename Value>
    Value value() {
        Value result{};
        const auto taken = take(sizeof result);
        std::copy(taken.begin(), taken.end(), reinterpret_cast<uint8_t*>(&result));
        return result;
    }

    uint8_t byte() { return value<uint8_t>(); }

    template <typename Table>
    auto one_of(const Table& table) {
        return table[byte() % std::size(table)];
    }

private:
    std::span<const uint8_t> rest_;
};

// Each fuzzer defines these two.

/// Inputs that the library accepts, from which the search starts.
std::vector<bytes> make_seeds();
void run(input in);

/// A broken promise is a finding, like a crash.
void require(bool holds, const char* promise);

inline bytes operator+(bytes front, std::span<const uint8_t> back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

inline bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace quarnel::fuzz
