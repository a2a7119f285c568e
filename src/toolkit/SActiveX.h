#pragma once

#include "toolkit/SElement.h"

#include <QPointer>

namespace toolkit {

// "activex": hosts a control made through SAxRegistry from `clsID` (a ProgID
// or a "{...}" class id). The control is created with the element (with
// `delay`: when first shown) and kept positioned inside it:
// - an explicit size, when set, gives it (0, 0, width, height);
// - else a fit size (`clsWidth`, `clsHeight`, both nonzero) gives the largest
//   rectangle of that aspect that fits, never larger than the fit size, centred;
// - else the whole element.
class SActiveX : public SElementT<QWidget>
{
public:
    SActiveX();
    ~SActiveX() override;
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    int OnCreate() override;

    QString ClsId() const { return m_clsId; }
    void SetClsId(const QString& clsId) { m_clsId = clsId; }
    // Creates the control now if it does not exist; false when it cannot be made.
    bool CreateControl();
    QWidget* GetControl() const { return m_control; }

    void SetFitSize(int width, int height);
    QSize FitSize() const { return m_fit; }
    void SetExplicitSize(bool on, int width = 0, int height = 0, bool relayout = true);
    bool HasExplicitSize() const { return m_explicitOn; }
    // Where the control goes in an element of the given size.
    static QRect ControlRect(const QSize& element, const QSize& fit, bool explicitOn,
                             const QSize& explicitSize);
    void PlaceControl();

    QSize sizeHint() const override { return {100, 100}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // Called once the control exists (the activation of the original control model).
    virtual void OnAxActivate(QWidget* control) { Q_UNUSED(control); }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_clsId;
    QPointer<QWidget> m_control;
    QSize m_fit;
    bool m_explicitOn = false;
    QSize m_explicit;
    bool m_delay = false;
};

} // namespace toolkit
