// Rows for the tests of the history and the view over it: a row's text as
// the grid holds it, and numbered rows to scroll off the top.
#pragma once

#include <string>

#include "morvex.h"

// The row's cells without the blanks at its end.
inline std::string Cells(const CELL *pc) {
    std::string s;
    for (int i = 0; i < SCREEN_COLS; i++) s.push_back(pc[i]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Writes "row <n>" into the grid's top row, the one that scrolls off next.
inline void PutRow0(unsigned long long n) {
    std::string s = "row " + std::to_string(n);
    for (int i = 0; i < SCREEN_COLS; i++) achScreen[0][i] = i < (int)s.size() ? s[i] : ' ';
}
