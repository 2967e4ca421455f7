#pragma once
// A value or an error text: how every assistant call reports failure. Nothing here throws
// across a call boundary.
#include <string>
#include <utility>
#include <variant>

namespace assistant {

struct Error {
  std::string text;
};

inline Error error(std::string text) {
  return Error{std::move(text)};
}

template <class T> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e.text)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_); }

private:
  std::variant<T, std::string> v_;
};

// Success without a value.
template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error e) : failed_(true), error_(std::move(e.text)) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

private:
  bool failed_ = false;
  std::string error_;
};

} // namespace assistant
