#pragma once

#include <QWidget>

#include <memory>

namespace rdpclient {
class CMsTscAx;
}

// The remote-desktop control as the `activex` element hosts it: one widget
// that owns the control and shows the control's own window filling it, so
// that placing it, lending it to the full-screen window and deleting it
// take the control along.
class CRdpAxWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CRdpAxWindow(QWidget* parent = nullptr);
    ~CRdpAxWindow() override;

    rdpclient::CMsTscAx* Control() const { return m_control.get(); }

private:
    std::unique_ptr<rdpclient::CMsTscAx> m_control;
};
