/*
 * Derives each record's position from its index alone, counting in pairs under MBAFF.
 */
#include "picture/mb_neighbours.h"

namespace quarnel {

void mb_grid_number_records(const mb_grid& grid, int count) {
    for (int address = 0; address < count; ++address) {
        const int unit = grid.mbaff ? address / 2 : address;
        const int unit_row = unit / grid.width;
        mb_record& mb = grid.records[address];
        mb.address = address;
        mb.column = static_cast<int16_t>(unit % grid.width);
        // With MBAFF and width 10, address 23 is in pair 11: column 1, row 2 * 1 + 1 = 3.
        mb.row = static_cast<int16_t>(grid.mbaff ? 2 * unit_row + address % 2 : unit_row);
    }
}

}  // namespace quarnel
