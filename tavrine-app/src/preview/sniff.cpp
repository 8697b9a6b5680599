/*
 * Compares the first bytes with fixed signatures in turn and returns the first format that fits.
 * Nothing is parsed beyond them, so a match does not mean the rest of the file is sound.
 */
#include "preview/sniff.h"

namespace tavrine::app::preview {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<ImageFormat> sniff_format(std::string_view head) {
    using namespace std::string_view_literals;
    // The offset is clamped because substr() throws past the end; a head that is too short just
    // fails to match.
    auto at = [&](std::size_t offset, std::string_view sig) {
        return head.substr(std::min(offset, head.size())).starts_with(sig);
    };

    if (at(0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
    if (at(0, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
    if (at(0, "GIF87a") || at(0, "GIF89a")) return ImageFormat::Gif;
    if (at(0, "RIFF") && at(8, "WEBP")) return ImageFormat::WebP;
    // The sv suffix keeps the embedded zero: as a plain C string "MM\0*" would shrink to "MM".
    if (at(0, "II*\0"sv) || at(0, "MM\0*"sv)) return ImageFormat::Tiff;
    if (at(0, "BM")) return ImageFormat::Bmp;
    // Type 1 with at least one image; type 2 would be a cursor.
    if (at(0, "\0\0\1\0"sv) && head.size() >= 6 && (head[4] != 0 || head[5] != 0)) return ImageFormat::Ico;
    if (head.size() >= 3 && head[0] == 'P' && is_space(head[2])) {
        if (head[1] >= '1' && head[1] <= '6') return ImageFormat::Pnm;
        if (head[1] == '7') return ImageFormat::Pam;
    }
    if (at(0, "qoif")) return ImageFormat::Qoi;
    if (at(0, "DDS ")) return ImageFormat::Dds;
    if (at(0, "#?RADIANCE\n") || at(0, "#?RGBE\n")) return ImageFormat::Hdr;
    if (at(0, "\x76\x2f\x31\x01"sv)) return ImageFormat::Exr;
    if (at(0, "farbfeld")) return ImageFormat::Farbfeld;
    // An ISO media file opens with a four-byte box size, so its type and brand are looked for at 4
    // and 8.
    if (at(4, "ftyp") && (at(8, "avif") || at(8, "avis"))) return ImageFormat::Avif;
    return std::nullopt;
}

}  // namespace tavrine::app::preview
