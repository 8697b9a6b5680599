// One gate per repository for the jobs that write to it (the index, the work tree, HEAD, refs or
// stashes): a commit, a branch switch and a staging job of two tabs on one repository must not
// interleave, or one lands on what the other changed under it. Fetch and push write none of these.
// A hold is taken without waiting, so a busy repository refuses at once and the user can try again.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tavrine::mutation {

struct Gate {
    std::atomic<bool> held{false};
};

// Owning a hold is owning the gate; dropping it, on any thread, opens the gate again.
class Hold {
public:
    explicit Hold(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&& other) noexcept {
        if (this != &other) {
            release();
            gate_ = std::move(other.gate_);
        }
        return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }
    void release() {
        if (gate_) gate_->held.store(false, std::memory_order_release);
        gate_.reset();
    }

private:
    std::shared_ptr<Gate> gate_;
};

// The gate of a repository, keyed by its common git folder in canonical form, so that the repository
// opened through a symbolic link or through any of its linked worktrees shares one gate.
[[nodiscard]] std::shared_ptr<Gate> gate_for(const std::string& common_dir);
// The gate's hold, or nothing when another job holds it.
[[nodiscard]] std::optional<Hold> try_hold(const std::string& common_dir);

}  // namespace tavrine::mutation
