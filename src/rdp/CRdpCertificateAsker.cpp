#include "rdp/CRdpCertificateAsker.h"

#include "toolkit/SMessageBox.h"
#include "toolkit/WinTypes.h"

using rdpclient::CertificateAnswer;

QString CRdpCertificateAsker::QuestionText(const rdpclient::CertificateQuestion& question)
{
    QString text;
    if (question.changed) {
        text = QStringLiteral(
            "警告：远程计算机的证书与上次记住的不同！这可能表示有人正在冒充该服务器或拦截连接。\n\n");
    } else {
        text = QStringLiteral("无法验证远程计算机的身份，它的证书未被信任。\n\n");
    }
    text += QStringLiteral("服务器：%1:%2\n").arg(question.host).arg(question.port);
    if (!question.commonName.isEmpty()) {
        text += QStringLiteral("证书名称：%1\n").arg(question.commonName);
    }
    if (!question.issuer.isEmpty()) {
        text += QStringLiteral("颁发者：%1\n").arg(question.issuer);
    }
    text += QStringLiteral("证书指纹：%1\n").arg(question.fingerprint);
    if (question.changed && !question.oldFingerprint.isEmpty()) {
        text += QStringLiteral("原来的指纹：%1\n").arg(question.oldFingerprint);
    }
    if (question.nameMismatch) {
        text += QStringLiteral("证书中的名称与服务器地址不一致。\n");
    }
    text += QStringLiteral("\n是否仍要连接？");
    return text;
}

CertificateAnswer CRdpCertificateAsker::AskCertificate(const rdpclient::CertificateQuestion& question)
{
    using namespace toolkit;
    // Trusting a server is a choice: Enter (the default) and Esc refuse, for
    // an unknown certificate as for a changed one. The box is the program's
    // own; it answers "refuse" when the session's tab goes while it is open.
    const int chosen = SMessageBox(m_parent.data(), QuestionText(question), QStringLiteral("温馨提示"),
                                   question.changed ? MB_ICONEXCLAMATION : MB_ICONQUESTION,
                                   {{IDOK, QStringLiteral("仅本次连接")},
                                    {IDYES, QStringLiteral("始终信任")},
                                    {IDCANCEL, QStringLiteral("取消连接")}},
                                   IDCANCEL, IDCANCEL);
    switch (chosen) {
    case IDOK:
        return CertificateAnswer::AcceptOnce;
    case IDYES:
        return CertificateAnswer::AcceptAlways;
    default:
        return CertificateAnswer::Refuse;
    }
}
