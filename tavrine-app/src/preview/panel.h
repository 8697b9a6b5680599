// The preview row of a changed image or drawing: a "Before" and an "After" (or "Added") pane side by
// side, each a framed box with the picture, "Loading…" or a failure text, over a one-line caption with
// the label, the natural size and the file size. The sides and texts come from what the diff knows of
// the file; the pictures from the store.
#pragma once

#include <QImage>
#include <QRectF>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "preview/request.h"
#include "preview/store.h"

class QPainter;

namespace tavrine::app::preview {

inline constexpr float PREVIEW_ROW_HEIGHT = 290;
inline constexpr float PICTURE_BOX_HEIGHT = 240;

enum class FileStatus : uint8_t { Added, Deleted, Modified };
// The group a file is listed under; Staged and Commit sides are blobs, the others may be the work tree.
enum class FileGroup : uint8_t { None, Staged, Unstaged, Working, Commit };

// What the diff model hands over for one file with a preview.
struct PreviewFile {
    std::string path;  // git path
    FileStatus status = FileStatus::Modified;
    std::optional<std::string> old_oid, new_oid;
    std::optional<uint64_t> old_size, new_size;
    bool to_worktree = false;  // the new side is the work tree
    FileGroup group = FileGroup::None;
    uint64_t content_key = 0;  // the key of the diff content the file was shown with
    PreviewKind kind = PreviewKind::Raster;
};

enum class Side : uint8_t { Before = 0, After = 1 };

// Both sides' pictures; none without a repository, or where the side has none.
[[nodiscard]] std::array<std::optional<PreviewSide>, 2> preview_sides(const PreviewFile& file,
                                                                      const Repo* repo);
[[nodiscard]] std::string pane_label(const PreviewFile& file, Side side);
[[nodiscard]] std::optional<std::string> pane_size_text(const PreviewFile& file, Side side);

struct PaneInputs {
    float width = 0;  // half the row, rounded down
    std::shared_ptr<const Repo> repo;
    bool is_svg = false;
    std::optional<PreviewSide> side;
    std::string label;
    std::optional<std::string> size_text;
};

// What one pane draws.
struct PaneContent {
    float width = 0;
    bool empty = false;           // no picture on this side: a blank box
    std::optional<QImage> image;  // Ready
    std::string message;          // "Loading…" or the failure text, when there is no image
    bool failed = false;
    std::string caption;
};

// Asks the store (requesting the picture when it is new) and gives what the pane shows.
[[nodiscard]] PaneContent render_preview(const PaneInputs& inputs, Previews& store = previews());

struct PaneGeometry {
    QRectF pane, picture_box, caption;
};
[[nodiscard]] PaneGeometry pane_geometry(QPointF origin, float width);
// The picture scaled down to fit the box, keeping its shape, never scaled up, centred.
[[nodiscard]] QRectF fit_picture(const QRectF& box, QSizeF picture);

void paint_pane(QPainter& painter, const PaneGeometry& geometry, const PaneContent& content);

}  // namespace tavrine::app::preview
