#pragma once

#include <QString>

namespace rdpclient {

// The server's certificate as the user is asked about it.
struct CertificateQuestion
{
    QString host;
    int port = 0;
    QString commonName;
    QString subject;
    QString issuer;
    QString fingerprint;
    // Set when a different certificate was remembered for this server: the
    // user is warned that someone may be in between.
    bool changed = false;
    QString oldFingerprint;
    bool nameMismatch = false; // the certificate names another host
};

enum class CertificateAnswer
{
    Refuse,
    AcceptOnce,
    AcceptAlways, // remembered in the control's data folder
};

// Implemented by the control's owner; called on the UI thread while the
// session thread waits. The control itself shows no window.
class IRdpQuestionHandler
{
public:
    virtual ~IRdpQuestionHandler() = default;
    virtual CertificateAnswer AskCertificate(const CertificateQuestion& question) = 0;
};

} // namespace rdpclient
