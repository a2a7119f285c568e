#pragma once

#include <QString>
#include <QStringView>

#include <optional>

class QWidget;

namespace dialogs {

// The caption of every question the program asks.
inline constexpr char16_t kQuestionCaption[] = u"温馨提示";

// A number field's value: an optional '+' or '-' followed by one or more
// decimal digits, within the range of int. Anything else is no number.
std::optional<int> ParseSignedDecimal(QStringView text);

// Asks an OK/Cancel question with the program's caption; true for OK.
bool AskQuestion(QWidget* parent, const QString& text);

} // namespace dialogs
