// Shared pieces of the settings panel tests: a timer the test fires by hand, a stand-in for the shell's
// settings observer that writes `state.json`, and lookups of the panel's parts by element id.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "services/global.h"
#include "services/state.h"
#include "settings/controls.h"
#include "settings/panel_hooks.h"
#include "temp_repo.h"

namespace settings_test {

using namespace tavrine::app;
using namespace tavrine::app::settings;

// Delays pass when the test fires them.
class FakeTimer : public Timer {
public:
    struct Pending {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    std::vector<Pending> pending;

    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> fire) override {
        pending.push_back({delay, context, std::move(fire)});
    }
    // Fires every pending delay, as the time running out would, in the order they were started.
    void fire_all() {
        auto due = std::move(pending);
        pending.clear();
        for (auto& p : due) {
            if (p.context) p.fire();
        }
    }
};

// What the application shell does on every replacement of the settings: count it and write the state
// file into a temporary configuration folder.
class ShellObserver {
public:
    ShellObserver() {
        Global<Settings>::observe(&context_, [this](const Settings&) {
            ++calls;
            save_state(with_globals(AppState{}));
        });
    }
    [[nodiscard]] std::filesystem::path state_path() const {
        return std::filesystem::path(dir_.path()) / "state.json";
    }
    [[nodiscard]] bool written() const { return std::filesystem::exists(state_path()); }
    void forget_file() { std::filesystem::remove(state_path()); }
    [[nodiscard]] std::optional<AppState> saved() const {
        auto read = read_state_file(state_path());
        if (!read) return std::nullopt;
        return *read;
    }
    int calls = 0;

private:
    tavrine::testing::TempDir dir_;
    tavrine::testing::ScopedEnv env_{"TAVRINE_CONFIG_DIR", dir_.path()};
    QObject context_;
};

template <class W = QWidget>
W* find(QWidget* root, const QString& id) {
    W* found = root->findChild<W*>(id);
    EXPECT_NE(found, nullptr) << id.toStdString();
    return found;
}

inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

}  // namespace settings_test
