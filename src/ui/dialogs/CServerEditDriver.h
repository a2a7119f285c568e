#pragma once

#include "common/ProgramTypes.h"
#include "store/Records.h"

#include <QList>
#include <QRect>
#include <QString>

#include <array>

class IServerStore;
class CIniDriver;
namespace toolkit {
class SButton;
class SComboBox;
class SElement;
class SHostWnd;
class STabCtrl;
} // namespace toolkit

struct ResolutionPreset
{
    std::int16_t width;
    std::int16_t height;
};

// The fixed resolutions offered, largest first.
inline constexpr std::array<ResolutionPreset, 18> kResolutionPresets{{
    {3840, 2400},
    {2560, 1600},
    {2560, 1440},
    {2048, 1536},
    {1920, 1200},
    {1920, 1080},
    {1680, 1050},
    {1600, 1200},
    {1440, 1050},
    {1440, 900},
    {1366, 768},
    {1280, 1024},
    {1280, 800},
    {1280, 768},
    {1280, 720},
    {1024, 768},
    {800, 600},
    {640, 480},
}};

// The logic of the server dialog: fills the form from the record or the last
// choices, follows the resolution choice, explains the scaling modes, and
// validates and stores the record.
class CServerEditDriver
{
public:
    enum Origin
    {
        FromMainTree = 1,
        FromServerList = 2,
    };
    // Item data of the first two resolution items; presets carry their index.
    static constexpr int kAdaptiveItem = -2;
    static constexpr int kCustomItem = -1;

    CServerEditDriver(CIniDriver& settings, IServerStore& db, const GroupTable& groups, HTreeItem targetItem,
                      int origin);

    // For editing, the caller copies the record in before the dialog starts.
    tagServerItem& Record() { return m_record; }
    const tagServerItem& Record() const { return m_record; }
    // Monitor rectangles to size the preset list by (default: the screens).
    void SetScreens(const QList<QRect>& screens) { m_screens = screens; }

    void Bind(toolkit::SHostWnd* host);
    void OnResolutionChanged(int index);
    // Shows the explanation of a question-mark icon above it.
    void OnIconHover(const QString& iconName);
    void OnIconLeave();
    // Validates and stores; every outcome is reported by a toast on the dialog.
    bool Save();

    // The scaling-mode explanation of an icon, empty for other names.
    static QString ExplanationOf(QStringView iconName);
    static QStringList IconNames();
    // The config bits the form's choices give.
    static std::int64_t ComposeConfig(bool adaptive, bool realTime, bool custom, bool tile, bool actualSize,
                                      bool redirectDrives);

private:
    // Long enough to read who changed the server and when.
    static constexpr int kRefusalToastMs = 6000;

    void FindElements();
    // The record's stored fields in the form.
    void ShowRecord();
    // After a refused change: the server as its store keeps it now.
    void ShowStoredNow();
    void FillGroups();
    void FillResolutions();
    void SelectInitialResolution();
    void SetSizeEdits(const QString& width, const QString& height, bool editable);
    void ShowResolutionPage(bool adaptive);
    void ApplyRadios(std::int64_t config, bool adaptivePage);
    QString Text(toolkit::SElement* element) const;
    bool Checked(toolkit::SButton* button) const;
    void Toast(const QString& text) const;

    CIniDriver& m_settings;
    IServerStore& m_db;
    GroupTable m_groups;
    HTreeItem m_targetItem;
    int m_origin;
    tagServerItem m_record;
    QList<QRect> m_screens;
    int m_maxWidth = 0;
    int m_maxHeight = 0;

    toolkit::SHostWnd* m_host = nullptr;
    toolkit::SElement* m_title = nullptr;
    toolkit::SComboBox* m_group = nullptr;
    toolkit::SElement* m_name = nullptr;
    toolkit::SElement* m_ip = nullptr;
    toolkit::SElement* m_port = nullptr;
    toolkit::SElement* m_account = nullptr;
    toolkit::SElement* m_password = nullptr;
    toolkit::SComboBox* m_size = nullptr;
    toolkit::SElement* m_width = nullptr;
    toolkit::SElement* m_height = nullptr;
    toolkit::SButton* m_zoomEqual = nullptr;
    toolkit::SButton* m_zoomTile = nullptr;
    toolkit::SButton* m_zoomNone = nullptr;
    toolkit::SButton* m_realTime = nullptr;
    toolkit::SButton* m_fixed = nullptr;
    toolkit::SButton* m_redirectDrives = nullptr;
    toolkit::SButton* m_rememberAccount = nullptr;
    toolkit::STabCtrl* m_resolutionPages = nullptr;
};
