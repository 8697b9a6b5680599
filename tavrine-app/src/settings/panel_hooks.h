// What the settings panel asks of the world outside it, each replaceable: the file dialog of "Choose…",
// the browser for "Download", the timer of the git field's pause, and the git checks themselves.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "process/program.h"

class QWidget;

namespace tavrine::app::settings {

// Calls `fire` once after `delay`, unless `context` is gone by then.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) = 0;
};
// Qt's single-shot timers.
[[nodiscard]] std::shared_ptr<Timer> qt_timer();

// Asks for one file (folders not selectable) over `parent` with the prompt; `answer` gets the chosen
// path, or nothing for a cancel or a failure. It may answer later, or never.
using FileChooser = std::function<void(QWidget* parent, const QString& prompt,
                                       std::function<void(std::optional<QString>)> answer)>;
using UrlOpener = std::function<void(const QUrl&)>;

struct PanelHooks {
    FileChooser choose_file;
    UrlOpener open_url;
    std::shared_ptr<Timer> timer;
    // Run on the thread pool, never on the main thread.
    std::function<program::ProbeResult(const std::string& path)> check_program;
    std::function<program::ProbeResult()> probe_default;
};

// The hooks with every empty one filled: a QFileDialog, the desktop's browser, Qt timers, and the
// core's `check_program` and `probe_version` of the default git.
[[nodiscard]] PanelHooks with_defaults(PanelHooks hooks);

// The address "Download" opens: `url` when it is an http or https address, else `base` when that is,
// else nothing.
[[nodiscard]] std::optional<QUrl> download_address(const std::string& url, const std::string& base);

}  // namespace tavrine::app::settings
