// Errors are values: a message with an optional chain of causes. The plain text form is the outermost
// message; the full form joins the whole chain with ": ". An error may carry one typed payload (a
// GitError, a SyncError, ...) that callers find again anywhere along the chain.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace tavrine {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    template <class T>
    static Error with_payload(std::string message, T payload) {
        Error error(std::move(message));
        error.payload_ = std::move(payload);
        return error;
    }

    // The operating system's error for `errno_value`, as its message.
    static Error os(int errno_value);

    // A new error whose message is `message` and whose cause is this error.
    [[nodiscard]] Error context(std::string message) const& {
        Error outer(std::move(message));
        outer.cause_ = std::make_shared<const Error>(*this);
        return outer;
    }
    [[nodiscard]] Error context(std::string message) && {
        Error outer(std::move(message));
        outer.cause_ = std::make_shared<const Error>(std::move(*this));
        return outer;
    }

    // The same error carrying `payload` in place of any payload it had; message and causes stay.
    template <class T>
    [[nodiscard]] Error carrying(T payload) && {
        payload_ = std::move(payload);
        return std::move(*this);
    }

    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const Error* cause() const { return cause_.get(); }
    // The whole chain, outermost first, joined with ": ".
    [[nodiscard]] std::string full() const;

    // The first payload of type T, from the outermost error inwards.
    template <class T>
    [[nodiscard]] const T* find() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (auto* p = std::any_cast<T>(&e->payload_)) return p;
        }
        return nullptr;
    }

private:
    std::string message_;
    std::any payload_;
    std::shared_ptr<const Error> cause_;
};

// A value or the error that stands in its place. A dropped Result is a dropped error, so the type itself is
// [[nodiscard]]; it is a std::expected in every other respect.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};
using Status = Result<void>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
[[nodiscard]] inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace tavrine

// Early return of the error of a Result; the expression's value is the Result's value.
#define TRY(expr)                                                           \
    ({                                                                      \
        auto&& tavrine_try_result_ = (expr);                                \
        if (!tavrine_try_result_) {                                         \
            return std::unexpected(std::move(tavrine_try_result_).error()); \
        }                                                                   \
        std::move(tavrine_try_result_).value();                             \
    })
