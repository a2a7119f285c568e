#include "rdp/CMsgFilterHook.h"

#include "rdp/IMsgFilter.h"

#include <QCoreApplication>

CMsgFilterHook::CMsgFilterHook(IMsgFilter& filter) : m_filter(filter)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

CMsgFilterHook::~CMsgFilterHook()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool CMsgFilterHook::eventFilter(QObject* watched, QEvent* event)
{
    return m_filter.PreTranslateMessage(watched, event) != 0;
}
