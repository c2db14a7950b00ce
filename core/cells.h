// The grid's cells a word at a time: the grid, the history ring and the
// painter move or take eight cells per access instead of one. Each access
// is a relaxed atomic, so it stays whole between the threads, and the word
// type may alias the cells. Rows are whole words and start on a word.
#pragma once

#include <cstdint>

#include "morvex.h"

typedef uint64_t __attribute__((may_alias)) CELLWORD;
#define CELLS_PER_WORD 8
#define WORDS_PER_ROW (SCREEN_COLS / CELLS_PER_WORD)
static_assert(sizeof(CELL) == 1, "a cell is one byte");
static_assert(SCREEN_COLS % CELLS_PER_WORD == 0, "rows are whole words");

// Copies a row of cells, word by word from the left; both rows word-aligned.
inline void CopyCellRow(CELL *pcTo, const CELL *pcFrom) {
    CELLWORD *pwTo = reinterpret_cast<CELLWORD *>(pcTo);
    const CELLWORD *pwFrom = reinterpret_cast<const CELLWORD *>(pcFrom);
    // Unrolled: the loop's own counting would otherwise cost as much as the
    // moves.
#pragma GCC unroll 10
    for (int w = 0; w < WORDS_PER_ROW; ++w)
        __atomic_store_n(&pwTo[w], __atomic_load_n(&pwFrom[w], __ATOMIC_RELAXED), __ATOMIC_RELAXED);
}
