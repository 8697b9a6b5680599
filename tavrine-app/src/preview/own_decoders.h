// Decoders of our own for the small formats the image plugins lack (QOI, farbfeld, PAM, DDS), and the
// high-range ones (Radiance HDR through stb_image, OpenEXR) tone-mapped to 8 bits. Each reads its
// header first, so that the caller can refuse a picture by its size before any pixel is allocated.
#pragma once

#include <QImage>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "preview/sniff.h"

namespace tavrine::app::preview {

struct PixelSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size in the header of a file in one of the formats above; an error text when the header is bad.
[[nodiscard]] std::expected<PixelSize, std::string> own_header(ImageFormat format, std::string_view bytes);
// The pixels, 8 bits per channel; an error text when the data is bad or the decode would allocate more
// than `allocation_limit` bytes.
[[nodiscard]] std::expected<QImage, std::string> own_decode(ImageFormat format, std::string_view bytes,
                                                            uint64_t allocation_limit);
// Whether one of these decoders serves the format.
[[nodiscard]] bool has_own_decoder(ImageFormat format);

}  // namespace tavrine::app::preview
