/*
 * Declares SEdit, a line edit, and SComboBox, a drop-down list. Both are built on SElementT, so
 * markup attributes and the element's text accessors reach the Qt widget. SComboBox's fields hold
 * list styles as style-sheet strings and sizes in pixels.
 */
#pragma once

#include "toolkit/SElement.h"

#include <QComboBox>
#include <QLineEdit>

namespace toolkit {

// "edit": a single-line edit with cue text, digits-only and password modes.
// Drops go to the window (a dropped file is the dialog's business, not text).
class SEdit : public SElementT<QLineEdit>
{
public:
    SEdit();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    QString GetWindowText() const override { return text(); }
    void SetWindowText(const QString& text) override { setText(text); }
    QSize sizeHint() const override;
    // A zero minimum lets layouts shrink the edit below its size hint.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void ApplyLook() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// "combobox": a drop-down list (`dropDown` 1: choose only) with its list styles.
class SComboBox : public SElementT<QComboBox>
{
public:
    SComboBox();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    bool CreateChildren(const SXmlNode& node) override;
    void OnInitFinished() override;
    QString GetWindowText() const override { return currentText(); }
    void SetWindowText(const QString& text) override;

    int InsertItem(int index, const QString& text, quintptr data = 0);
    int AddItem(const QString& text, quintptr data = 0) { return InsertItem(-1, text, data); }
    int GetCurSel() const { return currentIndex(); }
    void SetCurSel(int index) { setCurrentIndex(index); }
    int GetCount() const { return count(); }
    QString GetText(int index) const { return itemText(index); }
    quintptr GetItemData(int index) const;
    bool DeleteItem(int index);
    void ResetContent() { clear(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

private:
    void ApplyListStyle(const QString& name, const QString& value);
    void RebuildStyleSheet();
    // -1 means no curSel was given.
    int m_pendingCurSel = -1;
    // Drop height and row height are in pixels. With these defaults the list shows 200 / 25 = 8
    // rows.
    int m_dropHeight = 200;
    int m_itemHeight = 25;
    // Colours are kept as strings because RebuildStyleSheet pastes them straight into the sheet.
    QString m_colorText = QStringLiteral("#CCCCCC");
    QString m_colorSelText = QStringLiteral("#FAFAFA");
    QString m_colorItemBk = QStringLiteral("#1F1F1F");
    QString m_colorItemHot = QStringLiteral("#2A2D2E");
    QString m_colorItemSel = QStringLiteral("#3D3D3D");
    QString m_colorDropBk = QStringLiteral("#1F1F1F");
    int m_textOffset = 5;
};

} // namespace toolkit
