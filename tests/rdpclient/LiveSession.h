#pragma once

// What the tests of the control against real servers share: the servers'
// accounts from the environment, waiting on the event loop, scripted
// certificate answers, the control's events in order, and one session.

#include "common/LiveServers.h"
#include "common/Wait.h"
#include "rdpclient/CMsTscAx.h"
#include "rdpclient/IRdpQuestionHandler.h"

#include <QColor>
#include <QImage>
#include <QTcpServer>
#include <QTest>
#include <QVariantList>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rdpclienttest {

using namespace rdpclient;

using Server = testcommon::LiveServer;
using testcommon::kSessionStartLimitMs;
using testcommon::ServerFromEnv;
using testcommon::WaitFor;

// The owner's answer to certificate questions, scripted by the test.
class ScriptedQuestions : public IRdpQuestionHandler
{
public:
    explicit ScriptedQuestions(CertificateAnswer answer) : m_answer(answer) {}
    CertificateAnswer AskCertificate(const CertificateQuestion& question) override
    {
        questions.push_back(question);
        return m_answer;
    }
    std::vector<CertificateQuestion> questions;

private:
    CertificateAnswer m_answer;
};

// Records the control's events in order.
struct EventLog
{
    explicit EventLog(CMsTscAx& control)
    {
        QObject::connect(&control, &CMsTscAx::ControlEvent, [this](int id, const QVariantList& args) {
            ids.push_back(id);
            if (id == RdpDispId::Disconnected && !args.isEmpty()) {
                reason = args.first().toInt();
            }
        });
    }
    bool Has(int id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
    int Count(int id) const { return int(std::count(ids.begin(), ids.end(), id)); }
    std::vector<int> ids;
    int reason = -1;
};

// Whether most of the picture is within `tolerance` of the colour in each
// channel (a plain desktop is mostly its background; H.264 does not bring
// colours back exactly).
inline bool FrameNear(const QImage& image, const QColor& colour, int tolerance)
{
    if (image.isNull()) {
        return false;
    }
    int hits = 0;
    const int samples = 64;
    for (int i = 0; i < samples; ++i) {
        const QColor seen(image.pixel((i % 8) * image.width() / 8 + image.width() / 16,
                                      (i / 8) * image.height() / 8 + image.height() / 16));
        if (std::abs(seen.red() - colour.red()) <= tolerance &&
            std::abs(seen.green() - colour.green()) <= tolerance &&
            std::abs(seen.blue() - colour.blue()) <= tolerance) {
            ++hits;
        }
    }
    return hits > samples / 2;
}

inline bool FrameShows(const QImage& image, const QColor& colour)
{
    return FrameNear(image, colour, 0);
}

struct Session
{
    Session(const Server& server, IRdpQuestionHandler* questions, const QString& dataFolder)
        : control(std::make_unique<CMsTscAx>()), log(*control)
    {
        control->put_Server(server.host);
        control->put_UserName(server.user);
        control->put_DesktopWidth(1024);
        control->put_DesktopHeight(768);
        CMsRdpAdvancedSettings* a = control->get_AdvancedSettings();
        a->put_ClearTextPassword(server.password);
        a->put_CachePersistenceActive(0);
        a->put_RedirectDrives(false);
        a->put_AuthenticationLevel(0);
        a->put_EnableCredSspSupport(true);
        a->PutProperty(QStringLiteral("RDPPort"), server.port);
        a->put_SmartSizing(true);
        control->SetQuestionHandler(questions);
        control->SetDataFolder(dataFolder);
    }
    // The control ends a connection itself after its time-out.
    bool WaitConnected()
    {
        return WaitFor([this] { return log.Has(RdpDispId::Connected) || log.Has(RdpDispId::Disconnected); },
                       kSessionStartLimitMs) &&
               log.Has(RdpDispId::Connected);
    }
    // The user's session runs and shows its desktop.
    bool WaitDesktop(const QColor& background)
    {
        return WaitFor(
                   [&] {
                       return FrameShows(control->GrabFrame(), background) ||
                              log.Has(RdpDispId::Disconnected);
                   },
                   kSessionStartLimitMs) &&
               !log.Has(RdpDispId::Disconnected);
    }
    // The session's clipboard channel is up (with clipboard redirection).
    bool WaitClipboardReady()
    {
        return WaitFor([this] { return control->ClipboardReady() || log.Has(RdpDispId::Disconnected); },
                       kSessionStartLimitMs) &&
               !log.Has(RdpDispId::Disconnected);
    }
    bool WaitEnded()
    {
        return WaitFor([this] { return log.Has(RdpDispId::Disconnected); });
    }

    std::unique_ptr<CMsTscAx> control;
    EventLog log;
};

inline int FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace rdpclienttest
