// The frame's menu bar, built from a menu template. Item attributes are
// the program's: Qt only shows them (a click never toggles a check mark by
// itself), and a chosen item reaches the client as WM_COMMAND.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstring>

#include "platform/pm/cp437.h"
#include "platform/pm/frame.h"
#include "platform/pm/menu.h"
#include "platform/pm/queue.h"
#include "platform/pm/resources.h"
#include "platform/pm/scale.h"
#include "platform/pm/windows.h"

namespace {

struct Item {
    QAction *action = nullptr;
    USHORT level = 0;
    USHORT attr = 0;
    std::string text;
};

struct Menu {
    QMenuBar *bar = nullptr;  // a frame's bar, or
    QMenu *popup = nullptr;   // a popup menu's menu
    std::map<USHORT, Item> items;
};

std::map<HWND, Menu> gMenus;

// "~" marks the mnemonic, "\t" starts the key hint, shown on the right
// without becoming a Qt shortcut: keys belong to the client.
QString ActionText(const std::string &text) {
    // Split before converting: the code page shows byte 0x09 as a glyph.
    size_t tab = text.find('\t');
    QString label = pm::FromWindowText(text.substr(0, tab));
    QString hint = tab == std::string::npos ? QString() : pm::FromWindowText(text.substr(tab + 1));
    label.replace("&", "&&");
    label.replace("~", "&");
    return hint.isEmpty() ? label : label + "\t" + hint;
}

void Apply(Item &item) {
    QAction *a = item.action;
    a->setEnabled(!(item.attr & MIA_DISABLED));
    bool checked = item.attr & MIA_CHECKED;
    if (checked) a->setCheckable(true);
    a->setChecked(checked);
    if (!checked) a->setCheckable(false);
}

Item *Find(HWND hwndMenu, USHORT id, bool includeSubmenus) {
    auto m = gMenus.find(hwndMenu);
    if (m == gMenus.end()) return nullptr;
    auto it = m->second.items.find(id);
    if (it == m->second.items.end()) return nullptr;
    if (!includeSubmenus && it->second.level != 0) return nullptr;
    return &it->second;
}

bool MenuMessage(HWND hwndMenu, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result) {
    switch (msg) {
    case MM_SETITEMATTR: {
        Item *item = Find(hwndMenu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
        if (!item) {
            *result = (MRESULT)FALSE;
            return true;
        }
        USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        item->attr = (USHORT)((item->attr & ~mask) | (value & mask));
        Apply(*item);
        *result = (MRESULT)TRUE;
        return true;
    }
    case MM_QUERYITEMATTR: {
        Item *item = Find(hwndMenu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
        *result = MRFROMSHORT(item ? (item->attr & SHORT1FROMMP(mp2)) : 0);
        return true;
    }
    default: return false;
    }
}

}  // namespace

namespace pm {
namespace {

// Makes the template's items in `top` (a menu bar or a popup menu) and the
// submenus under them; a chosen item reaches the owner's client (a frame)
// or the owner itself as WM_COMMAND.
void BuildItems(Menu &menu, HWND hwndMenu, HWND hwndOwner, const MENUTEMPLATE *tmpl, QWidget *top) {
    auto *bar = qobject_cast<QMenuBar *>(top);
    auto *popup = qobject_cast<QMenu *>(top);
    QMenu *open[4] = {nullptr, nullptr, nullptr, nullptr};  // submenu open at each level
    for (ULONG i = 0; i < tmpl->cItems; i++) {
        const MENUITEMTEMPLATE &t = tmpl->pItems[i];
        if (t.level > 3) continue;
        QMenu *container = t.level == 0 ? popup : open[t.level - 1];
        if (t.level > 0 && !container) continue;  // a submenu item with no submenu above
        QAction *action;
        QString text = ActionText(t.pszText ? t.pszText : "");
        if (t.afStyle & MIS_SEPARATOR) {
            if (container)
                container->addSeparator();
            else
                bar->addSeparator();
            continue;
        } else if (t.afStyle & MIS_SUBMENU) {
            QMenu *sub = container ? container->addMenu(text) : bar->addMenu(text);
            open[t.level] = sub;
            for (int l = t.level + 1; l < 4; l++) open[l] = nullptr;
            action = sub->menuAction();
        } else {
            action = container ? container->addAction(text) : bar->addAction(text);
            USHORT id = t.id;
            QObject::connect(action, &QAction::triggered, action, [hwndMenu, hwndOwner, id]() {
                // Qt toggled a checkable item on its own: put the program's state back.
                if (Item *item = Find(hwndMenu, id, true)) Apply(*item);
                HWND hwndTo = hwndOwner;
                if (FrameState *fs = FrameOf(hwndOwner)) hwndTo = fs->hwndClient;
                if (!hwndTo) return;
                // A user's choice is never dropped, even on a full queue.
                PostForced(hwndTo, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
            });
        }
        Item item;
        item.action = action;
        item.level = t.level;
        item.attr = t.afAttribute;
        item.text = t.pszText ? t.pszText : "";
        Apply(item);
        if (!menu.items.count(t.id)) menu.items[t.id] = item;
    }
}

HWND NewMenuWindow(HWND hwndParent, HWND hwndOwner, ULONG id) {
    Window *w = NewWindow(KIND_MENU);
    w->hwndParent = hwndParent;
    w->hwndOwner = hwndOwner;
    w->id = id;
    HWND hwndMenu = w->hwnd;
    w->builtin = [hwndMenu](ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result) {
        return MenuMessage(hwndMenu, msg, mp1, mp2, result);
    };
    return hwndMenu;
}

}  // namespace

HWND CreateFrameMenu(HWND hwndFrame, QWidget *frameWidget, ULONG idMenu, QMenuBar **pBar) {
    const MENUTEMPLATE *tmpl = FindMenuTemplate(idMenu);
    if (!tmpl) return 0;
    HWND hwndMenu = NewMenuWindow(hwndFrame, hwndFrame, FID_MENU);
    auto *bar = new QMenuBar(frameWidget);
    bar->setNativeMenuBar(false);
    bar->setProperty("hwnd", (uint)hwndMenu);
    FindWindow(hwndMenu)->widget = bar;
    Menu &menu = gMenus[hwndMenu];
    menu.bar = bar;
    BuildItems(menu, hwndMenu, hwndFrame, tmpl, bar);
    if (pBar) *pBar = bar;
    return hwndMenu;
}

void DestroyMenuState(HWND hwndMenu) { gMenus.erase(hwndMenu); }

QMenu *PopupMenuOf(HWND hwndMenu) {
    auto m = gMenus.find(hwndMenu);
    return m == gMenus.end() ? nullptr : m->second.popup;
}

QMenuBar *MenuBarOf(HWND hwndMenu) {
    auto m = gMenus.find(hwndMenu);
    return m == gMenus.end() ? nullptr : m->second.bar;
}

QAction *MenuItemAction(HWND hwndMenu, USHORT id) {
    Item *item = Find(hwndMenu, id, true);
    return item ? item->action : nullptr;
}

}  // namespace pm

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    (void)hmod;
    const MENUTEMPLATE *tmpl = pm::FindMenuTemplate(idMenu);
    if (!tmpl) return 0;
    HWND hwndMenu = pm::NewMenuWindow(hwndFrame, hwndFrame, idMenu);
    // A parent makes it a popup of the frame: Wayland shows no popup without one.
    auto *popup = new QMenu(pm::WidgetOf(hwndFrame));
    popup->setProperty("hwnd", (uint)hwndMenu);
    pm::Window *w = pm::FindWindow(hwndMenu);
    w->widget = popup;
    w->ownsWidget = true;
    Menu &menu = gMenus[hwndMenu];
    menu.popup = popup;
    pm::BuildItems(menu, hwndMenu, hwndFrame, tmpl, popup);
    return hwndMenu;
}

BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem,
                  ULONG fs) {
    QMenu *popup = pm::PopupMenuOf(hwndMenu);
    QWidget *parent = pm::WidgetOf(hwndParent);
    pm::Window *w = pm::FindWindow(hwndMenu);
    if (!popup || !parent || !w) return FALSE;
    // Chosen items go to the owner given now.
    if (hwndOwner != w->hwndOwner) {
        popup->clear();
        Menu &menu = gMenus[hwndMenu];
        // The marks set before this first showing stay what they were.
        std::map<USHORT, USHORT> attrs;
        for (const auto &[id, item] : menu.items) attrs[id] = item.attr;
        menu.items.clear();
        w->hwndOwner = hwndOwner;
        const MENUTEMPLATE *tmpl = pm::FindMenuTemplate(w->id);
        if (tmpl) pm::BuildItems(menu, hwndMenu, hwndOwner, tmpl, popup);
        for (auto &[id, item] : menu.items) {
            auto it = attrs.find(id);
            if (it == attrs.end() || !item.action) continue;
            item.attr = it->second;
            Apply(item);
        }
    }
    // Program coordinates (device pixels, y upward from the lower left) to
    // the parent's logical ones.
    const int height = pm::ToDevice(parent->height());
    const qreal ratio = pm::PixelRatio();
    QPoint at((int)(x / ratio), (int)((height - 1 - y) / ratio));
    (void)idItem;
    (void)fs;
    popup->popup(parent->mapToGlobal(at));
    return TRUE;
}
