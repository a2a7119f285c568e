#pragma once

#include <QObject>

class IMsgFilter;

// Keeps a message filter in the application's event loop for as long as it
// lives: installed on construction, removed on destruction.
class CMsgFilterHook : public QObject
{
public:
    explicit CMsgFilterHook(IMsgFilter& filter);
    ~CMsgFilterHook() override;
    CMsgFilterHook(const CMsgFilterHook&) = delete;
    CMsgFilterHook& operator=(const CMsgFilterHook&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IMsgFilter& m_filter;
};
