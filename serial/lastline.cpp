// The line's settings remembered per name, a refused one told, and the
// line's part of the title ("ttyUSB0 115200 8N1").
#include "serial/lastline.h"

#include <cstdio>
#include <cstring>

#include "serial/port.h"
#include "serial/reconnect.h"
#include "serial/signals.h"
#include "session/settings.h"

// Keeps a line's rate and frame as text under the line's name, puts them back on the device, and
// builds title text from the same state. NameLine has to come first, since the kept settings and
// the title depend on szLineName. The copies briCurrent and lcCurrent change here after the device
// has taken a value, and RememberLineSettings stores what they hold. Changes to the title's state
// end in UpdateTitleText.
static ULONG fTitleLine;
static char szRefused[32];

// The position in the string is the value of bParity, so N is 0 and S is 4. ParseFrame relies on
// the same order to turn a letter back into its value.
static const char szParity[] = "NOEMS";
static PCSZ const apszStop[] = {"1", "1.5", "2"};

// "8N1", "5N1.5", "7E2": the frame as people write it.
static void FormatFrame(const LINECONTROL *plc, char *psz, ULONG cb) {
    // Data bits 7, parity 2 and stop bits code 2 give "7E2". A value out of range becomes a
    // question mark, which ParseFrame does not accept, so such a frame is not applied later.
    snprintf(psz, cb, "%u%c%s", (unsigned)plc->bDataBits,
             plc->bParity < 5 ? szParity[plc->bParity] : '?',
             plc->bStopBits < 3 ? apszStop[plc->bStopBits] : "?");
}

static BOOL ParseFrame(PCSZ psz, LINECONTROL *plc) {
    // The test of the second character matters: strchr also finds the terminating zero, so "8"
    // alone would pass as parity 5 and the stop bits would be read beyond the end.
    if (psz[0] < '5' || psz[0] > '8' || psz[1] == '\0') return FALSE;
    const char *pchParity = strchr(szParity, psz[1]);
    if (pchParity == NULL) return FALSE;
    for (BYTE i = 0; i < 3; i++) {
        // The whole rest must match, so "5N1.5" gives code 1 and "8N15" gives nothing. The
        // caller's structure is written only after a full match.
        if (strcmp(psz + 2, apszStop[i]) != 0) continue;
        plc->bDataBits = (BYTE)(psz[0] - '0');
        plc->bParity = (BYTE)(pchParity - szParity);
        plc->bStopBits = i;
        plc->fTransBreak = 0;
        return TRUE;
    }
    return FALSE;
}

// A name too long to keep whole stays unset: a cut one would be another line's.
static void SetLineName(PCSZ pszName) {
    if (strlen(pszName) < sizeof szLineName) strcpy(szLineName, pszName);
}

void NameLine(void) {
    if (szLineName[0] != '\0') return;  // a line across the network has its address
    char szPath[CCH_LINE_NAME + 8];
    char szDev[sizeof szPortName + 8];
    snprintf(szDev, sizeof szDev, "/dev/%s", szPortName);
    // The path is resolved first and then loses its "/dev/": "/dev/ttyUSB0" is kept as "ttyUSB0".
    // A name that resolves to a place outside /dev falls through to the question about the handle.
    if (fPortByName && szPortName[0] != '\0' &&
        DosQueryPathInfo(szDev, FIL_QUERYFULLNAME, szPath, sizeof szPath) == NO_ERROR &&
        strncmp(szPath, "/dev/", 5) == 0) {
        SetLineName(szPath + 5);
        return;
    }
    if (DosQueryHandleDevice(hfPort, sizeof szPath, szPath) == NO_ERROR) SetLineName(szPath);
}

BOOL LineSettingsKept(void) {
    return fPortByName && szLineName[0] != '\0' && strncmp(szLineName, "pts/", 4) != 0;
}

void ApplyLastLineSettings(void) {
    LONG lRate = QueryLineSettingInt("BitRate", 0);
    // Testing for above zero before the cast keeps a negative number from turning into a huge
    // rate. A rate already current causes no call to the device.
    if (lRate > 0 && (ULONG)lRate != briCurrent.ulCurrentRate) {
        BITRATEPARM parm;
        parm.ulRate = (ULONG)lRate;
        parm.bFraction = 0;
        BitRateInfo bri;
        memset(&bri, 0, sizeof bri);
        // The rate is read back because a driver may accept the call and still run at another
        // rate; only an exact match counts as taken.
        if (PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTSETBAUDRATE, &parm, sizeof parm, NULL, 0) ==
                NO_ERROR &&
            PortIoctl(hfPort, IOCTL_ASYNC, ASYNC_EXTGETBAUDRATE, NULL, 0, &bri, sizeof bri) ==
                NO_ERROR &&
            bri.ulCurrentRate == (ULONG)lRate)
            briCurrent.ulCurrentRate = (ULONG)lRate;
        else
            TellLineRefused((ULONG)lRate, NULL);
    }
    char szFrame[16];
    LINECONTROL lc;
    QueryLineSetting("LineControl", "", szFrame, sizeof szFrame);
    // Three bytes are compared, which leaves fTransBreak out: it is no part of the frame.
    if (ParseFrame(szFrame, &lc) && memcmp(&lc, &lcCurrent, 3) != 0) {
        if (SetLineControl(&lc) == NO_ERROR)
            memcpy(&lcCurrent, &lc, sizeof lcCurrent);
        else
            TellLineRefused(0, &lc);
    }
}

void RememberLineSettings(void) {
    // Cleared before the test below, so a setting that went through also ends the notice on a line
    // whose settings are not kept.
    szRefused[0] = '\0';
    if (LineSettingsKept()) {
        WriteLineSettingInt("BitRate", (LONG)briCurrent.ulCurrentRate);
        char szFrame[16];
        FormatFrame(&lcCurrent, szFrame, sizeof szFrame);
        WriteLineSetting("LineControl", szFrame);
    }
    // The title reads briCurrent and lcCurrent, so callers store the new value there before they
    // call this.
    UpdateTitleText();
}

void TellLineRefused(ULONG ulRate, const LINECONTROL *plc) {
    char szWhat[16];
    if (plc != NULL)
        FormatFrame(plc, szWhat, sizeof szWhat);
    else
        snprintf(szWhat, sizeof szWhat, "%lu", (unsigned long)ulRate);
    // There is room for one refusal: when rate and frame are both refused at the start, the
    // frame's text replaces the rate's.
    snprintf(szRefused, sizeof szRefused, "%s refused", szWhat);
    UpdateTitleText();
}

void LoadTitleChoice(void) { fTitleLine = QuerySettingInt("TitleLine", 0) != 0; }

void TitleLineChosen(HWND hwnd) {
    (void)hwnd;
    fTitleLine = !fTitleLine;
    WriteSettingInt("TitleLine", fTitleLine ? 1 : 0);
    UpdateTitleText();
}

USHORT TitleLineState(void) {
    if (szLineName[0] == '\0') return MIA_DISABLED;  // nothing to name
    return fTitleLine ? MIA_CHECKED : 0;
}

ULONG LineTitlePart(char *pszPart, ULONG cbPart) {
    if (!fTitleLine || szLineName[0] == '\0') return 0;
    char szFrame[16];
    FormatFrame(&lcCurrent, szFrame, sizeof szFrame);
    // For ttyUSB0 at 115200 with 8N1 the result is 18. A negative result from snprintf counts as
    // no part at all.
    int cch = snprintf(pszPart, cbPart, "%s %lu %s", szLineName,
                       (unsigned long)briCurrent.ulCurrentRate, szFrame);
    return cch < 0 ? 0 : (ULONG)cch;
}

ULONG RefusedTitlePart(char *pszPart, ULONG cbPart) {
    if (szRefused[0] == '\0') return 0;
    int cch = snprintf(pszPart, cbPart, "%s", szRefused);
    return cch < 0 ? 0 : (ULONG)cch;
}

ULONG CtsTitlePart(char *pszPart, ULONG cbPart) {
    if (!WaitingForCts()) return 0;
    int cch = snprintf(pszPart, cbPart, "waiting for CTS");
    return cch < 0 ? 0 : (ULONG)cch;
}
