#pragma once

class QEvent;
class QObject;

// A look at an event of the application before it is delivered, the way a
// message loop lets a filter see a queued message before it is translated
// and dispatched. Nonzero means consumed: nobody else sees the event.
class IMsgFilter
{
public:
    virtual int PreTranslateMessage(QObject* receiver, QEvent* message) = 0;

protected:
    ~IMsgFilter() = default;
};
