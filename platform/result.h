#pragma once
// A value or the reason there is none: which file, where in it, and what is wrong. Every parser
// and every write returns one of these, so a caller can say in one line what failed.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace norvix {

struct Error {
  std::string file;     // the file concerned; empty until a caller that knows it fills it in
  int64_t offset = -1;  // byte offset in that file, -1 when the fault has no place
  std::string what;     // "subpicture stream count 40 is above 32", "No space left on device"

  // "FILE: at byte N: WHAT", leaving out the parts that are unknown.
  std::string message() const {
    std::string text = file;
    if (offset >= 0) text += (text.empty() ? "" : ": ") + std::string("at byte ") + std::to_string(offset);
    if (!what.empty()) text += (text.empty() ? "" : ": ") + what;
    return text;
  }
};

inline Error make_error(std::string what, int64_t offset = -1) { return Error{std::string(), offset, std::move(what)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit, so `return value;` works
  Result(Error error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }
  Error& error() { return std::get<1>(state_); }

  // Names the file on an error that does not name one yet.
  Result& in_file(const std::string& path) {
    if (!ok() && error().file.empty()) error().file = path;
    return *this;
  }

 private:
  std::variant<T, Error> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status success() { return Done{}; }

}  // namespace norvix

// Returns the error of `expr` from the enclosing function, or goes on with its value.
#define NORVIX_TRY(expr)                                             \
  do {                                                               \
    auto norvix_try_result_ = (expr);                                \
    if (!norvix_try_result_.ok()) return norvix_try_result_.error(); \
  } while (false)
