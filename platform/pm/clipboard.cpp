// Clipboard text: the desktop's clipboard and X's selection, as code page
// 437 bytes with 0x0A between lines.
#include <algorithm>
#include <cstring>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/pm/internal.h"

namespace {

// Line ends and the other control bytes stay what they are: a copied text
// has line ends, and a pasted one may bring tabs.
QString TextOfBytes(PCSZ pch, ULONG cch) {
    QString text;
    text.reserve((qsizetype)cch);
    for (ULONG i = 0; i < cch; i++) {
        unsigned char b = (unsigned char)pch[i];
        text.append(b < 0x20 ? QChar(b) : QChar(pm::UnicodeOfCp437(b)));
    }
    return text;
}

std::string BytesOfText(const QString &text) {
    std::string bytes;
    bytes.reserve((size_t)text.size());
    QString run;
    for (QChar c : text) {
        if (c.isLowSurrogate()) continue;  // one '?' for a character beyond the 16-bit range
        if (c.unicode() < 0x20) {
            bytes += pm::ToCp437(run);
            run.clear();
            bytes.push_back((char)c.unicode());
        } else {
            run.append(c);
        }
    }
    bytes += pm::ToCp437(run);
    return bytes;
}

QClipboard *Clipboard() {
    pm::EnsureApplication();
    return QGuiApplication::clipboard();
}

}  // namespace

BOOL WinSetClipbrdText(HAB, ULONG flTarget, PCSZ pchText, ULONG cchText) {
    QClipboard *clip = Clipboard();
    if (!clip || (pchText == nullptr && cchText != 0)) return FALSE;
    const QString text = TextOfBytes(pchText, cchText);
    if (flTarget & CLIP_CLIPBOARD) clip->setText(text, QClipboard::Clipboard);
    if ((flTarget & CLIP_SELECTION) && clip->supportsSelection())
        clip->setText(text, QClipboard::Selection);
    return TRUE;
}

ULONG WinQueryClipbrdText(HAB, ULONG flSource, PCH pchBuffer, ULONG cchBufferMax) {
    QClipboard *clip = Clipboard();
    if (!clip) return 0;
    QClipboard::Mode mode = QClipboard::Clipboard;
    if (flSource & CLIP_SELECTION) {
        if (!clip->supportsSelection()) return 0;
        mode = QClipboard::Selection;
    }
    const std::string bytes = BytesOfText(clip->text(mode));
    if (pchBuffer != nullptr)
        memcpy(pchBuffer, bytes.data(), std::min<size_t>(bytes.size(), cchBufferMax));
    return (ULONG)bytes.size();
}
