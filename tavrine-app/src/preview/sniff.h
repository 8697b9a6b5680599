// Which picture format a file holds, told from its first bytes only: a name can lie, and the image
// libraries would otherwise guess (and decode formats we never show, such as TGA).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrine::app::preview {

enum class ImageFormat : uint8_t {
    Png,
    Jpeg,
    Gif,
    WebP,
    Tiff,
    Bmp,
    Ico,  // icons only (type 1); cursors are not recognised
    Pnm,  // P1 to P6
    Pam,  // P7
    Qoi,
    Dds,
    Hdr,  // Radiance RGBE
    Exr,
    Farbfeld,
    Avif,  // recognised, never decoded
};

// The format whose signature starts `head` (16 bytes are enough); nothing for anything else.
[[nodiscard]] std::optional<ImageFormat> sniff_format(std::string_view head);

}  // namespace tavrine::app::preview
