#pragma once

#include <QString>

#include <functional>
#include <memory>

// The Latin spelling of Han characters through ICU's Han-Latin transliterator,
// one syllable per character, for searching Chinese names by pinyin. Building
// the transliterator takes most of a second, so it is built once, on a thread
// of its own, and every character's syllable is kept once looked up.
class HanLatin
{
public:
    static HanLatin& Shared();

    // Starts the build if it has not started; `ready` runs on that thread
    // once the transliterator can be used (at once when it already can).
    void Prepare(std::function<void()> ready = {});
    bool IsReady() const;
    // Waits for the build when it is still running. Lower-case ASCII letters;
    // empty for a character that is not Han or has no spelling.
    QString Syllable(char32_t c);

    static bool IsHan(char32_t c);

    HanLatin(const HanLatin&) = delete;
    HanLatin& operator=(const HanLatin&) = delete;

private:
    HanLatin();
    ~HanLatin();
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
