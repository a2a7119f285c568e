#include "toolkit/SSplitWnd.h"

#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"

#include <QMouseEvent>

namespace toolkit {

namespace {
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

bool SSplitPane::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SSplitPane;
    using Table = SAttrTable<SSplitPane>;
    static const Table table{
        {{"idealSize"}, &Table::Bind<&T::m_idealSize>},
        {{"minSize"}, &Table::Bind<&T::m_minSize>},
        {{"priority"}, &Table::Bind<&T::m_priority>},
        {{"fixedSize"}, &Table::Bind<&T::m_fixedSize>},
        {{"maxSize"}, &Table::Check<int>},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SWindow::SetAttribute(name, value, loading);
}

SSplitWnd::SSplitWnd(Qt::Orientation orientation)
{
    setOrientation(orientation);
    setChildrenCollapsible(false);
    setHandleWidth(5);
    setOpaqueResize(true);
}

bool SSplitWnd::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "sepSize")) {
        auto v = attr::ToInt(value);
        if (!v || *v < 0)
            return false;
        setHandleWidth(*v);
        return true;
    }
    if (Is(name, "adjustable") || Is(name, "sepSkin") || Is(name, "colorSep"))
        return true;
    return SElement::SetAttribute(name, value, loading);
}

void SSplitWnd::AddChildWidget(QWidget* child)
{
    addWidget(child);
    const int index = indexOf(child);
    if (auto* pane = dynamic_cast<SSplitPane*>(child)) {
        if (orientation() == Qt::Horizontal)
            child->setMinimumWidth(pane->MinSize());
        else
            child->setMinimumHeight(pane->MinSize());
        setStretchFactor(index, pane->IsFixedSize() ? 0 : 1);
    }
}

void SSplitWnd::OnInitFinished()
{
    // Attributes of the panes arrived after they were added.
    for (int i = 0; i < count(); ++i) {
        if (auto* pane = dynamic_cast<SSplitPane*>(widget(i))) {
            if (orientation() == Qt::Horizontal)
                pane->setMinimumWidth(pane->MinSize());
            else
                pane->setMinimumHeight(pane->MinSize());
            setStretchFactor(i, pane->IsFixedSize() ? 0 : 1);
        }
    }
    ApplyIdealSizes();
}

void SSplitWnd::ApplyIdealSizes()
{
    QList<int> sizes;
    const int total =
        (orientation() == Qt::Horizontal ? width() : height()) - handleWidth() * qMax(0, count() - 1);
    int fixed = 0, flexible = 0;
    for (int i = 0; i < count(); ++i) {
        auto* pane = dynamic_cast<SSplitPane*>(widget(i));
        const int ideal = pane ? pane->IdealSize() : -1;
        sizes.append(ideal);
        if (ideal >= 0 && pane && pane->IsFixedSize())
            fixed += ideal;
        else
            ++flexible;
    }
    for (int i = 0; i < sizes.size(); ++i) {
        auto* pane = dynamic_cast<SSplitPane*>(widget(i));
        if (!(pane && pane->IsFixedSize() && sizes[i] >= 0))
            sizes[i] = flexible > 0 ? qMax(sizes[i], (total - fixed) / flexible) : sizes[i];
    }
    setSizes(sizes);
}

SSplitPane* SSplitWnd::GetPane(int index) const
{
    return dynamic_cast<SSplitPane*>(widget(index));
}

bool SSplitWnd::ShowPane(int index)
{
    QWidget* w = widget(index);
    if (!w)
        return false;
    w->show();
    return true;
}

bool SSplitWnd::HidePane(int index)
{
    QWidget* w = widget(index);
    if (!w)
        return false;
    w->hide();
    return true;
}

QSplitterHandle* SSplitWnd::createHandle()
{
    QSplitterHandle* handle = QSplitter::createHandle();
    handle->installEventFilter(this);
    return handle;
}

bool SSplitWnd::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((press || event->type() == QEvent::MouseButtonRelease) && qobject_cast<QSplitterHandle*>(watched) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        SEvent e = MakeEvent(press ? evt::kSplitPaneMovedEnter : evt::kSplitPaneMovedExit);
        FireEvent(e);
    }
    return QSplitter::eventFilter(watched, event);
}

void SSplitWnd::showEvent(QShowEvent* event)
{
    QSplitter::showEvent(event);
    if (!m_sized) {
        m_sized = true;
        ApplyIdealSizes();
    }
}

} // namespace toolkit
