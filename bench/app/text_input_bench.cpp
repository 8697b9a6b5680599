// The text field with a large text: 5,000 lines, about 300 kB, with a few characters outside ASCII so
// that UTF-16 offsets differ from byte offsets. One keystroke in the middle through the field's key
// handling, its measuring and its paint (offscreen, into an image), the input method's queries right
// after an edit, and the first layout of the whole text for comparison.
#include <benchmark/benchmark.h>

#include "ui/text_input.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <string>

namespace {

using tavrine::app::Lines;
using tavrine::app::TextInput;

std::string large_text() {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog ";
        text += i % 10 == 0 ? "caf\xC3\xA9 \xF0\x9F\x98\x80" : "and runs";
        if (i + 1 < 5000) text += '\n';
    }
    return text;
}

constexpr int WIDTH = 600;

struct Field {
    Field()
        : input("Description", Lines::Multi, 3, 12), image(WIDTH, 400, QImage::Format_ARGB32_Premultiplied) {
        input.set_text(large_text());
        input.resize(WIDTH, input.heightForWidth(WIDTH));
        paint();
        // The cursor in the middle of the text.
        const std::string& text = input.text();
        input.model().move_cursor_to(text.find('\n', text.size() / 2));
        paint();
    }
    void paint() {
        QPainter painter(&image);
        input.render(&painter);
    }
    void key(Qt::Key key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&input, &event);
    }

    TextInput input;
    QImage image;
};

void keystroke_to_paint(benchmark::State& state) {
    Field field;
    bool type = true;
    for (auto _ : state) {
        if (type)
            field.key(Qt::Key_X, "x");
        else
            field.input.model().backspace();
        type = !type;
        benchmark::DoNotOptimize(field.input.heightForWidth(WIDTH));
        field.paint();
    }
    state.counters["bytes"] = static_cast<double>(field.input.text().size());
}
BENCHMARK(keystroke_to_paint)->Unit(benchmark::kMicrosecond);

void input_method_queries(benchmark::State& state) {
    Field field;
    for (auto _ : state) {
        // An edit first: the queries follow every keystroke.
        field.input.model().replace_text(std::nullopt, "y");
        benchmark::DoNotOptimize(field.input.inputMethodQuery(Qt::ImCursorRectangle));
        benchmark::DoNotOptimize(field.input.inputMethodQuery(Qt::ImSurroundingText));
        benchmark::DoNotOptimize(field.input.inputMethodQuery(Qt::ImCursorPosition));
        benchmark::DoNotOptimize(field.input.inputMethodQuery(Qt::ImAbsolutePosition));
        benchmark::DoNotOptimize(field.input.inputMethodQuery(Qt::ImCursorPosition, QPointF(40, 20)));
        // And a conversion near the end of the text, far from the edit.
        const std::size_t end16 = field.input.model().to_utf16(field.input.text().size() - 10);
        benchmark::DoNotOptimize(field.input.model().utf16_range_to_bytes({end16 - 5, end16}));
        field.input.model().backspace();
    }
}
BENCHMARK(input_method_queries)->Unit(benchmark::kMicrosecond);

void first_layout(benchmark::State& state) {
    const std::string text = large_text();
    for (auto _ : state) {
        TextInput input("Description", Lines::Multi, 3, 12);
        input.set_text(text);
        benchmark::DoNotOptimize(input.heightForWidth(WIDTH));
    }
}
BENCHMARK(first_layout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
