#pragma once

// The main() of a Qt Test object that needs an application, on an X display
// of its own or elsewhere.

#include "e2e/X11Session.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>

namespace testcommon {

// Runs the test object Test in an application that ends before the return.
template <class Test> int RunQTest(int argc, char** argv)
{
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// Runs the test object Test on a private Xvfb when the test scripts provide
// X (DESKLOOM_TEST_DISPLAY), offscreen otherwise, where its tests skip.
// `display` points at the running display meanwhile (null offscreen);
// `onDisplay` runs once it is up, before the application exists, to shape
// the environment the test wants there.
template <class Test>
int RunOnPrivateDisplay(int argc, char** argv, PrivateDisplay*& display,
                        const std::function<void()>& onDisplay = {})
{
    std::unique_ptr<PrivateDisplay> own;
    if (!qEnvironmentVariableIsEmpty("DESKLOOM_TEST_DISPLAY"))
        own = std::make_unique<PrivateDisplay>();
    if (own && !own->Name().isEmpty()) {
        display = own.get();
        qputenv("DISPLAY", own->Name());
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (onDisplay)
            onDisplay();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int result = RunQTest<Test>(argc, argv);
    display = nullptr;
    return result;
}

} // namespace testcommon
