// Clipboard text: the desktop's clipboard and X's selection, as code page
// 437 bytes with 0x0A between lines.
#include <malloc.h>

#include <algorithm>
#include <cstring>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/pm/application.h"
#include "platform/pm/cp437.h"

namespace {

// A text this long costs enough memory to be worth giving back at once.
constexpr ULONG CCH_BIG_TEXT = 1 << 20;

// Line ends and the other control bytes stay what they are: a copied text
// has line ends, and a pasted one may bring tabs. Cells are copied as they
// look, so no control byte a device left on the screen reaches the
// clipboard; their rows are joined with 0x0A alone.
QString TextOfBytes(PCSZ pch, ULONG cch, bool fCells) {
    QString text;
    text.reserve((qsizetype)cch);
    for (ULONG i = 0; i < cch; i++) {
        unsigned char b = (unsigned char)pch[i];
        if (fCells)
            text.append(b == 0x0A ? QChar(b) : QChar(pm::UnicodeOfCell(b)));
        else
            text.append(b < 0x20 ? QChar(b) : QChar(pm::UnicodeOfCp437(b)));
    }
    return text;
}

// Writes the bytes of a text to pb, at most one per UTF-16 unit of it, and
// returns how many.
ULONG BytesOfText(const QString &text, char *pb) {
    ULONG cb = 0;
    for (QChar c : text) {
        if (c.isLowSurrogate()) continue;  // one '?' for a character beyond the 16-bit range
        char16_t u = c.unicode();
        pb[cb++] = u < 0x20 ? (char)u : pm::Cp437OfUnicode(u);
    }
    return cb;
}

QClipboard *Clipboard() {
    pm::EnsureApplication();
    return QGuiApplication::clipboard();
}

// The text of a source, read from its owner once; empty when there is none.
QString SourceText(ULONG flSource) {
    QClipboard *clip = Clipboard();
    if (!clip) return QString();
    QClipboard::Mode mode = QClipboard::Clipboard;
    if (flSource & CLIP_SELECTION) {
        if (!clip->supportsSelection()) return QString();
        mode = QClipboard::Selection;
    }
    return clip->text(mode);
}

}  // namespace

BOOL WinSetClipbrdText(HAB, ULONG flTarget, PCSZ pchText, ULONG cchText) {
    QClipboard *clip = Clipboard();
    if (!clip || (pchText == nullptr && cchText != 0)) return FALSE;
    const QString text = (flTarget & CLIP_UTF8)
                             ? QString::fromUtf8(pchText, (qsizetype)cchText)
                             : TextOfBytes(pchText, cchText, (flTarget & CLIP_CELLS) != 0);
    if (flTarget & CLIP_CLIPBOARD) clip->setText(text, QClipboard::Clipboard);
    if ((flTarget & CLIP_SELECTION) && clip->supportsSelection())
        clip->setText(text, QClipboard::Selection);
    return TRUE;
}

PCH WinQueryClipbrdTextMem(HAB, ULONG flSource, PULONG pcch) {
    if (pcch != nullptr) *pcch = 0;
    PVOID pv = nullptr;
    ULONG cch = 0;
    {
        const QString text = SourceText(flSource);
        if (text.isEmpty() || pcch == nullptr ||
            DosAllocMem(&pv, (ULONG)text.size(), PAG_COMMIT | PAG_WRITE) != NO_ERROR)
            return nullptr;
        cch = BytesOfText(text, (char *)pv);
    }
    // Qt's copies of a big text (as it came from its owner, and as UTF-16)
    // are freed by now, but the C library would keep their room for the
    // process: it goes back to the system, as the text itself will.
    if (cch >= CCH_BIG_TEXT) malloc_trim(0);
    *pcch = cch;
    return (PCH)pv;
}
