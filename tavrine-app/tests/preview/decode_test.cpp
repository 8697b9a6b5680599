// Decoding previews from fixtures written here: every recognised format gives its known pixel, the
// limits turn away what is too large before it is read or decoded, and SVG drawings render without
// loading anything from outside.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <ImfRgbaFile.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "git/repo.h"
#include "preview/decode.h"
#include "preview/tone_mapped.h"
#include "temp_repo.h"

namespace tavrine::app::preview {
namespace {

using tavrine::testing::ScriptGitScope;
using tavrine::testing::TempDir;
using tavrine::testing::TempRepo;

std::string encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes.toStdString();
}

QImage filled(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Most significant byte first, as PNG, QOI and farbfeld store their numbers: be32(2) is 00 00 00
// 02. DDS needs the reverse order, le32.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The checksum that PNG chunks carry, worked out bit by bit. The term 0u - (crc & 1) is all ones
// when the low bit is set and zero otherwise, so the polynomial is mixed in without a branch.
uint32_t crc32(std::string_view data) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A small PNG whose header claims another size: the pixel check reads only the header.
std::string png_claiming(uint32_t w, uint32_t h) {
    std::string png = encoded(filled(1, 1, Qt::red), "png");
    // An 8-byte signature comes first, then the first chunk's 4-byte length and 4-byte type, so
    // the width sits at offset 16 and the height at 20.
    png.replace(16, 8, be32(w) + be32(h));
    // The chunk's checksum covers its type and 13 data bytes, 17 bytes from offset 12, and follows
    // them at 29. It has to be renewed, or a decoder could reject the header as corrupt and the
    // size would not be what fails.
    png.replace(29, 4, be32(crc32(std::string_view(png).substr(12, 17))));
    return png;
}

std::string gif_two_frames() {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes; a plain literal would end at the first one when turned
    // into a std::string.
    std::string gif = "GIF89a"s + "\x01\x00\x01\x00\x80\x00\x00"s + "\xff\x00\x00\x00\x00\xff"s;
    gif += "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"s;
    auto frame = [](char code) {
        return "\x21\xf9\x04\x00\x0a\x00\x00\x00"s + "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"s +
               "\x02\x02"s + code + "\x01\x00"s;
    };
    return gif + frame('\x44') + frame('\x4c') + "\x3b";  // red, then blue
}

// Builds the 4-byte magic and the 124-byte header, which the size check confirms: 32 bytes before
// the reserved block, 44 in it, then 12 + 20 + 4 + 16, together 128. The height is stored before
// the width.
std::string dds_header(uint32_t w, uint32_t h, std::string_view fourcc) {
    std::string d = "DDS " + le32(124) + le32(0x1007) + le32(h) + le32(w) + le32(0) + le32(0) + le32(1);
    d += std::string(44, '\0');                       // reserved
    d += le32(32) + le32(0x4) + std::string(fourcc);  // pixel format: a four-character code
    d += std::string(20, '\0') + le32(0x1000) + std::string(16, '\0');
    EXPECT_EQ(d.size(), 128u);
    return d;
}

// The picture is written to a named file, hence the temporary folder. The inner block destroys the
// output object, which finishes the file, before it is read back.
std::string exr_file(float r, float g, float b) {
    TempDir dir;
    std::string path = dir / "p.exr";
    {
        Imf::Rgba pixel(r, g, b, 1.0f);
        Imf::RgbaOutputFile file(path.c_str(), 1, 1, Imf::WRITE_RGBA);
        file.setFrameBuffer(&pixel, 1, 1);
        file.writePixels(1);
    }
    return tavrine::testing::read_file(path);
}

struct PixelCase {
    const char* name;
    std::string bytes;
    QRgb pixel;  // at (0, 0)
};

TEST(PreviewDecode, EveryFormatGivesItsKnownPixel) {
    using namespace std::string_literals;
    // Two pixels wide: the bytes 0a 14 1e are 10, 20, 30 and are written once, and a run covers
    // the second pixel, which is checked after the loop.
    const std::string qoi = "qoif"s + be32(2) + be32(1) + "\x04\x00"s + "\xfe\x0a\x14\x1e"s + "\xc0"s +
                            std::string(7, '\0') + "\x01";
    // Channels are 16 bits wide here: 0xffff becomes 255, and 0x8080, which is 128 times 257,
    // becomes 128.
    const std::string farbfeld = "farbfeld"s + be32(1) + be32(1) + "\xff\xff\x80\x80\x00\x00\xff\xff"s;
    const std::string pam =
        "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\xff"s;
    // RGBE (128, 64, 0, 129) is (1.0, 0.5, 0) in linear light.
    const std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x40\x00\x81"s;
    // One BC1 block: colour 0 red, colour 1 blue; the first pixel takes colour 1, the rest colour 0.
    const std::string bc1 = dds_header(4, 4, "DXT1") + "\x00\xf8\x1f\x00\x01\x00\x00\x00"s;
    // These encodings keep the colour exactly, so the pixels are compared without tolerance; JPEG
    // is lossy and is tested further down with one. The hdr and exr entries hold the same linear
    // light and must give the same tone-mapped pixel.
    const PixelCase cases[] = {
        {"png", encoded(filled(3, 2, QColor(10, 200, 30)), "png"), qRgb(10, 200, 30)},
        {"bmp", encoded(filled(3, 2, QColor(10, 200, 30)), "bmp"), qRgb(10, 200, 30)},
        {"webp lossless", encoded(filled(3, 2, QColor(10, 200, 30)), "webp", 100), qRgb(10, 200, 30)},
        {"tiff", encoded(filled(3, 2, QColor(10, 200, 30)), "tiff"), qRgb(10, 200, 30)},
        {"ppm", encoded(filled(3, 2, QColor(10, 200, 30)), "ppm"), qRgb(10, 200, 30)},
        {"animated gif shows its first frame", gif_two_frames(), qRgb(255, 0, 0)},
        {"qoi", qoi, qRgb(10, 20, 30)},
        {"farbfeld", farbfeld, qRgb(255, 128, 0)},
        {"pam", pam, qRgb(1, 2, 3)},
        {"hdr", hdr, qRgb(188, 156, 0)},
        {"exr", exr_file(1.0f, 0.5f, 0.0f), qRgb(188, 156, 0)},
        {"bc1 dds", bc1, qRgb(0, 0, 255)},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = decode_raster(c.bytes);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->image.format(), QImage::Format_ARGB32);
        EXPECT_EQ(picture->image.pixel(0, 0), c.pixel);
        EXPECT_EQ(picture->bytes, uint64_t(picture->image.width()) * picture->image.height() * 4);
    }
    auto qoi_picture = decode_raster(qoi);
    ASSERT_TRUE(qoi_picture);
    EXPECT_EQ(qoi_picture->image.pixel(1, 0), qRgb(10, 20, 30));  // the run repeats the pixel
    auto bc1_picture = decode_raster(bc1);
    ASSERT_TRUE(bc1_picture);
    EXPECT_EQ(bc1_picture->image.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(bc1_picture->image.pixel(3, 3), qRgb(255, 0, 0));
    // B, G, R, A in memory.
    const uchar* first = qoi_picture->image.constBits();
    // ARGB32 is a 32-bit number with alpha on top, so on a little-endian machine the blue byte
    // comes first in memory.
    EXPECT_EQ((std::array<uchar, 4>{first[0], first[1], first[2], first[3]}),
              (std::array<uchar, 4>{30, 20, 10, 255}));
}

// The expected numbers fit x / (1 + x) followed by the sRGB curve: 1.0 becomes 0.5 and encodes to
// 188, 0.5 becomes a third and encodes to 156. Negative and NaN input has to end at 0, infinity at
// 255.
TEST(PreviewDecode, ToneMapCompressesHighlightsAndEncodesSrgb) {
    EXPECT_EQ(tone_map(0.0f), 0);
    EXPECT_EQ(tone_map(-1.0f), 0);
    EXPECT_EQ(tone_map(std::nanf("")), 0);
    EXPECT_EQ(tone_map(1.0f), 188);
    EXPECT_EQ(tone_map(0.5f), 156);
    EXPECT_EQ(tone_map(1e30f), 255);
    EXPECT_EQ(tone_map(INFINITY), 255);
}

// The picture has to fit 1600 by 480 with its proportions kept, so the smaller factor counts: 4000
// by 3000 is scaled by 480/3000 to 640 by 480, and 2000 by 100 by 1600/2000 to 1600 by 80. width
// and height keep the original size, while bytes counts the shrunken pixels.
TEST(PreviewDecode, LargeImagesShrinkAndReportTheirNaturalSize) {
    auto big = decode_raster(encoded(filled(4000, 3000, QColor(1, 2, 3)), "png"));
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->image.size(), QSize(640, 480));
    EXPECT_EQ(big->width, 4000u);
    EXPECT_EQ(big->height, 3000u);
    EXPECT_EQ(big->bytes, 640u * 480u * 4u);

    auto wide = decode_raster(encoded(filled(2000, 100, Qt::red), "png"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->image.size(), QSize(1600, 80));
}

TEST(PreviewDecode, FailuresNameTheirCause) {
    using namespace std::string_literals;
    std::string png = encoded(filled(64, 64, Qt::blue), "png");
    // Noise compresses badly, so half of the encoded file really lacks picture data; a flat colour
    // would leave little between the headers to cut.
    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    std::string noisy = encoded(noise, "png");
    const std::string tga =
        "\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x18\x00\xff\x00\x00"s;
    const std::string avif = "\x00\x00\x00\x1c"s + "ftypavif" + std::string(16, '\0');
    // A 16-byte block follows the header, so the failure comes from the format code and not from
    // missing data.
    const std::string other_dds = dds_header(4, 4, "ATI2") + std::string(16, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // whole, or the start when it ends in "…"
    };
    // The two size cases fail at different points: 6000 by 6000 is 36 million pixels and is
    // refused by the pixel check, while 31000 by 1000 is 31 million, passes that check and fails
    // in the decoder.
    const Case cases[] = {
        {"6000 by 6000 is too many pixels", png_claiming(6000, 6000),
         "Too large to preview (6000\u00d76000)"},
        {"tga has no signature", tga, "Not an image format Tavrine can show"},
        {"text is no image", "hello", "Not an image format Tavrine can show"},
        {"cursor files are not icons", "\x00\x00\x02\x00\x01\x00"s + std::string(40, '\0'),
         "Not an image format Tavrine can show"},
        {"avif is recognised, never decoded", avif, "Can't decode: …"},
        {"a cut-off png", noisy.substr(0, noisy.size() / 2), "Can't decode: …"},
        {"other dds formats", other_dds, "Can't decode: …"},
        {"a cut-off qoi", "qoif"s + be32(4) + be32(4) + "\x04\x00\xfe"s, "Can't decode: …"},
        {"a qoi too large for memory", "qoif"s + be32(31000) + be32(1000) + "\x04\x00"s, "Can't decode: …"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_raster(c.bytes);
        ASSERT_FALSE(result);
        if (c.message.ends_with("\u2026")) {
            // The ellipsis takes 3 bytes in UTF-8, so cutting 3 leaves the fixed start of the
            // message.
            std::string start = c.message.substr(0, c.message.size() - 3);
            EXPECT_TRUE(result.error().starts_with(start)) << result.error();
            EXPECT_GT(result.error().size(), start.size()) << "the decoder's own text follows";
        } else {
            EXPECT_EQ(result.error(), c.message);
        }
    }
}

// Units step by 1000 and show one decimal. 999,949 still reads 999.9 KB, but 999,950 would round
// to 1000.0 KB, so it moves up to 1.0 MB. PB is the last unit, so the largest value keeps five
// digits before the point.
TEST(PreviewDecode, TooLargeMessageUsesDecimalUnits) {
    EXPECT_EQ(too_large_message(4'194'305), "Too large to preview (4.2 MB)");
    EXPECT_EQ(too_large_message(999'949), "Too large to preview (999.9 KB)");
    EXPECT_EQ(too_large_message(999'950), "Too large to preview (1.0 MB)");
    EXPECT_EQ(too_large_message(67'108'865), "Too large to preview (67.1 MB)");
    EXPECT_EQ(too_large_message(UINT64_MAX), "Too large to preview (18446.7 PB)");
}

std::string svg(double w, double h, std::string body = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">" + body + "</svg>";
}

// Small drawings are enlarged, 16 by 16 fourfold to 64 by 64, although the bound of 1600 by 480
// has room for more. Large ones shrink by the smaller factor: 0.5 for 3200 by 200 and 0.48 for 100
// by 1000.
TEST(PreviewDecode, SvgIsScaledIntoTheDisplayBound) {
    struct Case {
        double w, h;
        QSize pixels;
    } cases[] = {{16, 16, {64, 64}}, {3200, 200, {1600, 100}}, {100, 1000, {48, 480}}};
    for (const Case& c : cases) {
        auto picture = render_svg(svg(c.w, c.h));
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->image.size(), c.pixels);
        EXPECT_EQ(picture->width, uint32_t(c.w));
        EXPECT_EQ(picture->height, uint32_t(c.h));
    }
    auto broken = render_svg("<svg><rect");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Can't render: ")) << broken.error();
}

// The 4 by 4 drawing comes out at 16 by 16, so the edge at x = 2 falls on pixel 8: column 1 lies
// in the red rectangle and column 12 in the half-transparent one.
TEST(PreviewDecode, SvgColoursComeOutStraightInBgraOrder) {
    auto picture =
        render_svg(svg(4, 4,
                       "<rect width=\"2\" height=\"4\" fill=\"#ff0000\"/>"
                       "<rect x=\"2\" width=\"2\" height=\"4\" fill=\"#ff8040\" fill-opacity=\"0.5\"/>"));
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(picture->image.pixel(1, 8), qRgba(255, 0, 0, 255));
    const uchar* red = picture->image.constScanLine(8) + 4;
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[2], 255);
    // Straight alpha keeps the colour at full strength, 255, 128, 64; left premultiplied it would
    // read about 128, 64, 32. The tolerance of 1 covers rounding in the conversion.
    QRgb half = picture->image.pixel(12, 8);
    EXPECT_NEAR(qAlpha(half), 128, 1);
    EXPECT_NEAR(qRed(half), 255, 1);
    EXPECT_NEAR(qGreen(half), 128, 1);
    EXPECT_NEAR(qBlue(half), 64, 1);
}

// A stripped link keeps its attribute and quotes and loses just the value. Embedded data, even
// with a leading space and in capitals, and references within the document stay.
TEST(PreviewDecode, StripsLinksThatLeaveTheDocument) {
    EXPECT_EQ(strip_external_refs("<image href=\"file:///etc/x\"/><use xlink:href='http://e/x'/>"),
              "<image href=\"\"/><use xlink:href=''/>");
    EXPECT_EQ(strip_external_refs("<image href = \" DATA:image/png;base64,AA\"/><use xlink:href=\"#a\"/>"),
              "<image href = \" DATA:image/png;base64,AA\"/><use xlink:href=\"#a\"/>");
    EXPECT_EQ(strip_external_refs("<a data-href=\"x\">"), "<a data-href=\"x\">");
    // The entity spells the letter f, and the value is emptied like the plainly written file link
    // above.
    EXPECT_EQ(strip_external_refs("<image href=\"&#102;ile:/x\"/>"), "<image href=\"\"/>");
}

// Counts the opens of one file while it lives.
class OpenWatch {
public:
    // IN_NONBLOCK lets opens() return at once when nothing has happened. Check valid() before
    // relying on a count of zero, since a failed watch would give zero as well.
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(fd_); }
    [[nodiscard]] bool valid() const { return fd_ >= 0 && watch_ >= 0; }
    // Takes events off the queue, so a later call does not count them again. With nothing queued,
    // read gives -1 and the loop does not run. Linux merges identical unread events, so the result
    // tells zero from not zero rather than an exact number.
    int opens() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof buffer);
        int count = 0;
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) ++count;
            // Events vary in length: a fixed part, then len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        return count;
    }

private:
    int fd_;
    int watch_ = -1;
};

// An unguarded renderer first has to open the canary, then render_svg on the same drawing must
// not. The file is written before the watch starts, so the test's own write is not counted.
TEST(PreviewDecode, SvgFromTheRepositoryNeverOpensOutsideFiles) {
    TempDir dir;
    std::string canary = dir / "canary.png";
    tavrine::testing::write_file(canary, encoded(filled(2, 2, Qt::green), "png"));
    // As a URL and as a bare path, which the renderer takes for a file name.
    std::string drawing = svg(10, 10,
                              "<image width=\"10\" height=\"10\" xlink:href=\"file://" + canary +
                                  "\"/><image width=\"10\" height=\"10\" xlink:href=\"" + canary + "\"/>");
    OpenWatch watch(canary);
    ASSERT_TRUE(watch.valid());
    {
        // The renderer itself would open it: the watch sees that.
        QSvgRenderer unguarded(QByteArray::fromStdString(drawing));
        QImage sink(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sink);
        unguarded.render(&painter);
    }
    // Reading the count here also empties the queue, so the check after render_svg starts from
    // zero.
    ASSERT_GT(watch.opens(), 0) << "the watch must see an open for the check below to mean anything";
    auto picture = render_svg(drawing);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(watch.opens(), 0);
}

// A default attribute declared in the document's own type definition reaches every element that leaves
// it out: the href filter never sees it, and the renderer would open whatever it names.
TEST(PreviewDecode, SvgWithItsOwnDocumentTypeIsRefusedUnopened) {
    TempDir dir;
    std::string canary = dir / "secret.png";
    tavrine::testing::write_file(canary, encoded(filled(2, 2, Qt::green), "png"));
    auto drawing = [](const std::string& target) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ATTLIST image xlink:href CDATA \"" + target +
               "\">\n]>\n" + svg(10, 10, "<image width=\"10\" height=\"10\"/>");
    };
    OpenWatch watch(canary);
    ASSERT_TRUE(watch.valid());
    {
        QSvgRenderer unguarded(QByteArray::fromStdString(drawing(canary)));
        QImage sink(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sink);
        unguarded.render(&painter);
    }
    ASSERT_GT(watch.opens(), 0) << "the renderer must take the default for the check below to mean anything";
    for (const std::string& target : {canary, dir / "pipe.png"}) {
        SCOPED_TRACE(target);
        // The canary exists already, so just the second target has to be made. With no writer at
        // the other end, opening the pipe for reading would hang, so render_svg returning at all
        // is part of the check.
        if (target != canary) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        }
        // A pipe would block the one preview worker for good: refused before anything opens it.
        auto picture = render_svg(drawing(target));
        ASSERT_FALSE(picture);
        // Asks for the reason in the message, so a drawing refused for some other fault does not
        // pass.
        EXPECT_NE(picture.error().find("document type"), std::string::npos) << picture.error();
    }
    EXPECT_EQ(watch.opens(), 0);
    // A plain doctype without declarations of its own still renders.
    auto plain = render_svg(
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
        svg(4, 4, "<rect width=\"4\" height=\"4\" fill=\"red\"/>"));
    ASSERT_TRUE(plain) << plain.error();
}

// -- reading the content

std::shared_ptr<const Repo> shared(const TempRepo& repo) { return std::make_shared<const Repo>(repo.repo()); }

std::string blob_id(const TempRepo& repo, const std::string& path) {
    return tavrine::testing::without_newlines(repo.git({"rev-parse", "HEAD:" + path}));
}

// Pads an XML comment with x until the text has exactly size bytes, and the result still draws a
// red square. size must be at least head plus tail: the subtraction is unsigned and would wrap to
// a huge count.
std::string svg_of_size(std::size_t size) {
    std::string head = svg(8, 8, "<rect width=\"8\" height=\"8\" fill=\"red\"/><!--");
    std::string tail = "--></svg>";
    head.resize(head.size() - 6);  // drop "</svg>" for the padding to go in
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// 4,194,304 bytes, or 4 MiB, still renders, and one byte more is refused. The log of git calls
// shows how early: no call with a size hint, a size query without one.
TEST(PreviewDecode, BlobsAreCheckedBeforeTheyAreRead) {
    TempRepo repo;
    repo.write("big.svg", svg_of_size(4'194'305));
    repo.write("fits.svg", svg_of_size(4'194'304));
    repo.commit("drawings");
    const std::string big = blob_id(repo, "big.svg"), fits = blob_id(repo, "fits.svg");
    TempDir logs;
    // Set up after the blob ids are looked up, so those rev-parse calls stay out of the log. The
    // script notes the arguments of a call and then runs git with them.
    ScriptGitScope git("printf '%s\\n' \"$*\" >> '" + logs / "log" + "'\nexec git \"$@\"\n");
    // Reads and deletes the log, so a call returns the commands since the one before; a log that
    // was not written reads as an empty string.
    auto log = [&] {
        std::ifstream in(logs / "log");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        std::remove((logs / "log").c_str());
        return all;
    };
    auto request = [&](const std::string& id, std::optional<uint64_t> hint) {
        return PreviewRequest{BlobSource{id}, hint, BlobKey{id}, shared(repo), true};
    };

    auto hinted = decode_preview(request(big, 4'194'305));
    ASSERT_FALSE(hinted);
    EXPECT_EQ(hinted.error(), "Too large to preview (4.2 MB)");
    EXPECT_EQ(log(), "") << "known too large: no git at all";

    auto unhinted = decode_preview(request(big, std::nullopt));
    ASSERT_FALSE(unhinted);
    EXPECT_EQ(unhinted.error(), "Too large to preview (4.2 MB)");
    std::string asked = log();
    EXPECT_NE(asked.find("--batch-check"), std::string::npos) << asked;
    // The newline matters: --batch is also the start of --batch-check, and the line end tells the
    // two apart.
    EXPECT_EQ(asked.find("--batch\n"), std::string::npos) << "the content is never read: " << asked;

    auto rendered = decode_preview(request(fits, std::nullopt));
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(rendered->image.size(), QSize(32, 32));
    EXPECT_EQ(rendered->image.pixel(4, 4), qRgb(255, 0, 0));

    // Forty f's are a well-formed id that names no object in this repository.
    auto missing = decode_preview(request(std::string(40, 'f'), std::nullopt));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Can't read the file");
}

TEST(PreviewDecode, WorkTreeFilesAreReadSafely) {
    TempRepo repo;
    // Its name says PNG, its bytes are a JPEG: the bytes decide.
    repo.write("photo.png", encoded(filled(8, 8, QColor(250, 10, 10)), "jpeg", 95));
    // One byte over 64 MiB, and no image at all: getting the size message rather than the format
    // one shows that the size is checked first.
    repo.write("big.png", std::string(67'108'865, 'x'));
    ASSERT_EQ(mkfifo((repo / "pipe.png").c_str(), 0600), 0);
    // /dev/zero has no end, so the link has to be turned away before a read to the end is tried.
    repo.symlink("device.png", "/dev/zero");
    auto request = [&](const std::string& path) {
        return PreviewRequest{FileSource{path}, std::nullopt, FileKey{path, 1}, shared(repo), false};
    };

    auto photo = decode_preview(request(repo / "photo.png"));
    ASSERT_TRUE(photo) << photo.error();
    EXPECT_NEAR(qRed(photo->image.pixel(4, 4)), 250, 8);

    // The first four paths share one message, so a pipe, a device or a path outside the work tree
    // reads the same as a deleted file; just the size limit has its own.
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"deleted since the diff", repo / "gone.png", "Can't read the file"},
        {"a named pipe", repo / "pipe.png", "Can't read the file"},
        {"a link to a device", repo / "device.png", "Can't read the file"},
        {"outside the work tree", "/etc/hostname", "Can't read the file"},
        {"too large", repo / "big.png", "Too large to preview (67.1 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_preview(request(c.path));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

}  // namespace
}  // namespace tavrine::app::preview
