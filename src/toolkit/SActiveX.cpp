/*
 * Hosts a child widget made by SAxRegistry from the element's clsID, created with the element or,
 * when delay is set, on first show. Attributes set the class id, delay and fit size, and
 * PlaceControl sets the control's geometry from ControlRect on each resize and whenever the fit or
 * explicit size changes. Once the control's parent is another widget, PlaceControl leaves it alone
 * and the destructor only schedules its deletion.
 */
#include "toolkit/SActiveX.h"

#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SAxRegistry.h"
#include "toolkit/SHostWnd.h"

#include <QApplication>

namespace toolkit {

namespace {
bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}
} // namespace

SActiveX::SActiveX() = default;

SActiveX::~SActiveX()
{
    // A control lent to another window (full screen) is not ours to delete there.
    if (m_control && m_control->parentWidget() != this)
        m_control->deleteLater();
}

bool SActiveX::SetAttribute(const QString& name, const QString& value, bool loading)
{
    using T = SActiveX;
    using C = const SAttrCall&;
    using Table = SAttrTable<SActiveX>;
    // Built once; Apply returns empty for a name it does not know, which then goes to SElement.
    static const Table table{
        {{"clsID"},
         [](T& t, C c) {
             t.m_clsId = c.value.trimmed();
             return true;
         }},
        {{"clsCtx"}, &Table::Ignore},
        {{"delay"}, &Table::Bind<&T::m_delay>},
        {{"clsWidth", "clsHeight"},
         [](T& t, C c) {
             auto v = attr::ToInt(c.value);
             // Rejects a value that is not a number or is negative; zero is allowed and turns the
             // fit size off in ControlRect.
             if (!v || *v < 0)
                 return false;
             // One handler serves both names; the case-insensitive compare picks the side.
             if (Is(c.name, "clsWidth"))
                 t.m_fit.setWidth(*v);
             else
                 t.m_fit.setHeight(*v);
             t.PlaceControl();
             return true;
         }},
    };
    if (auto used = table.Apply(*this, {name, value, loading}))
        return *used;
    return SElement::SetAttribute(name, value, loading);
}

int SActiveX::OnCreate()
{
    // With delay set, showEvent makes the control instead.
    if (!m_delay && !m_clsId.isEmpty())
        CreateControl();
    return 0;
}

bool SActiveX::CreateControl()
{
    // An existing control counts as success, so repeated calls make only one.
    if (m_control)
        return true;
    if (m_clsId.isEmpty())
        return false;
    QWidget* control = SAxRegistry::Create(m_clsId);
    if (!control) {
        qCWarning(lcToolkit).noquote() << GetName() << ": no control registered for" << m_clsId;
        return false;
    }
    // Parented before PlaceControl, which only moves a control whose parent is this.
    control->setParent(this);
    m_control = control;
    PlaceControl();
    control->show();
    OnAxActivate(control);
    return true;
}

void SActiveX::SetFitSize(int width, int height)
{
    m_fit = QSize(width, height);
    PlaceControl();
}

void SActiveX::SetExplicitSize(bool on, int width, int height, bool relayout)
{
    m_explicitOn = on;
    // Turning it off keeps the stored size for a later call that turns it on.
    if (on)
        m_explicit = QSize(width, height);
    if (relayout)
        PlaceControl();
}

QRect SActiveX::ControlRect(const QSize& element, const QSize& fit, bool explicitOn,
                            const QSize& explicitSize)
{
    // Example: element 400x300 with fit 200x100 fits whole, at (100,100); fit 800x400 gives
    // 800*300/400 = 600 > 400, so 400x200 at (0,50); fit 100x600 gives 50x300 at (175,0).
    if (explicitOn)
        return QRect(QPoint(0, 0), explicitSize);
    const int W = element.width(), H = element.height();
    const int w = fit.width(), h = fit.height();
    // A zero fit width or height means the control fills the element.
    if (w == 0 || h == 0)
        return QRect(0, 0, W, H);
    int cw = 0, ch = 0;
    if (w <= W && h <= H) {
        cw = w;
        ch = h;
    } else if (double(w) * H / h <= W) {
        cw = int(double(w) * H / h);
        ch = H;
    } else {
        cw = W;
        ch = int(double(h) * W / w);
    }
    return QRect((W - cw) / 2, (H - ch) / 2, cw, ch);
}

void SActiveX::PlaceControl()
{
    if (!m_control || m_control->parentWidget() != this)
        return;
    m_control->setGeometry(ControlRect(size(), m_fit, m_explicitOn, m_explicit));
}

void SActiveX::resizeEvent(QResizeEvent* event)
{
    SElementT<QWidget>::resizeEvent(event);
    PlaceControl();
}

void SActiveX::showEvent(QShowEvent* event)
{
    SElementT<QWidget>::showEvent(event);
    // Only the first show makes it; CreateControl returns at once afterwards.
    if (m_delay && !m_control)
        CreateControl();
}

void SActiveX::hideEvent(QHideEvent* event)
{
    // The focus must not stay in a hidden control.
    if (m_control && m_control->isAncestorOf(QApplication::focusWidget())) {
        if (SHostWnd* host = GetHostWnd())
            host->setFocus();
    }
    SElementT<QWidget>::hideEvent(event);
}

} // namespace toolkit
