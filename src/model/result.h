#pragma once
// What a library call gives back: its value, or the error that would have
// ended a run of the program, with the program's own message text.
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace model {

struct Error {
  // The program's text. A message the program writes as several console lines
  // keeps them, parted by '\n', each without the blanks around it.
  std::string message;
  enum class Kind : unsigned char {
    crystal_file,  // the crystal data file cannot be opened or read, or breaks a limit
    setup,         // the setup does not suit the crystal: geometry, polarization, photon energy
    cancelled,     // the caller's cancel flag stopped the call before it finished
  } kind = Kind::setup;
};

// Thrown only by value() on an error: a caller that did not look first.
struct BadResultAccess : std::logic_error {
  explicit BadResultAccess(const Error& e) : std::logic_error("no value: " + e.message) {}
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  const T& value() const& { return ok() ? std::get<0>(state_) : throw BadResultAccess(std::get<1>(state_)); }
  T& value() & { return ok() ? std::get<0>(state_) : throw BadResultAccess(std::get<1>(state_)); }
  T&& value() && { return std::move(value()); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  // Only on an error.
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace model
