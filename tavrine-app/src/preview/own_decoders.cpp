/*
 * Decodes QOI, farbfeld, PAM and DDS bytes into 8-bit RGBA images, and passes HDR and EXR on to
 * the functions of tone_mapped.h. A caller asks has_own_decoder, then own_header for the
 * dimensions, and own_decode for the pixels; own_decode parses the header again, so the calls
 * share no state. The four decoders here follow one path: header, rgba_image for a bounded buffer,
 * then samples written row by row. Signatures are not compared here, so the format passed in must
 * already be the right one.
 */
#include "preview/own_decoders.h"

#include <array>
#include <charconv>
#include <cstring>

#include "preview/tone_mapped.h"

namespace tavrine::app::preview {

namespace {

using Header = std::expected<PixelSize, std::string>;
using Pixels = std::expected<QImage, std::string>;

const std::string TOO_MUCH_MEMORY = "the image needs more memory than a preview may use";
const std::string CUT_OFF = "the file ends too early";

// Does no bounds check: the caller must have made sure that four bytes follow `at`. Going through
// unsigned char keeps a byte such as 0xff from being sign-extended over the others.
uint32_t be32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}
// The least significant byte comes first: 01 02 00 00 reads as 513. The same precondition holds as
// for be32.
uint32_t le32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(3) << 24 | u(2) << 16 | u(1) << 8 | u(0);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// An RGBA image of the size, refused when it would take more than the limit.
Pixels rgba_image(PixelSize size, uint64_t allocation_limit) {
    if (size.width == 0 || size.height == 0) return std::unexpected("the image is empty");
    // Keeps both sides within int for QImage, and four times the width as well, which
    // farbfeld_decode uses as a loop bound.
    if (size.width > INT32_MAX / 4 || size.height > INT32_MAX) return std::unexpected(TOO_MUCH_MEMORY);
    if (uint64_t{size.width} * size.height * 4 > allocation_limit) return std::unexpected(TOO_MUCH_MEMORY);
    // The new pixels are not initialised, so a decoder must write every one of them before it
    // returns the image.
    QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGBA8888);
    if (image.isNull()) return std::unexpected(TOO_MUCH_MEMORY);
    return image;
}

// -- QOI

Header qoi_header(std::string_view b) {
    // The header is 14 bytes long: signature, width, height, channel count and colour space.
    if (b.size() < 14) return std::unexpected(CUT_OFF);
    uint8_t channels = static_cast<uint8_t>(b[12]);
    if (channels != 3 && channels != 4) return std::unexpected("bad channel count");
    return PixelSize{be32(b, 4), be32(b, 8)};
}

// Each pixel either repeats the previous one, during a run, or is made from one operation that
// changes `px`. The channel count does not matter here, because the operations always work on four
// channels.
Pixels qoi_decode(std::string_view b, uint64_t limit) {
    auto size = qoi_header(b);
    if (!size) return std::unexpected(size.error());
    auto image = rgba_image(*size, limit);
    if (!image) return image;
    // The table of earlier colours starts as all zeros and the previous pixel as opaque black.
    // Encoder and decoder must begin alike, or the later references and differences give other
    // colours.
    std::array<std::array<uint8_t, 4>, 64> seen{};
    std::array<uint8_t, 4> px{0, 0, 0, 255};
    const auto* in = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t pos = 14, end = b.size();
    int run = 0;
    for (int y = 0; y < image->height(); ++y) {
        uchar* out = image->scanLine(y);
        for (int x = 0; x < image->width(); ++x, out += 4) {
            // A run goes on across row ends, so its counter lives outside both loops.
            if (run > 0) {
                --run;
            } else {
                if (pos >= end) return std::unexpected(CUT_OFF);
                uint8_t op = in[pos++];
                // These two values also have both top bits set, so they must be tested before the
                // run case at the end.
                if (op == 0xfe || op == 0xff) {
                    std::size_t n = op == 0xfe ? 3 : 4;
                    if (end - pos < n) return std::unexpected(CUT_OFF);
                    // 0xfe brings three bytes and leaves the alpha of the previous pixel; 0xff
                    // replaces that too.
                    for (std::size_t i = 0; i < n; ++i) px[i] = in[pos++];
                } else if ((op >> 6) == 0) {
                    px = seen[op & 0x3f];
                } else if ((op >> 6) == 1) {
                    // Each 2-bit field holds a difference plus 2, so it covers -2 to 1. For 0x69
                    // the fields are 2, 2 and 1: red and green stay and blue drops by one,
                    // wrapping from 0 to 255.
                    px[0] = static_cast<uint8_t>(px[0] + ((op >> 4) & 3) - 2);
                    px[1] = static_cast<uint8_t>(px[1] + ((op >> 2) & 3) - 2);
                    px[2] = static_cast<uint8_t>(px[2] + (op & 3) - 2);
                } else if ((op >> 6) == 2) {
                    if (pos >= end) return std::unexpected(CUT_OFF);
                    uint8_t next = in[pos++];
                    // Green changes by -32 to 31, and red and blue by that plus -8 to 7. The bytes
                    // 0xa5 0x97 give green +5, red 5 - 8 + 9 = +6 and blue 5 - 8 + 7 = +4.
                    int green = (op & 0x3f) - 32;
                    px[0] = static_cast<uint8_t>(px[0] + green - 8 + ((next >> 4) & 0x0f));
                    px[1] = static_cast<uint8_t>(px[1] + green);
                    px[2] = static_cast<uint8_t>(px[2] + green - 8 + (next & 0x0f));
                } else {
                    run = op & 0x3f;  // this pixel and `run` more
                }
                // Each operation stores its result in the slot its channels hash to; opaque black
                // lands in 2805 % 64 = 53. Repeats within a run skip this, as they would store the
                // same colour in the same slot.
                seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
            }
            std::memcpy(out, px.data(), 4);
        }
    }
    return image;
}

// -- farbfeld

Header farbfeld_header(std::string_view b) {
    // Eight bytes of signature, then the two sides; samples start at byte 16.
    if (b.size() < 16) return std::unexpected(CUT_OFF);
    return PixelSize{be32(b, 8), be32(b, 12)};
}

Pixels farbfeld_decode(std::string_view b, uint64_t limit) {
    auto size = farbfeld_header(b);
    if (!size) return std::unexpected(size.error());
    auto image = rgba_image(*size, limit);
    if (!image) return image;
    // A pixel takes 8 bytes, four samples of two. Testing the whole length here lets the loops
    // read without checks.
    if ((b.size() - 16) / 8 < uint64_t{size->width} * size->height) return std::unexpected(CUT_OFF);
    const auto* in = reinterpret_cast<const unsigned char*>(b.data()) + 16;
    for (int y = 0; y < image->height(); ++y) {
        uchar* out = image->scanLine(y);
        // Scales 16 bits to 8 with rounding, as 65535 / 255 is 257: 128 gives 0, 129 gives 1 and
        // 65535 gives 255. The samples are already in R, G, B, A order.
        for (int x = 0; x < image->width() * 4; ++x, in += 2)
            out[x] = static_cast<uchar>(((in[0] << 8 | in[1]) + 128) / 257);
    }
    return image;
}

// -- PAM

struct PamHeader {
    PixelSize size;
    uint32_t depth = 0;
    uint32_t maxval = 0;
    std::size_t data = 0;  // where the samples start
};

// Reads "KEY value" lines until ENDHDR. Keys it does not know, such as TUPLTYPE, are skipped, and
// a repeated key takes its last value.
std::expected<PamHeader, std::string> pam_header(std::string_view b) {
    PamHeader h;
    bool have_width = false, have_height = false, have_depth = false, have_max = false;
    std::size_t pos = 3;  // past "P7\n"
    while (true) {
        std::size_t eol = b.find('\n', pos);
        if (eol == std::string_view::npos) return std::unexpected(CUT_OFF);
        std::string_view line = b.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.empty() || line[0] == '#') continue;
        std::size_t space = line.find_first_of(" \t");
        std::string_view key = line.substr(0, space);
        std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        // The trimming above works on the value alone, so with CRLF line ends the carriage return
        // is still on this key.
        if (key == "ENDHDR" || key == "ENDHDR\r") break;
        // The whole value must be a number that fits: an empty one, "-1" and "12x" all fail.
        auto number = [&](uint32_t& out) {
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
            return ec == std::errc() && p == value.data() + value.size();
        };
        bool ok = true;
        // The double assignment records that the key was seen and whether its number was good.
        if (key == "WIDTH")
            ok = have_width = number(h.size.width);
        else if (key == "HEIGHT")
            ok = have_height = number(h.size.height);
        else if (key == "DEPTH")
            ok = have_depth = number(h.depth);
        else if (key == "MAXVAL")
            ok = have_max = number(h.maxval);
        if (!ok) return std::unexpected("bad header line");
    }
    if (!have_width || !have_height || !have_depth || !have_max) return std::unexpected("incomplete header");
    if (h.depth < 1 || h.depth > 4) return std::unexpected("unsupported depth");
    if (h.maxval < 1 || h.maxval > 65535) return std::unexpected("bad maximum value");
    // Samples begin right after the newline of ENDHDR. That offset is never past the end of the
    // bytes, so pam_decode can subtract it from the size.
    h.data = pos;
    return h;
}

Pixels pam_decode(std::string_view b, uint64_t limit) {
    auto h = pam_header(b);
    if (!h) return std::unexpected(h.error());
    auto image = rgba_image(h->size, limit);
    if (!image) return image;
    // A maximum of 255 still fits one byte; from 256 on a sample takes two, high byte first.
    uint32_t sample_bytes = h->maxval < 256 ? 1 : 2;
    uint64_t need = uint64_t{h->size.width} * h->size.height * h->depth * sample_bytes;
    if (b.size() - h->data < need) return std::unexpected(CUT_OFF);
    const auto* in = reinterpret_cast<const unsigned char*>(b.data()) + h->data;
    // Each call moves `in` on by one sample, so the calls must be made in file order.
    auto sample = [&] {
        uint32_t v = sample_bytes == 1 ? in[0] : (in[0] << 8 | in[1]);
        in += sample_bytes;
        // A sample above the maximum counts as the maximum, and the division rounds: 7 of 15 gives
        // (1785 + 7) / 15 = 119.
        return static_cast<uchar>((std::min(v, h->maxval) * 255 + h->maxval / 2) / h->maxval);
    };
    for (int y = 0; y < image->height(); ++y) {
        uchar* out = image->scanLine(y);
        for (int x = 0; x < image->width(); ++x, out += 4) {
            // The preset alpha of 255 makes a picture of depth 3 opaque.
            uchar s[4] = {0, 0, 0, 255};
            for (uint32_t c = 0; c < h->depth; ++c) s[c] = sample();
            if (h->depth <= 2) {  // grey, with alpha second
                out[0] = out[1] = out[2] = s[0];
                out[3] = h->depth == 2 ? s[1] : 255;
            } else {
                std::memcpy(out, s, 4);
            }
        }
    }
    return image;
}

// -- DDS: uncompressed RGB(A) by masks, and the block formats BC1 to BC3

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;

enum class DdsKind : uint8_t { Masks, Bc1, Bc2, Bc3 };

struct DdsHeader {
    PixelSize size;
    DdsKind kind = DdsKind::Masks;
    // Set, like the masks, for the Masks kind alone; the block formats have a fixed layout.
    uint32_t bits = 0;
    std::array<uint32_t, 4> masks{};  // r, g, b, a
};

std::expected<DdsHeader, std::string> dds_header(std::string_view b) {
    // Four bytes of signature and a 124-byte header; the offsets below count from the start of the
    // file.
    if (b.size() < 128) return std::unexpected(CUT_OFF);
    if (le32(b, 4) != 124) return std::unexpected("bad header size");
    DdsHeader h;
    // Height is stored before width, hence the swapped offsets.
    h.size = {le32(b, 16), le32(b, 12)};
    uint32_t flags = le32(b, 80);
    if (flags & DDPF_FOURCC) {
        std::string_view four = b.substr(84, 4);
        if (four == "DXT1")
            h.kind = DdsKind::Bc1;
        else if (four == "DXT2" || four == "DXT3")
            h.kind = DdsKind::Bc2;
        else if (four == "DXT4" || four == "DXT5")
            h.kind = DdsKind::Bc3;
        else
            return std::unexpected("unsupported DDS pixel format");
        return h;
    }
    if (!(flags & DDPF_RGB)) return std::unexpected("unsupported DDS pixel format");
    h.bits = le32(b, 88);
    // These depths make a pixel 2, 3 or 4 whole bytes, which dds_decode gathers into one 32-bit
    // value.
    if (h.bits != 16 && h.bits != 24 && h.bits != 32) return std::unexpected("unsupported DDS pixel format");
    // Without the alpha flag the mask is 0, which `masked` turns into 255, so the picture is
    // opaque.
    h.masks = {le32(b, 92), le32(b, 96), le32(b, 100), (flags & DDPF_ALPHAPIXELS) ? le32(b, 104) : 0};
    return h;
}

// The masked bits scaled to 0..255.
uchar masked(uint32_t value, uint32_t mask) {
    // Also guards what follows: counting the trailing zeros of 0 is undefined, and the division
    // would be by zero.
    if (mask == 0) return 255;
    int shift = __builtin_ctz(mask);
    uint32_t max = mask >> shift;
    // For mask 0x07e0 the shift is 5 and the maximum 63, so the value 0x0400 gives 32 * 255 / 63 =
    // 129.
    return static_cast<uchar>(((value & mask) >> shift) * 255 / max);
}

// Five bits of red, six of green, five of blue, each rounded to 8 bits: red 16 of 31 becomes 132.
std::array<uchar, 4> rgb565(uint16_t c) {
    auto scale = [](uint32_t v, uint32_t max) { return static_cast<uchar>((v * 255 + max / 2) / max); };
    return {scale(c >> 11, 31), scale((c >> 5) & 63, 63), scale(c & 31, 31), 255};
}

// The 16 colours of a BC1 colour block, row by row; `four` forces the four-colour mode of BC2 and BC3.
std::array<std::array<uchar, 4>, 16> bc1_block(const unsigned char* p, bool four) {
    uint16_t c0 = le16(p), c1 = le16(p + 2);
    std::array<std::array<uchar, 4>, 4> palette{rgb565(c0), rgb565(c1), {}, {}};
    for (int i = 0; i < 3; ++i) {
        // The order of the two stored colours selects the mode. White before black adds the greys
        // 170 and 85; black before white adds the single grey 127 and a transparent black.
        if (four || c0 > c1) {
            palette[2][i] = static_cast<uchar>((2 * palette[0][i] + palette[1][i]) / 3);
            palette[3][i] = static_cast<uchar>((palette[0][i] + 2 * palette[1][i]) / 3);
        } else {
            palette[2][i] = static_cast<uchar>((palette[0][i] + palette[1][i]) / 2);
            palette[3][i] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = (four || c0 > c1) ? 255 : 0;
    // The last byte is widened before its shift, since moving it into the top bits of an int could
    // reach the sign.
    uint32_t indices = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7])
                                                                                  << 24;
    std::array<std::array<uchar, 4>, 16> out{};
    // Two bits a pixel, the lowest pair for the top left one.
    for (int i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
    return out;
}

Pixels dds_decode(std::string_view b, uint64_t limit) {
    auto h = dds_header(b);
    if (!h) return std::unexpected(h.error());
    auto image = rgba_image(h->size, limit);
    if (!image) return image;
    const auto* data = reinterpret_cast<const unsigned char*>(b.data()) + 128;
    uint64_t available = b.size() - 128;
    int w = image->width(), hgt = image->height();
    if (h->kind == DdsKind::Masks) {
        uint32_t step = h->bits / 8;
        // Counts whole pixels available, so the loops below need no check of their own.
        if (available / step < uint64_t(w) * hgt) return std::unexpected(CUT_OFF);
        for (int y = 0; y < hgt; ++y) {
            uchar* out = image->scanLine(y);
            for (int x = 0; x < w; ++x, out += 4, data += step) {
                uint32_t v = 0;
                for (uint32_t i = 0; i < step; ++i) v |= uint32_t{data[i]} << (8 * i);
                for (int c = 0; c < 4; ++c) out[c] = masked(v, h->masks[c]);
            }
        }
        return image;
    }
    uint64_t block_bytes = h->kind == DdsKind::Bc1 ? 8 : 16;
    // Blocks cover 4 × 4 pixels and a partial one is stored whole, so 5 × 5 pixels take 2 × 2
    // blocks.
    uint64_t bw = (uint64_t(w) + 3) / 4, bh = (uint64_t(hgt) + 3) / 4;
    if (available / block_bytes < bw * bh) return std::unexpected(CUT_OFF);
    for (uint64_t by = 0; by < bh; ++by) {
        for (uint64_t bx = 0; bx < bw; ++bx, data += block_bytes) {
            // In BC2 and BC3 the first 8 bytes of a block hold alpha and the colours follow.
            const unsigned char* colour = h->kind == DdsKind::Bc1 ? data : data + 8;
            auto px = bc1_block(colour, h->kind != DdsKind::Bc1);
            // BC2 stores 4 bits of alpha a pixel, low half of each byte first; times 17 maps 15 to
            // 255.
            if (h->kind == DdsKind::Bc2) {
                for (int i = 0; i < 16; ++i)
                    px[i][3] = static_cast<uchar>(((data[i / 2] >> (4 * (i % 2))) & 0xf) * 17);
            } else if (h->kind == DdsKind::Bc3) {
                uint32_t a0 = data[0], a1 = data[1];
                std::array<uchar, 8> alpha{static_cast<uchar>(a0), static_cast<uchar>(a1)};
                // Fills in the steps between the two stored alphas. 240 and 30 give six: 210, 180,
                // 150, 120, 90 and 60. With 10 and 60, not in falling order, there are four: 20,
                // 30, 40 and 50, and the last two entries are set to 0 and 255 below.
                for (uint32_t i = 1; i < 7; ++i) {
                    if (a0 > a1)
                        alpha[i + 1] = static_cast<uchar>(((7 - i) * a0 + i * a1) / 7);
                    else if (i < 5)
                        alpha[i + 1] = static_cast<uchar>(((5 - i) * a0 + i * a1) / 5);
                }
                if (a0 <= a1) {
                    alpha[6] = 0;
                    alpha[7] = 255;
                }
                uint64_t bits = 0;
                // Six bytes make 48 bits, a 3-bit index for each of the 16 pixels.
                for (int i = 0; i < 6; ++i) bits |= uint64_t{data[2 + i]} << (8 * i);
                for (int i = 0; i < 16; ++i) px[i][3] = alpha[(bits >> (3 * i)) & 7];
            }
            for (int i = 0; i < 16; ++i) {
                // Blocks at the right and bottom edges can reach past the image; those pixels are
                // dropped. At width 5 the second block covers columns 4 to 7 and writes column 4
                // alone.
                uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < uint64_t(w) && y < uint64_t(hgt))
                    std::memcpy(image->scanLine(static_cast<int>(y)) + x * 4, px[i].data(), 4);
            }
        }
    }
    return image;
}

}  // namespace

// Must name the same formats as the two switches below: decode_raster asks here before it calls
// them.
bool has_own_decoder(ImageFormat format) {
    switch (format) {
    case ImageFormat::Qoi:
    case ImageFormat::Farbfeld:
    case ImageFormat::Pam:
    case ImageFormat::Dds:
    case ImageFormat::Hdr:
    case ImageFormat::Exr: return true;
    default: return false;
    }
}

// Gives the dimensions without decoding pixels, so a caller can refuse a picture before memory is
// set aside for it.
std::expected<PixelSize, std::string> own_header(ImageFormat format, std::string_view bytes) {
    switch (format) {
    case ImageFormat::Qoi: return qoi_header(bytes);
    case ImageFormat::Farbfeld: return farbfeld_header(bytes);
    case ImageFormat::Pam: {
        auto h = pam_header(bytes);
        if (!h) return std::unexpected(h.error());
        return h->size;
    }
    case ImageFormat::Dds: {
        auto h = dds_header(bytes);
        if (!h) return std::unexpected(h.error());
        return h->size;
    }
    case ImageFormat::Hdr: return hdr_header(bytes);
    case ImageFormat::Exr: return exr_header(bytes);
    default: return std::unexpected("no decoder for this format");
    }
}

std::expected<QImage, std::string> own_decode(ImageFormat format, std::string_view bytes, uint64_t limit) {
    switch (format) {
    case ImageFormat::Qoi: return qoi_decode(bytes, limit);
    case ImageFormat::Farbfeld: return farbfeld_decode(bytes, limit);
    case ImageFormat::Pam: return pam_decode(bytes, limit);
    case ImageFormat::Dds: return dds_decode(bytes, limit);
    case ImageFormat::Hdr: return hdr_decode(bytes, limit);
    case ImageFormat::Exr: return exr_decode(bytes, limit);
    default: return std::unexpected("no decoder for this format");
    }
}

}  // namespace tavrine::app::preview
