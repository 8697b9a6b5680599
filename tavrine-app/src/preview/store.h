// Folder preview/: image and SVG previews: sniffing, decoding, the store and the panel.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/.
//
// The process-wide store of decoded previews: one entry per picture, the queue of pictures still to
// make, the one worker that makes them in turn on the thread pool, and a 48 MiB budget that evicts the
// pictures no longer drawn. Main thread only; the decodes run on copies and never touch the store.
#pragma once

#include <QImage>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "diff/binary.h"
#include "preview/decode.h"
#include "preview/request.h"
#include "ui/task.h"

namespace tavrine::app::preview {

enum class PreviewKind : uint8_t { Raster, Svg };

// What the diff knows of a file that decides whether it gets a preview.
struct PreviewFacts {
    bool plain = true;  // false for a symbolic link or a submodule
    bool too_large = false;
    bool lfs = false;  // an LFS pointer stands in for the content
    std::optional<binary::FileType> file_kind;
    bool binary = false;
};

// Raster for a binary raster image, Svg for an SVG name with text content, nothing otherwise.
[[nodiscard]] std::optional<PreviewKind> preview_kind(const PreviewFacts& file);

struct PreviewLoading {};
struct PreviewFailed {
    std::shared_ptr<const std::string> message;
};
struct PreviewReady {
    QImage image;
    uint32_t width = 0;  // the natural size, shown in the caption
    uint32_t height = 0;
};
using PreviewState = std::variant<PreviewLoading, PreviewFailed, PreviewReady>;

struct PreviewEntry {
    PreviewState state;
    uint64_t bytes = 0;      // the bitmap's size; 0 unless Ready
    uint64_t last_used = 0;  // the generation when last drawn or filled
};

inline constexpr uint64_t MEMORY_BUDGET = 50'331'648;  // 48 MiB
// Entries drawn in this layout or the two before it are never evicted nor skipped.
inline constexpr uint64_t STALENESS = 2;

class Previews : public QObject {
    Q_OBJECT
public:
    using Decoder = std::function<DecodedPreview(const PreviewRequest&)>;
    using Map = std::unordered_map<PreviewKey, PreviewEntry, PreviewKeyHash>;

    explicit Previews(Decoder decoder = decode_preview, QObject* parent = nullptr);

    // First thing in every layout pass of a view that draws previews.
    void next_frame();
    // The picture's state, requesting it (queued, never decoded here) when it has no entry yet.
    [[nodiscard]] PreviewState get_or_request(const PreviewSide& side, std::shared_ptr<const Repo> repo,
                                              bool is_svg);
    // Last thing in every layout pass: evicts over the budget and starts the worker when work waits.
    void maintain();

    [[nodiscard]] uint64_t generation() const { return generation_; }
    [[nodiscard]] uint64_t total_bytes() const { return total_bytes_; }
    [[nodiscard]] bool running() const { return running_; }
    // Since the store was made: pictures that arrived decoded, and pictures evicted over the budget.
    [[nodiscard]] uint64_t decoded() const { return decoded_; }
    [[nodiscard]] uint64_t evicted() const { return evicted_; }
    [[nodiscard]] std::size_t queued() const { return queue_.size(); }
    [[nodiscard]] const Map& entries() const { return entries_; }
    [[nodiscard]] const PreviewEntry* find(const PreviewKey& key) const;
    // Where the worker hands in a result: it replaces whatever entry stands under the key.
    void receive(const PreviewKey& key, DecodedPreview result);

signals:
    // A result arrived: every window showing previews should draw again.
    void arrived();

private:
    void work_next();

    Decoder decoder_;
    std::deque<PreviewRequest> queue_;
    std::vector<QImage> released_;
    Map entries_;
    uint64_t generation_ = 0;
    uint64_t total_bytes_ = 0;
    uint64_t decoded_ = 0, evicted_ = 0;
    bool running_ = false;
    ui::Task task_;
};

// The process-wide store, made empty on first use. Main thread only.
[[nodiscard]] Previews& previews();
// The store when something has made it, else none (for readers that should not make it).
[[nodiscard]] const Previews* previews_if_made();

}  // namespace tavrine::app::preview
