// Font enumeration, logical fonts and positioned text output.
#include "platform/pm/gpi_internal.h"
#include "platform/pm/internal.h"

LONG GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts, LONG lMetricsLength,
                   PFONTMETRICS afmMetrics) {
    (void)hps; (void)flOptions; (void)pszFacename; (void)lMetricsLength; (void)afmMetrics;
    if (plReqFonts)
        *plReqFonts = 0;
    return GPI_ALTERROR;
}

LONG GpiCreateLogFont(HPS hps, const char *pName, LONG lLcid, PFATTRS pfat) {
    (void)hps; (void)pName; (void)lLcid; (void)pfat;
    return GPI_ERROR;
}

BOOL GpiSetCharSet(HPS hps, LONG llcid) {
    (void)hps; (void)llcid;
    return FALSE;
}

BOOL GpiSetCharBox(HPS hps, const SIZEF *psizfxBox) {
    (void)hps; (void)psizfxBox;
    return FALSE;
}

LONG GpiCharStringPosAt(HPS hps, const POINTL *pptlStart, const RECTL *prclRect, ULONG flOptions,
                        LONG lCount, const char *pchString, const LONG *alAdx) {
    (void)hps; (void)pptlStart; (void)prclRect; (void)flOptions; (void)lCount; (void)pchString;
    (void)alAdx;
    return GPI_ERROR;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    (void)hps; (void)lMetricsLength; (void)pfmMetrics;
    return FALSE;
}
