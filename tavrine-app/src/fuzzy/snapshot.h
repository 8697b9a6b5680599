// The arrays of a snapshot of names, looked up once per filter run, and a name as a word compares it.
// For matcher.cpp alone: its views are of the types of `places.h`, which are each file's own.
#pragma once

#include <array>
#include <cstdint>

#include "fuzzy/haystacks.h"
#include "fuzzy/pattern.h"
#include "fuzzy/places.h"

namespace tavrine::app::fuzzy::detail {

// The snapshot's arrays, looked up once per filter run.
struct Snapshot {
    explicit Snapshot(const Haystacks& h)
        : haystacks(&h),
          names(h.names_.data()),
          hot(h.hot_.data()),
          bytes(reinterpret_cast<const unsigned char*>(h.bytes_.data())),
          folded(reinterpret_cast<const unsigned char*>(h.folded_.data())),
          narrow(reinterpret_cast<const unsigned char*>(h.narrow_.data())),
          codes(reinterpret_cast<const uint8_t*>(h.codes_.data())) {}

    const Haystacks* haystacks;
    const Haystacks::Name* names;
    const Haystacks::Hot* hot;
    const unsigned char *bytes, *folded, *narrow;
    const uint8_t* codes;
    std::array<const char32_t*, 4> forms{};

    // A name's hot record; made from its whole record (`cold`) for a pattern that reads that anyway.
    [[nodiscard]] Haystacks::Hot header(uint32_t index, bool cold) const {
        return cold ? Haystacks::Hot::of(names[index]) : hot[index];
    }
    // Asks early for the record `header` reads.
    void fetch_header(uint32_t index, bool cold) const {
        if (cold)
            __builtin_prefetch(&names[index]);
        else
            __builtin_prefetch(&hot[index]);
    }

    // The name as an ASCII word compares it; such a word has no accents, so it matches accented letters.
    // Reads the name's cold record only for a word that asks for case.
    [[nodiscard]] Bytes ascii(const Atom& atom, const Haystacks::Hot& hot,
                              const Haystacks::Name& name) const {
        if (atom.ignore_case) return {codes + hot.start, hot.length, true};
        if (name.wide_start == UINT32_MAX) return {bytes + name.bytes_start, name.bytes_length, false};
        return {narrow + name.wide_start, name.wide_length, false};
    }
    // The name as any other word compares it; only for a name that is not ASCII.
    [[nodiscard]] Wide wide(const Atom& atom, const Haystacks::Name& name) {
        const unsigned which = (atom.ignore_case ? 1u : 0u) | (atom.ignore_accents ? 2u : 0u);
        if (forms[which] == nullptr) forms[which] = haystacks->form(which);
        return {forms[which] + name.wide_start, name.wide_length};
    }
};

}  // namespace tavrine::app::fuzzy::detail
