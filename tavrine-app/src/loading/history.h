// A tab's file history and the finder it is picked from: the open finder's record, which the view holds
// while the finder is open and whose end ends everything the finder started.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <utility>

#include "model/file_tree.h"
#include "ui/task.h"

namespace tavrine::app {

// A tree may be dropped from inside its own signal (a row chosen closes the finder): the object goes
// once control is back in the event loop.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

// A connection that ends with its holder.
class ScopedConnection {
public:
    ScopedConnection() = default;
    explicit ScopedConnection(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            QObject::disconnect(connection_);
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { QObject::disconnect(connection_); }

private:
    QMetaObject::Connection connection_;
};

// The open history finder. Members end in reverse order: the search is cancelled first, then the view
// stops listening, then the tree goes.
struct HistoryFind {
    std::unique_ptr<FileTree, DeleteLater> file_tree;
    ScopedConnection subscription;
    ui::Task search_task;
};

}  // namespace tavrine::app
