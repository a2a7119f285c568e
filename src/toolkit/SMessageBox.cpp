#include "toolkit/SMessageBox.h"

#include "toolkit/SApplication.h"
#include "toolkit/SButton.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/SXmlLoader.h"

#include <QFile>

namespace toolkit {

namespace {

struct ButtonSpec
{
    int id;
    const char16_t* text;
    Qt::Key key;
};

const ButtonSpec kOk{IDOK, u"确定(&O)", Qt::Key_O};
const ButtonSpec kCancel{IDCANCEL, u"取消(&C)", Qt::Key_C};
const ButtonSpec kAbort{IDABORT, u"中止(&A)", Qt::Key_A};
const ButtonSpec kRetry{IDRETRY, u"重试(&R)", Qt::Key_R};
const ButtonSpec kYes{IDYES, u"是(&Y)", Qt::Key_Y};
const ButtonSpec kNo{IDNO, u"否(&N)", Qt::Key_N};
const ButtonSpec kIgnore{IDIGNORE, u"忽略(&I)", Qt::Key_I};

QList<ButtonSpec> ButtonsOf(UINT type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
        return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
        return {kYes, kNo, kCancel};
    case MB_YESNO:
        return {kYes, kNo};
    case MB_RETRYCANCEL:
        return {kRetry, kCancel};
    default:
        return {kOk};
    }
}

class MessageBoxWnd : public SHostDialog
{
public:
    MessageBoxWnd(const QString& text, const QString& caption, UINT type)
        : SHostDialog(QStringLiteral("XML:SYS_XML_MSGBOX")), m_text(text), m_caption(caption), m_type(type)
    {}

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override
    {
        if (msg != WM_INITDIALOG)
            return false;
        Setup();
        result = 1;
        return true;
    }
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CLOSE) {
            EndDialog(IDCANCEL);
            return 0;
        }
        return SHostDialog::DefWindowProc(msg, wParam, lParam);
    }

private:
    void Setup()
    {
        if (auto* title = SXmlLoader::FindByNameQuiet(this, QStringLiteral("msgtitle"));
            title && !m_caption.isEmpty())
            title->SetWindowText(m_caption);
        if (!m_caption.isEmpty())
            setWindowTitle(m_caption);
        if (auto* body = SXmlLoader::FindByName(this, QStringLiteral("msgtext")))
            body->SetWindowText(m_text);
        if (auto* icon =
                dynamic_cast<SImageWnd*>(SXmlLoader::FindByNameQuiet(this, QStringLiteral("msgicon")))) {
            int index = -1;
            switch (m_type & 0xF0) {
            case MB_ICONHAND:
                index = 0;
                break;
            case MB_ICONQUESTION:
                index = 1;
                break;
            case MB_ICONEXCLAMATION:
                index = 2;
                break;
            case MB_ICONASTERISK:
                index = 3;
                break;
            default:
                break;
            }
            icon->SetIcon(qMax(0, index));
            icon->SetVisible(index >= 0);
        }
        const QList<ButtonSpec> buttons = ButtonsOf(m_type);
        auto* pages =
            dynamic_cast<STabCtrl*>(SXmlLoader::FindByName(this, QStringLiteral("btnSwitch"), "tabctrl"));
        if (pages) {
            pages->SetCurSel(static_cast<int>(buttons.size()) - 1);
            QWidget* page = pages->GetItem(pages->GetCurSel());
            const char* names[] = {"button1st", "button2nd", "button3rd"};
            for (int i = 0; i < buttons.size() && page; ++i) {
                auto* b = dynamic_cast<SButton*>(SXmlLoader::FindByName(page, QLatin1String(names[i])));
                if (!b)
                    continue;
                const ButtonSpec spec = buttons[i];
                b->SetID(spec.id);
                b->SetWindowText(QString::fromUtf16(spec.text));
                b->setShortcut(QKeySequence(Qt::CTRL | spec.key));
                b->Subscribe(evt::kCommand, [this, id = spec.id](SEvent&) { EndDialog(id); });
                if (i == 0)
                    b->setFocus();
            }
        }
        // The close button has id 2 instead of a name.
        for (QWidget* w : findChildren<QWidget*>()) {
            auto* e = dynamic_cast<SButton*>(w);
            if (e && e->GetID() == IDCANCEL && e->GetName().isEmpty())
                e->Subscribe(evt::kCommand, [this](SEvent&) { EndDialog(IDCANCEL); });
        }
    }

    QString m_text;
    QString m_caption;
    UINT m_type;
};

} // namespace

int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    SApplication* app = SApplication::Instance();
    if (!app)
        return 0;
    MessageBoxWnd box(text, caption, type);
    if (!app->HasResource(QStringLiteral("XML:SYS_XML_MSGBOX"))) {
        QFile fallback(QStringLiteral(":/toolkit/fallback/SYS_XML_MSGBOX.xml"));
        if (!fallback.open(QIODevice::ReadOnly) ||
            !box.CreateFromXml(QString::fromUtf8(fallback.readAll()), parent ? parent->window() : nullptr))
            return 0;
    }
    return box.DoModal(parent ? parent->window() : nullptr);
}

} // namespace toolkit
