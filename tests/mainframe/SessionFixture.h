#pragma once

#include "UiFixture.h"

#include "mainframe/CMainFrameWnd.h"
#include "rdp/SRdpCtrl.h"
#include "store/CDbHelper.h"
#include "toolkit/SChromeTabCtrl.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STreeCtrl.h"
#include "toolkit/SXmlLoader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <memory>

// The main window over a temporary folder whose database holds the servers
// a test puts there before the window opens.
class SessionFixture
{
public:
    SessionFixture() { m_fx.Start(); }
    ~SessionFixture()
    {
        CloseWindow();
        m_fx.Stop();
    }

    std::int64_t AddGroup(const QString& name)
    {
        tagGroupItem group;
        group.name = name;
        return m_fx.App().Database()->InsertGroup(group);
    }

    // A server with a fixed 1024×768 desktop unless config says otherwise.
    std::int64_t
    AddServer(const QString& name, const QString& ip, int port,
              std::int64_t config = ServerConfig::kCustomResolution | ServerConfig::kScaleProportional,
              const QString& user = QStringLiteral("user"), const QString& password = QStringLiteral("pw"))
    {
        if (m_group == 0)
            m_group = AddGroup(QStringLiteral("测试"));
        tagServerItem server;
        server.gid = m_group;
        server.name = name;
        server.ip = ip;
        server.port = port;
        server.account = user;
        server.password = password;
        server.width = 1024;
        server.height = 768;
        server.config = config;
        return m_fx.App().Database()->InsertServer(server);
    }

    // `adjust` changes what the window is made with (a test's own parts).
    CMainFrameWnd& Open(const QSize& size = {1200, 800},
                        const std::function<void(MainFrameContext&)>& adjust = {})
    {
        MainFrameContext context = m_fx.App().MainFrameParts();
        if (adjust)
            adjust(context);
        m_wnd = std::make_unique<CMainFrameWnd>(std::move(context));
        m_wnd->Create();
        m_wnd->resize(size);
        m_wnd->show();
        Pump(20);
        return *m_wnd;
    }
    void CloseWindow()
    {
        if (m_wnd && m_wnd->IsCreated())
            m_wnd->DestroyWindow();
        m_wnd.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CMainFrameWnd& Wnd() { return *m_wnd; }
    UiFixture& Ui() { return m_fx; }

    // The server's current key (it changes when the server moves).
    HTreeItem Key(std::int64_t id) const
    {
        for (const auto& [key, server] : m_wnd->Servers())
            if (server.id == id)
                return key;
        return 0;
    }
    const tagServerItem& Server(std::int64_t id) const { return m_wnd->Servers().at(Key(id)); }
    // The server's image in the main tree.
    int Image(std::int64_t id) const
    {
        int image = -1;
        int selected = -1;
        m_wnd->Tree()->GetItemImage(Key(id), image, selected);
        return image == selected ? image : -1;
    }

    toolkit::SChromeTabCtrl& Tabs() const
    {
        return *m_wnd->FindChildByName2<toolkit::SChromeTabCtrl>(QStringLiteral("chrometab_rdpdesk"));
    }
    toolkit::STabCtrl& Pages() const
    {
        return *m_wnd->FindChildByName2<toolkit::STabCtrl>(QStringLiteral("tab_rdpdesk"));
    }
    toolkit::SElement* Element(const char* prefix, std::int64_t id, bool mustExist = true) const
    {
        (void)mustExist;
        return toolkit::SXmlLoader::FindByNameQuiet(m_wnd.get(), QLatin1String(prefix) + QString::number(id));
    }
    // Shown within its page (whether the page itself is the current one or not).
    bool Shown(const char* prefix, std::int64_t id) const
    {
        toolkit::SElement* e = Element(prefix, id);
        return e && e->Widget()->isVisibleTo(e->Widget()->parentWidget());
    }

    // Runs the event loop for a while.
    static void Pump(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    }

private:
    UiFixture m_fx;
    std::unique_ptr<CMainFrameWnd> m_wnd;
    std::int64_t m_group = 0;
};
