#include "toolkit/SHostWnd.h"

#include "toolkit/SApplication.h"
#include "toolkit/SAttrParse.h"
#include "toolkit/SAttrTable.h"
#include "toolkit/SLog.h"
#include "toolkit/SModalAnswers.h"
#include "toolkit/SMsgDispatcher.h"
#include "toolkit/SWindow.h"
#include "toolkit/SXmlLoader.h"
#include "toolkit/SXmlNode.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>

namespace toolkit {

namespace {

bool Is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

int FixedOrOpen(const SSizeSpec& spec)
{
    return spec.mode == SSizeSpec::Fixed ? spec.value : -1;
}

SMsgDispatcher* Dispatcher()
{
    SApplication* app = SApplication::Instance();
    return app ? &app->Dispatcher() : nullptr;
}

} // namespace

SHostWnd::SHostWnd(const QString& layoutName)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_layoutName(layoutName)
{
    auto* layout = new SLayout(this);
    layout->SetKind(SLayoutKind::Pos);
}

SHostWnd::~SHostWnd()
{
    if (m_hwnd)
        DestroyWindow();
}

SHostWnd* SHostWnd::FromHwnd(HWND hwnd)
{
    SMsgDispatcher* d = Dispatcher();
    return d ? d->Find(hwnd) : nullptr;
}

bool SHostWnd::Create(QWidget* parent)
{
    SApplication* app = SApplication::Instance();
    if (!app) {
        qCWarning(lcToolkit) << "no toolkit application: cannot create windows";
        return false;
    }
    auto doc = app->LoadXml(m_layoutName);
    if (!doc)
        return false;
    return Build(*doc, parent);
}

bool SHostWnd::CreateFromXml(const QString& xml, QWidget* parent)
{
    auto doc = SXmlNode::Parse(xml, QStringLiteral("form text"));
    if (!doc)
        return false;
    return Build(*doc, parent);
}

void SHostWnd::ApplyWindowAttribute(const QString& name, const QString& value)
{
    // Unknown ones (wndType, appWnd, allowSpy, autoShape, sendWheel2Hover) need nothing here.
    const std::optional<bool> used = WindowAttributes().Apply(*this, {name, value, true});
    if (used && !*used)
        qCWarning(lcToolkit).noquote() << "window attribute" << name << "=" << value << "is malformed";
}

const SAttrTable<SHostWnd>& SHostWnd::WindowAttributes()
{
    using W = SHostWnd;
    using C = const SAttrCall&;
    using Table = SAttrTable<SHostWnd>;
    // A malformed flag keeps the default; ApplyWindowAttribute logs it.
    static const Table table{
        {{"title"},
         [](W& w, C c) {
             w.setWindowTitle(SApplication::Instance()->ResolveString(c.value));
             return true;
         }},
        {{"name"},
         [](W& w, C c) {
             w.setObjectName(c.value);
             return true;
         }},
        {{"trCtx"}, &Table::Bind<&W::m_trContext>},
        {{"bigIcon", "smallIcon"},
         [](W& w, C c) {
             const QIcon icon = SApplication::Instance()->LoadIcon(c.value);
             if (!icon.isNull() && (Is(c.name, "bigIcon") || w.windowIcon().isNull()))
                 w.setWindowIcon(icon);
             return true;
         }},
        {{"minSize"},
         [](W& w, C c) {
             if (auto s = attr::ToSize(c.value))
                 w.m_minSize = *s;
             return true;
         }},
        {{"margin"},
         [](W& w, C c) {
             if (auto m = attr::ToMargins(c.value))
                 w.m_resizeMargins = *m;
             return true;
         }},
        {{"resizable", "resize"}, &Table::Bind<&W::m_resizable>},
        {{"translucent"}, &Table::Bind<&W::m_translucent>},
        {{"toolwnd", "toolwindow"}, &Table::Bind<&W::m_toolWindow>},
        {{"alpha"},
         [](W& w, C c) {
             if (auto v = attr::ToInt(c.value))
                 w.SetAlpha(*v);
             return true;
         }},
        // The window's first size; content-sized sides stay open (-1).
        {{"size"},
         [](W& w, C c) {
             SSizeSpec x, y;
             if (SLayoutParams::ParseSizePair(c.value, x, y))
                 w.m_initialSize = QSize(FixedOrOpen(x), FixedOrOpen(y));
             return true;
         }},
        {{"width", "height"},
         [](W& w, C c) {
             SSizeSpec v;
             if (!SLayoutParams::ParseSizeSpec(c.value, v))
                 return true;
             if (Is(c.name, "width"))
                 w.m_initialSize.setWidth(FixedOrOpen(v));
             else
                 w.m_initialSize.setHeight(FixedOrOpen(v));
             return true;
         }},
    };
    return table;
}

bool SHostWnd::Build(const SXmlNode& doc, QWidget* parent)
{
    SApplication* app = SApplication::Instance();
    if (m_hwnd)
        DestroyWindow();
    delete m_root;
    m_root = nullptr;
    m_initialSize = QSize(-1, -1);
    m_minSize = QSize();
    m_trContext.clear();

    for (const auto& child : doc.children) {
        if (Is(child->name, "style"))
            m_localStyles.Load(*child);
        else if (Is(child->name, "skin"))
            app->LoadSkinTable(*child);
    }
    for (const auto& a : doc.attrs)
        ApplyWindowAttribute(a.name, a.value);

    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    flags |= m_toolWindow ? Qt::Tool : (parent ? Qt::Dialog : Qt::Window);
    setParent(parent, flags);
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);

    const SXmlNode* rootNode = doc.Child(u"root");
    if (!rootNode && !Is(doc.name, "root"))
        rootNode = &doc; // a form without <root>: the window's children are the root's
    m_root = new SWindow;
    m_root->SetClassChain({QStringLiteral("root"), QStringLiteral("window")});
    m_root->setParent(this);
    layout()->addWidget(m_root);
    if (rootNode && rootNode != &doc) {
        for (const auto& a : rootNode->attrs) {
            if (Is(a.name, "size") || Is(a.name, "width") || Is(a.name, "height")) {
                ApplyWindowAttribute(a.name, a.value);
                continue;
            }
            if (!m_root->SetAttribute(a.name, a.value, true))
                qCWarning(lcToolkit).noquote() << "root attribute" << a.name << "=" << a.value << "not used";
        }
    }
    m_root->LayoutParams().width = m_root->LayoutParams().height = {SSizeSpec::Fill, 0};
    m_root->LayoutParams().pos.clear();
    if (rootNode) {
        for (const auto& child : rootNode->children) {
            if (rootNode == &doc && (Is(child->name, "style") || Is(child->name, "skin")))
                continue;
            SXmlLoader::CreateElement(*child, m_root);
        }
    }

    m_fitContent = m_initialSize.width() < 0 && m_initialSize.height() < 0;
    if (!m_fitContent) {
        const QSize hint = m_root->sizeHint();
        const QSize size(m_initialSize.width() >= 0 ? m_initialSize.width() : hint.width(),
                         m_initialSize.height() >= 0 ? m_initialSize.height() : hint.height());
        // The minimum limits what the user can do; the form's own size stands.
        setMinimumSize(m_minSize.boundedTo(size));
        resize(size);
    } else {
        FitToContent();
    }

    m_hwnd = Dispatcher()->Register(this);
    if (m_resizable && !m_resizeMargins.isNull())
        qApp->installEventFilter(this);
    HandleMessage(WM_CREATE, 0, 0);
    if (m_hwnd)
        HandleMessage(WM_INITDIALOG, 0, 0);
    return m_hwnd != 0;
}

void SHostWnd::DestroyWindow()
{
    if (!m_hwnd || m_destroying)
        return;
    m_destroying = true;
    HandleMessage(WM_DESTROY, 0, 0);
    for (int id : std::as_const(m_timers))
        killTimer(id);
    m_timers.clear();
    if (m_overrideCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_overrideCursor = false;
    }
    qApp->removeEventFilter(this);
    hide();
    if (SMsgDispatcher* d = Dispatcher())
        d->Unregister(m_hwnd);
    m_hwnd = 0;
    m_destroying = false;
    OnFinalMessage();
}

LRESULT SHostWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    SMsgDispatcher* d = Dispatcher();
    return d ? d->Send(m_hwnd, msg, wParam, lParam) : 0;
}

bool SHostWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    SMsgDispatcher* d = Dispatcher();
    return d && d->Post(m_hwnd, msg, wParam, lParam);
}

LRESULT SHostWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (m_handler && m_handler(msg, wParam, lParam, result))
        return result;
    if (ProcessWindowMessage(msg, wParam, lParam, result))
        return result;
    return DefWindowProc(msg, wParam, lParam);
}

bool SHostWnd::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT&)
{
    return false;
}

LRESULT SHostWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow();
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            if (isMinimized())
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            else
                showNormal();
            break;
        case SC_CLOSE:
            HandleMessage(WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

bool SHostWnd::SetTimer(quintptr id, UINT elapseMs)
{
    if (!m_hwnd)
        return false;
    if (auto it = m_timers.find(id); it != m_timers.end())
        killTimer(*it);
    const int qtId = startTimer(static_cast<int>(qMin<UINT>(elapseMs, INT_MAX)), Qt::PreciseTimer);
    if (qtId == 0)
        return false;
    m_timers.insert(id, qtId);
    return true;
}

bool SHostWnd::KillTimer(quintptr id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    killTimer(*it);
    m_timers.erase(it);
    return true;
}

void SHostWnd::timerEvent(QTimerEvent* event)
{
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
        if (it.value() == event->timerId()) {
            HandleMessage(WM_TIMER, it.key(), 0);
            return;
        }
    }
    QWidget::timerEvent(event);
}

int SHostWnd::SubscribeEvent(const QString& elementName, const QString& event, SEventHandler handler)
{
    const int cookie = m_nextCookie++;
    m_subscriptions.append({cookie, elementName, event, std::move(handler)});
    return cookie;
}

void SHostWnd::UnsubscribeEvent(int cookie)
{
    m_subscriptions.removeIf([cookie](const Subscription& s) { return s.cookie == cookie; });
}

void SHostWnd::DispatchEvent(SEvent& event)
{
    QList<SEventHandler> handlers;
    for (const Subscription& s : m_subscriptions) {
        if (s.event == event.name && s.element == event.senderName)
            handlers.append(s.handler);
    }
    for (auto& h : handlers)
        h(event);
    if (handlers.isEmpty())
        OnEvent(event);
}

SElement* SHostWnd::FindChildByName(const QString& name, const QString& kind) const
{
    return SXmlLoader::FindByName(this, name, kind);
}

void SHostWnd::SetAlpha(int alpha)
{
    setWindowOpacity(qBound(0, alpha, 255) / 255.0);
}

void SHostWnd::BeginCaptionDrag(const QPoint& globalPos)
{
    if (isMaximized() || isFullScreen() || m_systemMove.IsActive())
        return;
    if (BeginSystemMoveResize({}))
        return;
    m_dragging = true;
    m_dragOffset = globalPos - frameGeometry().topLeft();
    HandleMessage(WM_ENTERSIZEMOVE, 0, 0);
}

void SHostWnd::ContinueCaptionDrag(const QPoint& globalPos)
{
    if (m_dragging)
        move(globalPos - m_dragOffset);
}

void SHostWnd::EndCaptionDrag()
{
    // The release reached the window: a window manager that took the move
    // has let it go, or never took it.
    m_systemMove.Finish();
    if (!m_dragging)
        return;
    m_dragging = false;
    HandleMessage(WM_EXITSIZEMOVE, 0, 0);
}

bool SHostWnd::BeginSystemMoveResize(Qt::Edges edges)
{
    if (!m_systemMoves || !m_systemMove.Start(edges, [this] { HandleMessage(WM_EXITSIZEMOVE, 0, 0); }))
        return false;
    // The window's first move reaches this thread after this.
    HandleMessage(WM_ENTERSIZEMOVE, 0, 0);
    return true;
}

Qt::Edges SHostWnd::EdgesAt(const QPoint& p) const
{
    Qt::Edges edges;
    if (!m_resizable || isMaximized() || isFullScreen())
        return edges;
    if (m_resizeMargins.left() > 0 && p.x() < m_resizeMargins.left())
        edges |= Qt::LeftEdge;
    if (m_resizeMargins.right() > 0 && p.x() >= width() - m_resizeMargins.right())
        edges |= Qt::RightEdge;
    if (m_resizeMargins.top() > 0 && p.y() < m_resizeMargins.top())
        edges |= Qt::TopEdge;
    if (m_resizeMargins.bottom() > 0 && p.y() >= height() - m_resizeMargins.bottom())
        edges |= Qt::BottomEdge;
    return edges;
}

bool SHostWnd::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || !widget->isWidgetType())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    if (!m_resizeEdges && type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        const Qt::Edges edges = EdgesAt(mapFromGlobal(global));
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            shape = Qt::SizeFDiagCursor;
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            shape = Qt::SizeBDiagCursor;
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            shape = Qt::SizeHorCursor;
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            shape = Qt::SizeVerCursor;
        if (edges && !m_overrideCursor) {
            QGuiApplication::setOverrideCursor(shape);
            m_overrideCursor = true;
        } else if (edges && m_overrideCursor) {
            QGuiApplication::changeOverrideCursor(shape);
        } else if (!edges && m_overrideCursor) {
            QGuiApplication::restoreOverrideCursor();
            m_overrideCursor = false;
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        const Qt::Edges edges = EdgesAt(mapFromGlobal(global));
        if (!edges || m_systemMove.IsActive())
            return false;
        if (BeginSystemMoveResize(edges))
            return true;
        m_resizeEdges = edges;
        m_resizeStart = geometry();
        m_resizeOrigin = global;
        HandleMessage(WM_ENTERSIZEMOVE, 0, 0);
        return true;
    }
    if (!m_resizeEdges)
        return false;
    if (type == QEvent::MouseMove) {
        const QPoint d = global - m_resizeOrigin;
        QRect r = m_resizeStart;
        const QSize min = minimumSize().expandedTo(QSize(1, 1));
        if (m_resizeEdges & Qt::LeftEdge)
            r.setLeft(qMin(r.left() + d.x(), r.right() - min.width() + 1));
        if (m_resizeEdges & Qt::RightEdge)
            r.setRight(qMax(r.right() + d.x(), r.left() + min.width() - 1));
        if (m_resizeEdges & Qt::TopEdge)
            r.setTop(qMin(r.top() + d.y(), r.bottom() - min.height() + 1));
        if (m_resizeEdges & Qt::BottomEdge)
            r.setBottom(qMax(r.bottom() + d.y(), r.top() + min.height() - 1));
        setGeometry(r);
        return true;
    }
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        m_resizeEdges = {};
        HandleMessage(WM_EXITSIZEMOVE, 0, 0);
        return true;
    }
    return false;
}

void SHostWnd::FitToContent()
{
    if (m_root && m_fitContent)
        setFixedSize(m_root->sizeHint().expandedTo(m_minSize));
}

void SHostWnd::setVisible(bool visible)
{
    // Shown at the size of what it shows, not one event later.
    if (visible)
        FitToContent();
    QWidget::setVisible(visible);
}

bool SHostWnd::event(QEvent* event)
{
    // A window fitted to its content follows every change of it.
    if (event->type() == QEvent::LayoutRequest && m_fitContent)
        FitToContent();
    return QWidget::event(event);
}

void SHostWnd::closeEvent(QCloseEvent* event)
{
    // A close request is a message the window may refuse.
    event->ignore();
    if (m_hwnd && !m_destroying)
        HandleMessage(WM_CLOSE, 0, 0);
}

void SHostWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_hwnd)
        return;
    const WPARAM kind = isMinimized() ? SIZE_MINIMIZED : (isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED);
    HandleMessage(WM_SIZE, kind, MAKELPARAM(width(), height()));
}

void SHostWnd::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_hwnd)
        HandleMessage(WM_MOVE, 0, MAKELPARAM(x(), y()));
}

void SHostWnd::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_hwnd && isMinimized())
        HandleMessage(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(width(), height()));
}

void SHostWnd::paintEvent(QPaintEvent*) {}

// ---------------------------------------------------------------------------

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SMsgDispatcher* d = Dispatcher();
    return d ? d->Send(hwnd, msg, wParam, lParam) : 0;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    SMsgDispatcher* d = Dispatcher();
    return d && d->Post(hwnd, msg, wParam, lParam);
}

bool IsWindow(HWND hwnd)
{
    SMsgDispatcher* d = Dispatcher();
    return d && d->IsWindow(hwnd);
}

bool SetTimer(HWND hwnd, quintptr id, UINT elapseMs)
{
    SHostWnd* wnd = SHostWnd::FromHwnd(hwnd);
    return wnd && wnd->SetTimer(id, elapseMs);
}

bool KillTimer(HWND hwnd, quintptr id)
{
    SHostWnd* wnd = SHostWnd::FromHwnd(hwnd);
    return wnd && wnd->KillTimer(id);
}

} // namespace toolkit
