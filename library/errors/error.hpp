// The error value every fallible operation returns: empty on success, a message otherwise.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvane::errors {

// An error value. Empty means success; a non-empty value carries a message text.
// Copies share one node, so a package-level error compared with == is recognised by
// identity, never by its text.
class [[nodiscard]] Error {
 public:
  // The empty error: success.
  constexpr Error() noexcept = default;

  // True when the value carries a failure.
  explicit operator bool() const noexcept { return node_ != nullptr; }

  // The message text; empty for success.
  [[nodiscard]] std::string_view Message() const noexcept {
    return node_ ? std::string_view(node_->message) : std::string_view();
  }

  // The error this one wraps, or the empty error when it wraps nothing.
  [[nodiscard]] Error Unwrap() const noexcept { return node_ ? Error(node_->inner) : Error(); }

  // Identity: two values are equal when they share a node (or are both empty).
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.node_ == b.node_; }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> inner;  // the wrapped error, if any
  };
  explicit Error(std::shared_ptr<const Node> node) noexcept : node_(std::move(node)) {}

  friend Error New(std::string message);
  friend Error Wrap(std::string_view prefix, const Error& inner);

  std::shared_ptr<const Node> node_;
};

// A new error with the given message. Each call makes a distinct identity.
Error New(std::string message);

// `inner` under a prefix: the text is prefix + ": " + inner's text. Wrapping success gives
// success, so `return Wrap("step", err);` is safe on every path.
Error Wrap(std::string_view prefix, const Error& inner);

// True when `err` is `target` or wraps it at any depth.
bool Is(const Error& err, const Error& target) noexcept;

}  // namespace corvane::errors
