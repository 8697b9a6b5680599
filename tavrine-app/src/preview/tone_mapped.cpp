/*
 * Turns Radiance HDR and OpenEXR bytes held in memory into an 8-bit RGBA `QImage`, or only their
 * size. For each format the header function gives the dimensions and the decode function repeats
 * that measuring itself, so neither needs the other called first. Decoding compares an estimate of
 * the pixel memory with `allocation_limit` before it asks for the pixels, then sends the colour
 * channels through `tone_map`. Failures come back as the error string of `std::expected`; what the
 * OpenEXR calls throw is caught here and turned into one.
 */
#include "preview/tone_mapped.h"

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace tavrine::app::preview {

namespace {

const std::string TOO_MUCH_MEMORY = "the image needs more memory than a preview may use";

// OpenEXR reads through a stream; this one serves the bytes already in memory and never a file.
class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(std::string_view bytes) : Imf::IStream("preview"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        // The subtraction can't wrap below zero, because `seekg` and this check keep `pos_` at or
        // under the size. A short read throws instead of filling part of the buffer.
        if (n < 0 || static_cast<uint64_t>(n) > bytes_.size() - pos_)
            throw std::runtime_error("the file ends too early");
        std::memcpy(c, bytes_.data() + pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<uint64_t>(n);
        // OpenEXR expects false once the last byte has been read, which is not an error by itself.
        return pos_ < bytes_.size();
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override {
        if (pos > bytes_.size()) throw std::runtime_error("a seek past the end of the file");
        pos_ = pos;
    }
    // There is no error state to reset: failures are thrown, not remembered.
    void clear() override {}

private:
    std::string_view bytes_;
    uint64_t pos_ = 0;
};

uint8_t unit_to_byte(float x) {
    // Clamps first, so values past 1 give 255 and don't wrap; 0.5 becomes 127.5 and rounds to 128.
    return static_cast<uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f));
}

std::string stb_error() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}

}  // namespace

uint8_t tone_map(float linear) {
    // Written as a negated comparison so that not-a-number, which fails every comparison, also
    // lands here.
    if (!(linear > 0)) return 0;
    // Infinity needs its own case, since infinity over infinity is not a number. A linear 1.0
    // gives x = 0.5, which encodes to about 0.735 and ends as 188.
    float x = std::isinf(linear) ? 1.0f : linear / (1.0f + linear);
    float encoded = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    return unit_to_byte(encoded);
}

std::expected<PixelSize, std::string> hdr_header(std::string_view bytes) {
    // stb_image takes the length as an int, so a larger size would be cut by the cast below.
    // `hdr_decode` relies on this check too, as it calls this function first.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected("the file is too large");
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                               &w, &h, &channels))
        return std::unexpected(stb_error());
    return PixelSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

std::expected<QImage, std::string> hdr_decode(std::string_view bytes, uint64_t allocation_limit) {
    auto size = hdr_header(bytes);
    if (!size) return std::unexpected(size.error());
    // Three floats a pixel, then the 8-bit image.
    uint64_t pixels = uint64_t{size->width} * size->height;
    // 12 bytes of floats and 4 of output make 16 a pixel: a 1000 x 1000 picture counts as
    // 16,000,000 bytes.
    if (pixels * 16 > allocation_limit) return std::unexpected(TOO_MUCH_MEMORY);
    int w = 0, h = 0, channels = 0;
    // The buffer belongs to stb_image and goes back through its own free function on every return
    // path. The final 3 asks for three channels whatever the file holds, which the step of `in`
    // below depends on.
    std::unique_ptr<float, void (*)(void*)> data(
        stbi_loadf_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                               &w, &h, &channels, 3),
        stbi_image_free);
    if (!data) return std::unexpected(stb_error());
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull()) return std::unexpected(TOO_MUCH_MEMORY);
    const float* in = data.get();
    for (int y = 0; y < h; ++y) {
        // Asked for row by row, as QImage decides the row stride; the float buffer has no gaps, so
        // `in` simply runs on.
        uchar* out = image.scanLine(y);
        for (int x = 0; x < w; ++x, in += 3, out += 4) {
            out[0] = tone_map(in[0]);
            out[1] = tone_map(in[1]);
            out[2] = tone_map(in[2]);
            out[3] = 255;
        }
    }
    return image;
}

std::expected<PixelSize, std::string> exr_header(std::string_view bytes) {
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        Imath::Box2i window = file.dataWindow();
        // Both corners of the data window are inside it, hence the + 1: 0 to 1919 is 1920 wide.
        // Widening to 64 bits before subtracting keeps extreme corners from overflowing an int.
        int64_t w = int64_t{window.max.x} - window.min.x + 1, h = int64_t{window.max.y} - window.min.y + 1;
        if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return std::unexpected("bad data window");
        return PixelSize{static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    } catch (const std::exception& e) {
        return std::unexpected(e.what());
    } catch (...) {
        return std::unexpected("unknown error");
    }
}

std::expected<QImage, std::string> exr_decode(std::string_view bytes, uint64_t allocation_limit) {
    try {
        MemoryStream stream(bytes);
        Imf::RgbaInputFile file(stream, 1);
        Imath::Box2i window = file.dataWindow();
        int64_t w = int64_t{window.max.x} - window.min.x + 1, h = int64_t{window.max.y} - window.min.y + 1;
        // Tighter than the bound in `exr_header`, because QImage and the loops below count in int.
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return std::unexpected("bad data window");
        // Four halves a pixel, then the 8-bit image.
        if (static_cast<uint64_t>(w * h) * 12 > allocation_limit) return std::unexpected(TOO_MUCH_MEMORY);
        Imf::Array2D<Imf::Rgba> pixels(h, w);
        // OpenEXR finds pixel (x, y) at base + x + y * w, so the base is moved back until the
        // window's first corner falls on `pixels[0][0]`. With a corner at (10, 20) and w = 100 the
        // base moves back 2010, and that pixel adds 2010 again.
        file.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * w, 1, static_cast<std::size_t>(w));
        file.readPixels(window.min.y, window.max.y);
        QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
        if (image.isNull()) return std::unexpected(TOO_MUCH_MEMORY);
        for (int y = 0; y < h; ++y) {
            uchar* out = image.scanLine(y);
            for (int x = 0; x < w; ++x, out += 4) {
                const Imf::Rgba& p = pixels[y][x];
                out[0] = tone_map(p.r);
                out[1] = tone_map(p.g);
                out[2] = tone_map(p.b);
                // Alpha is coverage, not light, so it is scaled without the tone curve.
                out[3] = unit_to_byte(p.a);
            }
        }
        return image;
    } catch (const std::exception& e) {
        return std::unexpected(e.what());
    } catch (...) {
        return std::unexpected("unknown error");
    }
}

}  // namespace tavrine::app::preview
