#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CDbHelper;
class CProtectionFlow;
class KeyringKeyStore;
class StoreProtection;
class ServerStores;
class TeamCredentials;
class CIniDriver;
class CMainFrameDriver;
class CMainFrameWnd;
struct MainFrameContext;
class QTranslator;
namespace platform {
class InstanceLock;
}
namespace rdpclient {
class CodecWarmUp;
}
namespace toolkit {
class SApplication;
}

// The application object: the executable folder and the texts derived from
// it, the single-instance lock, the toolkit, the settings and the database,
// and the main window while the message loop runs. The program has one
// (Instance()); tests make their own over a temporary folder.
class CApp
{
public:
    CApp();
    ~CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;

    // The program's object; never destroyed (Exit ends the process).
    static CApp& Instance();

    // Loads the settings of the data folder and takes the single-instance
    // lock of the folder that holds it. True when another instance owns that
    // folder; it has been asked to come forward and this process should end.
    bool IsAlreadyRunning(const QString& executableFolder, const QString& dataFolder);
    // The same with the data folder beside the executable.
    bool IsAlreadyRunning(const QString& executableFolder);
    // Process set-up, toolkit start-up with the program's element kinds, and
    // the database. False when the toolkit cannot start.
    bool Init();
    bool LoadSystemResource();
    bool LoadResource();
    // Creates and shows the main window and runs the message loop; always true.
    bool Run();
    // Shuts down and ends the process with the code (0 but for start-up failures).
    [[noreturn]] void Exit(int exitCode = 0);

    // The steps of Init, for tests that skip the process-wide ones.
    void InitProcess();
    bool InitToolkit();
    void InitDatabase();
    // Opens the saved passwords with their key (asking for the master
    // password), tells what went wrong, and offers the keyring once.
    void OpenSavedPasswords();

    // What the main window is made with, and its import command; the
    // application is the one place that puts these together.
    MainFrameContext MainFrameParts();
    void InstallImportDialog(CMainFrameDriver& driver);
    // How the main window learns whether the desktop has a notification area
    // (QSystemTrayIcon's answer unless replaced, as tests do).
    void SetTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }

    const QString& ExecutableFolder() const { return m_executableFolder; }
    // dkdata: settings, database, crash reports and remembered certificates.
    const QString& DataFolder() const { return m_dataFolder; }
    const QString& VersionText() const { return m_versionText; }
    const QString& LastImportFolder() const { return m_lastImportFolder; }
    void SetLastImportFolder(const QString& folder) { m_lastImportFolder = folder; }
    bool IsElevated() const { return m_elevated; }
    bool IsForceExit() const { return m_forceExit; }
    void SetForceExit() { m_forceExit = true; }
    std::uint32_t ProcessId() const { return m_processId; }
    CMainFrameWnd* MainWnd() const { return m_mainWnd.get(); }
    const std::shared_ptr<CIniDriver>& Settings() const { return m_settings; }
    const std::shared_ptr<CDbHelper>& Database() const { return m_database; }
    // The stores the trees show; further stores join before the main window opens.
    const std::shared_ptr<ServerStores>& Stores() const { return m_stores; }
    bool HoldsInstanceLock() const;

private:
    QString m_executableFolder;
    QString m_dataFolder;
    QString m_versionText;
    QString m_lastImportFolder;
    std::uint32_t m_processId = 0;
    bool m_elevated = false;
    bool m_forceExit = false;
    std::unique_ptr<platform::InstanceLock> m_instanceLock;
    std::unique_ptr<rdpclient::CodecWarmUp> m_codecWarmUp;
    std::unique_ptr<QTranslator> m_qtTranslator; // Qt's own dialogs in Chinese
    std::unique_ptr<toolkit::SApplication> m_application;
    std::unique_ptr<CMainFrameWnd> m_mainWnd;
    std::shared_ptr<CIniDriver> m_settings;
    std::shared_ptr<CDbHelper> m_database;
    // The trees' stores: the local database first.
    std::shared_ptr<ServerStores> m_stores;
    // How the saved passwords are protected, and the questions about it.
    std::unique_ptr<KeyringKeyStore> m_keyring;
    std::unique_ptr<StoreProtection> m_protection;
    std::unique_ptr<CProtectionFlow> m_protectionFlow;
    // This user's accounts for team servers, in rdp.db; goes before the stores.
    std::shared_ptr<TeamCredentials> m_teamCredentials;
    std::function<bool()> m_trayProbe;
};
