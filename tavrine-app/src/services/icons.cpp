/*
 * Turns the SVG files built into the program into tinted pixmaps and hands out their raw bytes by
 * path. Both uses share one table, filled at its first use and not changed afterwards, where a
 * file's path and bytes sit at the same position. Painting goes from paint_icon through icon,
 * which renders a new mask only when its cache holds no pixmap for the same icon, colour, pixel
 * size and ratio.
 */
#include "services/icons.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QResource>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

// The resource compiler's registration of icons.qrc; a static library needs it called explicitly.
static void init_icon_resources() { Q_INIT_RESOURCE(icons); }

namespace tavrine::app {

namespace {

// The order must match the enumerators of Icon, whose values index this array: Icon::Tag is 13 and
// so finds "icons/tag.svg".
constexpr std::array<std::string_view, 15> ICON_PATHS = {
    "icons/diff-unified.svg", "icons/diff-split.svg",   "icons/settings.svg",   "icons/plus.svg",
    "icons/close.svg",        "icons/chevron-down.svg", "icons/unfold.svg",     "icons/unfold-up.svg",
    "icons/unfold-down.svg",  "icons/sync.svg",         "icons/arrow-down.svg", "icons/arrow-up.svg",
    "icons/sidebar.svg",      "icons/tag.svg",          "icons/branch.svg",
};

struct Files {
    std::vector<std::string_view> paths;
    std::vector<QByteArray> bytes;  // by position in `paths`
};

const Files& files() {
    static const Files all = [] {
        init_icon_resources();
        Files f;
        f.paths.assign(ICON_PATHS.begin(), ICON_PATHS.end());
        // These follow the drawn icons, at positions 15 to 20, so that an Icon value still finds
        // its own bytes; they have no enumerator and are reached by path alone.
        for (std::string_view extra :
             {"icons/expand-all.svg", "icons/collapse-all.svg", "icons/window-close.svg",
              "icons/window-restore.svg", "icons/window-minimize.svg", "icons/window-maximize.svg"}) {
            f.paths.push_back(extra);
        }
        for (std::string_view path : f.paths) {
            QResource resource(QStringLiteral(":/") +
                               QString::fromLatin1(path.data(), qsizetype(path.size())));
            // A path missing from the resources still gets an entry, an empty one, which keeps the
            // two vectors aligned; load then reports it as absent.
            f.bytes.push_back(resource.isValid() ? resource.uncompressedData() : QByteArray());
        }
        return f;
    }();
    return all;
}

QByteArray icon_bytes(Icon icon) { return files().bytes[static_cast<std::size_t>(icon)]; }

// The shape of the icon as coverage, in `color`, on a transparent image of `pixels`.
QImage render_mask(Icon icon, const QColor& color, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(icon_bytes(icon));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // Keep only the coverage: every covered pixel takes the colour, whatever the file's stroke colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The colour's own alpha is scaled by the coverage: a half-covered pixel in a colour of alpha
    // 128 ends near alpha 64.
    painter.fillRect(image.rect(), color);
    return image;
}

}  // namespace

std::string_view icon_path(Icon icon) { return ICON_PATHS[static_cast<std::size_t>(icon)]; }

QPixmap icon(Icon icon, const QColor& color, QSize size, qreal device_pixel_ratio) {
    // Physical pixels, at least one each way so that there is an image to paint on: 16 logical
    // pixels at a ratio of 1.25 give 20.
    QSize pixels(std::max(1, int(std::lround(size.width() * device_pixel_ratio))),
                 std::max(1, int(std::lround(size.height() * device_pixel_ratio))));
    // Colours, sizes and icons in use are few; the cache stays small and is simply emptied if it grows.
    struct Key {
        Icon icon;
        QRgb color;
        int width, height;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            // Width and height keep only their low 16 bits here; a clash costs time but not
            // correctness, since equality compares the whole key.
            std::size_t h = std::hash<uint64_t>{}(
                (uint64_t(k.color) << 32) | (uint64_t(k.width & 0xffff) << 16) | uint64_t(k.height & 0xffff));
            return h ^ (std::hash<qreal>{}(k.ratio) * 31 + std::size_t(k.icon));
        }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> cache;
    Key key{icon, color.rgba(), pixels.width(), pixels.height(), device_pixel_ratio};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 512) cache.clear();
    QPixmap pixmap = QPixmap::fromImage(render_mask(icon, color, pixels));
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    cache.emplace(key, pixmap);
    return pixmap;
}

void paint_icon(QPainter& painter, const QRectF& rect, Icon which, const QColor& color) {
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QSize size(int(std::lround(rect.width())), int(std::lround(rect.height())));
    QPixmap pixmap = icon(which, color, size, ratio);
    // The rounded size is centred on the rectangle: a width of 15.6 gives a target 16 wide that
    // reaches 0.2 past each side.
    QRectF target(QPointF(rect.center().x() - size.width() / 2.0, rect.center().y() - size.height() / 2.0),
                  QSizeF(size));
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

std::optional<std::string_view> IconAssets::load(std::string_view path) {
    const Files& f = files();
    auto it = std::find(f.paths.begin(), f.paths.end(), path);
    if (it == f.paths.end()) return std::nullopt;
    const QByteArray& bytes = f.bytes[static_cast<std::size_t>(it - f.paths.begin())];
    if (bytes.isEmpty()) return std::nullopt;
    // The view points into the static table, so it stays valid after the call without a copy.
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<std::string> IconAssets::list(std::string_view) { return {}; }

const std::vector<std::string_view>& IconAssets::paths() { return files().paths; }

}  // namespace tavrine::app
