#include "rdp/CControlLoan.h"

#include <QBoxLayout>
#include <QLayout>

CControlLoan::CControlLoan(QWidget* widget, QWidget* borrower, const QRect& rect)
    : m_widget(widget), m_savedParent(widget ? widget->parentWidget() : nullptr)
{
    if (!widget || !borrower)
        return;
    m_hadParent = m_savedParent != nullptr;
    m_savedGeometry = widget->geometry();
    m_wasHidden = widget->isHidden();
    if (QLayout* layout = m_savedParent ? m_savedParent->layout() : nullptr) {
        m_layoutIndex = layout->indexOf(widget);
        if (auto* box = qobject_cast<QBoxLayout*>(layout); box && m_layoutIndex >= 0) {
            m_layoutStretch = box->stretch(m_layoutIndex);
            if (QLayoutItem* item = box->itemAt(m_layoutIndex))
                m_layoutAlignment = item->alignment();
        }
    }
    // Reparenting hides a widget; it is shown again in its new place.
    widget->setParent(borrower);
    widget->setGeometry(rect);
    widget->raise();
    widget->show();
}

CControlLoan::~CControlLoan()
{
    GiveBack();
}

bool CControlLoan::IsOut() const
{
    return m_widget && m_hadParent && m_widget->parentWidget() != m_savedParent;
}

void CControlLoan::GiveBack()
{
    if (!IsOut())
        return;
    if (!m_savedParent) {
        // Its home has gone; it stays with the borrower, which owns it now.
        m_widget->hide();
        return;
    }
    QWidget* widget = m_widget;
    widget->setParent(m_savedParent);
    if (QLayout* layout = m_savedParent->layout(); layout && m_layoutIndex >= 0) {
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            box->insertWidget(qMin(m_layoutIndex, box->count()), widget, m_layoutStretch, m_layoutAlignment);
        else
            layout->addWidget(widget);
    }
    widget->setGeometry(m_savedGeometry);
    widget->setVisible(!m_wasHidden);
}
