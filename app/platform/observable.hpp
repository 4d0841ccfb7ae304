#pragma once

#include <sigc++/signal.h>
#include <functional>
#include <memory>

namespace orvale::app {

// One observable field of a main-thread model: observers hear of a new value only when it
// differs from the current one.
template <class T, class Equal = std::equal_to<T>>
class Observable {
 public:
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }

  // Stores the value and notifies; an equal value changes nothing. True when it changed. Every
  // observer of one change hears the same value, even when an earlier one sets another: they
  // are handed a copy, not the field itself.
  bool set(T value) {
    if (Equal{}(value_, value)) return false;
    value_ = std::move(value);
    const T emitted = value_;
    changed_.emit(emitted);
    return true;
  }

  // Watching does not change the value, so read-only holders may connect too.
  sigc::signal<void(const T&)>& changed() const { return changed_; }

 private:
  T value_;
  mutable sigc::signal<void(const T&)> changed_;
};

// A field whose observers hear of every write, equal or not (lists that views rebuild from
// whatever was written last).
template <class T>
class Announced {
 public:
  explicit Announced(T initial) : value_(std::move(initial)) {}
  Announced(const Announced&) = delete;
  Announced& operator=(const Announced&) = delete;

  const T& get() const { return value_; }
  void set(T value) {
    value_ = std::move(value);
    changed_.emit(value_);
  }
  sigc::signal<void(const T&)>& changed() const { return changed_; }

 private:
  T value_;
  mutable sigc::signal<void(const T&)> changed_;
};

// Equality by identity for weakly held objects.
struct SameObject {
  template <class T>
  bool operator()(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) const {
    return !a.owner_before(b) && !b.owner_before(a);
  }
};

}  // namespace orvale::app
