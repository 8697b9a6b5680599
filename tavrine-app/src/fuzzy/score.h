// What a match earns: points per matched character, the bonus of the place it lands on and the cost of
// gaps; and the one-byte codes in which filtering keeps each character of a name together with that
// bonus, beside the mask of the characters a name holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "fuzzy/fold.h"

namespace tavrine::app::fuzzy {

class Pattern;

namespace detail {

// Of one file's own, as `places.h` says.
namespace {

// Scores: a matched character earns SCORE_MATCH plus the bonus of where it lands; gaps between matched
// characters cost GAP_START for the first skipped character and GAP_EXTENSION for each further one. The
// first character of a word counts its bonus twice, so a word that starts at a word start wins.
constexpr int32_t SCORE_MATCH = 16;
constexpr int32_t GAP_START = 3;
constexpr int32_t GAP_EXTENSION = 1;
constexpr int32_t BONUS_BOUNDARY = SCORE_MATCH / 2;
constexpr int32_t BONUS_AFTER_SPACE = BONUS_BOUNDARY;
constexpr int32_t BONUS_AFTER_DELIMITER = BONUS_BOUNDARY + 1;
constexpr int32_t BONUS_CAMEL = BONUS_BOUNDARY - GAP_START;
constexpr int32_t BONUS_NON_WORD = BONUS_BOUNDARY;
constexpr int32_t BONUS_CONSECUTIVE = GAP_START + GAP_EXTENSION;
constexpr int32_t FIRST_CHAR_MULTIPLIER = 2;
constexpr int32_t NONE = std::numeric_limits<int32_t>::min() / 2;

// The start of a name counts as the position after a delimiter.
constexpr int32_t bonus(uint8_t previous, uint8_t current) {
    if (current >= Lower) {
        switch (previous) {
        case WhiteSpace: return BONUS_AFTER_SPACE;
        case Delimiter: return BONUS_AFTER_DELIMITER;
        case NonWord: return BONUS_BOUNDARY;
        default: break;
        }
        if (previous == Lower && current == Upper) return BONUS_CAMEL;
        if (previous != Number && current == Number) return BONUS_CAMEL;
        return 0;
    }
    return BONUS_NON_WORD;
}

// `bonus` by the classes of the previous and the current character.
constexpr std::array<std::array<uint8_t, 8>, 8> bonus_table = [] {
    std::array<std::array<uint8_t, 8>, 8> table{};
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = 0; current < 8; ++current)
            table[previous][current] = static_cast<uint8_t>(bonus(previous, current));
    return table;
}();

// The bonuses a letter can land on, in order: `Haystacks::Name::letters` keeps which one, two bits each.
constexpr std::array<uint8_t, 4> letter_bonuses = {0, BONUS_CAMEL, BONUS_BOUNDARY, BONUS_AFTER_DELIMITER};
constexpr std::array<uint8_t, 16> letter_levels = [] {
    std::array<uint8_t, 16> levels{};
    for (uint8_t level = 0; level < 4; ++level) levels[letter_bonuses[level]] = level;
    return levels;
}();
static_assert([] {
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = Lower; current < 8; ++current) {
            const int32_t b = bonus(previous, current);
            if (b >= 16 || letter_bonuses[letter_levels[b]] != b) return false;
        }
    return true;
}());

// A bit of its own for each letter and digit, so that the check is exact for what words are mostly made
// of; every other character shares one of the remaining bits.
constexpr uint8_t mask_place(char32_t folded) {
    if (folded >= 'a' && folded <= 'z') return static_cast<uint8_t>(folded - 'a');
    if (folded >= '0' && folded <= '9') return static_cast<uint8_t>(26 + (folded - '0'));
    return static_cast<uint8_t>(36 + folded % 28);
}

constexpr std::array<uint8_t, 128> ascii_mask_places = [] {
    std::array<uint8_t, 128> places{};
    for (char32_t c = 0; c < 128; ++c) places[c] = mask_place(c);
    return places;
}();

inline uint64_t mask_bit(char32_t folded) {
    return uint64_t(1) << (folded < 128 ? ascii_mask_places[folded] : mask_place(folded));
}

// Each character of a name is kept for filtering as one byte holding both its folded form and its bonus,
// so that the scorer reads one stream per name. A letter or digit can land on four bonuses (its level in
// `letter_bonuses`): it takes four codes from 4 * its place, and a word's character is found in a block of
// 64 with one mask and one compare. The folded characters that are not ASCII (0x80) take four more; every
// other ASCII character is never a word's part and always earns BONUS_NON_WORD, so it takes one code.
// 0xff is no character's code.
constexpr uint8_t WIDE_CODES = 36 * 4;
constexpr uint8_t SINGLE_CODES = WIDE_CODES + 4;
constexpr uint8_t NO_CODE = 0xff;

constexpr int alnum_place(unsigned char folded) {
    if (folded >= 'a' && folded <= 'z') return folded - 'a';
    if (folded >= '0' && folded <= '9') return 26 + (folded - '0');
    return -1;
}

// Per folded ASCII character: its first code, and the mask that keeps of a code what tells characters
// apart.
struct CodeKey {
    uint8_t base = NO_CODE, mask = 0xff;
};
constexpr std::array<CodeKey, 128> code_keys = [] {
    std::array<CodeKey, 128> keys{};
    uint8_t next = SINGLE_CODES;
    for (int c = 0; c < 128; ++c) {
        if (c >= 'A' && c <= 'Z') continue;  // folded away
        const int place = alnum_place(static_cast<unsigned char>(c));
        keys[c] = place >= 0 ? CodeKey{static_cast<uint8_t>(4 * place), 0xfc} : CodeKey{next++, 0xff};
    }
    return keys;
}();
static_assert(code_keys['~'].base < NO_CODE);

// The code of a folded character (0x80 for one that is not ASCII) with the bonus where it is.
constexpr uint8_t code_of(unsigned char folded, uint8_t bonus) {
    if (folded >= 128) return static_cast<uint8_t>(WIDE_CODES + letter_levels[bonus]);
    const CodeKey key = code_keys[folded];
    return key.mask == 0xff ? key.base : static_cast<uint8_t>(key.base + letter_levels[bonus]);
}

// A code's bonus level, and its bonus.
constexpr std::array<uint8_t, 256> code_levels = [] {
    std::array<uint8_t, 256> levels{};
    for (int code = 0; code < 256; ++code)
        levels[code] = code < SINGLE_CODES ? uint8_t(code & 3) : letter_levels[BONUS_NON_WORD];
    return levels;
}();
constexpr std::array<uint8_t, 256> code_bonuses = [] {
    std::array<uint8_t, 256> bonuses{};
    for (int code = 0; code < 256; ++code) bonuses[code] = letter_bonuses[code_levels[code]];
    return bonuses;
}();
// Characters other than letters and digits earn BONUS_NON_WORD wherever they are, so their one code holds
// their bonus too.
static_assert(letter_bonuses[letter_levels[BONUS_NON_WORD]] == BONUS_NON_WORD);
static_assert([] {
    for (uint8_t previous = 0; previous < 8; ++previous)
        for (uint8_t current = 0; current < Lower; ++current)
            if (bonus(previous, current) != BONUS_NON_WORD) return false;
    return true;
}());

inline uint16_t clamp_score(int32_t score) {
    return static_cast<uint16_t>(std::clamp<int32_t>(score, 0, std::numeric_limits<uint16_t>::max()));
}

constexpr int32_t MAX_BONUS = [] {
    int32_t most = 0;
    for (const auto& row : bonus_table)
        for (uint8_t b : row) most = std::max<int32_t>(most, b);
    return most;
}();

}  // namespace

// No word scores more than every character landing on the best bonus, run together with the one before.
uint32_t top_score(const Pattern& pattern);

}  // namespace detail
}  // namespace tavrine::app::fuzzy
