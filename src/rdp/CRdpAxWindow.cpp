#include "rdp/CRdpAxWindow.h"

#include "rdpclient/CMsTscAx.h"

#include <QVBoxLayout>

CRdpAxWindow::CRdpAxWindow(QWidget* parent)
    : QWidget(parent), m_control(std::make_unique<rdpclient::CMsTscAx>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* view = m_control->Window()) {
        layout->addWidget(view);
        // Focus given to the control lands where the keys are sent from.
        setFocusProxy(view);
    }
}

// The control deletes its own window (our child) and ends its session here,
// while this widget is still whole.
CRdpAxWindow::~CRdpAxWindow() = default;
