// One preview job made into a picture, or into the text its pane shows instead: the content is read
// within a size limit, an SVG drawing is rendered and a raster image decoded under pixel and memory
// limits, and the result fits a 1600 × 480 bitmap. Runs on a worker thread and touches no shared state.
#pragma once

#include <QImage>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "preview/request.h"

namespace tavrine::app::preview {

inline constexpr uint64_t RASTER_SIZE_LIMIT = 67'108'864;  // 64 MiB
inline constexpr uint64_t SVG_SIZE_LIMIT = 4'194'304;      // 4 MiB
inline constexpr uint64_t PIXEL_LIMIT = 32'000'000;        // width × height from the header
inline constexpr uint64_t ALLOCATION_LIMIT = 256'000'000;  // what a decoder may allocate
inline constexpr int DISPLAY_WIDTH = 1600, DISPLAY_HEIGHT = 480;
inline constexpr double MAX_SVG_SCALE = 4.0;

// A decoded picture: Format_ARGB32 (B, G, R, A in memory), at most DISPLAY_WIDTH × DISPLAY_HEIGHT, with
// the natural size shown in the caption and the bitmap's byte size.
struct Picture {
    QImage image;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t bytes = 0;
};
// The picture, or the message its pane shows.
using DecodedPreview = std::expected<Picture, std::string>;

[[nodiscard]] DecodedPreview decode_preview(const PreviewRequest& request);

// "Too large to preview (4.2 MB)": the size in decimal units with one decimal.
[[nodiscard]] std::string too_large_message(uint64_t size);

// The steps of decode_preview on content already read.
[[nodiscard]] DecodedPreview decode_raster(std::string_view bytes);
[[nodiscard]] DecodedPreview render_svg(std::string_view bytes);
// Whether the drawing carries a document type with declarations of its own (an internal subset).
[[nodiscard]] bool declares_own_type(std::string_view svg);
// The drawing with every link emptied that would load something from outside: only `data:` URLs and
// references inside the document ("#id") are kept.
[[nodiscard]] std::string strip_external_refs(std::string_view svg);

}  // namespace tavrine::app::preview
