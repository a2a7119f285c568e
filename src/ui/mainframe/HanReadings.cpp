/*
 * Finds a character's readings by binary search in a sorted build-time table, each entry packing
 * the character above kSyllableBits and a syllable number below; dereferencing an entry gives a
 * view of that syllable within the shared syllable text.
 */
#include "mainframe/HanReadings.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// kSyllableBits, kSyllableText, kSyllableStart and kReadings (character <<
// kSyllableBits | syllable number, sorted), written at build time.
#include "mainframe/HanReadingsTable.inc"

constexpr std::uint32_t kSyllableMask = (1u << kSyllableBits) - 1;

} // namespace

QStringView HanReadings::Iterator::operator*() const
{
    const std::uint32_t syllable = *m_at & kSyllableMask;
    const std::uint16_t start = kSyllableStart[syllable];
    return QStringView(kSyllableText + start, kSyllableStart[syllable + 1] - start);
}

HanReadings::Readings HanReadings::Of(char32_t c)
{
    if (c > 0x10FFFF)
        return {};
    const std::uint32_t key = static_cast<std::uint32_t>(c) << kSyllableBits;
    const std::uint32_t* first = std::lower_bound(std::cbegin(kReadings), std::cend(kReadings), key);
    // Every entry for c lies in [key, key + 2^kSyllableBits), so this second search bounds c's
    // run.
    const std::uint32_t* last = std::lower_bound(first, std::cend(kReadings), key + (kSyllableMask + 1));
    return {first, last};
}
