// Shows a tooltip over a plain window on a real X server and photographs the screen, to see what a
// tooltip looks like with and without a compositing manager. Fails when the pixels around the rounded
// card are not the window's below (the black rectangle of an unblended translucent window), or when the
// compositing check disagrees with what the caller started.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "services/theme.h"
#include "ui/tooltip.h"

namespace {

const QColor BACKDROP(0xc8, 0xb4, 0xa0);

class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), BACKDROP); }
};

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The window below, at most darkened by the card's shadow (two layers of black at alpha 0.1).
bool shows_through(const QColor& seen) {
    auto channel = [](int got, int below) { return got <= below + 8 && got >= below * 0.75; };
    return channel(seen.red(), BACKDROP.red()) && channel(seen.green(), BACKDROP.green()) &&
           channel(seen.blue(), BACKDROP.blue());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tooltip-screen OUTPUT.png composited|plain\n");
        return 2;
    }
    using tavrine::app::ui::Surface;
    const bool want_composited = QString(argv[2]) == QLatin1String("composited");
    const Surface surface = tavrine::app::ui::floating_surface();
    std::printf("platform %s, surface %s\n", qPrintable(QGuiApplication::platformName()),
                surface == Surface::Translucent ? "translucent" : "opaque");
    int failures = 0;
    if ((surface == Surface::Translucent) != want_composited) {
        std::fprintf(stderr, "the compositing check says %s\n", want_composited ? "no" : "yes");
        ++failures;
    }

    Backdrop backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint);
    backdrop.setGeometry(0, 0, 400, 160);
    backdrop.show();
    settle(300);
    tavrine::app::ui::show_tooltip(
        tavrine::app::ui::tooltip("Stage this hunk", QStringLiteral("Ctrl+Shift+S")), QPoint(60, 40),
        &backdrop);
    settle(700);
    tavrine::app::ui::Tooltip* tip = tavrine::app::ui::shown_tooltip();
    if (!tip) {
        std::fprintf(stderr, "no tooltip on screen\n");
        return 1;
    }
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 400, 160).toImage();
    shot.save(QString::fromLocal8Bit(argv[1]));

    const QPoint origin = tip->geometry().topLeft();
    const QRectF box = tip->box().translated(origin);
    // Outside the card: the gap above it and the corner its rounding cuts away.
    const QPoint outside[] = {origin + QPoint(2, 2), box.topLeft().toPoint() + QPoint(1, 1),
                              box.topRight().toPoint() + QPoint(-2, 1)};
    for (QPoint p : outside) {
        QColor seen = shot.pixelColor(p);
        if (!shows_through(seen)) {
            std::fprintf(stderr, "at %d,%d: %s where the window below shows through\n", p.x(), p.y(),
                         qPrintable(seen.name()));
            ++failures;
        }
    }
    const QPoint inside = QPointF(box.left() + 4, box.center().y()).toPoint();
    QColor card = shot.pixelColor(inside);
    if (distance(card, tavrine::app::palette().popover) > 12) {
        std::fprintf(stderr, "at %d,%d: %s where the card is\n", inside.x(), inside.y(),
                     qPrintable(card.name()));
        ++failures;
    }
    std::printf("%s: %s\n", argv[1], failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}
