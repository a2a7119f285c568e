#pragma once

#include "toolkit/SWindow.h"

#include <QSplitter>

namespace toolkit {

// "pane": one side of a splitter: `idealSize`, `minSize`, `fixedSize` (keeps
// its size when the splitter grows), `priority`.
class SSplitPane : public SWindow
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    int IdealSize() const { return m_idealSize; }
    int MinSize() const { return m_minSize; }
    bool IsFixedSize() const { return m_fixedSize; }
    int Priority() const { return m_priority; }

private:
    int m_idealSize = -1;
    int m_minSize = 0;
    bool m_fixedSize = false;
    int m_priority = 0;
};

// "splitcol" (panes side by side) and "splitrow" (stacked). Dragging the
// separator raises on_split_pane_moved_enter and, when released, _exit.
class SSplitWnd : public SElementT<QSplitter>
{
public:
    explicit SSplitWnd(Qt::Orientation orientation = Qt::Horizontal);
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void AddChildWidget(QWidget* child) override;
    void OnInitFinished() override;

    int GetPaneCount() const { return count(); }
    SSplitPane* GetPane(int index) const;
    bool ShowPane(int index);
    bool HidePane(int index);
    QSize sizeHint() const override { return {200, 100}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    QSplitterHandle* createHandle() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyIdealSizes();
    bool m_sized = false;
};

class SSplitRow : public SSplitWnd
{
public:
    SSplitRow() : SSplitWnd(Qt::Vertical) {}
};

} // namespace toolkit
