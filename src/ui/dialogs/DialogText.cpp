/*
 * Shared helpers for the dialogs: a strict parser for signed decimal fields and an OK/Cancel
 * question.
 */
#include "dialogs/DialogText.h"

#include "toolkit/SMessageBox.h"

#include <limits>

namespace dialogs {

std::optional<int> ParseSignedDecimal(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a lone sign is no number.
    if (i == text.size())
        return std::nullopt;
    // Digits accumulate in a long long. The loop stops once the value exceeds INT_MAX+1, the
    // magnitude of INT_MIN, so "-2147483648" passes and is range-checked after the sign is
    // applied.
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Beyond int the text is no usable number; the field falls back.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // This catches "+2147483648" and "2147483648", which pass the loop's limit.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

bool AskQuestion(QWidget* parent, const QString& text)
{
    return toolkit::SMessageBox(parent, text, QString::fromUtf16(kQuestionCaption),
                                toolkit::MB_OKCANCEL | toolkit::MB_ICONQUESTION) == toolkit::IDOK;
}

} // namespace dialogs
