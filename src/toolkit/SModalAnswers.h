#pragma once

#include <functional>
#include <optional>

namespace toolkit {

class SHostWnd;

// Answers for the next modal things (dialogs, message boxes, pop-up menus),
// given in advance by tests so that no test ever waits for a person. Each
// modal loop takes the oldest answer when it starts.
class SModalAnswers
{
public:
    // Returns the code to end with (for a menu: the chosen id, 0 for none), or
    // a negative value to leave the dialog running (the action then drives it
    // itself, e.g. clicks its buttons). The dialog is null for menus.
    using Action = std::function<int(SHostWnd* dialog)>;

    static void Push(int code);
    static void Push(Action action);
    static int Pending();
    static void Clear();
    // For the modal loops: the next answer, if one was given.
    static std::optional<Action> Take();
};

} // namespace toolkit
