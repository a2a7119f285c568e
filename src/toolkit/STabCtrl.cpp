#include "toolkit/STabCtrl.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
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
        : QTabBar(parent), owner_(owner), skin_(skin), width_(width)
    {
        setDrawBase(false);
        setExpanding(false);
        setMouseTracking(true);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        QSize s = QTabBar::tabSizeHint(index);
        if (*width_ > 0)
            s.setWidth(*width_);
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
            if (*skin_) {
                const auto* list = dynamic_cast<const SSkinImgList*>(*skin_);
                (*skin_)->Draw(painter, r, list ? list->MapState(state) : state);
            } else if (state) {
                painter.fillRect(r, state == 2 ? QColor(0x3D, 0x3D, 0x3D) : QColor(0x2A, 0x2D, 0x2E));
            }
            QColor text = owner_->TextColor(state);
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
    const STabCtrl* owner_;
    SSkinObj** skin_;
    int* width_;
};

} // namespace

bool STabPage::SetAttribute(const QString& name, const QString& value, bool loading)
{
    if (Is(name, "title")) {
        SApplication* app = SApplication::Instance();
        title_ = app ? app->ResolveString(value) : value;
        return true;
    }
    if (Is(name, "iconIndex") || Is(name, "tip"))
        return true;
    return SWindow::SetAttribute(name, value, loading);
}

STabCtrl::STabCtrl()
{
    header_ = new SkinnedTabBar(this, this, &tabSkin_, &tabWidth_);
    header_->hide();
    connect(header_, &QTabBar::currentChanged, this, [this](int index) {
        if (!building_ && index >= 0)
            SetCurSel(index);
    });
}

bool STabCtrl::SetAttribute(const QString& name, const QString& value, bool loading)
{
    auto number = [&](int& field) {
        auto v = attr::ToInt(value);
        if (!v)
            return false;
        field = *v;
        LayoutPages();
        return true;
    };
    if (Is(name, "tabHeight"))
        return number(tabHeight_);
    if (Is(name, "tabWidth"))
        return number(tabWidth_);
    if (Is(name, "tabPos"))
        return number(tabPos_);
    if (Is(name, "tabInterSize"))
        return number(tabInterSize_);
    if (Is(name, "curSel") || Is(name, "cursel")) {
        auto v = attr::ToInt(value);
        if (!v)
            return false;
        pendingSel_ = *v;
        if (!building_)
            SetCurSel(*v);
        return true;
    }
    if (Is(name, "tabSkin")) {
        SApplication* app = SApplication::Instance();
        tabSkin_ = app && !value.isEmpty() ? app->GetSkin(value) : nullptr;
        header_->update();
        return true;
    }
    if (Is(name, "tabAlign") || Is(name, "animateSteps") || Is(name, "animateType") ||
        Is(name, "textShift") || Is(name, "iconSkin") || Is(name, "focusable") || Is(name, "dotted") ||
        Is(name, "icon-x") || Is(name, "icon-y") || Is(name, "text-x") || Is(name, "text-y"))
        return true;
    return SElement::SetAttribute(name, value, loading);
}

void STabCtrl::AddChildWidget(QWidget* child)
{
    InsertPage(child, -1);
}

void STabCtrl::InsertPage(QWidget* page, int index)
{
    if (index < 0 || index > pages_.size())
        index = static_cast<int>(pages_.size());
    page->setParent(this);
    pages_.insert(index, page);
    const auto* tabPage = dynamic_cast<STabPage*>(page);
    building_ = true;
    header_->insertTab(index, tabPage ? tabPage->Title() : QString());
    building_ = false;
    if (current_ >= index && current_ >= 0 && pages_.size() > 1)
        ++current_;
    LayoutPages();
}

void STabCtrl::OnInitFinished()
{
    building_ = false;
    // Titles may have been set after the pages were added.
    for (int i = 0; i < pages_.size(); ++i) {
        if (const auto* p = dynamic_cast<STabPage*>(pages_[i]))
            header_->setTabText(i, p->Title());
    }
    current_ = -1;
    if (!pages_.isEmpty())
        SetCurSel(qBound(0, pendingSel_, static_cast<int>(pages_.size()) - 1));
}

bool STabCtrl::SetCurSel(int index)
{
    if (index < 0 || index >= pages_.size())
        return false;
    if (index == current_) {
        LayoutPages();
        return true;
    }
    const int old = current_;
    current_ = index;
    building_ = true;
    header_->setCurrentIndex(index);
    building_ = false;
    LayoutPages();
    SEvent e = MakeEvent(evt::kTabSelChanged);
    e.oldIndex = old;
    e.index = index;
    FireEvent(e);
    return true;
}

QWidget* STabCtrl::GetItem(int index) const
{
    return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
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
        int at = static_cast<int>(pages_.indexOf(e->Widget()));
        if (index >= 0 && index < at) {
            pages_.move(at, index);
            building_ = true;
            header_->moveTab(at, index);
            building_ = false;
            if (current_ >= index && current_ < at)
                ++current_;
            else if (current_ == at)
                current_ = index;
            at = index++;
        }
        if (first < 0)
            first = at;
    }
    if (current_ < 0 && !pages_.isEmpty())
        SetCurSel(0);
    LayoutPages();
    return first;
}

bool STabCtrl::RemoveItem(int index)
{
    if (index < 0 || index >= pages_.size())
        return false;
    QWidget* page = pages_.takeAt(index);
    building_ = true;
    header_->removeTab(index);
    building_ = false;
    if (pages_.isEmpty()) {
        current_ = -1;
    } else if (index < current_) {
        --current_;
    } else if (index == current_) {
        current_ = -1;
        SetCurSel(qMin(index, static_cast<int>(pages_.size()) - 1));
    }
    delete page;
    LayoutPages();
    return true;
}

void STabCtrl::RemoveAllItems()
{
    while (!pages_.isEmpty())
        RemoveItem(static_cast<int>(pages_.size()) - 1);
}

void STabCtrl::LayoutPages()
{
    const QRect all = contentsRect();
    QRect area = all;
    if (tabHeight_ > 0) {
        header_->setGeometry(all.left() + tabPos_, all.top(), all.width() - tabPos_, tabHeight_);
        header_->show();
        area.setTop(all.top() + tabHeight_ + tabInterSize_);
    } else {
        header_->hide();
    }
    for (int i = 0; i < pages_.size(); ++i) {
        QWidget* p = pages_[i];
        p->setGeometry(area);
        p->setVisible(i == current_);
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
    for (QWidget* p : pages_)
        s = s.expandedTo(p->sizeHint());
    if (tabHeight_ > 0)
        s.rheight() += tabHeight_ + tabInterSize_;
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace toolkit
