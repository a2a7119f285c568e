#include "mainframe/HanLatin.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/uscript.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HanLatin::Impl
{
public:
    ~Impl()
    {
        if (builder.joinable())
            builder.join();
    }

    void Build()
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(mutex);
            if (U_SUCCESS(status))
                translit = std::move(made);
            built = true;
            waiting.swap(onReady);
        }
        builtChanged.notify_all();
        for (auto& f : waiting)
            f();
    }

    mutable std::mutex mutex;
    std::condition_variable builtChanged;
    std::thread builder;
    bool started = false;
    bool built = false;
    std::unique_ptr<icu::Transliterator> translit;
    QHash<char32_t, QString> syllables;
    std::vector<std::function<void()>> onReady;
};

HanLatin::HanLatin() : m_impl(std::make_unique<Impl>()) {}

HanLatin::~HanLatin() = default;

HanLatin& HanLatin::Shared()
{
    static HanLatin shared;
    return shared;
}

void HanLatin::Prepare(std::function<void()> ready)
{
    std::unique_lock lock(m_impl->mutex);
    if (m_impl->built) {
        lock.unlock();
        if (ready)
            ready();
        return;
    }
    if (ready)
        m_impl->onReady.push_back(std::move(ready));
    if (!m_impl->started) {
        m_impl->started = true;
        m_impl->builder = std::thread([impl = m_impl.get()] { impl->Build(); });
    }
}

bool HanLatin::IsReady() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->built;
}

QString HanLatin::Syllable(char32_t c)
{
    if (!IsHan(c))
        return {};
    Prepare();
    std::unique_lock lock(m_impl->mutex);
    m_impl->builtChanged.wait(lock, [this] { return m_impl->built; });
    if (auto it = m_impl->syllables.constFind(c); it != m_impl->syllables.cend())
        return *it;
    QString spelled;
    if (m_impl->translit) {
        icu::UnicodeString text(static_cast<UChar32>(c));
        m_impl->translit->transliterate(text);
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t ch = text.charAt(i);
            if (ch < 0x80 && QChar::isLetter(ch))
                spelled.append(QChar(ch).toLower());
        }
    }
    m_impl->syllables.insert(c, spelled);
    return spelled;
}

bool HanLatin::IsHan(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}
