/*
 * Keeps shaped label lines in two hash maps, a current and a previous generation, so that a
 * repeated label is not shaped again. `line` and `whole` build a borrowed key, ask `find`, and on
 * a miss shape the text and `store` it; `line` goes through `whole` first, because the full width
 * decides whether shortening is needed. When the current map is full, `store` makes it the
 * previous one and discards the older entries. A hit in the previous map is stored again, which
 * keeps lines in use alive.
 */
#include "ui/line_cache.h"

#include <QCoreApplication>

#include <bit>
#include <limits>

namespace tavrine::app::ui {
namespace {

// The running hash feeds into each step, so the order of the mixed values matters.
template <typename T>
void hash_mix(std::size_t& h, const T& value) {
    h ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

// An unset colour gets a fixed value of its own. Should a real colour hash alike, the only cost is
// a comparison, since `Equal` has the last word.
void hash_color(std::size_t& h, const std::optional<QColor>& color) {
    hash_mix(h, color ? uint64_t(color->rgba64()) : uint64_t(1) << 63);
}

// Presence is mixed in first, so no underline differs from an underline without a colour.
void hash_underline(std::size_t& h, const std::optional<Underline>& underline) {
    hash_mix(h, underline.has_value());
    if (underline) {
        hash_color(h, underline->color);
        hash_mix(h, underline->wavy);
    }
}

// Equal keys must hash alike, so whatever is mixed in here has to be something `Equal` compares as
// well. Unset numbers are replaced by -1.
std::size_t hash_key(std::string_view text, std::span<const HighlightRange> highlights, Truncation truncation,
                     const LabelStyle& style, float width) {
    std::size_t h = std::hash<std::string_view>{}(text);
    for (const HighlightRange& range : highlights) {
        hash_mix(h, range.start);
        hash_mix(h, range.end);
        const HighlightStyle& s = range.style;
        hash_color(h, s.color);
        hash_mix(h, s.weight.value_or(-1));
        hash_mix(h, s.slant ? int(*s.slant) : -1);
        hash_color(h, s.background);
        hash_underline(h, s.underline);
        hash_mix(h, s.strikethrough ? int(*s.strikethrough) : -1);
        hash_mix(h, s.fade_out.value_or(-1.0f));
    }
    hash_mix(h, int(truncation));
    hash_mix(h, qHash(style.font));
    hash_color(h, style.color);
    hash_color(h, style.background);
    hash_underline(h, style.underline);
    hash_mix(h, style.strikethrough);
    hash_mix(h, style.line_height.value_or(-1.0f));
    hash_mix(h, std::bit_cast<uint32_t>(width));
    return h;
}

// Infinity keeps whole lines apart from those made for a finite width.
constexpr float WHOLE = std::numeric_limits<float>::infinity();  // the width key of the unshortened line

}  // namespace

// -- cache

struct LineCache::Key {
    std::string text;
    std::vector<HighlightRange> highlights;
    Truncation truncation;
    LabelStyle style;
    float width;
    std::size_t hash;
};

// The borrowed form of `Key`, used for lookups: a hit copies neither text nor highlights. It must
// not outlive what it views. The hash is computed once on construction and carried along, so a key
// made from a stored `Key` does not hash again.
struct LineCache::KeyRef {
    std::string_view text;
    std::span<const HighlightRange> highlights;
    Truncation truncation;
    const LabelStyle* style;
    float width;
    std::size_t hash;

    KeyRef(std::string_view t, std::span<const HighlightRange> h, Truncation tr, const LabelStyle& s, float w)
        : text(t), highlights(h), truncation(tr), style(&s), width(w), hash(hash_key(t, h, tr, s, w)) {}
    KeyRef(const TruncatedLabel& label, const LabelStyle& s, float w)
        : KeyRef(label.text, label.highlights, label.truncation, s, w) {}
    explicit KeyRef(const Key& k)
        : text(k.text),
          highlights(k.highlights),
          truncation(k.truncation),
          style(&k.style),
          width(k.width),
          hash(k.hash) {}
};

struct LineCache::Hash {
    using is_transparent = void;
    std::size_t operator()(const Key& k) const { return k.hash; }
    std::size_t operator()(const KeyRef& k) const { return k.hash; }
};

// `is_transparent`, here and in `Hash`, lets the map search with a `KeyRef` directly. The cheap
// tests come first. Widths are compared by their bits, as they are hashed, so equality and hash
// cannot disagree over 0.0 and -0.0.
struct LineCache::Equal {
    using is_transparent = void;
    static bool same(const Key& a, const KeyRef& b) {
        return a.hash == b.hash && std::bit_cast<uint32_t>(a.width) == std::bit_cast<uint32_t>(b.width) &&
               a.truncation == b.truncation && a.text == b.text &&
               std::equal(a.highlights.begin(), a.highlights.end(), b.highlights.begin(),
                          b.highlights.end()) &&
               a.style == *b.style;
    }
    bool operator()(const Key& a, const Key& b) const { return same(a, KeyRef(b)); }
    bool operator()(const Key& a, const KeyRef& b) const { return same(a, b); }
    bool operator()(const KeyRef& a, const Key& b) const { return same(b, a); }
};

// A capacity of 0 counts as 1. Both maps together hold at most twice the capacity: 8192 lines for
// 4096.
LineCache::LineCache(const Shaper& shaper, std::size_t capacity)
    : shaper_(&shaper),
      capacity_(std::max<std::size_t>(capacity, 1)),
      current_(std::make_unique<Map>()),
      previous_(std::make_unique<Map>()) {}

// Defined here because `Key`, `Hash` and `Equal` are incomplete in the header, and destroying the
// maps needs them.
LineCache::~LineCache() = default;

void LineCache::clear() {
    current_->clear();
    previous_->clear();
}

// A line carried over from the previous generation counts twice until that generation is
// discarded.
std::size_t LineCache::size() const { return current_->size() + previous_->size(); }

std::shared_ptr<const LabelLine> LineCache::find(const KeyRef& key) {
    if (auto it = current_->find(key); it != current_->end()) return it->second;
    if (auto it = previous_->find(key); it != previous_->end()) {
        // The copy must come before `store`: if the current map is full, `store` swaps the maps
        // and clears the one `it` points into.
        std::shared_ptr<const LabelLine> line = it->second;
        store(key, line);  // still in use: keep it through the next turn of generations
        return line;
    }
    return nullptr;
}

// With capacity 2 and two lines in the current map, a third makes those two the previous
// generation, drops the older one and starts a new map. The borrowed key is copied into an owning
// one only here.
void LineCache::store(const KeyRef& key, std::shared_ptr<const LabelLine> line) {
    if (current_->size() >= capacity_) {
        std::swap(current_, previous_);
        current_->clear();
    }
    current_->emplace(
        Key{std::string(key.text), std::vector<HighlightRange>(key.highlights.begin(), key.highlights.end()),
            key.truncation, *key.style, key.width, key.hash},
        std::move(line));
}

std::shared_ptr<const LabelLine> LineCache::whole(std::string_view text,
                                                  std::span<const HighlightRange> highlights,
                                                  const LabelStyle& style) {
    // The whole line is the same whatever the truncation: one key for all.
    KeyRef key(text, highlights, Truncation::End, style, WHOLE);
    if (auto hit = find(key)) return hit;
    auto line = std::make_shared<LabelLine>();
    line->line = shape_label(*shaper_, style, text, highlights);
    line->height = label_height(style);
    store(key, line);
    return line;
}

// A label that fits is stored under its width too, sharing the whole line's object, so the next
// call needs one lookup.
std::shared_ptr<const LabelLine> LineCache::line(const TruncatedLabel& label, const LabelStyle& style,
                                                 float width) {
    KeyRef key(label, style, width);
    if (auto hit = find(key)) return hit;
    std::shared_ptr<const LabelLine> full = whole(label, style);
    std::shared_ptr<const LabelLine> result = full;
    if (full->line.width() > width + FIT_TOLERANCE) {
        // The ellipsis is measured in the label's own style, without highlights.
        std::vector<TextRun> plain = split_highlight_runs(style, ELLIPSIS.size(), {});
        float ellipsis = shaper_->shape(ELLIPSIS, plain, std::nullopt).width();
        std::optional<Shortened> cut =
            shorten(label.text, label.highlights, label.truncation, full->line, width, ellipsis);
        auto shortened = std::make_shared<LabelLine>();
        shortened->line = shape_label(*shaper_, style, cut->text, cut->highlights);
        shortened->height = full->height;
        shortened->shortened = true;
        result = std::move(shortened);
    }
    store(key, result);
    return result;
}

// The scale affects only the rounding and is no part of the key, so one shaped line serves every
// scale.
QSizeF LineCache::natural_size(const TruncatedLabel& label, const LabelStyle& style, qreal scale) {
    std::shared_ptr<const LabelLine> full = whole(label, style);
    return QSizeF(device_ceil(full->line.width(), scale), full->height);
}

// The cache is never deleted, so no destructor runs at exit after the application is gone. The
// routine takes a plain function pointer and cannot capture, hence the call back to
// `line_cache()`.
LineCache& line_cache() {
    static LineCache* cache = [] {
        auto* made = new LineCache();
        // Shaped lines hold font engines: let them go while the application still exists.
        qAddPostRoutine([] { line_cache().clear(); });
        return made;
    }();
    return *cache;
}

}  // namespace tavrine::app::ui
