#include "toolkit/STabCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SSkin.h"
#include "toolkit/SXmlLoader.h"
#include "toolkit/SXmlNode.h"

#include <QPainter>
#include <QStyleOptionTab>

namespace toolkit {

namespace {

bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Tab headers drawn with the control's tab skin (normal, hover, selected).
class SkinnedTabBar : public QTabBar
{
public:
    SkinnedTabBar(QWidget* parent, const STabCtrl* owner, SSkinObj** skin, int* width)
        : QTabBar(parent), m_owner(owner), m_skin(skin), m_width(width)
    {
        setDrawBase(false);
        setExpanding(false);
        setMouseTracking(true);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize s = QTabBar::tabSizeHint(index);
        if (*m_width > 0)
            s.setWidth(*m_width);
        s.setHeight(height());
        return s;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPoint mouse = mapFromGlobal(QCursor::pos());
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            int state = i == currentIndex() ? 2 : (r.contains(mouse) && underMouse() ? 1 : 0);
            if (*m_skin) {
                const auto* list = dynamic_cast<const SSkinImgList*>(*m_skin);
                (*m_skin)->Draw(painter, r, list ? list->MapState(state) : state);
            } else if (state) {
                painter.fillRect(r, state == 2 ? QColor(0x3D, 0x3D, 0x3D) : QColor(0x2A, 0x2D, 0x2E));
            }
            QColor text = m_owner->TextColor(state);
            painter.setPen(text.isValid() ? text : palette().color(QPalette::WindowText));
            painter.drawText(r, Qt::AlignCenter, tabText(i));
        }
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::HoverMove || e->type() == QEvent::Leave)
            update();
        return QTabBar::event(e);
    }

private:
    const STabCtrl* m_owner;
    SSkinObj** m_skin;
    int* m_width;
};

} // namespace

bool STabPage::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "title")) {
        SApplication* app = SApplication::Instance();
        m_title = app ? app->ResolveString(value) : value;
        return true;
    }
    if (Is(name, "iconIndex") || Is(name, "tip"))
        return true;
    return SWindow::SetAttribute(name, value, loading);
}

STabCtrl::STabCtrl()
{
    m_header = new SkinnedTabBar(this, this, &m_tabSkin, &m_tabWidth);
    m_header->hide();
    connect(m_header, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_building && index >= 0)
            SetCurSel(index);
    });
}

bool STabCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = STabCtrl;
    using C = const SAttrCall&;
    using Table = SAttrTable<STabCtrl>;
    static const Table table{
        {{"tabHeight"}, &Table::Bind<&T::m_tabHeight, &T::LayoutPages>},
        {{"tabWidth"}, &Table::Bind<&T::m_tabWidth, &T::LayoutPages>},
        {{"tabPos"}, &Table::Bind<&T::m_tabPos, &T::LayoutPages>},
        {{"tabInterSize"}, &Table::Bind<&T::m_tabInterSize, &T::LayoutPages>},
        {{"curSel"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             if (!v)
                 return false;
             t.m_pendingSel = *v;
             if (!t.m_building)
                 t.SetCurSel(*v);
             return true;
         }},
        {{"tabSkin"},
         [](T& t, C c) {
             SApplication* app = SApplication::Instance();
             t.m_tabSkin = app && !c.value.isEmpty() ? app->GetSkin(c.value) : nullptr;
             t.m_header->update();
             return true;
         }},
        {{"tabAlign", "animateSteps", "animateType", "textShift", "iconSkin", "focusable", "dotted", "icon-x",
          "icon-y", "text-x", "text-y"},
         &Table::Ignore},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

void STabCtrl::AddChildWidget(QWidget* child)
{
    InsertPage(child, -1);
}

void STabCtrl::InsertPage(QWidget* page, int index)
{
    if (index < 0 || index > m_pages.size())
        index = static_cast<int>(m_pages.size());
    page->setParent(this);
    m_pages.insert(index, page);
    const auto* tabPage = dynamic_cast<STabPage*>(page);
    m_building = true;
    m_header->insertTab(index, tabPage ? tabPage->Title() : QString());
    m_building = false;
    if (m_current >= index && m_current >= 0 && m_pages.size() > 1)
        ++m_current;
    LayoutPages();
}

void STabCtrl::OnInitFinished()
{
    m_building = false;
    // Titles may have been set after the pages were added.
    for (int i = 0; i < m_pages.size(); ++i) {
        if (const auto* p = dynamic_cast<STabPage*>(m_pages[i]))
            m_header->setTabText(i, p->Title());
    }
    m_current = -1;
    if (!m_pages.isEmpty())
        SetCurSel(qBound(0, m_pendingSel, static_cast<int>(m_pages.size()) - 1));
}

bool STabCtrl::SetCurSel(int index)
{
    if (index < 0 || index >= m_pages.size())
        return false;
    if (index == m_current) {
        LayoutPages();
        return true;
    }
    const int old = m_current;
    m_current = index;
    m_building = true;
    m_header->setCurrentIndex(index);
    m_building = false;
    LayoutPages();
    SEvent e = MakeEvent(evt::kTabSelChanged);
    e.oldIndex = old;
    e.index = index;
    FireEvent(e);
    return true;
}

QWidget* STabCtrl::GetItem(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index] : nullptr;
}

int STabCtrl::InsertItem(const QString& xml, int index)
{
    auto doc = SXmlNode::Parse(xml, QStringLiteral("tab page"));
    if (!doc)
        return -1;
    QList<const SXmlNode*> nodes;
    if (Is(doc->name, "page")) {
        nodes.append(doc.get());
    } else {
        for (const auto& c : doc->children)
            nodes.append(c.get());
    }
    int first = -1;
    for (const SXmlNode* node : nodes) {
        // Built in place (its elements see their host window while they are
        // created), then moved to the asked position.
        SElement* e = SXmlLoader::CreateElement(*node, this);
        if (!e)
            continue;
        int at = static_cast<int>(m_pages.indexOf(e->Widget()));
        if (index >= 0 && index < at) {
            m_pages.move(at, index);
            m_building = true;
            m_header->moveTab(at, index);
            m_building = false;
            if (m_current >= index && m_current < at)
                ++m_current;
            else if (m_current == at)
                m_current = index;
            at = index++;
        }
        if (first < 0)
            first = at;
    }
    if (m_current < 0 && !m_pages.isEmpty())
        SetCurSel(0);
    LayoutPages();
    return first;
}

bool STabCtrl::RemoveItem(int index)
{
    if (index < 0 || index >= m_pages.size())
        return false;
    QWidget* page = m_pages.takeAt(index);
    m_building = true;
    m_header->removeTab(index);
    m_building = false;
    if (m_pages.isEmpty()) {
        m_current = -1;
    } else if (index < m_current) {
        --m_current;
    } else if (index == m_current) {
        m_current = -1;
        SetCurSel(qMin(index, static_cast<int>(m_pages.size()) - 1));
    }
    delete page;
    LayoutPages();
    return true;
}

void STabCtrl::RemoveAllItems()
{
    while (!m_pages.isEmpty())
        RemoveItem(static_cast<int>(m_pages.size()) - 1);
}

void STabCtrl::LayoutPages()
{
    const QRect all = contentsRect();
    QRect area = all;
    if (m_tabHeight > 0) {
        m_header->setGeometry(all.left() + m_tabPos, all.top(), all.width() - m_tabPos, m_tabHeight);
        m_header->show();
        area.setTop(all.top() + m_tabHeight + m_tabInterSize);
    } else {
        m_header->hide();
    }
    for (int i = 0; i < m_pages.size(); ++i) {
        QWidget* p = m_pages[i];
        p->setGeometry(area);
        p->setVisible(i == m_current);
    }
}

void STabCtrl::resizeEvent(QResizeEvent* event)
{
    SElementT<QWidget>::resizeEvent(event);
    LayoutPages();
}

QSize STabCtrl::sizeHint() const
{
    QSize s(0, 0);
    for (QWidget* p : m_pages)
        s = s.expandedTo(p->sizeHint());
    if (m_tabHeight > 0)
        s.rheight() += m_tabHeight + m_tabInterSize;
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace toolkit
