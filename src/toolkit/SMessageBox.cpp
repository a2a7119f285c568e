/*
 * Shows a modal message box built from a dialog form, either the program's own form resource or a
 * fallback bundled with the toolkit. MessageBoxWnd fills the form on WM_INITDIALOG: caption, text,
 * an icon chosen from the MB_ICON bits, and up to three buttons placed on the tab page that
 * matches their count. Each button ends the dialog with its id, which DoModal hands back to the
 * caller. The first entry point takes a standard MB_* button set; the second takes caller-defined
 * buttons with their own default and escape ids.
 */
#include "toolkit/SMessageBox.h"

#include "toolkit/SApplication.h"
#include "toolkit/SButton.h"
#include "toolkit/SHostDialog.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SStatic.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/SXmlLoader.h"

#include <QFile>
#include <QKeyEvent>
#include <QPointer>

namespace toolkit {

namespace {

// One standard button: the id it returns, its label, and the key that, with Ctrl, presses it.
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
    // The low four bits of the type pick the set; MB_OK and any unknown value give a lone OK.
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
    // Buttons of the caller's own instead of those of the type's MB_* set.
    void SetOwnButtons(const QList<SMessageBoxButton>& buttons, int defaultId, int escapeId)
    {
        // Setup reads these at WM_INITDIALOG, so they must be set before DoModal starts.
        m_ownButtons = buttons;
        m_defaultId = defaultId;
        m_escapeId = escapeId;
    }

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override
    {
        // Only initialisation is handled here; returning false leaves every other message to the
        // default handling.
        if (msg != WM_INITDIALOG)
            return false;
        Setup();
        result = 1;
        return true;
    }
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Closing the window answers with the escape id.
        if (msg == WM_CLOSE) {
            EndDialog(EscapeId());
            return 0;
        }
        return SHostDialog::DefWindowProc(msg, wParam, lParam);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // A focused button takes Enter itself; what reaches the box is
        // Enter elsewhere, or Esc.
        if (!m_ownButtons.isEmpty() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            // Enter outside any button picks the caller's default id; with standard buttons both
            // keys go to the base dialog.
            EndDialog(m_defaultId);
            return;
        }
        if (!m_ownButtons.isEmpty() && event->key() == Qt::Key_Escape) {
            EndDialog(m_escapeId);
            return;
        }
        SHostDialog::keyPressEvent(event);
    }

private:
    void Setup()
    {
        // The title element is optional, so it is looked up quietly; an empty caption keeps the
        // form's own title.
        if (auto* title = SXmlLoader::FindByNameQuiet(this, QStringLiteral("msgtitle"));
            title && !m_caption.isEmpty())
            title->SetWindowText(m_caption);
        if (!m_caption.isEmpty())
            setWindowTitle(m_caption);
        if (auto* body = SXmlLoader::FindByName(this, QStringLiteral("msgtext")))
            body->SetWindowText(m_text);
        // The icon bits pick frame 0 to 3; with no icon bits the widget is hidden, with frame 0
        // set.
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
        QList<ButtonSpec> buttons = ButtonsOf(m_type);
        QList<QString> texts;
        for (const ButtonSpec& spec : buttons)
            texts << QString::fromUtf16(spec.text);
        // Caller buttons replace the standard set entirely, at most the first three, and get no
        // Ctrl shortcut.
        if (!m_ownButtons.isEmpty()) {
            buttons.clear();
            texts.clear();
            for (const SMessageBoxButton& own : m_ownButtons.mid(0, 3)) {
                buttons << ButtonSpec{own.id, u"", Qt::Key_unknown};
                texts << own.text;
            }
        }
        auto* pages =
            dynamic_cast<STabCtrl*>(SXmlLoader::FindByName(this, QStringLiteral("btnSwitch"), "tabctrl"));
        if (pages) {
            // The tab page is chosen by button count: one button shows page 0, three show page 2.
            pages->SetCurSel(static_cast<int>(buttons.size()) - 1);
            QWidget* page = pages->GetItem(pages->GetCurSel());
            const char* names[] = {"button1st", "button2nd", "button3rd"};
            for (int i = 0; i < buttons.size() && page; ++i) {
                // Buttons missing from the page are skipped, leaving that id without a button.
                auto* b = dynamic_cast<SButton*>(SXmlLoader::FindByName(page, QLatin1String(names[i])));
                if (!b)
                    continue;
                const ButtonSpec spec = buttons[i];
                b->SetID(spec.id);
                b->SetWindowText(texts[i]);
                if (spec.key != Qt::Key_unknown)
                    b->setShortcut(QKeySequence(Qt::CTRL | spec.key));
                // Clicking any placed button ends the dialog with that button's id.
                b->Subscribe(evt::kCommand, [this, id = spec.id](SEvent&) { EndDialog(id); });
                // Own buttons: Enter on the focused one chooses it.
                b->setAutoDefault(!m_ownButtons.isEmpty());
                // Standard boxes focus the first button; caller boxes focus the button whose id is
                // the default.
                if (m_ownButtons.isEmpty() ? i == 0 : spec.id == m_defaultId)
                    b->setFocus();
            }
        }
        // The close button has id 2 instead of a name.
        for (QWidget* w : findChildren<QWidget*>()) {
            auto* e = dynamic_cast<SButton*>(w);
            // Named buttons already answer through their own id, so only the unnamed cancel-id
            // button is bound to the escape answer.
            if (e && e->GetID() == IDCANCEL && e->GetName().isEmpty())
                e->Subscribe(evt::kCommand, [this](SEvent&) { EndDialog(EscapeId()); });
        }
    }

    // Standard boxes always escape with IDCANCEL, even when their set has no Cancel button.
    int EscapeId() const { return m_ownButtons.isEmpty() ? IDCANCEL : m_escapeId; }

    QString m_text;
    QString m_caption;
    UINT m_type;
    QList<SMessageBoxButton> m_ownButtons;
    int m_defaultId = IDOK;
    int m_escapeId = IDCANCEL;
};

// The form: the program's own, or the toolkit's fallback.
bool BuildBox(MessageBoxWnd& box, QWidget* parent)
{
    // When the program supplies the form resource, nothing is built here and the box keeps the
    // resource name given to its constructor.
    if (SApplication::Instance()->HasResource(QStringLiteral("XML:SYS_XML_MSGBOX")))
        return true;
    // Otherwise the toolkit's fallback form is read from the Qt resource system; a file that
    // cannot be opened yields false.
    QFile fallback(QStringLiteral(":/toolkit/fallback/SYS_XML_MSGBOX.xml"));
    return fallback.open(QIODevice::ReadOnly) &&
           box.CreateFromXml(QString::fromUtf8(fallback.readAll()), parent);
}

} // namespace

int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    SApplication* app = SApplication::Instance();
    if (!app)
        return 0;
    MessageBoxWnd box(text, caption, type);
    // The box is parented to the top-level window of the given widget, not to the widget itself.
    if (!BuildBox(box, parent ? parent->window() : nullptr))
        return 0;
    // Returns 0 without an application or when the form cannot be built; otherwise the id that
    // ended the box.
    return box.DoModal(parent ? parent->window() : nullptr);
}

int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT icon,
                const QList<SMessageBoxButton>& buttons, int defaultId, int escapeId)
{
    if (!SApplication::Instance())
        return escapeId;
    QWidget* owner = parent ? parent->window() : nullptr;
    // On the heap: the owner may go while the box is open and take the box
    // with it; what is left to do then is to give the escape answer.
    QPointer<MessageBoxWnd> box = new MessageBoxWnd(text, caption, icon & 0xF0);
    // Only the icon bits are kept, so the standard set would be a lone OK; the caller's buttons
    // replace it unless their list is empty.
    box->SetOwnButtons(buttons, defaultId, escapeId);
    if (!BuildBox(*box, owner)) {
        delete box.data();
        return escapeId;
    }
    const int code = box->DoModal(owner);
    // A null pointer here means the box was destroyed during DoModal.
    if (!box)
        return escapeId;
    delete box.data();
    // A negative result from DoModal is turned into the escape id as well.
    return code < 0 ? escapeId : code;
}

} // namespace toolkit
