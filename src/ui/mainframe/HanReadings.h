#pragma once

#include <QStringView>

#include <cstdint>

// The pinyin readings of Han characters, without tones: every reading a
// dictionary of modern Chinese gives (行 as hang and xing), from a table made
// at build time out of Unihan (tools/make_han_readings.py). The table is
// read-only data in the program, so nothing is built or kept at run time.
class HanReadings
{
public:
    class Iterator
    {
    public:
        explicit Iterator(const std::uint32_t* at) : m_at(at) {}
        // Lower-case ASCII letters; "ü" comes as both "u" and "v".
        QStringView operator*() const;
        Iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const std::uint32_t* m_at;
    };

    // One character's readings, the most customary first.
    class Readings
    {
    public:
        Readings() = default;
        Readings(const std::uint32_t* first, const std::uint32_t* last) : m_first(first), m_last(last) {}
        Iterator begin() const { return Iterator(m_first); }
        Iterator end() const { return Iterator(m_last); }
        bool IsEmpty() const { return m_first == m_last; }
        qsizetype Count() const { return m_last - m_first; }
        QStringView First() const { return *begin(); }

    private:
        const std::uint32_t* m_first = nullptr;
        const std::uint32_t* m_last = nullptr;
    };

    // Empty for a character without a reading: not Han, or not Mandarin.
    static Readings Of(char32_t c);
};
