// The sink that prices bins instead of coding them. It has the operations of cabac_engine.
#pragma once

#include <cstdint>

#include "entropy/cabac_tables.h"

namespace quarnel {

class cabac_estimator {
public:
    void cabac_encode_decision(cabac_state& context, unsigned bin) {
        const unsigned state = static_cast<unsigned>(context);
        price_ += cabac_bin_price[state][bin];
        context = cabac_next_state[state][bin];
    }

    void cabac_encode_bypass(uint32_t, int count) { price_ += uint64_t{1} * count << price_fraction_bits; }
    void cabac_encode_terminate() { price_ += terminate_price; }

    /// The sum so far, rounded to whole bits.
    int position() const {
        return static_cast<int>((price_ + (1 << (price_fraction_bits - 1))) >> price_fraction_bits);
    }

private:
    /// A terminating bin of value 0 is priced as a nearly certain symbol.
    static constexpr uint32_t terminate_price = symbol_prices[61][0];

    uint64_t price_ = 0;  ///< the largest macroblocks overflow 32 bits
};

}  // namespace quarnel
