// Saves the whole X screen, or with --window one X window, as a PNG: the launch check photographs the
// real program with it. Given a colour too, it prints how many pixels of the shot are that colour (each
// channel within 2), so the check can tell that something was painted.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
    WId window = 0;
    if (argc > 2 && std::string_view(argv[1]) == "--window") {
        window = WId(std::strtoull(argv[2], nullptr, 0));
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: tavrine-grab-screen [--window ID] OUT.png [#RRGGBB]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    QImage shot = screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
    if (argc == 3) {
        QColor want(QString::fromLatin1(argv[2]));
        if (!want.isValid()) return 2;
        long count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x)
                count += std::abs(qRed(row[x]) - want.red()) <= 2 &&
                         std::abs(qGreen(row[x]) - want.green()) <= 2 &&
                         std::abs(qBlue(row[x]) - want.blue()) <= 2;
        }
        std::printf("%ld\n", count);
    }
    return 0;
}
