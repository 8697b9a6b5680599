// Shared by the diff view's tests: models loaded from real temporary repositories, comments placed by
// hand on their lines, and a view that records the events it emits.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff_view/diff_view.h"
#include "loading/scope_load.h"
#include "model/comment_places.h"
#include "services/global.h"
#include "services/state.h"
#include "temp_repo.h"

namespace tavrine::app::test {

using tavrine::testing::TempRepo;

// Builds the inputs of a diff view and records its output. Numbered text goes into a temporary
// repository, load and load_head turn that into a shared constant model, and place turns short
// specs into located comments that refer to the model's files by index. RecordingView holds a view
// and keeps what it raises. use_settings acts on the global settings, not on one view.
inline std::string numbered(int count, int changed = 0, int changed2 = 0) {
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += (i == changed || i == changed2 ? "changed " : "line ") + std::to_string(i) + "\n";
    return out;
}

inline std::shared_ptr<const model::DiffModel> load(const TempRepo& repo, const Target& target,
                                                    std::set<std::string> whole = {}) {
    model::LoadOptions options;
    options.whole_file_keys = std::move(whole);
    auto loaded = model::load_diff(repo.repo(), target, {}, options);
    EXPECT_TRUE(loaded) << loaded.error().full();
    // The failure is already reported above; an empty model lets the test run on without a null
    // pointer.
    if (!loaded) return std::make_shared<model::DiffModel>();
    return std::make_shared<model::DiffModel>(std::move(*loaded));
}

inline std::shared_ptr<const model::DiffModel> load_head(const TempRepo& repo,
                                                         std::set<std::string> whole = {}) {
    return load(repo, Target(Target::Commit{repo.head()}), std::move(whole));
}

// Throws for an index past the last file. The reference points into data the model shares, so that
// data must outlive it.
inline const model::FileModel& file_of(const model::DiffModel& m, size_t i) { return *m.shared->files.at(i); }

struct CommentSpec {
    std::string id;
    std::optional<uint64_t> file = std::nullopt;
    std::optional<uint32_t> line =
        std::nullopt;  // a line number on `side`; the card goes under the line carrying it
    review::Side side = review::Side::New;
    review::CommentStatus status = review::CommentStatus::Open;
    std::optional<review::Severity> severity = std::nullopt;
    model::AnchorState state = model::AnchorState::Unchanged;
};

inline std::vector<model::LocatedComment> place(const model::DiffModel& m,
                                                const std::vector<CommentSpec>& specs) {
    std::vector<model::LocatedComment> out;
    for (const auto& s : specs) {
        model::LocatedComment c;
        c.comment.id = s.id;
        c.comment.side = s.side;
        c.comment.status = s.status;
        c.comment.severity = s.severity;
        c.file_index = s.file;
        c.anchor_state = s.state;
        if (s.line) {
            c.comment.line = c.comment.end_line = *s.line;
            c.located_line = c.located_end_line = *s.line;
            // A file index past the end stays in file_index but gets no line_index, and file_of is
            // not called with an index it would throw on.
            if (s.file && *s.file < m.shared->files.size())
                c.line_index = model::line_carrying(file_of(m, *s.file), s.side, *s.line);
        }
        out.push_back(std::move(c));
    }
    return out;
}

inline void use_settings(Layout layout = Layout::Unified) {
    Settings settings;
    settings.layout = layout;
    settings.font_size = 13;  // line height 20
    Global<Settings>::set(settings);
}

// A view with a 600 px viewport that keeps every event it emits.
struct RecordingView {
    DiffView view;
    std::vector<DiffViewEvent> events;
    RecordingView() {
        // Sized before the connection below, so events raised by this call are not recorded.
        view.set_viewport(800, 600);
        QObject::connect(&view, &DiffView::raised, [this](const DiffViewEvent& e) { events.push_back(e); });
    }
    // Copies the events of type E in the order they came and leaves the list as it is, unlike
    // drain.
    template <class E>
    [[nodiscard]] std::vector<E> taken() {
        std::vector<E> out;
        for (auto& e : events)
            if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
        return out;
    }
    // The variant indexes of the events so far, and forget them.
    std::vector<size_t> drain() {
        std::vector<size_t> out;
        for (auto& e : events) out.push_back(e.index());
        events.clear();
        return out;
    }
};

}  // namespace tavrine::app::test
