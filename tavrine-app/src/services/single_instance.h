// The running instance's side of the single-instance socket: the listener thread that reads each
// forwarded request and hands its path list to the main thread. Working out the socket, forwarding and
// binding are the core's (instance/instance.h), named here as the application always has.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "error.h"
#include "instance/instance.h"
#include "process/cmd.h"

namespace tavrine::app {

using instance::bind_instance_socket;
using instance::config_dir_hash;
using instance::forward_to_instance;
using instance::instance_request_line;
using instance::instance_socket_path;
using instance::InstanceStart;
using instance::parse_instance_request;
using instance::start_single_instance;

// Serves the listening socket on a thread of its own and emits every request's path list on the main
// thread, in the order the requests end; an empty list too (it means: come to the front). Connections
// from other users are dropped unread. Connections are read side by side, each given `read_timeout` to
// send its whole request: one that stalls or fails part-way delivers nothing (a cut line could name
// another path), and a silent client never holds back the launches after it. A request may hold at most
// `max_request` bytes (a larger one is dropped, reported as an empty list). Destroying the listener
// stops the thread.
class InstanceListener : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds read_timeout{2000};
        size_t max_request = 1 << 20;
    };

    explicit InstanceListener(cmd::Fd socket, QObject* parent = nullptr);
    InstanceListener(cmd::Fd socket, Limits limits, QObject* parent = nullptr);
    ~InstanceListener() override;

signals:
    void paths_received(const std::vector<std::string>& paths);

private:
    void listen_for_instances();

    cmd::Fd socket_;
    Limits limits_;
    cmd::Fd wake_read_, wake_write_;  // written once to stop the thread
    std::thread thread_;
};

}  // namespace tavrine::app
