// Font records for the tests of the window's font list: a record of given
// metrics, a test list in place of the window's, the attributes asked for.
#pragma once

#include <cstdio>
#include <utility>
#include <vector>

#include "window/fonts.h"

namespace fontsupport {

inline FONTMETRICS Metrics(const char *pszFace, SHORT sNominal, LONG lEm, LONG lAve,
                           LONG lMatch = 0) {
    FONTMETRICS fm{};
    snprintf(fm.szFacename, sizeof fm.szFacename, "%s", pszFace);
    fm.sNominalPointSize = sNominal;
    fm.lEmHeight = lEm;
    fm.lAveCharWidth = lAve;
    fm.lMatch = lMatch;
    return fm;
}

// Puts a test font list in place of the window's for the life of the object.
class FontList {
public:
    explicit FontList(std::vector<FONTMETRICS> v) : records(std::move(v)) {
        pfmSaved = pfm;
        cFontsSaved = cFonts;
        pfm = records.empty() ? nullptr : records.data();
        cFonts = (LONG)records.size();
    }
    ~FontList() {
        pfm = pfmSaved;
        cFonts = cFontsSaved;
    }
    std::vector<FONTMETRICS> records;

private:
    PFONTMETRICS pfmSaved;
    LONG cFontsSaved;
};

inline FATTRS Wanted(const char *pszFace, LONG cx, LONG cy) {
    FATTRS fat{};
    snprintf(fat.szFacename, sizeof fat.szFacename, "%s", pszFace);
    fat.lAveCharWidth = cx;
    fat.lMaxBaselineExt = cy;
    fat.usCodePage = 850;  // something for MatchFont to clear
    fat.fsSelection = 7;
    return fat;
}

}  // namespace fontsupport

using namespace fontsupport;
