// A whole list filtered (`Matcher::filter`): cut into stretches that threads take one at a time, the
// matches of all stretches put in order, best first, and what the run leaves for the next keystroke.
#include "fuzzy/filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "fuzzy/carry.h"
#include "fuzzy/crew.h"
#include "fuzzy/score.h"

namespace tavrine::app::fuzzy {

using namespace detail;

namespace {

// A pause in a short wait for other threads.
inline void cpu_relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Best first, equal scores in their present order: a stable radix sort on the inverted score, one pass
// per byte that differs among the scores.
void radix_sort(std::vector<Match>& out, std::vector<Match>& spare) {
    uint32_t all_or = 0, all_and = UINT32_MAX;
    for (const Match& match : out) all_or |= ~match.score, all_and &= ~match.score;
    spare.resize(out.size());
    for (int shift = 0; shift < 32; shift += 8) {
        if (((all_or ^ all_and) >> shift & 0xff) == 0) continue;
        std::array<uint32_t, 257> counts{};
        for (const Match& match : out) ++counts[((~match.score >> shift) & 0xff) + 1];
        for (size_t b = 1; b < counts.size(); ++b) counts[b] += counts[b - 1];
        for (const Match& match : out) spare[counts[(~match.score >> shift) & 0xff]++] = match;
        out.swap(spare);
    }
}

}  // namespace

template <class F>
void Matcher::side_by_side(size_t threads, F&& work) {
    if (!crew_) crew_ = std::make_unique<Crew>();
    using Work = std::remove_reference_t<F>;
    crew_->run(
        threads, [](void* context, size_t t) { (*static_cast<Work*>(context))(t); },
        const_cast<void*>(static_cast<const void*>(&work)));
}

size_t Matcher::threads_for(size_t names) {
    // One of the machine's threads is left to everything else: with all of them taken, a keystroke's
    // time swung with whatever else ran.
    // Asked once: the answer is read from the system's files, which took a tenth of a short keystroke.
    static const size_t machine = size_t(std::max(2u, std::thread::hardware_concurrency())) - 1;
    return std::min({machine, MAX_THREADS, (names + STRETCH - 1) / STRETCH});
}

size_t Matcher::pieces_for(size_t names) { return std::max<size_t>(1, (names + PIECE - 1) / PIECE); }

void Matcher::filter(const Pattern& pattern, const Haystacks& names, std::span<const uint32_t> candidates,
                     bool all, std::vector<Match>& out, std::vector<uint32_t>* order, Carry* carry) {
    // The wide forms are built on first use, so before any helper reads them.
    for (const Atom& atom : pattern.atoms())
        if (!atom.ascii) (void)names.form((atom.ignore_case ? 1u : 0u) | (atom.ignore_accents ? 2u : 0u));
    // Large lists are cut into short consecutive stretches that the threads take one at a time, so a
    // thread that starts late on a busy machine holds nobody up; each stretch keeps its matches in
    // candidate order.
    const size_t total = all ? names.size() : candidates.size();
    const size_t threads = threads_for(total);
    // What the run before left is used only when these candidates are its matches, in its order, over
    // the same names, and the query grew at its end; this run leaves its own in the other half.
    if (carry && !order) carry->valid = false;
    Growth grew;
    if (carry && carry->valid && !all && carry->version == names.version() &&
        carry->count == candidates.size() && !pattern.blank())
        grew = growth(carry->pattern, pattern);
    // Then each stretch here is one of that run's: it reads the records of its own matches, and its
    // buffers only ever hold rows of its own names.
    bounds_.clear();
    if (grew.usable) {
        const std::vector<detail::Kept>& old = carry->kept[carry->current];
        for (size_t s = 0; s < carry->pieces; ++s) bounds_.push_back(old[s].start);
    } else {
        const size_t count = pieces_for(total);
        for (size_t piece = 0; piece < count; ++piece) bounds_.push_back(total * piece / count);
    }
    const size_t pieces = bounds_.size();
    bounds_.push_back(total);
    while (helpers_.size() + 1 < threads) helpers_.push_back(std::make_unique<Helper>());
    if (stretches_.size() < pieces) stretches_.resize(pieces);

    // Best first, equal scores in candidate order: scores are small numbers, so every stretch counts
    // its matches of each score, and from the counts of all stretches each match's place in the result
    // is known; the stretches are then written there side by side.
    const uint32_t top = top_score(pattern);
    const bool counted = (uint64_t(top) + 1) * pieces <= (uint64_t(1) << 22);
    const unsigned writing = carry ? 1 - carry->current : 0;
    if (carry && carry->kept[writing].size() < pieces) carry->kept[writing].resize(pieces);
    std::atomic<size_t> next{0};
    auto gather = [&](size_t t) {
        Matcher& matcher = t == 0 ? *this : helpers_[t - 1]->matcher;
        for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            Stretch& h = stretches_[piece];
            detail::Kept* keep = carry && order ? &carry->kept[writing][piece] : nullptr;
            if (grew.usable)
                matcher.collect_on(pattern, names, candidates, bounds_[piece], bounds_[piece + 1], h.found,
                                   *carry, piece, grew.grown, grew.added, *keep);
            else
                matcher.collect(pattern, names, candidates, all, bounds_[piece], bounds_[piece + 1], h.found,
                                keep);
            h.overflow = false;
            if (!counted) continue;
            h.counts.assign(size_t(top) + 1, 0);
            for (const Match& match : h.found) {
                if (match.score > top) {
                    h.overflow = true;
                    break;
                }
                ++h.counts[match.score];
            }
        }
    };
    if (threads <= 1)
        gather(0);
    else
        side_by_side(threads, gather);

    size_t found = 0;
    bool overflow = !counted;
    for (size_t piece = 0; piece < pieces; ++piece) {
        stretches_[piece].start = found;
        if (carry && order) carry->kept[writing][piece].start = found;
        found += stretches_[piece].found.size();
        overflow = overflow || stretches_[piece].overflow;
    }
    if (carry && order) {
        carry->current = writing;
        carry->pieces = pieces;
        carry->pattern = pattern;
        carry->version = names.version();
        carry->count = found;
        carry->valid = true;
    }
    if (order) order->resize(found);
    if (overflow) {
        // Past what the counts hold (never with the bonuses above): the stretches joined and sorted.
        out.clear();
        out.reserve(found);
        for (size_t piece = 0; piece < pieces; ++piece)
            out.insert(out.end(), stretches_[piece].found.begin(), stretches_[piece].found.end());
        if (order)
            for (size_t i = 0; i < found; ++i) (*order)[i] = out[i].index;
        radix_sort(out, sorted_);
        return;
    }
    // The counts become the places where each stretch's matches of each score start: the matches of a
    // score start after those of every better score, and within a score in stretch order. The stretches
    // are taken in a few consecutive blocks: each block's matches per score are summed first, then each
    // block works out its own stretches' places from those sums and writes its matches there. Writing is
    // cheap next to matching: more threads only pay for themselves on long lists.
    const bool shared = threads > 1 && found >= 4 * STRETCH;
    const size_t blocks = shared ? std::min(threads, pieces) : 1;
    const size_t scores = size_t(top) + 1;
    block_counts_.resize(blocks * scores);
    out.resize(found);
    auto block_start = [&](size_t block) { return pieces * block / blocks; };
    auto sum_block = [&](size_t block) {
        uint32_t* sums = block_counts_.data() + block * scores;
        std::fill(sums, sums + scores, 0u);
        // Each stretch's counts were written by the thread that filled it, so they are read a stretch at
        // a time, whole.
        for (size_t piece = block_start(block); piece < block_start(block + 1); ++piece) {
            const uint32_t* counts = stretches_[piece].counts.data();
            for (size_t score = 0; score < scores; ++score) sums[score] += counts[score];
        }
    };
    auto write_block = [&](size_t block, uint32_t* places) {
        // Per score, the matches of every better score, then those of this score in earlier blocks.
        uint32_t place = 0;
        for (size_t score = scores; score-- > 0;) {
            uint32_t earlier = 0, all = 0;
            for (size_t other = 0; other < blocks; ++other) {
                const uint32_t here = block_counts_[other * scores + score];
                earlier += other < block ? here : 0;
                all += here;
            }
            places[score] = place + earlier;
            place += all;
        }
        for (size_t piece = block_start(block); piece < block_start(block + 1); ++piece) {
            Stretch& h = stretches_[piece];
            uint32_t* counts = h.counts.data();
            for (size_t score = 0; score < scores; ++score) {
                const uint32_t here = counts[score];
                counts[score] = places[score];
                places[score] += here;
            }
            Match* to = out.data();
            for (const Match& match : h.found) to[counts[match.score]++] = match;
            if (order) {
                uint32_t* in_order = order->data() + h.start;
                for (const Match& match : h.found) *in_order++ = match.index;
            }
        }
    };
    if (!shared) {
        sum_block(0);
        starts_.resize(scores);
        write_block(0, starts_.data());
        return;
    }
    block_places_.resize(blocks * scores);
    // Blocks are taken by whichever thread comes first, and the writing waits only for sums that a
    // running thread has taken on, so a thread that starts late holds up nobody for long.
    std::atomic<size_t> next_sum{0}, summed{0}, next_write{0};
    auto scatter = [&](size_t) {
        for (size_t block; (block = next_sum.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            sum_block(block);
            summed.fetch_add(1, std::memory_order_release);
        }
        for (unsigned spins = 0; summed.load(std::memory_order_acquire) < blocks; ++spins) {
            if (spins < 4096)
                cpu_relax();
            else
                std::this_thread::yield();
        }
        for (size_t block; (block = next_write.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            write_block(block, block_places_.data() + block * scores);
    };
    side_by_side(threads, scatter);
}

void Matcher::reserve(size_t count, Carry* carry) {
    const size_t pieces = pieces_for(count);
    const size_t threads = threads_for(count);
    while (helpers_.size() + 1 < threads) helpers_.push_back(std::make_unique<Helper>());
    if (stretches_.size() < pieces) stretches_.resize(pieces);
    if (carry)
        for (std::vector<detail::Kept>& kept : carry->kept)
            if (kept.size() < pieces) kept.resize(pieces);
    // Resized, not reserved, so that the pages are touched here, side by side as the runs will; what a
    // run writes mostly fits in them, and most records of a row take fewer bytes than PER_NAME.
    constexpr size_t PER_NAME = 20;
    std::atomic<size_t> next{0};
    auto ready = [&](size_t) {
        for (size_t piece; (piece = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            if (stretches_[piece].found.size() < PIECE) stretches_[piece].found.resize(PIECE);
            if (!carry) continue;
            const size_t names = count * (piece + 1) / pieces - count * piece / pieces;
            const size_t bytes = names * PER_NAME + detail::Kept::LONGEST;
            for (std::vector<detail::Kept>& kept : carry->kept)
                if (kept[piece].bytes.size() < bytes) kept[piece].bytes.resize(bytes);
        }
    };
    if (threads <= 1)
        ready(0);
    else
        side_by_side(threads, ready);
}

Filter::Filter() : carry_(std::make_unique<Carry>()) {}

void Filter::reserve(size_t count, Matcher& matcher) {
    if (!carry_) carry_ = std::make_unique<Carry>();
    matcher.reserve(count, carry_.get());
    for (std::vector<uint32_t>* order : {&candidates_, &in_order_})
        if (order->size() < count) order->resize(count);
}
Filter::~Filter() = default;
Filter::Filter(Filter&&) noexcept = default;
Filter& Filter::operator=(Filter&&) noexcept = default;

void Filter::update(std::string_view query, const Haystacks& names, Matcher& matcher) {
    if (!carry_) carry_ = std::make_unique<Carry>();  // moved from
    Pattern pattern = Pattern::parse(query);
    if (pattern.blank()) {
        matches_.clear();
        for (uint32_t i = 0; i < names.size(); ++i) matches_.push_back({i, 0});
        pattern_ = std::move(pattern);
        valid_ = true;
        carry_->valid = false;
        return;
    }
    // The same words as the last query (a space typed after the last word, say) match the same names
    // with the same scores: nothing to do.
    auto same = [](const Atom& a, const Atom& b) { return a.kind == b.kind && a.text == b.text; };
    if (valid_ && !pattern_.blank() && carry_->valid && carry_->version == names.version() &&
        std::ranges::equal(pattern.atoms(), pattern_.atoms(), same))
        return;
    if (valid_ && !pattern_.blank() && pattern.narrows(pattern_)) {
        // The older matches in name order, as the matcher left them, and what it kept of each.
        candidates_.swap(in_order_);
        matcher.filter(pattern, names, candidates_, false, matches_, &in_order_, carry_.get());
    } else {
        carry_->valid = false;
        matcher.filter(pattern, names, {}, true, matches_, &in_order_, carry_.get());
    }
    pattern_ = std::move(pattern);
    valid_ = true;
}

void Filter::reset() {
    valid_ = false;
    matches_.clear();
    pattern_ = Pattern();
    if (carry_) carry_->valid = false;
}

}  // namespace tavrine::app::fuzzy
