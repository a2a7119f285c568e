#pragma once

// A remote-desktop element set up the way the session tabs set one up, for
// tests that connect it.

#include "common/LiveServers.h"
#include "rdp/IRdpEvent.h"
#include "rdp/SRdpCtrl.h"
#include "rdpclient/IRdpQuestionHandler.h"

#include <QString>

#include <cstdint>

namespace testcommon {

// Accepts every certificate for the one connection, counting the questions.
class AcceptOnce : public rdpclient::IRdpQuestionHandler
{
public:
    rdpclient::CertificateAnswer AskCertificate(const rdpclient::CertificateQuestion&) override
    {
        ++asked;
        return rdpclient::CertificateAnswer::AcceptOnce;
    }
    int asked = 0;
};

// Its reports go to `owner` under `key`, its own reconnects to itself, and it
// connects to `server`.
inline void WireElement(SRdpCtrl& rdp, IRdpEvent& owner, std::uint64_t key, const LiveServer& server)
{
    rdp.dispatch.eventSink = &owner;
    rdp.dispatch.internalSink = &rdp;
    rdp.dispatch.sessionKey = key;
    rdp.ip = server.host;
    rdp.port = server.port;
    rdp.user = server.user;
    rdp.pwd = server.password;
}

// The same for a session of a test server: certificate questions go to
// `questions`, FreeRDP keeps its files in `dataFolder`, and the desktop is
// 1024x768.
inline void WireLiveElement(SRdpCtrl& rdp, IRdpEvent& owner, std::uint64_t key, const LiveServer& server,
                            rdpclient::IRdpQuestionHandler& questions, const QString& dataFolder)
{
    rdp.SetDataFolder(dataFolder);
    rdp.SetQuestionHandler(&questions);
    WireElement(rdp, owner, key, server);
    rdp.cx = 1024;
    rdp.cy = 768;
}

} // namespace testcommon
