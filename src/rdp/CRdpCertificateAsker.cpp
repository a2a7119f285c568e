#include "rdp/CRdpCertificateAsker.h"

#include "toolkit/SModalAnswers.h"
#include "toolkit/WinTypes.h"

#include <QMessageBox>
#include <QPushButton>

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
    if (std::optional<toolkit::SModalAnswers::Action> answer = toolkit::SModalAnswers::Take()) {
        switch ((*answer)(nullptr)) {
        case toolkit::IDOK:
            return CertificateAnswer::AcceptOnce;
        case toolkit::IDYES:
            return CertificateAnswer::AcceptAlways;
        default:
            return CertificateAnswer::Refuse;
        }
    }
    // The box lives on the heap: closing the session's tab while it is open
    // deletes it with its parent, and neither it nor this asker may be
    // touched after that.
    QPointer<QMessageBox> box = new QMessageBox(
        question.changed ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("温馨提示"),
        QuestionText(question), QMessageBox::NoButton, m_parent.data());
    QPushButton* once = box->addButton(QStringLiteral("仅本次连接"), QMessageBox::AcceptRole);
    QPushButton* always = box->addButton(QStringLiteral("始终信任"), QMessageBox::YesRole);
    QPushButton* refuse = box->addButton(QStringLiteral("取消连接"), QMessageBox::RejectRole);
    // Trusting a server is a choice: Enter (the default) refuses, for an
    // unknown certificate as for a changed one.
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    box->exec();
    if (!box) {
        return CertificateAnswer::Refuse;
    }
    const QAbstractButton* clicked = box->clickedButton();
    delete box.data();
    if (clicked == once) {
        return CertificateAnswer::AcceptOnce;
    }
    if (clicked == always) {
        return CertificateAnswer::AcceptAlways;
    }
    return CertificateAnswer::Refuse;
}
