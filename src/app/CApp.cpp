#include "app/CApp.h"

#include "importdlg/CImportDataDlg.h"
#include "mainframe/CMainFrameWnd.h"
#include "platform/CrashHandler.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateFolder.h"
#include "protection/CProtectionFlow.h"
#include "rdp/RdpElements.h"
#include "rdpclient/CodecWarmUp.h"
#include "resources/DeskloomResources.h"
#include "resources/NamedIds.h"
#include "secrets/KeyringKeyStore.h"
#include "secrets/StoreProtection.h"
#include "settings/CIniDriver.h"
#include "shell/AppNames.h"
#include "shell/Version.h"
#include "skins/ProgramSkins.h"
#include "store/CDbHelper.h"
#include "store/SealedValueCipher.h"
#include "store/ServerStores.h"
#include "store/TeamCredentials.h"
#include "store/ValueProtector.h"
#include "toolkit/SApplication.h"
#include "toolkit/SChromeTabCtrl.h"
#include "tray/SShellTray.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

CApp::CApp()
    : m_settings(std::make_shared<CIniDriver>()), m_database(std::make_shared<CDbHelper>()),
      m_stores(std::make_shared<ServerStores>(m_database))
{}

CApp::~CApp() = default;

CApp& CApp::Instance()
{
    // Exit ends the process without running destructors, so this one never runs.
    static CApp app;
    return app;
}

bool CApp::HoldsInstanceLock() const
{
    return m_instanceLock && m_instanceLock->IsHeld();
}

bool CApp::IsAlreadyRunning(const QString& executableFolder)
{
    return IsAlreadyRunning(executableFolder,
                            executableFolder + u'/' + QString::fromUtf16(shell::kDataFolderName));
}

bool CApp::IsAlreadyRunning(const QString& executableFolder, const QString& dataFolder)
{
    m_executableFolder = executableFolder;
    m_dataFolder = dataFolder;
    // The import's file dialogs open in the home folder until a file is chosen.
    m_lastImportFolder.clear();
    // The data folder holds the servers' passwords: it and what is in it are
    // the user's alone, also when an older version or a umask left them open.
    platform::MakePrivateFolder(dataFolder);
    platform::TightenPrivateTree(dataFolder);
    // The settings come first: the other instance's window is named in them.
    // Both belong to the folder that holds dkdata: the executable's or the user's.
    const QString dataHome = QFileInfo(dataFolder).path();
    m_settings->Init(dataHome);

    m_instanceLock =
        std::make_unique<platform::InstanceLock>(platform::InstanceMutexName(dataHome), dataFolder);
    const platform::InstanceLock::Result result = m_instanceLock->TryAcquire();
    // Another user can take the name before us: this start runs all the same, and says why.
    if (result == platform::InstanceLock::Result::Owner && m_instanceLock->NameTakenByOtherUser()) {
        std::fprintf(stderr, "%s\n",
                     m_instanceLock->IsListening()
                         ? "deskloom: the single-instance name of this folder is held by another user; "
                           "using a fallback name"
                         : "deskloom: the single-instance name of this folder is held by another user; "
                           "a second start cannot bring this window forward");
    }
    switch (result) {
    case platform::InstanceLock::Result::Owner:
        return false;
    case platform::InstanceLock::Result::OtherInstance:
        // The owner restores, shows and raises its window when asked; if it
        // does not answer, this start still ends: the folder is taken.
        m_instanceLock->RequestActivation();
        m_instanceLock.reset();
        return true;
    case platform::InstanceLock::Result::Unavailable:
        std::fprintf(stderr, "%s\n",
                     "deskloom: the single-instance lock file cannot be made; "
                     "running without the single-instance check");
        break;
    }
    // No lock could be made: run without the single-instance guard.
    m_instanceLock.reset();
    return false;
}

bool CApp::Init()
{
    InitProcess();
    // FreeRDP's one-off pick of its picture routines runs while the window
    // comes up instead of before the first session's first picture.
    m_codecWarmUp = std::make_unique<rdpclient::CodecWarmUp>();
    if (!InitToolkit())
        return false;
    InitDatabase();
    return true;
}

void CApp::InitProcess()
{
    platform::InstallCrashHandler(QFile::encodeName(m_dataFolder).toStdString());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_elevated = ::geteuid() == 0;
    m_versionText = shell::BuildVersionText();
    m_processId = static_cast<std::uint32_t>(::getpid());
    QDir::setCurrent(m_executableFolder);
}

bool CApp::InitToolkit()
{
    if (!qApp)
        return false;
    // Hiding the main window in the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setApplicationDisplayName(QString());
    // The whole interface is Chinese, so Qt's own dialogs (the file chooser)
    // are too, whatever the locale says.
    m_qtTranslator = std::make_unique<QTranslator>();
    if (m_qtTranslator->load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_qtTranslator.get());
    m_application = std::make_unique<toolkit::SApplication>();
    // The program's own skin and element kinds.
    RegisterProgramSkins(*m_application);
    m_application->RegisterWindowClass<toolkit::SChromeTabCtrl>(QStringLiteral("chromeTabCtrl"));
    RegisterShellTray(*m_application);
    RegisterRdpElements(*m_application);
    for (const resources::NamedId& entry : resources::NamedIds())
        m_application->SetNamedId(QString::fromUtf16(entry.name), entry.id);
    return true;
}

void CApp::InitDatabase()
{
    m_database->Init(QFileInfo(m_dataFolder).path(), QString::fromUtf16(shell::kDataFolderName),
                     QString::fromUtf16(shell::kDatabaseFileName), m_settings->storeKey);
    // A database that cannot be opened shows up when the tree loads.
    m_database->CreateTables();
    m_keyring = std::make_unique<KeyringKeyStore>(QFileInfo(m_database->DatabasePath()).path());
    m_protection = std::make_unique<StoreProtection>(*m_database, m_keyring.get(), m_settings->storeKey);
    m_protectionFlow = std::make_unique<CProtectionFlow>(*m_protection, m_keyring.get());
}

bool CApp::LoadSystemResource()
{
    if (!m_application)
        return false;
    InitDeskloomResources();
    m_application->LoadSystemSkins(QStringLiteral("XML:SYS_XML_SKIN"));
    return true;
}

bool CApp::LoadResource()
{
    return m_application && m_application->LoadInit(QString::fromUtf16(shell::kUidefResource));
}

void CApp::OpenSavedPasswords()
{
    // Before the tree loads: it shows the accounts as the key opens them.
    bool offered = m_settings->keyringOffered;
    m_protectionFlow->AtStart(nullptr, offered);
    if (offered && !m_settings->keyringOffered) {
        m_settings->keyringOffered = true;
        m_settings->WriteInt(settings::keys::kKeyringOffered.section, settings::keys::kKeyringOffered.key, 1);
    }
}

bool CApp::Run()
{
    const bool maximized = m_settings->isMax;
    OpenSavedPasswords();
    m_mainWnd = std::make_unique<CMainFrameWnd>(MainFrameParts());
    if (!m_mainWnd->Create()) {
        m_mainWnd.reset();
        return true;
    }
    m_mainWnd->SetMessageLoopEnd([app = m_application.get()] { app->Quit(0); });
    InstallImportDialog(*m_mainWnd);
    if (m_instanceLock) {
        QObject::connect(m_instanceLock.get(), &platform::InstanceLock::activationRequested, m_mainWnd.get(),
                         [wnd = m_mainWnd.get()] { wnd->BringForward(); });
    }
    if (maximized) {
        m_mainWnd->showNormal();
        m_mainWnd->SendMessage(toolkit::WM_SYSCOMMAND, toolkit::SC_MAXIMIZE);
    } else {
        QScreen* screen = m_mainWnd->screen() ? m_mainWnd->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = m_mainWnd->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_mainWnd->move(frame.topLeft());
        }
        m_mainWnd->showNormal();
    }
    m_application->Run();
    if (m_forceExit && m_mainWnd)
        m_mainWnd->KillAllTimers();
    return true;
}

MainFrameContext CApp::MainFrameParts()
{
    MainFrameContext context;
    context.settings = m_settings;
    context.stores = m_stores;
    if (!m_teamCredentials) {
        // Kept in rdp.db under the protection the local store has at the time
        // of each read or write (the built-in key, the keyring's or the
        // master password's).
        static constexpr ValueSlot kSlot{"team_credentials", 0, "value"};
        std::weak_ptr<CDbHelper> database = m_database;
        m_teamCredentials = std::make_shared<TeamCredentials>(
            QDir(m_dataFolder).filePath(QString::fromUtf16(shell::kDatabaseFileName)),
            [database](const QString& plain, QString& stored) {
                auto db = database.lock();
                auto protector = db ? db->Protector() : nullptr;
                return protector && protector->Protect(plain, kSlot, stored);
            },
            [database](QStringView stored, QString& plain) {
                auto db = database.lock();
                auto protector = db ? db->Protector() : nullptr;
                return protector && protector->Unprotect(stored, kSlot, plain);
            });
    }
    context.teamCredentials = m_teamCredentials;
    context.dataFolder = m_dataFolder;
    context.versionText = m_versionText;
    context.requestForceExit = [this] {
        SetForceExit();
    };
    context.trayAvailable = m_trayProbe ? m_trayProbe : [] {
        return QSystemTrayIcon::isSystemTrayAvailable();
    };
    if (m_protectionFlow) {
        context.choosePasswordProtection = [flow = m_protectionFlow.get()](QWidget* parent) {
            flow->Choose(parent);
        };
    }
    context.askCredentials = [](QWidget* parent,
                                const tagServerItem& server) -> std::optional<TypedCredentials> {
        TypedCredentials typed;
        if (!AskServerCredentials(parent, server.name, SealedValueCipher::IsSealed(server.account),
                                  typed.account, typed.password))
            return std::nullopt;
        return typed;
    };
    return context;
}

void CApp::InstallImportDialog(CMainFrameDriver& driver)
{
    ImportDialogContext context;
    context.store = m_database;
    context.post = [&driver](std::function<void()> job) {
        return driver.ExecuteTask(std::move(job)) != 0;
    };
    context.groupOfItem = [&driver](HTreeItem item) -> std::optional<tagGroupItem> {
        auto [found, group] = driver.FindGroupByItem(item);
        return found ? std::optional<tagGroupItem>(group) : std::nullopt;
    };
    context.lastFolder = [this] {
        return m_lastImportFolder;
    };
    context.setLastFolder = [this](const QString& folder) {
        m_lastImportFolder = folder;
    };
    driver.SetImportDialogRunner([context](QWidget* parent, const GroupTable& groups, int& imported) {
        return RunImportDialog(context, parent, groups, imported);
    });
}

void CApp::Exit(int exitCode)
{
    m_instanceLock.reset();
    if (!m_forceExit) {
        // An orderly end: the window stops its worker, the store closes.
        m_mainWnd.reset();
        m_database->Close();
        m_application.reset();
    }
    std::fflush(nullptr);
    ::_exit(exitCode);
}
