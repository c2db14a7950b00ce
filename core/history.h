// The rows that scrolled off the top of the grid, kept in a ring.
#pragma once

#include <cstdint>

#include "morvex.h"

#define HISTORY_ROWS 10000

// Called by the grid's scroll (the receive thread) with row 0 before it
// goes: copies it into the ring, over the oldest row once the ring is full.
void KeepHistoryRow(const CELL *pcRow);
// Rows kept since the start; the ring holds the last HISTORY_ROWS of them.
// 64 bits: a session that runs for weeks at full speed passes 2^32 rows, and
// the ring's slot of a row must not jump when the count wraps.
extern std::atomic<uint64_t> cHistoryRows;  // release on store, acquire on load
// Row n (counted from the start) of the history, if the ring still holds
// it; NULL otherwise.
const CELL *HistoryRow(uint64_t ulRow);
