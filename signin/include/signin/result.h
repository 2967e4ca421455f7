#pragma once

#include <string>
#include <utility>
#include <variant>

namespace signin {

// Either a value or an error text; our functions never throw across their boundary.
template <class T> class Result {
public:
  static Result ok(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result fail(std::string error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T &value() & { return std::get<0>(state_); }
  const T &value() const & { return std::get<0>(state_); }
  T &&value() && { return std::get<0>(std::move(state_)); }
  const std::string &error() const { return std::get<1>(state_); }

private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> tag, V &&v) : state_(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> state_;
};

} // namespace signin
