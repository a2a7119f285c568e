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
    int IdealSize() const { return idealSize_; }
    int MinSize() const { return minSize_; }
    bool IsFixedSize() const { return fixedSize_; }
    int Priority() const { return priority_; }

private:
    int idealSize_ = -1;
    int minSize_ = 0;
    bool fixedSize_ = false;
    int priority_ = 0;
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
    bool sized_ = false;
};

class SSplitRow : public SSplitWnd
{
public:
    SSplitRow() : SSplitWnd(Qt::Vertical) {}
};

} // namespace toolkit
