/*
 * Builds a Qt pop-up menu from menu XML and offers a Win32-style interface over it, where items
 * are addressed by position or by the command id stored in each action's data. Build picks the
 * root element, Fill turns item elements into actions and submenus recursively, and a style sheet
 * made from the root's attributes sets the look. The other methods work on the held QMenu and do
 * nothing, or return a failure value, until a load has succeeded. TrackPopupMenu shows the menu,
 * or takes a queued test answer, and then either returns the chosen id or sends it to the owner as
 * WM_COMMAND.
 */
#include "toolkit/SMenu.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLog.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SSkin.h"
#include "toolkit/SXmlNode.h"

#include <QMenu>
#include <QPainter>

namespace toolkit {

namespace {

// Element names are matched without regard to case, so "Item" and "ITEM" both count.
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// What every level of the recursion shares: the translation context and the skin whose frames
// serve as item icons.
struct MenuLook
{
    QString context;
    SSkinObj* icons = nullptr;
};

void Fill(QMenu& menu, const SXmlNode& node, const MenuLook& look)
{
    SApplication* app = SApplication::Instance();
    for (const auto& child : node.children) {
        if (Is(child->name, "sep") || Is(child->name, "separator")) {
            menu.addSeparator();
            continue;
        }
        if (!Is(child->name, "item"))
            continue;
        // The text attribute wins over the element's own text, which is trimmed of the XML
        // indentation around it.
        QString text = child->HasAttribute(u"text") ? child->Attribute(u"text") : child->text.trimmed();
        // Without an application instance the text is shown raw; otherwise "@string/" references
        // are resolved and anything else is translated under the root's context.
        if (app)
            text = text.startsWith(QLatin1String("@string/")) ? app->ResolveString(text)
                                                              : app->Translate(look.context, text);
        // A missing or non-numeric id gives 0, the same value separators report in ItemIds.
        const int id = child->Attribute(u"id").toInt();
        // An item with children becomes a submenu; its id goes on the submenu's action so Find can
        // reach it by command.
        if (!child->children.empty()) {
            QMenu* sub = menu.addMenu(text);
            sub->menuAction()->setData(id);
            Fill(*sub, *child, look);
            continue;
        }
        QAction* action = menu.addAction(text);
        action->setData(id);
        if (look.icons && child->HasAttribute(u"icon")) {
            const QSize size = look.icons->GetSkinSize();
            if (!size.isEmpty()) {
                // The pixmap has twice the skin size at ratio 2, so a 16x16 skin draws into 32x32
                // pixels yet shows at 16x16 logical size.
                QPixmap pm(size * 2);
                pm.setDevicePixelRatio(2.0);
                pm.fill(Qt::transparent);
                QPainter painter(&pm);
                look.icons->Draw(painter, QRect(QPoint(0, 0), size), child->Attribute(u"icon").toInt());
                painter.end();
                action->setIcon(QIcon(pm));
            }
        }
        // A disable value that does not parse counts as false and leaves the item enabled.
        if (child->HasAttribute(u"disable"))
            action->setEnabled(!attr::ToBool(child->Attribute(u"disable")).value_or(false));
        // Only a true check makes the item checkable; other items stay plain actions.
        if (child->HasAttribute(u"check") && attr::ToBool(child->Attribute(u"check")).value_or(false)) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

// Depth-first: a submenu's own id comes first, then all of its items, before the next sibling.
void Collect(const QMenu& menu, QList<int>& ids)
{
    for (QAction* a : menu.actions()) {
        ids.append(a->isSeparator() ? 0 : a->data().toInt());
        if (a->menu())
            Collect(*a->menu(), ids);
    }
}

} // namespace

SMenu::SMenu() = default;
SMenu::~SMenu() = default;

bool SMenu::LoadMenu(const QString& resourceName)
{
    SApplication* app = SApplication::Instance();
    if (!app)
        return false;
    auto doc = app->LoadXml(resourceName);
    // m_menu is replaced only when Build succeeds, so a failed load keeps any menu loaded before.
    return doc && Build(*doc);
}

bool SMenu::LoadMenuFromText(const QString& xml)
{
    auto doc = SXmlNode::Parse(xml, QStringLiteral("menu text"));
    return doc && Build(*doc);
}

bool SMenu::Build(const SXmlNode& doc)
{
    // The menu element itself, or (the edit menu) any element holding items.
    const SXmlNode* root = &doc;
    // Accepts a document whose root is the menu element or directly holds items; otherwise falls
    // back to a menu child of the root.
    if (!Is(doc.name, "menu") && !doc.Child(u"item")) {
        root = doc.Child(u"menu");
        if (!root) {
            qCWarning(lcToolkit) << "menu XML without a menu element";
            return false;
        }
    }
    SApplication* app = SApplication::Instance();
    auto menu = std::make_unique<QMenu>();
    MenuLook look;
    look.context = root->Attribute(u"trCtx");
    if (app && root->HasAttribute(u"iconSkin"))
        look.icons = app->GetSkin(root->Attribute(u"iconSkin"));
    Fill(*menu, *root, look);

    // The menu's look comes from its attributes; the dark theme where unset.
    auto color = [&](const char* attrName, const QString& fallback) {
        const QString v = root->Attribute(QString::fromLatin1(attrName));
        if (v.isEmpty())
            return fallback;
        auto c = app ? app->ParseColor(v) : attr::ToColor(v);
        return c ? c->name(QColor::HexArgb) : fallback;
    };
    // A maxWidth of 0 means no maximum is set.
    const int itemHeight = attr::ToInt(root->Attribute(u"itemHeight")).value_or(25);
    const int textMargin = attr::ToInt(root->Attribute(u"textMargin")).value_or(8);
    const int minWidth = attr::ToInt(root->Attribute(u"minWidth")).value_or(110);
    const int maxWidth = attr::ToInt(root->Attribute(u"maxWidth")).value_or(0);
    const QString text = color("colorText", QStringLiteral("#CCCCCC"));
    // The selected text colour defaults to the normal text colour.
    const QString textSel = color("colorTextSel", text);
    // Qt sizes menu rows from their padding: split what the font leaves of the row height.
    const QFont font = app ? app->DefaultFont() : menu->font();
    // With a row height of 25 and a font 17 pixels high, each side gets (25 - 17) / 2 = 4 pixels;
    // a font taller than the row gives 0.
    const int vpad = qMax(0, (itemHeight - QFontMetrics(font).height()) / 2);
    const QString sheet =
        QStringLiteral("QMenu { background: #1F1F1F; border: 1px solid #3D3D3D; color: %1;"
                       " padding: 2px; }"
                       "QMenu::item { padding: %2px %3px %2px %3px; }"
                       "QMenu::item:selected { background: #3D3D3D; color: %4; }"
                       "QMenu::item:disabled { color: #6A6A6A; }"
                       "QMenu::separator { height: 1px; background: #3D3D3D; margin: 3px 4px; }")
            .arg(text)
            .arg(vpad)
            .arg(textMargin)
            .arg(textSel);
    menu->setStyleSheet(sheet);
    menu->setMinimumWidth(minWidth);
    if (maxWidth > 0)
        menu->setMaximumWidth(qMax(minWidth, maxWidth));
    menu->setFont(font);
    m_menu = std::move(menu);
    return true;
}

int SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int)
{
    if (!m_menu)
        return 0;
    int id = 0;
    // Take consumes the queued answer, so each answer serves one popup; a negative answer counts
    // as no choice.
    if (auto answer = SModalAnswers::Take()) {
        // A test chose already; the menu is not shown.
        id = qMax(0, (*answer)(nullptr));
    } else {
        // exec blocks until the menu closes and yields null when it is dismissed without a choice.
        QAction* chosen = m_menu->exec(QPoint(x, y));
        id = chosen ? chosen->data().toInt() : 0;
    }
    if (flags & TPM_RETURNCMD)
        return id;
    // The id goes in the low word of wParam, cut to 16 bits; nothing is sent when nothing was
    // chosen or there is no owner.
    if (id != 0 && owner != 0)
        SendMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<quint16>(id), 0), 0);
    return id != 0 ? 1 : 0;
}

int SMenu::GetMenuItemCount() const
{
    // Counts top-level actions only, separators and submenu entries included; -1 tells that no
    // menu is loaded.
    return m_menu ? static_cast<int>(m_menu->actions().size()) : -1;
}

QAction* SMenu::Find(UINT item, UINT flags) const
{
    if (!m_menu)
        return nullptr;
    if (flags & MF_BYPOSITION) {
        const auto actions = m_menu->actions();
        // By position only the top level is indexed.
        return item < static_cast<UINT>(actions.size()) ? actions[static_cast<int>(item)] : nullptr;
    }
    // By command the search is breadth-first over all submenus, so the shallowest match wins;
    // items loaded without an id carry 0, and command 0 finds the first of them.
    QList<QMenu*> pending{m_menu.get()};
    while (!pending.isEmpty()) {
        QMenu* m = pending.takeFirst();
        for (QAction* a : m->actions()) {
            if (!a->isSeparator() && a->data().toInt() == static_cast<int>(item))
                return a;
            if (a->menu())
                pending.append(a->menu());
        }
    }
    return nullptr;
}

bool SMenu::DeleteMenu(UINT item, UINT flags)
{
    QAction* a = Find(item, flags);
    if (!a)
        return false;
    if (QMenu* sub = a->menu()) {
        delete sub; // takes its own action along
        return true;
    }
    // The action is detached from every menu showing it before it is destroyed.
    for (QObject* o : a->associatedObjects()) {
        if (auto* m = qobject_cast<QMenu*>(o))
            m->removeAction(a);
    }
    delete a;
    return true;
}

bool SMenu::ModifyMenuString(UINT item, UINT flags, const QString& text)
{
    QAction* a = Find(item, flags);
    if (!a)
        return false;
    a->setText(text);
    return true;
}

QString SMenu::GetMenuString(UINT item, UINT flags) const
{
    QAction* a = Find(item, flags);
    return a ? a->text() : QString();
}

bool SMenu::EnableItem(int id, bool enable)
{
    QAction* a = Find(static_cast<UINT>(id), MF_BYCOMMAND);
    if (!a)
        return false;
    a->setEnabled(enable);
    return true;
}

void SMenu::InsertItem(int beforeId, int id, const QString& text)
{
    if (!m_menu)
        return;
    QAction* before = Find(static_cast<UINT>(beforeId), MF_BYCOMMAND);
    // The new item goes into the menu that parents the found item; the top menu is used when the
    // id is unknown or the parent is not a menu.
    QMenu* owner = before ? qobject_cast<QMenu*>(before->parent()) : m_menu.get();
    if (!owner)
        owner = m_menu.get();
    auto* action = new QAction(text, owner);
    action->setData(id);
    // A null before-action appends the item at the end of the owner.
    owner->insertAction(before && before->parent() == owner ? before : nullptr, action);
}

QList<int> SMenu::ItemIds() const
{
    QList<int> ids;
    if (m_menu)
        Collect(*m_menu, ids);
    return ids;
}

} // namespace toolkit
