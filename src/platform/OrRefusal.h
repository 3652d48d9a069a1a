#pragma once
// What a parse or a check that makes something gives back: the value, or the text that says why
// there is none (one line for the operator, naming the cause). It is the optional refusal of a
// check with a value beside it.
// Failures: none of its own. Reading the value of a refusal throws std::bad_variant_access.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qrv {

// Why there is no value; converts to any OrRefusal, so a refusal reads `return Refusal{why};`.
struct Refusal {
  std::string text;
};

template <class T>
class [[nodiscard]] OrRefusal {
public:
  OrRefusal(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  OrRefusal(Refusal refusal) : held_(std::in_place_index<1>, std::move(refusal.text)) {}

  explicit operator bool() const noexcept { return held_.index() == 0; }
  T& operator*() { return std::get<0>(held_); }
  const T& operator*() const { return std::get<0>(held_); }
  T* operator->() { return &std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }
  // Why there is no value; nothing when there is one.
  std::optional<std::string> refusal() const {
    if (held_.index() == 0) return std::nullopt;
    return std::get<1>(held_);
  }

private:
  std::variant<T, std::string> held_;
};

}  // namespace qrv
