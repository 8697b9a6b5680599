/*
 * Lays the names of a list end to end in shared arrays. `add` writes a name's text, folded
 * characters and bonus codes at one common start, so these three arrays always grow by the same
 * length; `append` joins finished parts by shifting their starts. Names that are not ASCII also
 * get a stretch per code point, which `form` fills in on demand. Whatever changes the names ends
 * in `changed`, which outdates the version and the built forms.
 */
#include "fuzzy/haystacks.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "fuzzy/fold.h"
#include "fuzzy/score.h"
#include "text/text.h"

namespace tavrine::app::fuzzy {

using namespace detail;

// `narrow_` is left out, since only names that are not ASCII fill it.
void Haystacks::reserve(size_t count, size_t bytes) {
    names_.reserve(count);
    hot_.reserve(count);
    for (std::string* array : {&bytes_, &folded_, &codes_}) array->reserve(bytes + PADDING);
}

namespace {

// Room for `length` more characters at the end of an array whose last PADDING bytes are zeros: the new
// characters go over the old padding and the array ends in zeros again.
unsigned char* append_padded(std::string& array, size_t length, size_t padding) {
    // With 64 bytes of padding, an array holding 5 characters is 69 long, so the next name starts
    // at 5. The pointer returned lasts until the array next grows.
    const size_t start = array.empty() ? 0 : array.size() - padding;
    array.resize(start + length + padding);
    return reinterpret_cast<unsigned char*>(array.data()) + start;
}

}  // namespace

void Haystacks::add(std::string_view text) {
    Name name;
    // Taken before the arrays grow, and valid for `folded_` and `codes_` too.
    name.bytes_start = static_cast<uint32_t>(bytes_.empty() ? 0 : bytes_.size() - PADDING);
    name.bytes_length = static_cast<uint32_t>(text.size());
    name.wide_start = UINT32_MAX;
    const size_t n = text.size();
    std::memcpy(append_padded(bytes_, n, PADDING), text.data(), n);
    unsigned char* folded = append_padded(folded_, n, PADDING);
    unsigned char* codes = append_padded(codes_, n, PADDING);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    uint64_t mask = 0;
    // The first character is scored as if it came after a '/', so a name's start counts as a word
    // start.
    uint8_t previous = Delimiter;
    std::array<uint8_t, 26> levels{};
    if (tavrine::text::is_ascii(text)) {
        for (size_t j = 0; j < n; ++j) {
            const unsigned char c = in[j];
            const uint8_t current = ascii_classes[c];
            folded[j] = ascii_lower[c];
            // The bonus depends on the pair of classes: in "a/fooBar", f is looked up as Lower
            // after Delimiter and B as Upper after Lower. It needs the original class, as the
            // folded character has lost its case.
            codes[j] = code_of(folded[j], bonus_table[previous][current]);
            mask |= mask_bit(folded[j]);
            previous = current;
        }
    } else {
        // One entry per code point and a closing 0, which the wide forms keep too.
        name.wide_start = static_cast<uint32_t>(narrow_.empty() ? 0 : narrow_.size() - PADDING);
        // A code point takes at least one byte, so `n + 1` entries are enough; the surplus is cut
        // off below.
        unsigned char* narrow = append_padded(narrow_, n + 1, PADDING);
        int32_t i = 0, k = 0, end = static_cast<int32_t>(n);
        while (i < end) {
            char32_t c;
            uint8_t current;
            if (in[i] < 128) {
                c = in[i++];
                current = ascii_classes[c];
                folded[k] = ascii_lower[c];
                narrow[k] = static_cast<unsigned char>(c);
            } else {
                UChar32 raw;
                U8_NEXT(text.data(), i, end, raw);
                c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
                const Fold fold = fold_of(c);
                current = fold.cls;
                // 0x80 equals no ASCII character but still fills a place, so places count code
                // points.
                folded[k] =
                    fold.lower_stripped < 128 ? static_cast<unsigned char>(fold.lower_stripped) : 0x80;
                narrow[k] = fold.stripped < 128 ? static_cast<unsigned char>(fold.stripped) : 0x80;
                c = fold.lower_stripped;
            }
            codes[k] = code_of(folded[k], bonus_table[previous][current]);
            // Uses the fully folded character, so é sets the same bit as e.
            mask |= mask_bit(c < 128 ? ascii_lower[c] : c);
            previous = current;
            ++k;
        }
        name.wide_length = static_cast<uint32_t>(k);
        // "é" has 2 bytes and was given 3 entries, but keeps 2: one code point and the closing 0.
        // `folded_` and `codes_` are not cut, since their starts must stay in step with `bytes_`.
        narrow_.resize(name.wide_start + name.wide_length + 1 + PADDING);
    }
    // Every letter's best place, from the folded characters and their bonuses as a word reads them.
    const uint32_t length = name.ascii_length();
    for (uint32_t j = 0; j < length; ++j) {
        // Most letters are inside words, with no bonus to note.
        const unsigned code = codes[j];
        // A code below 104 is four times the letter's number plus a bonus level: 22 is letter 5,
        // f, at level 2, which ends up as 2 in bits 10 and 11 of `letters`.
        if (code >= 4 * 26 || (code & 3) == 0) continue;
        levels[code / 4] = std::max(levels[code / 4], uint8_t(code & 3));
    }
    uint64_t letters = 0;
    for (unsigned letter = 0; letter < 26; ++letter) letters |= uint64_t(levels[letter]) << (2 * letter);
    name.letters = letters;
    name.mask = mask;
    names_.push_back(name);
    hot_.push_back(Hot::of(name));
    changed();
}

void Haystacks::append(const Haystacks& part) {
    auto join = [](std::string& array, const std::string& more) {
        // An empty array needs no shift: either the part has no names, or, for `narrow_`, none
        // with a wide stretch.
        if (more.empty()) return size_t(0);
        const size_t start = array.empty() ? 0 : array.size() - PADDING;
        array.resize(start + more.size());  // the part's own padding ends the array
        std::memcpy(array.data() + start, more.data(), more.size());
        return start;
    };
    const size_t bytes = join(bytes_, part.bytes_);
    join(folded_, part.folded_);
    join(codes_, part.codes_);
    const size_t wide = join(narrow_, part.narrow_);
    names_.reserve(names_.size() + part.names_.size());
    hot_.reserve(hot_.size() + part.hot_.size());
    for (Name name : part.names_) {
        name.bytes_start += static_cast<uint32_t>(bytes);
        // The mark of an ASCII name must stay as it is, or the name would be read as wide.
        if (name.wide_start != UINT32_MAX) name.wide_start += static_cast<uint32_t>(wide);
        names_.push_back(name);
        hot_.push_back(Hot::of(name));
    }
    changed();
}

void Haystacks::clear() {
    for (std::string* array : {&bytes_, &folded_, &codes_, &narrow_}) array->clear();
    names_.clear();
    hot_.clear();
    for (auto& form : forms_) form.clear();
    changed();
}

void Haystacks::changed() {
    version_ = 0;  // numbered when next asked: lists are folded in parts side by side
    built_ = 0;
}

uint64_t Haystacks::version() const {
    // Shared by every list, so that no two lists, nor one list before and after a change, show the same.
    static std::atomic<uint64_t> versions{0};
    // Numbers start at 1, leaving 0 to mean not yet numbered. Relaxed order is enough, as the
    // numbers only have to differ.
    if (version_ == 0) version_ = versions.fetch_add(1, std::memory_order_relaxed) + 1;
    return version_;
}

std::string_view Haystacks::text(size_t index) const {
    const Name& name = names_[index];
    return std::string_view(bytes_).substr(name.bytes_start, name.bytes_length);
}

// The first call for a form after a change writes `forms_` and `built_` although the method is
// const, so two threads must not make it at once. The pointer holds until the names change and the
// form is built again.
const char32_t* Haystacks::form(unsigned which) const {
    std::u32string& out = forms_[which];
    if ((built_ >> which & 1) == 0) {
        out.clear();
        out.reserve(narrow_.empty() ? 0 : narrow_.size() - PADDING);
        const bool fold_case = which & 1, strip = which & 2;
        // Names go in list order with one entry per code point and a closing 0, exactly as `add`
        // laid out `narrow_`; otherwise `wide_start` would point into the wrong name.
        for (const Name& name : names_) {
            if (name.wide_start == UINT32_MAX) continue;
            const char* text = bytes_.data() + name.bytes_start;
            int32_t i = 0, end = static_cast<int32_t>(name.bytes_length);
            while (i < end) {
                UChar32 raw;
                U8_NEXT(text, i, end, raw);
                char32_t c = raw < 0 ? U'\uFFFD' : static_cast<char32_t>(raw);
                if (c < 128) {
                    out.push_back(fold_case ? ascii_lower[c] : c);
                    continue;
                }
                const Fold fold = fold_of(c);
                // É becomes é in form 1, E in form 2 and e in form 3, and stays É in form 0.
                out.push_back(fold_case ? (strip ? fold.lower_stripped : fold.lower)
                                        : (strip ? fold.stripped : c));
            }
            out.push_back(0);
        }
        built_ |= 1u << which;
    }
    return out.data();
}

}  // namespace tavrine::app::fuzzy
