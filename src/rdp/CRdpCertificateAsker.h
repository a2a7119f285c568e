#pragma once

#include "rdpclient/IRdpQuestionHandler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// Asks the user whether to trust a server's certificate: its fingerprint is
// shown, and the user accepts it for this connection, accepts it for good
// or refuses. A certificate that differs from the one remembered for the
// server is announced as a warning. Either way refusing is the default.
// Tests answer it in advance through the toolkit's modal answers (IDOK
// once, IDYES always, anything else refuses).
class CRdpCertificateAsker : public rdpclient::IRdpQuestionHandler
{
public:
    explicit CRdpCertificateAsker(QWidget* parent = nullptr) : m_parent(parent) {}

    rdpclient::CertificateAnswer AskCertificate(const rdpclient::CertificateQuestion& question) override;

    // The question as the user reads it.
    static QString QuestionText(const rdpclient::CertificateQuestion& question);

private:
    QPointer<QWidget> m_parent;
};
