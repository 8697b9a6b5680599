/*
 * Supplies the real implementations behind the panel's hooks: a file dialog, the desktop's
 * browser, Qt timers and the core's git checks. with_defaults puts them only into the hooks the
 * caller left empty, so a replacement passed in survives. download_address stands apart from the
 * hooks and decides which address, if any, may be opened.
 */
#include "settings/panel_hooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QTimer>

#include "updater/manifest.h"

namespace tavrine::app::settings {
namespace {

class QtTimer final : public Timer {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) override {
        QTimer::singleShot(delay, context, std::move(fire));
    }
};

// Returns at once, because open() does not block; the answer comes from the finished signal, which
// fires for accepting and cancelling alike. A cancel leaves `picked` empty. If the dialog is
// destroyed with its parent first, no answer comes.
void choose_with_dialog(QWidget* parent, const QString& prompt,
                        std::function<void(std::optional<QString>)> answer) {
    auto* dialog = new QFileDialog(parent, prompt);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto shared = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
        std::optional<QString> picked;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            picked = dialog->selectedFiles().front();
        }
        (*shared)(picked);
    });
    dialog->open();
}

bool is_web(const std::string& url) {
    auto scheme = updater::url_scheme(url);
    return scheme && (*scheme == "https" || *scheme == "http");
}

}  // namespace

std::shared_ptr<Timer> qt_timer() { return std::make_shared<QtTimer>(); }

std::optional<QUrl> download_address(const std::string& url, const std::string& base) {
    // The address comes from a downloaded manifest: anything but a web page (a file, a custom scheme
    // that starts a program) is not opened.
    for (const std::string* candidate : {&url, &base}) {
        // A candidate that fails either test only moves the loop on, so a bad `url` still lets
        // `base` be tried.
        if (!is_web(*candidate)) continue;
        QUrl parsed(QString::fromStdString(*candidate), QUrl::StrictMode);
        if (parsed.isValid()) return parsed;
    }
    return std::nullopt;
}

// Filling hooks that are already complete changes nothing, so a second call does no harm.
PanelHooks with_defaults(PanelHooks hooks) {
    if (!hooks.choose_file) hooks.choose_file = choose_with_dialog;
    if (!hooks.open_url) hooks.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!hooks.timer) hooks.timer = qt_timer();
    if (!hooks.check_program)
        hooks.check_program = [](const std::string& path) { return program::check_program(path); };
    if (!hooks.probe_default)
        hooks.probe_default = [] { return program::probe_version(*program::DEFAULT_GIT); };
    return hooks;
}

}  // namespace tavrine::app::settings
