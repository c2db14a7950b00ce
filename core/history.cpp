// The history ring: one static block of rows, filled a word at a time like
// the grid's own scroll, so that keeping a row costs a copy of 80 bytes and
// never an allocation.
#include <cstdint>

#include "core/cells.h"
#include "core/history.h"

alignas(CELLWORD) static CELL achHistory[HISTORY_ROWS][SCREEN_COLS];
std::atomic<uint64_t> cHistoryRows{0};

void KeepHistoryRow(const CELL *pcRow) {
    uint64_t ulRow = cHistoryRows.load(std::memory_order_relaxed);
    CopyCellRow(achHistory[ulRow % HISTORY_ROWS], pcRow);
    // Counted once the row is in place: a reader never sees a slot before
    // it was filled (a reader far behind may see one being refilled).
    cHistoryRows.store(ulRow + 1, std::memory_order_release);
}

const CELL *HistoryRow(uint64_t ulRow) {
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    if (ulRow >= cRows || cRows - ulRow > HISTORY_ROWS) return NULL;
    return &achHistory[ulRow % HISTORY_ROWS][0];
}
