#pragma once

#include "common/ProgramTypes.h"
#include "toolkit/SHostWnd.h"

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <vector>

// The main window as full screen sees it: records every UM_FULLSCREEN and may
// answer one with an action of its own (as the real one closes the window).
class MainWindowStandIn : public toolkit::SHostWnd
{
public:
    struct Message
    {
        WPARAM wParam;
        LPARAM lParam;
        friend bool operator==(const Message&, const Message&) = default;
    };

    bool Build()
    {
        return CreateFromXml(QStringLiteral("<SOUI minSize=\"1,1\"><root size=\"320,200\"/></SOUI>"));
    }

    std::vector<Message> messages;
    std::function<void(const Message&)> react;

protected:
    bool ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (msg != msg::UM_FULLSCREEN)
            return false;
        messages.push_back({wParam, lParam});
        if (react)
            react(messages.back());
        result = 1;
        return true;
    }
};

// A tab page with the control window between two other widgets in a box.
class TabStandIn
{
public:
    TabStandIn()
    {
        auto* box = new QVBoxLayout(&page);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(new QWidget(&page));
        control = new QWidget(&page);
        box->addWidget(control, 3);
        box->addWidget(new QWidget(&page));
        page.resize(640, 480);
    }
    int IndexInLayout() const { return page.layout()->indexOf(control); }

    QWidget page;
    QWidget* control = nullptr;
};
