#include "git/graph.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace tavrine::graph {
namespace {

constexpr size_t NONE = static_cast<size_t>(-1);

// Commit id → key, open addressing: a node-based map spends most of a layout's time chasing pointers on
// a 100,000-commit history. The table holds only a tag and the number of an entry; entries are stored
// in insertion order and point into the records that hold the ids.
class IdTable {
public:
    explicit IdTable(size_t expected) {
        entries_.reserve(expected);
        resize(std::bit_ceil(std::max<size_t>(16, expected * 2)));
    }

    // The key stored for `id` (whose hash is `h`), storing `key` first when `id` is new; `inserted` tells
    // which happened.
    size_t emplace(std::string_view id, uint64_t h, size_t key, bool& inserted) {
        return entry_for(id, h, key, inserted).key;
    }
    // Sets the key of `id`, replacing any earlier one; tells whether `id` was there already.
    bool assign(std::string_view id, uint64_t h, size_t key) {
        bool inserted;
        entry_for(id, h, key, inserted).key = key;
        return !inserted;
    }
    // Lookups are bound by memory latency: callers hash ahead and ask for the slot early.
    void prefetch(uint64_t h) const { __builtin_prefetch(&table_[h & mask_]); }

    // Commit ids are hexadecimal digests, as good as random in any 16 of their bytes: a long id is hashed
    // by its first 16 and its last 8 bytes (a collision only costs a longer probe), a short one whole.
    static uint64_t hash(std::string_view s) {
        constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
        auto word_at = [&](size_t i) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            return word;
        };
        uint64_t h = s.size() * K;
        auto mix = [&](uint64_t word) {
            h = (h ^ word) * K;
            h ^= h >> 29;
        };
        if (s.size() >= 16) {
            mix(word_at(0));
            mix(word_at(8));
            mix(word_at(s.size() - 8));
        } else {
            size_t i = 0;
            for (; i + 8 <= s.size(); i += 8) mix(word_at(i));
            uint64_t tail = 0;
            if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
            mix(tail);
        }
        h *= K;
        return h ^ (h >> 32);
    }

private:
    struct Entry {
        std::string_view id;
        size_t key = 0;
    };

    static uint64_t tag_of(uint64_t h) { return (h >> 32 | 1u) << 32; }

    Entry& entry_for(std::string_view id, uint64_t h, size_t key, bool& inserted) {
        if ((entries_.size() + 1) * 2 > table_.size()) resize(table_.size() * 2);
        uint64_t tag = tag_of(h);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            uint64_t slot = table_[i];
            if (slot == 0) {
                inserted = true;
                table_[i] = tag | entries_.size();
                entries_.push_back({id, key});
                return entries_.back();
            }
            if ((slot & ~ENTRY_BITS) == tag) {
                Entry& entry = entries_[slot & ENTRY_BITS];
                if (entry.id == id) {
                    inserted = false;
                    return entry;
                }
            }
        }
    }

    void resize(size_t capacity) {
        table_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (size_t e = 0; e < entries_.size(); ++e) {
            uint64_t h = hash(entries_[e].id);
            size_t i = h & mask_;
            while (table_[i] != 0) i = (i + 1) & mask_;
            table_[i] = tag_of(h) | e;
        }
    }

    static constexpr uint64_t ENTRY_BITS = 0xFFFFFFFFull;
    // Each slot holds the hash's high half (forced non-zero) above the entry number; 0 marks a free slot.
    std::vector<uint64_t> table_;
    std::vector<Entry> entries_;
    size_t mask_ = 0;
};

// The commits' parent links with every id turned into a number once, so the walks and the lane scans
// compare integers. A listed id's key is its (last) index in the list; an id that is not listed gets a
// key of n or more, the same one wherever it occurs.
struct Links {
    size_t size = 0;
    std::vector<size_t> own;      // key of each commit's id (its last position)
    std::vector<size_t> offsets;  // unique parents of commit i: keys[offsets[i] .. offsets[i + 1])
    std::vector<size_t> keys;
    size_t head = NONE;  // key of HEAD's id, when given

    [[nodiscard]] bool listed(size_t key) const { return key < size; }
    [[nodiscard]] std::span<const size_t> parents(size_t i) const {
        return std::span(keys).subspan(offsets[i], offsets[i + 1] - offsets[i]);
    }
};

Links links_of(std::span<const CommitSummary> commits, const std::optional<std::string>& head) {
    constexpr size_t AHEAD = 8;  // lookups in flight
    const size_t n = commits.size();
    Links links;
    links.size = n;
    IdTable index(n + n / 8);

    std::vector<uint64_t> hashes(n);
    for (size_t i = 0; i < n; ++i) hashes[i] = IdTable::hash(commits[i].id);
    bool duplicates = false;
    for (size_t i = 0; i < n; ++i) {
        if (i + AHEAD < n) index.prefetch(hashes[i + AHEAD]);
        duplicates |= index.assign(commits[i].id, hashes[i], i);
    }

    size_t next_unlisted = n;
    auto key_of = [&](std::string_view id, uint64_t h) {
        bool inserted;
        size_t key = index.emplace(id, h, next_unlisted, inserted);
        if (inserted) ++next_unlisted;
        return key;
    };

    std::vector<std::string_view> parent_ids;
    parent_ids.reserve(n + n / 4);
    links.offsets.reserve(n + 1);
    for (const auto& commit : commits) {
        links.offsets.push_back(parent_ids.size());
        for (const auto& parent : commit.parents) parent_ids.push_back(parent);
    }
    links.offsets.push_back(parent_ids.size());
    std::vector<uint64_t> parent_hashes(parent_ids.size());
    for (size_t j = 0; j < parent_ids.size(); ++j) parent_hashes[j] = IdTable::hash(parent_ids[j]);

    // Keys of every parent, then each commit's list cut down to its unique parents in place.
    links.keys.resize(parent_ids.size());
    for (size_t j = 0; j < parent_ids.size(); ++j) {
        if (j + AHEAD < parent_ids.size()) index.prefetch(parent_hashes[j + AHEAD]);
        links.keys[j] = key_of(parent_ids[j], parent_hashes[j]);
    }
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t begin = links.offsets[i], end = links.offsets[i + 1];
        links.offsets[i] = out;
        size_t first = out;
        for (size_t j = begin; j < end; ++j) {
            size_t key = links.keys[j];
            if (std::find(links.keys.begin() + first, links.keys.begin() + out, key) ==
                links.keys.begin() + out) {
                links.keys[out++] = key;
            }
        }
    }
    links.offsets[n] = out;
    links.keys.resize(out);

    links.own.resize(n);
    for (size_t i = 0; i < n; ++i) {
        links.own[i] = duplicates ? key_of(commits[i].id, hashes[i]) : i;
    }
    if (head) links.head = key_of(*head, IdTable::hash(*head));
    return links;
}

std::vector<char> reach(const Links& links, size_t start) {
    std::vector<char> seen(links.size, 0);
    if (start >= links.size) return seen;
    std::vector<size_t> stack{start};
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        if (seen[i]) continue;
        seen[i] = 1;
        for (size_t parent : links.parents(i)) {
            if (links.listed(parent) && !seen[parent]) stack.push_back(parent);
        }
    }
    return seen;
}

Indices members(const std::vector<char>& seen) {
    Indices out;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) out.push_back(i);
    }
    return out;
}

// One column of the layout; a free column has `used` false.
struct Lane {
    bool used = false;
    bool visible = false;
    size_t expects = NONE;
    uint64_t color = 0;
};

struct Pending {
    size_t parent;
    uint64_t color;
};

class Layouter {
public:
    Layouter(const Links& links, bool has_head) : links_(links), has_head_(has_head), pending_(links.size) {
        if (has_head) {
            grow(1);
            lanes_[0] = {true, false, links.head, 0};  // HEAD's reserved lane, not drawn until HEAD's row
            next_color_ = 1;
        }
    }

    Layout run() {
        Layout out;
        out.rows.reserve(links_.size);
        for (size_t r = 0; r < links_.size; ++r) out.rows.push_back(row(r));
        out.width = width_;
        return out;
    }

private:
    Row row(size_t r) {
        Row row;
        const size_t id = links_.own[r];
        ++stamp_;

        // The dot's column: the lowest lane that leads here, else the lowest free column not cut just above.
        size_t column = NONE;
        for (size_t i = 0; i < lanes_.size(); ++i) {
            if (lanes_[i].used && lanes_[i].expects == id) {
                column = i;
                break;
            }
        }
        if (column == NONE) column = free_column(NONE, false);
        grow(column + 1);
        row.color = lanes_[column].used ? lanes_[column].color : next_color_++;
        row.lane = column;

        // Rows are many and small: size their lists once.
        size_t visible = 0;
        for (const Lane& lane : lanes_) visible += lane.used && lane.visible;
        auto parents = links_.parents(r);
        row.above.reserve(visible);
        row.below.reserve(visible + parents.size() + pending_[r].size());

        // Every line that leads to this commit ends in its dot.
        for (size_t i = 0; i < lanes_.size(); ++i) {
            Lane& lane = lanes_[i];
            if (!lane.used) continue;
            bool ends_here = lane.expects == id;
            if (lane.visible) {
                row.above.push_back({i, ends_here ? column : i, lane.color});
                above_from_[i] = stamp_;
            }
            if (ends_here) lane = Lane{};
        }

        touched_[column] = stamp_;
        cut_.clear();
        for (size_t k = 0; k < parents.size(); ++k) {
            const size_t parent = parents[k];
            bool far =
                !(has_head_ && k == 0 && row.color == 0) && (!links_.listed(parent) || parent > r + FAR_ROWS);
            size_t m;
            if (k == 0) {
                lanes_[column] = {true, true, parent, row.color};
                m = column;
            } else {
                m = expecting(parent);
                if (m != NONE) {
                    far = false;
                } else {
                    m = free_column(NONE, true);
                    grow(m + 1);
                    lanes_[m] = {true, true, parent, next_color_++};
                    touched_[m] = stamp_;
                }
            }
            Lane& lane = lanes_[m];
            if (!lane.visible) {
                lane.visible = true;
                touched_[m] = stamp_;
            }
            if (far) {
                cut_.push_back(m);
                row.arrows.push_back({m, lane.color, true});
                if (links_.listed(parent)) {
                    auto& waiting = pending_[parent - 1];
                    bool known = std::any_of(waiting.begin(), waiting.end(),
                                             [&](const Pending& p) { return p.parent == parent; });
                    if (!known) waiting.push_back({parent, lane.color});
                }
            }
            row.below.push_back({column, m, lane.color});
        }

        // Lines to far parents come back in the row right above the parent.
        auto resuming = std::move(pending_[r]);
        for (const Pending& entry : resuming) {
            size_t c = free_column(column, false, true);
            grow(c + 1);
            lanes_[c] = {true, true, entry.parent, entry.color};
            row.arrows.push_back({c, entry.color, false});
        }

        for (size_t i = 0; i < lanes_.size(); ++i) {
            if (lanes_[i].used && lanes_[i].visible && touched_[i] != stamp_) {
                row.below.push_back({i, i, lanes_[i].color});
            }
        }

        for (size_t c : cut_) lanes_[c] = Lane{};
        reserved_.swap(cut_);
        while (!lanes_.empty() && !lanes_.back().used) lanes_.pop_back();

        uint64_t extent = column;
        for (const auto* edges : {&row.above, &row.below}) {
            for (const Edge& e : *edges) extent = std::max({extent, e.from, e.to});
        }
        for (const Arrow& a : row.arrows) extent = std::max(extent, a.lane);
        width_ = std::max(width_, extent + 1);
        return row;
    }

    // The lowest column holding a lane that expects `key`, or NONE.
    [[nodiscard]] size_t expecting(size_t key) const {
        for (size_t i = 0; i < lanes_.size(); ++i) {
            if (lanes_[i].used && lanes_[i].expects == key) return i;
        }
        return NONE;
    }

    // The lowest free column (possibly one past the last slot) other than `skip`; columns cut in the row
    // above are passed over unless `allow_reserved`, and the tops of this row's lines when `avoid_above`.
    [[nodiscard]] size_t free_column(size_t skip, bool allow_reserved, bool avoid_above = false) const {
        for (size_t i = 0;; ++i) {
            if (i < lanes_.size() && lanes_[i].used) continue;
            if (i == skip) continue;
            if (!allow_reserved && std::find(reserved_.begin(), reserved_.end(), i) != reserved_.end())
                continue;
            if (avoid_above && i < above_from_.size() && above_from_[i] == stamp_) continue;
            return i;
        }
    }

    void grow(size_t n) {
        if (lanes_.size() < n) lanes_.resize(n);
        if (touched_.size() < n) {
            touched_.resize(n, 0);
            above_from_.resize(n, 0);
        }
    }

    const Links& links_;
    const bool has_head_;
    std::vector<Lane> lanes_;
    uint64_t next_color_ = 0;
    std::vector<std::vector<Pending>> pending_;
    std::vector<size_t> reserved_;
    std::vector<size_t> cut_;
    // Per-column marks of the current row, valid when equal to `stamp_`.
    std::vector<uint64_t> touched_;
    std::vector<uint64_t> above_from_;
    uint64_t stamp_ = 0;
    uint64_t width_ = 0;
};

}  // namespace

namespace {

// The graph order as indices into `commits`. `settled` (when asked) is how many leading entries stay the
// same when more commits follow in git's order, which lists a commit before its parents: up to and
// including the first commit whose parent is not listed yet; NONE when every parent is listed, as later
// commits then only follow.
std::vector<size_t> sort_order(std::span<const CommitSummary> commits, const std::optional<std::string>& head,
                               size_t* settled) {
    const Links links = links_of(commits, std::nullopt);
    const size_t n = commits.size();
    std::vector<uint32_t> children(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t parent : links.parents(i)) {
            if (links.listed(parent)) ++children[parent];
        }
    }

    std::vector<size_t> stack;
    for (size_t i = n; i-- > 0;) {
        if (children[i] == 0) stack.push_back(i);
    }
    if (head) {
        auto tip = std::find_if(stack.begin(), stack.end(), [&](size_t i) { return commits[i].id == *head; });
        if (tip != stack.end()) std::rotate(tip, tip + 1, stack.end());
    }

    std::vector<size_t> order;
    order.reserve(n);
    size_t open = NONE;
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        auto parents = links.parents(i);
        for (size_t k = parents.size(); k-- > 0;) {
            size_t parent = parents[k];
            if (!links.listed(parent)) {
                if (open == NONE) open = order.size();
            } else if (--children[parent] == 0) {
                stack.push_back(parent);
            }
        }
    }
    if (settled) *settled = open;
    return order;
}

}  // namespace

std::optional<FirstRows> first_rows(std::span<const CommitSummary> commits,
                                    const std::optional<std::string>& head, size_t count) {
    // HEAD's tip goes first: until it is read, any commit may still turn out to come after it.
    if (head && std::none_of(commits.begin(), commits.end(), [&](const auto& c) { return c.id == *head; })) {
        return std::nullopt;
    }
    size_t settled = 0;
    auto order = sort_order(commits, head, &settled);
    // A row's lines depend on the rows above it and on where its parents are, up to FAR_ROWS below it.
    const size_t needed = count + FAR_ROWS + 1;
    if (settled != NONE && settled < needed) return std::nullopt;
    FirstRows out;
    out.commits.reserve(std::min(needed, order.size()));
    for (size_t k = 0; k < std::min(needed, order.size()); ++k) out.commits.push_back(commits[order[k]]);
    out.rows = layout(out.commits, head).rows;
    const size_t kept = std::min(count, out.commits.size());
    out.rows.resize(kept);
    out.commits.resize(kept);
    return out;
}

std::vector<CommitSummary> sort(std::vector<CommitSummary> commits, const std::optional<std::string>& head) {
    const size_t n = commits.size();
    auto order = sort_order(commits, head, nullptr);

    // Reorder in place, following each cycle of the permutation; commits left out go to the end and are
    // cut off.
    const size_t kept = order.size();
    if (kept < n) {
        std::vector<char> placed(n, 0);
        for (size_t i : order) placed[i] = 1;
        for (size_t i = 0; i < n; ++i) {
            if (!placed[i]) order.push_back(i);
        }
    }
    for (size_t start = 0; start < n; ++start) {
        if (order[start] == start || order[start] == NONE) continue;
        CommitSummary held = std::move(commits[start]);
        size_t at = start;
        while (order[at] != start) {
            size_t from = order[at];
            commits[at] = std::move(commits[from]);
            order[at] = NONE;
            at = from;
        }
        commits[at] = std::move(held);
        order[at] = NONE;
    }
    commits.resize(kept);
    return commits;
}

Layout layout(std::span<const CommitSummary> commits, const std::optional<std::string>& head) {
    const Links links = links_of(commits, head);
    return Layouter(links, head.has_value()).run();
}

Indices reachable(std::span<const CommitSummary> commits, size_t start) {
    return members(reach(links_of(commits, std::nullopt), start));
}

std::optional<Indices> range(std::span<const CommitSummary> commits, size_t newest, size_t oldest) {
    const Links links = links_of(commits, std::nullopt);
    auto from_newest = reach(links, newest);
    if (oldest >= links.size || !from_newest[oldest]) return std::nullopt;
    auto parents = links.parents(oldest);
    if (!parents.empty() && links.listed(parents[0])) {
        auto excluded = reach(links, parents[0]);
        for (size_t i = 0; i < links.size; ++i) {
            if (excluded[i]) from_newest[i] = 0;
        }
    }
    return members(from_newest);
}

}  // namespace tavrine::graph
