/*
 * Turns one preview request into a bitmap or a message for its pane. decode_preview sets the size
 * limit, has read_blob or read_file fetch the content, and hands it to render_svg or
 * decode_raster. Raster bytes are told apart by signature and go to Qt or to the decoders in
 * own_decoders, and both routes meet in finish. Limits are tested from cheap to costly: byte size
 * before reading, header dimensions before decoding, then memory during decoding. A failure at one
 * step ends the job with that step's text.
 */
#include "preview/decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>

#include "git/objects.h"
#include "git/paths.h"
#include "git/repo.h"
#include "preview/own_decoders.h"
#include "preview/sniff.h"
#include "services/i18n.h"

namespace tavrine::app::preview {

namespace {

std::string unreadable() { return t("preview-unreadable"); }
std::string decode_failed(std::string_view error) {
    return t("preview-decode-failed", {{"error", std::string(error)}});
}
std::string render_failed(std::string_view error) {
    return t("preview-render-failed", {{"error", std::string(error)}});
}
std::string too_large_pixels(uint64_t w, uint64_t h) {
    return t("preview-too-large", {{"size", fmt::format("{}\u00d7{}", w, h)}});
}

// decode_preview has already compared a given size hint with the limit, so the size is looked up
// here only when there was no hint.
std::expected<std::string, std::string> read_blob(const PreviewRequest& request, const std::string& id,
                                                  uint64_t limit) {
    const std::string names[] = {id};
    if (!request.size_hint) {
        // Never read a blob of unknown size whole: ask its size first.
        auto sizes = objects::object_sizes(*request.repo, names);
        // Three cases end alike: the query failed, it gave no entry, or the entry holds no size.
        if (!sizes || sizes->empty() || !(*sizes)[0]) return std::unexpected(unreadable());
        if (*(*sizes)[0] > limit) return std::unexpected(too_large_message(*(*sizes)[0]));
    }
    auto blobs = objects::cat_batch(*request.repo, names, limit, limit);
    if (!blobs || blobs->empty() || !(*blobs)[0]) return std::unexpected(unreadable());
    return std::move(*(*blobs)[0]);
}

// Looks at the file before opening it, so that a large one is reported with its full size and
// something other than a regular file is turned away unread.
std::expected<std::string, std::string> read_file(const PreviewRequest& request, const std::string& path,
                                                  uint64_t limit) {
    auto relative = relative_to(request.repo->workdir, path);
    if (!relative || relative->empty()) return std::unexpected(unreadable());
    auto full = request.repo->checked_worktree_path(*relative);
    if (!full) return std::unexpected(unreadable());
    struct stat st {};
    if (::stat(full->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(unreadable());
    if (static_cast<uint64_t>(st.st_size) > limit) return std::unexpected(too_large_message(st.st_size));
    // One byte past the limit tells a file that grew since; the read opens only regular files, and
    // without blocking, so a pipe or a device put there meanwhile can't hold the worker.
    auto content = objects::read_worktree_head(*request.repo, *relative, static_cast<size_t>(limit) + 1);
    if (!content) return std::unexpected(unreadable());
    // The read stops at limit + 1 bytes, so for a file that grew the message gives the amount
    // read, not the file's new size.
    if (content->size() > limit) return std::unexpected(too_large_message(content->size()));
    return std::move(*content);
}

// The handler name passed to QImageReader. A null result is how decode_raster learns that it must
// look for a decoder of our own.
const char* qt_format(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
    case ImageFormat::Pnm: return "ppm";
    default: return nullptr;
    }
}

// The finished picture: shrunk into the display bound, in B, G, R, A order.
Picture finish(QImage image, uint32_t natural_w, uint32_t natural_h) {
    // One factor serves both sides, the smaller of the two ratios: 3200 × 600 has 0.5 and 0.8, so
    // it becomes 1600 × 300. Smaller pictures are never enlarged here.
    if (image.width() > DISPLAY_WIDTH || image.height() > DISPLAY_HEIGHT)
        image =
            image.scaled(QSize(DISPLAY_WIDTH, DISPLAY_HEIGHT), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Format_ARGB32 holds each pixel as one 32-bit 0xAARRGGBB, which is B, G, R, A in memory.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Four bytes a pixel, so 1600 × 300 counts 1,920,000. It is computed before the image is moved
    // from in the next statement.
    uint64_t bytes = uint64_t(image.width()) * uint64_t(image.height()) * 4;
    return Picture{std::move(image), natural_w, natural_h, bytes};
}

// Wraps the bytes without copying them, so they must outlive the reader; the picture returned has
// pixels of its own.
DecodedPreview decode_with_qt(std::string_view bytes, const char* format) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // Qt takes this limit in whole megabytes and for the whole process: 256,000,000 bytes become
    // 244.
    QImageReader::setAllocationLimit(static_cast<int>(ALLOCATION_LIMIT / (1024 * 1024)));
    QImageReader reader(&buffer, format);
    // The format is ours, from the signature: Qt must not guess another one.
    reader.setAutoDetectImageFormat(false);
    // Fails when the data is not of the named format, and also when Qt has no handler for that
    // format, as with an image plugin that is not installed.
    if (!reader.canRead()) return std::unexpected(decode_failed(reader.errorString().toStdString()));
    QSize header = reader.size();
    // A format may not tell its size before decoding. The size is then invalid, this test is
    // passed over, and the allocation limit is what still bounds the read.
    if (header.isValid() && uint64_t(header.width()) * uint64_t(header.height()) > PIXEL_LIMIT)
        return std::unexpected(too_large_pixels(header.width(), header.height()));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::unexpected(decode_failed(reader.errorString().toStdString()));
    // Taken before finish shrinks the image, because the caption shows the size of the original.
    QSize natural = header.isValid() ? header : image.size();
    return finish(std::move(image), natural.width(), natural.height());
}

// Lowers the text but not the prefix, so callers must pass the prefix in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

// Scans each "<!" followed by "doctype" in any letter case. `<!DOCTYPE svg [` gives true, while
// `<!DOCTYPE svg PUBLIC "a[b">` gives false because its bracket is quoted.
bool declares_own_type(std::string_view svg) {
    std::size_t at = 0;
    while ((at = svg.find("<!", at)) != std::string_view::npos) {
        // Stepping past the "<!" before the test keeps `continue` from finding the same place
        // again.
        at += 2;
        if (!starts_with_nocase(svg.substr(at), "doctype")) continue;
        // The internal subset opens with "[" before the declaration's end; quoted ids may hold either.
        char quote = 0;
        for (std::size_t i = at + 7; i < svg.size(); ++i) {
            char c = svg[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                return true;
            } else if (c == '>') {
                // This declaration closed without a subset; the outer loop goes on to look for
                // another.
                break;
            }
        }
    }
    return false;
}

// Counts in steps of 1000, starting at KB, so 500 bytes read "0.5 KB".
std::string too_large_message(uint64_t size) {
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB", "PB"};
    double x = static_cast<double>(size) / 1000.0;
    int unit = 0;
    // From 999.95 on, one decimal would print "1000.0", so the next unit is taken: 999,950 bytes
    // read "1.0 MB". The bound of 4 keeps the index on the last unit.
    while (unit < 4 && x >= 999.95) {
        x /= 1000.0;
        ++unit;
    }
    return t("preview-too-large", {{"size", fmt::format("{:.1f} {}", x, UNITS[unit])}});
}

DecodedPreview decode_raster(std::string_view bytes) {
    auto format = sniff_format(bytes.substr(0, 16));
    if (!format) return std::unexpected(t("preview-unknown-format"));
    if (const char* name = qt_format(*format)) return decode_with_qt(bytes, name);
    if (!has_own_decoder(*format)) return std::unexpected(decode_failed("AVIF images are not supported"));
    auto header = own_header(*format, bytes);
    if (!header) return std::unexpected(decode_failed(header.error()));
    // Multiplied in 64 bits, since 65536 × 65536 would wrap to 0 in 32 bits and pass.
    if (uint64_t{header->width} * header->height > PIXEL_LIMIT)
        return std::unexpected(too_large_pixels(header->width, header->height));
    auto image = own_decode(*format, bytes, ALLOCATION_LIMIT);
    if (!image) return std::unexpected(decode_failed(image.error()));
    return finish(std::move(*image), header->width, header->height);
}

// Edits a copy in place, emptying values but leaving the attributes, so `xlink:href="a.png"`
// becomes `xlink:href=""`.
std::string strip_external_refs(std::string_view svg) {
    std::string out(svg);
    std::size_t pos = 0;
    while ((pos = out.find("href", pos)) != std::string::npos) {
        std::size_t at = pos;
        pos += 4;
        // An attribute name ends here: "href" alone or with a namespace prefix ("xlink:href").
        if (at > 0) {
            // Other characters before "href" mean it is the tail of a longer word, which is left
            // alone.
            char before = out[at - 1];
            if (before != ':' && before != ' ' && before != '\t' && before != '\n' && before != '\r')
                continue;
        }
        std::size_t i = pos;
        while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
        if (i >= out.size() || out[i] != '=') continue;
        ++i;
        while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) ++i;
        if (i >= out.size() || (out[i] != '"' && out[i] != '\'')) continue;
        char quote = out[i];
        std::size_t start = i + 1, end = out.find(quote, start);
        if (end == std::string::npos) break;
        std::string_view value(out.data() + start, end - start);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
            value.remove_prefix(1);
        if (starts_with_nocase(value, "data:") || value.starts_with('#')) {
            pos = end + 1;
            continue;
        }
        out.erase(start, end - start);
        // After the erase the closing quote stands at `start`, so the search resumes just behind
        // it.
        pos = start + 1;
    }
    return out;
}

DecodedPreview render_svg(std::string_view bytes) {
    // Declarations of the document's own (default attributes, entities) put links where the filter
    // below never looks, and the renderer follows them: to any file, a pipe that never answers included.
    if (declares_own_type(bytes))
        return std::unexpected(render_failed("the drawing declares its own document type"));
    QSvgRenderer renderer(QByteArray::fromStdString(strip_external_refs(bytes)));
    if (!renderer.isValid()) return std::unexpected(render_failed("the drawing is not valid SVG"));
    // The drawing's own size comes first; its view box stands in when that size is empty.
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty()) size = renderer.viewBoxF().size();
    double w = std::max(0.0, size.width()), h = std::max(0.0, size.height());
    // Fits the drawing into the display bound but enlarges at most fourfold: 800 × 600 gets 0.8
    // and becomes 640 × 480, 24 × 24 gets 4 and becomes 96 × 96. A zero side takes the maximum
    // instead of dividing by zero.
    double scale = std::min({w > 0 ? DISPLAY_WIDTH / w : MAX_SVG_SCALE,
                             h > 0 ? DISPLAY_HEIGHT / h : MAX_SVG_SCALE, MAX_SVG_SCALE});
    double pw = std::max(std::ceil(w * scale), 1.0), ph = std::max(std::ceil(h * scale), 1.0);
    // Written as negations so that NaN is refused too: an infinite width gives a scale of 0, and
    // infinity times 0 is NaN.
    if (!(pw < double(1u << 29)) || !(ph < double(1u << 29)))
        return std::unexpected(render_failed(t("preview-empty-image")));
    QImage buffer(static_cast<int>(pw), static_cast<int>(ph), QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) return std::unexpected(render_failed(t("preview-empty-image")));
    buffer.fill(Qt::transparent);
    {
        // The inner block ends the painter before the buffer is converted below.
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::Antialiasing);
        // The target keeps the unrounded size, so rounding the bitmap up does not stretch the
        // drawing.
        renderer.render(&painter, QRectF(0, 0, w * scale, h * scale));
    }
    // Painting was done on premultiplied pixels; Picture promises straight alpha.
    QImage straight = buffer.convertToFormat(QImage::Format_ARGB32);
    if (straight.isNull()) return std::unexpected(t("preview-render-failed-plain"));
    uint64_t bytes_used = uint64_t(straight.width()) * uint64_t(straight.height()) * 4;
    return Picture{std::move(straight), static_cast<uint32_t>(std::lround(w)),
                   static_cast<uint32_t>(std::lround(h)), bytes_used};
}

// The hint is tested first, so content known to be too large costs no read and gets its message
// even without a repository.
DecodedPreview decode_preview(const PreviewRequest& request) {
    uint64_t limit = request.is_svg ? SVG_SIZE_LIMIT : RASTER_SIZE_LIMIT;
    if (request.size_hint && *request.size_hint > limit)
        return std::unexpected(too_large_message(*request.size_hint));
    if (!request.repo) return std::unexpected(unreadable());
    auto content = std::visit(
        [&](const auto& source) {
            if constexpr (std::is_same_v<std::decay_t<decltype(source)>, BlobSource>)
                return read_blob(request, source.id, limit);
            else
                return read_file(request, source.path, limit);
        },
        request.source);
    if (!content) return std::unexpected(content.error());
    return request.is_svg ? render_svg(*content) : decode_raster(*content);
}

}  // namespace tavrine::app::preview
