// High-range pictures (Radiance HDR through stb_image, OpenEXR) brought down to 8 bits per channel for
// the preview: linear light with its highlights compressed, then sRGB-encoded.
#pragma once

#include <QImage>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "preview/own_decoders.h"

namespace tavrine::app::preview {

// A linear light value as an 8-bit sRGB channel: x / (1 + x), then the sRGB curve; negative and
// not-a-number values give 0.
[[nodiscard]] uint8_t tone_map(float linear);

[[nodiscard]] std::expected<PixelSize, std::string> hdr_header(std::string_view bytes);
[[nodiscard]] std::expected<QImage, std::string> hdr_decode(std::string_view bytes,
                                                            uint64_t allocation_limit);
[[nodiscard]] std::expected<PixelSize, std::string> exr_header(std::string_view bytes);
[[nodiscard]] std::expected<QImage, std::string> exr_decode(std::string_view bytes,
                                                            uint64_t allocation_limit);

}  // namespace tavrine::app::preview
