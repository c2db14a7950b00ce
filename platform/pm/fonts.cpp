// Font enumeration and logical fonts. Every face is offered at a range of
// pixel sizes with the metrics Qt measures for it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>

#include "platform/pm/fonts.h"
#include "platform/pm/ps.h"
#include "platform/pm/scale.h"

namespace pm {
namespace {

constexpr const char *kSystemFace = "System VIO";
constexpr int kMinPixels = 6;
constexpr int kMaxPixels = 48;

struct Enumeration {
    std::vector<FontEntry> fonts;
    std::map<LONG, size_t> byMatch;
};

void CopyName(char (&dst)[32], const std::string &src) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src.data(), std::min<size_t>(src.size(), sizeof dst - 1));
}

QString SystemFamily() {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("DejaVu Sans Mono")))
        return QStringLiteral("DejaVu Sans Mono");
    for (const QString &family : families)
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            return family;
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// Fonts are sized in device pixels: a scaled desktop's resolution is its
// logical one times the scale.
int ScreenDpi() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        int dpi = int(std::lround(screen->logicalDotsPerInchY() * PixelRatio()));
        if (dpi > 0) return dpi;
    }
    return 96;
}

// A face's sizes are all measured through one font matched once: matching
// a font (fontconfig's substitutions and rendering options) costs far more
// than sizing the matched one, and would be paid for every size of every
// face before the window's first picture. The metrics are Qt's own for
// that font at that size, rounded as QFontMetrics rounds them.
void AddFace(Enumeration &e, const std::string &face, const QString &family, int dpi,
             int maxPixels) {
    QFont font(family);
    font.setPixelSize(kMinPixels);
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return;
    const QList<quint32> glyphM = raw.glyphIndexesForString(QStringLiteral("M"));
    for (int px = kMinPixels; px <= maxPixels; ++px) {
        raw.setPixelSize(px);
        const QList<QPointF> advance = raw.advancesForGlyphIndexes(glyphM);
        const qreal widthM = advance.isEmpty() ? 0 : advance.first().x();
        const LONG ascent = qRound(raw.ascent()), descent = qRound(raw.descent());
        FontEntry entry{};
        FONTMETRICS &fm = entry.fm;
        CopyName(fm.szFacename, face);
        CopyName(fm.szFamilyname, family.toStdString());
        fm.usCodePage = 437;
        fm.lEmHeight = px;
        fm.lXHeight = qRound(raw.xHeight());
        fm.lMaxAscender = ascent;
        fm.lMaxDescender = descent;
        fm.lMaxBaselineExt = ascent + descent;
        fm.lInternalLeading = std::max<LONG>(0, fm.lMaxBaselineExt - px);
        fm.lExternalLeading = std::max<LONG>(0, qRound(raw.leading()));
        fm.lAveCharWidth = std::max<LONG>(1, LONG(std::ceil(widthM - 0.01)));
        fm.lMaxCharInc = std::max<LONG>(fm.lAveCharWidth, qRound(raw.maxCharWidth()));
        fm.sXDeviceRes = SHORT(dpi);
        fm.sYDeviceRes = SHORT(dpi);
        fm.sNominalPointSize = SHORT(std::lround(px * 720.0 / dpi));
        fm.fsType = FM_TYPE_FIXED;
        fm.lMatch = LONG(e.fonts.size() + 1);
        entry.family = family;
        entry.pixels = px;
        e.byMatch[fm.lMatch] = e.fonts.size();
        e.fonts.push_back(entry);
    }
}

// Built once, on the first query, and kept for the process so that lMatch
// numbers stay valid. Needs the GUI application object.
const Enumeration *Fonts() {
    static std::unique_ptr<Enumeration> cached;
    if (cached) return cached.get();
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return nullptr;
    auto e = std::make_unique<Enumeration>();
    const int dpi = ScreenDpi();
    std::vector<std::pair<std::string, QString>> faces{{kSystemFace, SystemFamily()}};
    for (const QString &family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family) || QFontDatabase::isPrivateFamily(family))
            continue;
        std::string name = family.toStdString();
        if (name.empty() || name.size() > 31 || name == kSystemFace) continue;
        faces.emplace_back(name, family);
    }
    // Cells of a scaled desktop are as many device pixels larger.
    const int maxPixels = std::max(kMaxPixels, int(std::lround(kMaxPixels * PixelRatio())));
    // Sized once: grown by doubling, the list left twice its size touched.
    e->fonts.reserve(faces.size() * size_t(maxPixels - kMinPixels + 1));
    for (const auto &[name, family] : faces) {
        // "System VIO" is one of the installed faces: its sizes are measured
        // once and offered under both names.
        const size_t first = e->fonts.size();
        // clang before 16 lets no lambda name a structured binding.
        const auto &wanted = family;
        auto same = std::find_if(e->fonts.begin(), e->fonts.end(),
                                 [&](const FontEntry &f) { return f.family == wanted; });
        if (same == e->fonts.end()) {
            AddFace(*e, name, family, dpi, maxPixels);
            continue;
        }
        const size_t from = size_t(same - e->fonts.begin());
        for (size_t i = from; i < first && e->fonts[i].family == family; ++i) {
            FontEntry entry = e->fonts[i];
            CopyName(entry.fm.szFacename, name);
            entry.fm.lMatch = LONG(e->fonts.size() + 1);
            e->byMatch[entry.fm.lMatch] = e->fonts.size();
            e->fonts.push_back(entry);
        }
    }
    cached = std::move(e);
    return cached.get();
}

const FontEntry *ByMatch(LONG lMatch) {
    const Enumeration *e = Fonts();
    if (!e) return nullptr;
    auto it = e->byMatch.find(lMatch);
    return it == e->byMatch.end() ? nullptr : &e->fonts[it->second];
}

// The largest size of the face whose cell fits cy x cx; the smallest size
// when none fits. An unknown face falls back to "System VIO".
LONG FitFont(const char *face, LONG cy, LONG cx) {
    const Enumeration *e = Fonts();
    if (!e || e->fonts.empty()) return 0;
    auto pick = [&](const char *name) -> LONG {
        const FontEntry *best = nullptr, *smallest = nullptr;
        for (const FontEntry &f : e->fonts) {
            if (std::strcmp(f.fm.szFacename, name) != 0) continue;
            if (!smallest || f.pixels < smallest->pixels) smallest = &f;
            if (f.fm.lMaxBaselineExt <= cy && f.fm.lAveCharWidth <= cx &&
                (!best || f.pixels > best->pixels))
                best = &f;
        }
        if (best) return best->fm.lMatch;
        return smallest ? smallest->fm.lMatch : 0;
    };
    LONG match = pick(face);
    return match ? match : pick(kSystemFace);
}

// The font drawing in the space uses now, chosen afresh.
const FontEntry *ChooseFont(const PresentationSpace *ps) {
    if (ps->lcid != LCID_DEFAULT) {
        auto it = ps->font->logFonts.find(ps->lcid);
        if (it != ps->font->logFonts.end())
            if (const FontEntry *f = ByMatch(it->second)) return f;
    }
    LONG cy = FIXEDINT(ps->charBox.cy), cx = FIXEDINT(ps->charBox.cx);
    if (cy <= 0 || cx <= 0) {
        cy = kDefaultCellHeight;
        cx = kDefaultCellWidth;
    }
    return ByMatch(FitFont(kSystemFace, cy, cx));
}

}  // namespace

// The font that drawing in this space uses now: the one chosen last while
// nothing that chooses it changed.
const FontEntry *SelectedFont(const PresentationSpace *ps) {
    FontState *state = ps->font;
    if (state->selected && state->selectedLcid == ps->lcid &&
        state->selectedBox.cx == ps->charBox.cx && state->selectedBox.cy == ps->charBox.cy)
        return state->selected;
    const FontEntry *f = ChooseFont(ps);
    state->selected = f;
    state->selectedLcid = ps->lcid;
    state->selectedBox = ps->charBox;
    return f;
}

}  // namespace pm

using pm::FindPS;
using pm::PresentationSpace;

LONG GpiQueryFonts(HPS hps, ULONG flOptions, PCSZ pszFacename, PLONG plReqFonts,
                   LONG lMetricsLength, PFONTMETRICS afmMetrics) {
    if (!FindPS(hps) || !plReqFonts || lMetricsLength < 0) return GPI_ALTERROR;
    const pm::Enumeration *e = pm::Fonts();
    if (!(flOptions & QF_PUBLIC) || !e) return afmMetrics ? (*plReqFonts = 0, 0) : 0;
    std::vector<const FONTMETRICS *> matches;
    for (const pm::FontEntry &f : e->fonts)
        if (!pszFacename || !*pszFacename || std::strcmp(f.fm.szFacename, pszFacename) == 0)
            matches.push_back(&f.fm);
    if (!afmMetrics) return LONG(matches.size());
    LONG want = std::max<LONG>(0, *plReqFonts);
    LONG n = std::min<LONG>(want, LONG(matches.size()));
    const size_t stride = size_t(lMetricsLength);
    const size_t copy = std::min(stride, sizeof(FONTMETRICS));
    auto *out = reinterpret_cast<unsigned char *>(afmMetrics);
    for (LONG i = 0; i < n; ++i) std::memcpy(out + size_t(i) * stride, matches[size_t(i)], copy);
    *plReqFonts = n;
    return LONG(matches.size()) - n;
}

LONG GpiCreateLogFont(HPS hps, const char *pName, LONG lLcid, PFATTRS pfat) {
    (void)pName;
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pfat || pfat->usRecordLength != sizeof(FATTRS) || lLcid < 1 || lLcid > 254)
        return GPI_ERROR;
    LONG match = 0;
    if (pfat->lMatch != 0 && pm::ByMatch(pfat->lMatch)) match = pfat->lMatch;
    if (!match) {
        char face[32];
        std::memcpy(face, pfat->szFacename, sizeof face);
        face[31] = 0;
        LONG cy = pfat->lMaxBaselineExt > 0 ? pfat->lMaxBaselineExt : pm::kDefaultCellHeight;
        LONG cx = pfat->lAveCharWidth > 0 ? pfat->lAveCharWidth : pm::kDefaultCellWidth;
        match = pm::FitFont(face, cy, cx);
    }
    if (!match) return GPI_ERROR;
    ps->font->logFonts[lLcid] = match;
    ps->font->selected = nullptr;  // the id may be the one selected
    return GPI_OK;
}

BOOL GpiSetCharSet(HPS hps, LONG llcid) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps) return FALSE;
    if (llcid == ps->lcid) return TRUE;  // checked when it was set
    if (llcid != LCID_DEFAULT && !ps->font->logFonts.count(llcid)) return FALSE;
    ps->lcid = llcid;
    return TRUE;
}

BOOL GpiSetCharBox(HPS hps, const SIZEF *psizfxBox) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !psizfxBox) return FALSE;
    ps->charBox = *psizfxBox;
    return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !pfmMetrics || lMetricsLength < 0) return FALSE;
    const pm::FontEntry *f = pm::SelectedFont(ps);
    if (!f) return FALSE;
    std::memcpy(pfmMetrics, &f->fm, std::min<size_t>(size_t(lMetricsLength), sizeof(FONTMETRICS)));
    return TRUE;
}
