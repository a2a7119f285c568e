#pragma once

#include "toolkit/SElement.h"

#include <QPushButton>

namespace toolkit {

// "button": a push button drawn with its skin's states and its text colours;
// a click raises on_command.
class SButton : public SElementT<QPushButton>
{
public:
    SButton();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    QString GetWindowText() const override { return text(); }
    void SetWindowText(const QString& text) override;
    int CurrentState() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    // Checked state for toggles, check boxes and radio buttons.
    bool IsChecked() const { return isChecked(); }
    void SetCheck(bool checked) { setChecked(checked); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The box drawn left of the text (check boxes, radio buttons); null for none.
    virtual SSkinObj* IndicatorSkin() const { return nullptr; }
    void DrawText(QPainter& painter, const QRect& rect, int state);
};

// "imgbtn": a button that is only its skin.
class SImageButton : public SButton
{
public:
    QSize sizeHint() const override;
};

// "toggle": a checkable image button (six-state skins carry the checked look).
class SToggle : public SButton
{
public:
    SToggle();
    QSize sizeHint() const override;
};

// "check": a check box; its box comes from `skin`, else "_skin.sys.checkbox".
class SCheckBox : public SButton
{
public:
    SCheckBox();
    QSize sizeHint() const override;
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    SSkinObj* IndicatorSkin() const override;
    virtual QString DefaultSkin() const { return QStringLiteral("_skin.sys.checkbox"); }
    SSkinObj* m_indicator = nullptr;
    bool m_indicatorSet = false;
};

// "radio": one of the exclusive choices among its siblings.
class SRadioBox : public SCheckBox
{
public:
    SRadioBox();

protected:
    QString DefaultSkin() const override { return QStringLiteral("_skin.sys.radio"); }
};

} // namespace toolkit
