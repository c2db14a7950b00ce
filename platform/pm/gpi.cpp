// Presentation spaces, device contexts, the colour table and rectangle fills.
#include <algorithm>
#include <map>
#include <memory>

#include <QImage>
#include <QRect>

#include "platform/pm/calls.h"
#include "platform/pm/client.h"
#include "platform/pm/ps.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace pm {
namespace {

// Keeps the tables behind presentation space and device context handles, and fills rectangles
// through them. A call turns its handle into a space with FindPS, DrawTarget picks the picture and
// clip for that space, and NoteDrawn records or shows what changed. Colours stay as the program
// gave them and become RGB only when something is filled. The tables and the last-lookup cache are
// shared by these calls, so removing a space must also drop what refers to it.
struct SpaceRecord {
    PresentationSpace ps;
    FontState font;
};

// Drawing happens on the main thread only; the tables need no lock.
std::map<HPS, std::unique_ptr<SpaceRecord>> gSpaces;
std::map<HDC, HWND> gDcs;           // device context -> its window
std::map<HWND, HPS> gWindowSpaces;  // the cached space of CreateWindowPS
HPS gNextHps = 0x300;
HDC gNextHdc = 0x200;
// The space looked up last: painting asks for the same one call after call.
HPS gLastHps = 0;
PresentationSpace *gLastPs = nullptr;

HPS NewSpace(HWND hwnd) {
    auto rec = std::make_unique<SpaceRecord>();
    HPS hps = gNextHps++;
    rec->ps.hps = hps;
    rec->ps.hwnd = hwnd;
    // Points into the same heap record, so the address still holds after the record moves into the
    // map.
    rec->ps.font = &rec->font;
    gSpaces[hps] = std::move(rec);
    return hps;
}

void ResetAttributes(PresentationSpace *ps) {
    ps->clrFore = CLR_DEFAULT;
    ps->clrBack = CLR_DEFAULT;
    ps->lcid = LCID_DEFAULT;
    ps->charBox = SIZEF{};
}

}  // namespace

// The cached pointer stays good while other spaces come and go, because each record has its own
// allocation. Both handle and pointer are tested, since destroying a space clears the pointer
// alone.
PresentationSpace *FindPS(HPS hps) {
    if (hps == gLastHps && gLastPs) return gLastPs;
    auto it = gSpaces.find(hps);
    if (it == gSpaces.end()) return nullptr;
    gLastHps = hps;
    gLastPs = &it->second->ps;
    return gLastPs;
}

HPS CreateWindowPS(HWND hwnd) {
    // One cached space per window, handed out with default attributes each
    // time, like a micro space fetched for a paint.
    auto it = gWindowSpaces.find(hwnd);
    if (it != gWindowSpaces.end()) {
        if (PresentationSpace *ps = FindPS(it->second)) {
            ResetAttributes(ps);
            // Ends any paint state left from the last use: with painting off, DrawTarget ignores
            // the clip and allows the whole picture.
            ps->painting = false;
            ps->clip = QRect();
            ps->changed = QRect();
            return it->second;
        }
    }
    HPS hps = NewSpace(hwnd);
    gWindowSpaces[hwnd] = hps;
    return hps;
}

// A top byte of 1 marks a direct colour: 0x01FF8000 gives red 255, green 128, blue 0. A value that
// is neither direct nor listed yields the caller's default.
QRgb RgbFromColor(LONG lColor, QRgb rgbDefault) {
    if ((lColor & 0xFF000000L) == 0x01000000L)
        return qRgb((lColor >> 16) & 0xFF, (lColor >> 8) & 0xFF, lColor & 0xFF);
    switch (lColor) {
    case CLR_WHITE: return qRgb(255, 255, 255);
    case CLR_BLACK: return qRgb(0, 0, 0);
    case CLR_BLUE: return qRgb(0, 0, 255);
    case CLR_RED: return qRgb(255, 0, 0);
    case CLR_YELLOW: return qRgb(255, 255, 0);
    case CLR_DARKBLUE: return qRgb(0, 0, 128);
    case CLR_DARKRED: return qRgb(128, 0, 0);
    case CLR_DARKGREEN: return qRgb(0, 128, 0);
    case CLR_BROWN: return qRgb(128, 128, 0);
    default: return rgbDefault;
    }
}

// The space keeps only the pointer, so the image must outlive its use here. Null sends drawing
// back to the space's window.
void SetPSTarget(HPS hps, QImage *image) {
    if (PresentationSpace *ps = FindPS(hps)) ps->font->target = image;
}

// An image set with SetPSTarget wins over the window's own. Pending is set only for a client's
// image that is not handed out; otherwise the caller must draw at once. On a null return the clip
// is left untouched.
QImage *DrawTarget(PresentationSpace *ps, QRect *clip, Pending **pending) {
    if (pending) *pending = nullptr;
    QImage *image = ps->font->target;
    if (!image && ps->hwnd) {
        if (ClientState *cs = ClientOf(ps->hwnd)) {
            image = &cs->image;
            if (pending && !cs->handedOut) *pending = &cs->pending;
        }
    }
    if (!image || image->isNull()) return nullptr;
    QRect all = image->rect();
    *clip = ps->painting ? Meet(ps->clip, all) : all;
    return image;
}

// During a paint the area is only gathered in the space; outside one it is passed on at once.
// Drawing into a set target outside a paint reports nothing.
void NoteDrawn(PresentationSpace *ps, const QRect &rect) {
    if (rect.isEmpty()) return;
    if (ps->painting)
        ps->changed = Join(ps->changed, rect);
    else if (!ps->font->target && ps->hwnd)
        ShowChanged(ps->hwnd, rect);
}

}  // namespace pm

using pm::FindPS;
using pm::PresentationSpace;

HDC WinOpenWindowDC(HWND hwnd) {
    if (hwnd == NULLHANDLE || !pm::IsValidWindow(hwnd)) return NULLHANDLE;
    // The table is keyed by device context, so the window is searched for by value; asking again
    // returns the same handle.
    for (const auto &[hdc, owner] : pm::gDcs)
        if (owner == hwnd) return hdc;
    HDC hdc = pm::gNextHdc++;
    pm::gDcs[hdc] = hwnd;
    return hdc;
}

HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlPage, ULONG flOptions) {
    (void)hab;
    (void)psizlPage;
    HWND hwnd = NULLHANDLE;
    if (hdc != NULLHANDLE) {
        auto it = pm::gDcs.find(hdc);
        if (it == pm::gDcs.end()) return NULLHANDLE;
        // Only an associated space draws into the device's window.
        if (flOptions & GPIA_ASSOC) hwnd = it->second;
    }
    // Without GPIA_ASSOC the space has no window, and drawing fails until SetPSTarget gives it an
    // image.
    return pm::NewSpace(hwnd);
}

BOOL GpiDestroyPS(HPS hps) {
    auto it = pm::gSpaces.find(hps);
    if (it == pm::gSpaces.end()) return FALSE;
    for (auto w = pm::gWindowSpaces.begin(); w != pm::gWindowSpaces.end(); ++w)
        if (w->second == hps) {
            pm::gWindowSpaces.erase(w);
            break;
        }
    // Must go with the record, or FindPS would return a freed space for this handle.
    if (pm::gLastHps == hps) pm::gLastPs = nullptr;
    pm::gSpaces.erase(it);
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps) return FALSE;
    ps->clrFore = lColor;
    return TRUE;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps) return FALSE;
    ps->clrBack = lColor;
    return TRUE;
}

BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor) {
    PresentationSpace *ps = FindPS(hps);
    if (!ps || !prcl) return FALSE;
    QRect clip;
    pm::Pending *pending = nullptr;
    QImage *image = pm::DrawTarget(ps, &clip, &pending);
    if (!image) return FALSE;
    if (prcl->xRight <= prcl->xLeft || prcl->yTop <= prcl->yBottom) return TRUE;
    // Far-out coordinates are cut to the picture before converting, so
    // that the width and height cannot overflow.
    RECTL rc = *prcl;
    // Both edges stay within 1048576 of zero, so a width or height is at most 2097152.
    const LONG limit = 1 << 20;
    rc.xLeft = std::clamp(rc.xLeft, -limit, limit);
    rc.xRight = std::clamp(rc.xRight, -limit, limit);
    rc.yBottom = std::clamp(rc.yBottom, -limit, limit);
    rc.yTop = std::clamp(rc.yTop, -limit, limit);
    QRect area = pm::Meet(pm::QtRect(rc, image->height()), clip);
    if (area.isEmpty()) return TRUE;
    // Two steps of fallback: an unlisted fill colour takes the space's background, and an unlisted
    // background is white.
    QRgb background = pm::RgbFromColor(ps->clrBack, qRgb(255, 255, 255));
    QRgb rgb = pm::RgbFromColor(lColor, background);
    if (pending) {
        pm::DeferFill(pending, *image, area, rgb);
        pm::NoteDrawn(ps, area);
        return TRUE;
    }
    pm::FillPixels(*image, area, rgb);
    pm::NoteDrawn(ps, area);
    return TRUE;
}
