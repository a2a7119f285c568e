#pragma once

#include "app/CApp.h"
#include "dialogs/CToastWnd.h"
#include "dialogs/CToolTipDlg.h"
#include "settings/CIniDriver.h"
#include "store/CDbHelper.h"
#include "toolkit/SButton.h"
#include "toolkit/SEdit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SModalAnswers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Texts of the toasts on screen, oldest first.
inline QStringList VisibleToasts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* toast = dynamic_cast<CToastWnd*>(w); toast && toast->isVisible())
            texts << toast->Text();
    }
    return texts;
}

inline void ClearToasts()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* toast = dynamic_cast<CToastWnd*>(w); toast && toast->IsCreated())
            toast->DestroyWindow();
    }
}

// The application over a temporary executable folder, started as the entry
// point starts it, minus the process-wide steps (crash handler, current folder).
class UiFixture
{
public:
    explicit UiFixture(const QString& folder = {}) : m_folder(folder.isEmpty() ? m_dir.path() : folder) {}

    // Writes config.ini lines before the start.
    void Settings(const QByteArray& ini)
    {
        QDir().mkpath(m_folder + QStringLiteral("/dkdata"));
        QFile file(m_folder + QStringLiteral("/dkdata/config.ini"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(ini);
    }

    CApp& Start()
    {
        m_app = std::make_unique<CApp>();
        // The offscreen platform has no notification area; these windows
        // stand for a desktop that has one unless a test says otherwise.
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            m_app->SetTrayProbe([] { return true; });
        m_app->IsAlreadyRunning(m_folder);
        m_app->InitToolkit();
        m_app->InitDatabase();
        m_app->LoadSystemResource();
        m_app->LoadResource();
        return *m_app;
    }
    // Toasts and tooltips own themselves and outlive their windows; they go
    // before the toolkit they draw with.
    void Stop()
    {
        toolkit::SModalAnswers::Clear();
        ClearToasts();
        CToolTipDlg::HideTip();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }
    ~UiFixture() { Stop(); }
    CApp& App() { return *m_app; }
    const QString& Folder() const { return m_folder; }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    std::unique_ptr<CApp> m_app;
};

inline void SetText(toolkit::SHostWnd* dlg, const char* name, const QString& text)
{
    if (toolkit::SElement* e = dlg->FindChildByName(QLatin1String(name)))
        e->SetWindowText(text);
}

inline void Click(toolkit::SHostWnd* dlg, const char* name)
{
    if (auto* b = dlg->FindChildByName2<toolkit::SButton>(QLatin1String(name)))
        b->click();
}

// A dialog answer: fills fields, clicks a button, and ends the dialog with
// `fallback` when the click did not end it (a failed save).
inline void AnswerDialog(std::function<void(toolkit::SHostWnd*)> fill, const char* button, int fallback = 8)
{
    toolkit::SModalAnswers::Push([fill = std::move(fill), button, fallback](toolkit::SHostWnd* dlg) {
        fill(dlg);
        Click(dlg, button);
        return dlg->IsCreated() ? fallback : -1;
    });
}
