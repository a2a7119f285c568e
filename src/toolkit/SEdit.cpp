/*
 * Two form controls configured from markup attributes. SEdit is a frameless, transparent line
 * edit. It raises a change event only for user edits and offers a cut/copy/paste menu from the
 * resources when one exists. SComboBox keeps its list colours and sizes as fields, compiles them
 * into one style sheet in RebuildStyleSheet, and reports every index change as a selection event.
 * A curSel given before the items exist is held in m_pendingCurSel and applied again in
 * OnInitFinished.
 */
#include "toolkit/SEdit.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SMenu.h"
#include "toolkit/SXmlNode.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QRegularExpressionValidator>

namespace toolkit {

namespace {
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

SEdit::SEdit()
{
    setFrame(false);
    setAcceptDrops(false);
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
    QPalette pal = palette();
    // A transparent base lets whatever is painted behind the edit show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    // textEdited fires only for user input, not for setText, so programmatic updates raise no
    // change event.
    connect(this, &QLineEdit::textEdited, this, [this] {
        SEvent e = MakeEvent(evt::kEditChanged);
        FireEvent(e);
    });
}

bool SEdit::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SEdit;
    using C = const SAttrCall&;
    using Table = SAttrTable<SEdit>;
    static const Table table{
        {{"cueText"},
         [](T& t, C c) {
             SApplication* app = SApplication::Instance();
             // Cue text goes through the application's string resolution when an application
             // exists; otherwise it is used as given.
             t.setPlaceholderText(app ? app->ResolveString(c.value) : c.value);
             return true;
         }},
        {{"cueColor"},
         [](T& t, C c) {
             return ApplyAttr<QColor>(c, [&t](const QColor& col) {
                 QPalette pal = t.palette();
                 pal.setColor(QPalette::PlaceholderText, col);
                 t.setPalette(pal);
             });
         }},
        {{"number"},
         [](T& t, C c) {
             return ApplyAttr<bool>(c, [&t](bool v) {
                 // \d* accepts only digits or an empty field. Turning the mode off removes the
                 // validator.
                 t.setValidator(
                     v ? new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), &t)
                       : nullptr);
             });
         }},
        {{"password"},
         [](T& t, C c) {
             return ApplyAttr<bool>(
                 c, [&t](bool v) { t.setEchoMode(v ? QLineEdit::Password : QLineEdit::Normal); });
         }},
        {{"readOnly"},
         [](T& t, C c) {
             return ApplyAttr<bool>(c, [&t](bool v) { t.setReadOnly(v); });
         }},
        {{"maxBuf", "maxLength"},
         [](T& t, C c) {
             // Zero, negative or non-numeric lengths are rejected, and the limit stays as it was.
             auto v = attr::ToInt(c.value);
             if (!v || *v <= 0)
                 return false;
             t.setMaxLength(*v);
             return true;
         }},
        {{"passwordChar", "wantReturn", "autoSel", "multiLines", "wordWrap", "transparent", "rich",
          "wantTab"},
         &Table::Ignore},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void SEdit::ApplyLook()
{
    SElement::ApplyLook();
    // Alignment is applied only when text flags were given; otherwise QLineEdit keeps its default.
    if (TextFlags() >= 0)
        setAlignment(TextAlignment());
}

QSize SEdit::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return QSize(120, fm.height() + 6) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void SEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The edit menu of the resources, when there is one; Qt's own otherwise.
    SApplication* app = SApplication::Instance();
    // Qt's own menu is used when the resource is absent or fails to load.
    if (!app || !app->HasResource(QStringLiteral("XML:SYS_XML_EDITMENU"))) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    SMenu menu;
    if (!menu.LoadMenu(QStringLiteral("XML:SYS_XML_EDITMENU"))) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    const bool hasSel = hasSelectedText();
    // Items 1 to 5 are cut, copy, paste, delete and select all. Cut and copy stay disabled unless
    // echo mode is Normal, so masked text cannot be copied out. Select all keeps the state the
    // resource gives it.
    menu.EnableItem(1, hasSel && !isReadOnly() && echoMode() == Normal);
    menu.EnableItem(2, hasSel && echoMode() == Normal);
    menu.EnableItem(3, !isReadOnly());
    menu.EnableItem(4, hasSel && !isReadOnly());
    // TPM_RETURNCMD returns the chosen item's id. Any id outside 1 to 5 does nothing.
    switch (menu.TrackPopupMenu(TPM_RETURNCMD, event->globalPos().x(), event->globalPos().y(), 0)) {
    case 1:
        cut();
        break;
    case 2:
        copy();
        break;
    case 3:
        paste();
        break;
    case 4:
        del();
        break;
    case 5:
        selectAll();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------

SComboBox::SComboBox()
{
    setEditable(false);
    setFrame(false);
    if (SApplication* app = SApplication::Instance())
        setFont(app->DefaultFont());
    // This also fires for programmatic changes, such as setCurrentIndex from curSel or from
    // OnInitFinished.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        SEvent e = MakeEvent(evt::kComboSelChange);
        e.index = index;
        FireEvent(e);
    });
    // Building the sheet here means the default colours apply even without style children.
    RebuildStyleSheet();
}

bool SComboBox::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SComboBox;
    using C = const SAttrCall&;
    using Table = SAttrTable<SComboBox>;
    static const Table table{
        {{"dropDown"},
         [](T& t, C c) {
             // The flag is inverted: dropDown 1 makes the box choose-only, not editable.
             return ApplyAttr<bool>(c, [&t](bool v) { t.setEditable(!v); });
         }},
        {{"dropHeight"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             if (!v || *v <= 0)
                 return false;
             t.m_dropHeight = *v;
             // Visible rows are the drop height divided by the item height, never fewer than 1.
             // For example, 200 / 25 gives 8.
             t.setMaxVisibleItems(qMax(1, t.m_dropHeight / qMax(1, t.m_itemHeight)));
             return true;
         }},
        {{"curSel"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             if (!v)
                 return false;
             // The value is remembered so OnInitFinished can apply it after item children exist.
             // It is also applied now when it is below the current item count.
             t.m_pendingCurSel = *v;
             if (*v < t.count())
                 t.setCurrentIndex(*v);
             return true;
         }},
        {{"animateTime", "btnSkin", "focusSkin"}, &Table::Ignore},
        {{"colorDropBkgnd", "dropBkgnd"},
         [](T& t, C c) {
             // This value is stored unparsed and inserted into the sheet as given, unlike the
             // list-style colours.
             t.m_colorDropBk = c.value;
             t.RebuildStyleSheet();
             return true;
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void SComboBox::ApplyListStyle(const QString& name, const QString& value)
{
    auto color = [&value](QString& field) {
        if (auto c = ParseColorAttr(value))
            field = c->name(QColor::HexArgb);
    };
    if (Is(name, "itemHeight")) {
        if (auto v = attr::ToInt(value))
            m_itemHeight = qMax(1, *v);
    } else if (Is(name, "colorText")) {
        color(m_colorText);
    } else if (Is(name, "colorSelText")) {
        color(m_colorSelText);
    } else if (Is(name, "colorItemBkgnd")) {
        color(m_colorItemBk);
    } else if (Is(name, "colorItemHotBkgnd")) {
        color(m_colorItemHot);
    } else if (Is(name, "colorItemSelBkgnd")) {
        color(m_colorItemSel);
    } else if (Is(name, "colorBkgnd")) {
        // This shares its field with the colorDropBkgnd attribute; whichever is applied last wins.
        color(m_colorDropBk);
    } else if (Is(name, "textOffset") || Is(name, "icoOffset")) {
        if (auto v = attr::ToInt(value))
            m_textOffset = *v;
    }
}

bool SComboBox::CreateChildren(const SXmlNode& node)
{
    for (const auto& child : node.children) {
        if (Is(child->name, "liststyle") || Is(child->name, "dropdownStyle")) {
            for (const auto& a : child->attrs)
                ApplyListStyle(a.name, a.value);
        } else if (Is(child->name, "items")) {
            SApplication* app = SApplication::Instance();
            for (const auto& item : child->children) {
                // The text attribute wins over the element's trimmed inner text. A missing or
                // invalid data attribute gives 0.
                QString text = item->HasAttribute(u"text") ? item->Attribute(u"text") : item->text.trimmed();
                AddItem(app ? app->ResolveString(text) : text, item->Attribute(u"data").toULongLong());
            }
        }
    }
    // The sheet is rebuilt once after all style children, not once per attribute.
    RebuildStyleSheet();
    return true;
}

void SComboBox::OnInitFinished()
{
    // Values beyond the items actually added are dropped.
    if (m_pendingCurSel >= 0 && m_pendingCurSel < count())
        setCurrentIndex(m_pendingCurSel);
}

void SComboBox::SetWindowText(const QString& text)
{
    // A choose-only box has no edit text, so the call is ignored.
    if (isEditable())
        setEditText(text);
}

void SComboBox::RebuildStyleSheet()
{
    // The row count is recomputed because a style child may have changed itemHeight.
    setMaxVisibleItems(qMax(1, m_dropHeight / qMax(1, m_itemHeight)));
    const QString sheet =
        QStringLiteral("QComboBox { background: transparent; border: none; color: %1; padding-left: %2px; }"
                       "QComboBox QAbstractItemView { background: %3; color: %1; outline: 0;"
                       " selection-background-color: %4; selection-color: %5; border: 1px solid #3D3D3D; }"
                       "QComboBox QAbstractItemView::item { min-height: %6px; padding-left: %2px; }"
                       "QComboBox QAbstractItemView::item:hover { background: %7; }"
                       "QComboBox QAbstractItemView::item:selected { background: %4; color: %5; }")
            .arg(m_colorText)
            .arg(m_textOffset)
            .arg(m_colorDropBk, m_colorItemSel, m_colorSelText)
            .arg(m_itemHeight)
            .arg(m_colorItemHot);
    setStyleSheet(sheet);
}

int SComboBox::InsertItem(int index, const QString& text, quintptr data)
{
    // Any out-of-range index, including the -1 from AddItem, appends the item. The index actually
    // used is returned.
    if (index < 0 || index > count())
        index = count();
    insertItem(index, text, QVariant::fromValue<qulonglong>(data));
    return index;
}

quintptr SComboBox::GetItemData(int index) const
{
    // An invalid index yields an empty QVariant, which converts to 0.
    return static_cast<quintptr>(itemData(index).toULongLong());
}

bool SComboBox::DeleteItem(int index)
{
    if (index < 0 || index >= count())
        return false;
    removeItem(index);
    return true;
}

QSize SComboBox::sizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(120, QFontMetrics(font()).height() + 8) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace toolkit
