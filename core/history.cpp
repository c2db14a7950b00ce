// The history ring: one static block of rows, filled a word at a time like
// the grid's own scroll, so that keeping a row costs a copy of 80 bytes and
// never an allocation.
#include <cstdint>

#include "core/history.h"

typedef uint64_t __attribute__((may_alias)) HISTWORD;
#define CELLS_PER_WORD 8
static_assert(SCREEN_COLS % CELLS_PER_WORD == 0, "rows are whole words");

alignas(8) static CELL achHistory[HISTORY_ROWS][SCREEN_COLS];
std::atomic<uint64_t> cHistoryRows{0};

void KeepHistoryRow(const CELL *pcRow) {
    uint64_t ulRow = cHistoryRows.load(std::memory_order_relaxed);
    const HISTWORD *pwFrom = reinterpret_cast<const HISTWORD *>(pcRow);
    HISTWORD *pwTo = reinterpret_cast<HISTWORD *>(&achHistory[ulRow % HISTORY_ROWS][0]);
    for (int i = 0; i < SCREEN_COLS / CELLS_PER_WORD; i++)
        __atomic_store_n(&pwTo[i], __atomic_load_n(&pwFrom[i], __ATOMIC_RELAXED), __ATOMIC_RELAXED);
    // Counted once the row is in place: a reader never sees a slot before
    // it was filled (a reader far behind may see one being refilled).
    cHistoryRows.store(ulRow + 1, std::memory_order_release);
}

const CELL *HistoryRow(uint64_t ulRow) {
    uint64_t cRows = cHistoryRows.load(std::memory_order_acquire);
    if (ulRow >= cRows || cRows - ulRow > HISTORY_ROWS) return NULL;
    return &achHistory[ulRow % HISTORY_ROWS][0];
}
