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
#include "platform/pm/windows.h"

namespace {

struct Item {
    QAction *action = nullptr;
    USHORT level = 0;
    USHORT attr = 0;
    std::string text;
};

struct Menu {
    QMenuBar *bar = nullptr;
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

HWND CreateFrameMenu(HWND hwndFrame, QWidget *frameWidget, ULONG idMenu, QMenuBar **pBar) {
    const MENUTEMPLATE *tmpl = FindMenuTemplate(idMenu);
    if (!tmpl) return 0;
    Window *w = NewWindow(KIND_MENU);
    w->hwndParent = hwndFrame;
    w->hwndOwner = hwndFrame;
    w->id = FID_MENU;
    HWND hwndMenu = w->hwnd;
    auto *bar = new QMenuBar(frameWidget);
    bar->setNativeMenuBar(false);
    bar->setProperty("hwnd", (uint)hwndMenu);
    w->widget = bar;
    Menu &menu = gMenus[hwndMenu];
    menu.bar = bar;

    QMenu *open[4] = {nullptr, nullptr, nullptr, nullptr};  // submenu open at each level
    for (ULONG i = 0; i < tmpl->cItems; i++) {
        const MENUITEMTEMPLATE &t = tmpl->pItems[i];
        if (t.level > 3) continue;
        QMenu *container = t.level == 0 ? nullptr : open[t.level - 1];
        if (t.level > 0 && !container) continue;  // a submenu item with no submenu above
        QAction *action;
        if (t.afStyle & MIS_SEPARATOR) {
            if (container)
                container->addSeparator();
            else
                bar->addSeparator();
            continue;
        } else if (t.afStyle & MIS_SUBMENU) {
            QMenu *sub = container ? container->addMenu(ActionText(t.pszText ? t.pszText : ""))
                                   : bar->addMenu(ActionText(t.pszText ? t.pszText : ""));
            open[t.level] = sub;
            for (int l = t.level + 1; l < 4; l++) open[l] = nullptr;
            action = sub->menuAction();
        } else {
            QString text = ActionText(t.pszText ? t.pszText : "");
            action = container ? container->addAction(text) : bar->addAction(text);
            USHORT id = t.id;
            QObject::connect(action, &QAction::triggered, action, [hwndMenu, hwndFrame, id]() {
                // Qt toggled a checkable item on its own: put the program's state back.
                if (Item *item = Find(hwndMenu, id, true)) Apply(*item);
                FrameState *fs = FrameOf(hwndFrame);
                if (!fs || !fs->hwndClient) return;
                // A user's choice is never dropped, even on a full queue.
                PostForced(fs->hwndClient, WM_COMMAND, MPFROMSHORT(id),
                           MPFROM2SHORT(CMDSRC_MENU, TRUE));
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
    w->builtin = [hwndMenu](ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result) {
        return MenuMessage(hwndMenu, msg, mp1, mp2, result);
    };
    if (pBar) *pBar = bar;
    return hwndMenu;
}

void DestroyMenuState(HWND hwndMenu) { gMenus.erase(hwndMenu); }

QMenuBar *MenuBarOf(HWND hwndMenu) {
    auto m = gMenus.find(hwndMenu);
    return m == gMenus.end() ? nullptr : m->second.bar;
}

QAction *MenuItemAction(HWND hwndMenu, USHORT id) {
    Item *item = Find(hwndMenu, id, true);
    return item ? item->action : nullptr;
}

}  // namespace pm
