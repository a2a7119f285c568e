#pragma once

#include "export/TextExport.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// What the user is asked for: a file to save, or a folder.
struct ExportFileRequest
{
    bool folder = false;
    QString caption;
    QString startFolder;
    QString suggestedName; // a file name without folder; empty for a folder
    QString filter;
};

// Returns the chosen path, empty when the user cancelled. Tests put their
// own in place of the file dialog.
using ExportFileChooser = std::function<QString(QWidget* parent, const ExportFileRequest& request)>;

// The file dialog of the program's own (Qt's widget dialog, which asks before
// replacing a file).
QString ChooseExportFile(QWidget* parent, const ExportFileRequest& request);

// The export commands' conversation: the question about passwords, the file
// chooser, the writing and its messages. Questions are parented to `parent`,
// results are toasts on `toastWindow` (the main window).
class CExportFlow
{
public:
    explicit CExportFlow(ExportFileChooser chooser = ChooseExportFile);

    void SetFileChooser(ExportFileChooser chooser) { m_chooser = std::move(chooser); }

    // Groups with their servers into one file of the import format, named
    // `suggestedName`.txt by default. Servers that format cannot carry are
    // listed afterwards, with their export as .rdp files offered.
    void ExportText(const QList<ExportGroupEntry>& groups, const QString& suggestedName, QWidget* parent,
                    const QWidget* toastWindow);
    // One server as an .rdp file.
    void ExportRdp(const tagServerItem& server, QWidget* parent, const QWidget* toastWindow);

private:
    QString Choose(QWidget* parent, ExportFileRequest request);
    bool Write(const QString& path, const QByteArray& bytes, const QWidget* toastWindow);
    void OfferRdpFiles(const QList<LeftOutEntry>& leftOut, QWidget* parent, const QWidget* toastWindow);

    ExportFileChooser m_chooser;
    // Where the last chosen file was, for the next chooser.
    QString m_lastFolder;
};
