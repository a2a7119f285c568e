#!/usr/bin/env python3
"""Writes the table of Han characters' pinyin readings that the tree search
compiles in, from the Unihan files of Debian's unicode-data package.

    make_han_readings.py UNIHAN_DIR OUT.inc

Readings per character, without tones, most customary first: kMandarin (the
customary reading), then kXHC1983 (every reading the 现代汉语词典 gives, so
行 is hang and xing, 重 chong and zhong). A traditional character that the
dictionary does not list takes the readings of its simplified form too (調 as
调: diao, tiao). Syllables with ü come twice, as an input method takes them:
"lu" and "lv".

The table packs each (character, syllable) pair into one 32-bit word,
character << 10 | syllable number, sorted, so a lookup is a binary search in
read-only data and nothing is built at run time.
"""

import bz2
import os
import sys
import unicodedata

SYLLABLE_BITS = 10


def open_unihan(folder, name):
    plain = os.path.join(folder, name + ".txt")
    if os.path.exists(plain):
        return open(plain, encoding="utf-8")
    return bz2.open(plain + ".bz2", "rt", encoding="utf-8")


def read_fields(folder, name, wanted):
    fields = {}
    with open_unihan(folder, name) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in wanted:
                fields.setdefault(int(code[2:], 16), {})[field] = value
    return fields


def toneless(reading):
    """The ASCII spellings of one toned reading: "lüè" gives lue and lve."""
    decomposed = unicodedata.normalize("NFD", reading)
    with_v = decomposed.replace("u\u0308", "v")
    spellings = []
    for text in (decomposed, with_v):
        plain = "".join(c for c in text if not unicodedata.combining(c)).lower()
        if not plain.isascii() or not plain.isalpha():
            raise ValueError(f"unexpected reading {reading!r}")
        if plain not in spellings:
            spellings.append(plain)
    return spellings


def own_readings(entry):
    toned = entry.get("kMandarin", "").split()
    toned += [item.split(":", 1)[1] for item in entry.get("kXHC1983", "").split()]
    return toned


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, out_path = sys.argv[1], sys.argv[2]
    readings = read_fields(folder, "Unihan_Readings", {"kMandarin", "kXHC1983"})
    variants = read_fields(folder, "Unihan_Variants", {"kSimplifiedVariant"})

    table = {}
    for code, entry in readings.items():
        toned = own_readings(entry)
        simplified = variants.get(code, {}).get("kSimplifiedVariant", "").split()
        if "kXHC1983" not in entry and len(simplified) == 1:
            toned += own_readings(readings.get(int(simplified[0][2:], 16), {}))
        spelled = []
        for reading in toned:
            for s in toneless(reading):
                if s not in spelled:
                    spelled.append(s)
        if spelled:
            table[code] = spelled

    syllables = sorted({s for spelled in table.values() for s in spelled})
    if len(syllables) >= 1 << SYLLABLE_BITS:
        sys.exit("too many syllables for the packing")
    number = {s: i for i, s in enumerate(syllables)}
    words = [code << SYLLABLE_BITS | number[s] for code in sorted(table) for s in table[code]]

    starts = [0]
    for s in syllables:
        starts.append(starts[-1] + len(s))
    with open(out_path + ".tmp", "w", encoding="ascii") as out:
        out.write("// Made by src/ui/mainframe/tools/make_han_readings.py from the Unihan files "
                  "of unicode-data; do not edit.\n")
        out.write(f"constexpr int kSyllableBits = {SYLLABLE_BITS};\n")
        out.write("constexpr char16_t kSyllableText[] = u\"" + "".join(syllables) + "\";\n")
        out.write("constexpr std::uint16_t kSyllableStart[] = {")
        out.write(",".join(str(s) for s in starts))
        out.write("};\n")
        out.write(f"// {len(table)} characters, {len(words)} readings.\n")
        out.write("constexpr std::uint32_t kReadings[] = {\n")
        for i in range(0, len(words), 8):
            out.write(",".join(f"0x{w:08x}" for w in words[i:i + 8]) + ",\n")
        out.write("};\n")
    os.replace(out_path + ".tmp", out_path)


if __name__ == "__main__":
    main()
