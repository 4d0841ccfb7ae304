#pragma once

// A change to a whole list in an update: leave the list as it is, or replace it with another (an
// empty one included). The two are spelled differently, and `{}` spells neither, so emptying a
// list can never be mistaken for leaving it alone.

#include <optional>
#include <utility>
#include <vector>

namespace orvale::api {

template <class T>
class ListUpdate {
 public:
  static ListUpdate keep() { return ListUpdate(std::nullopt); }
  static ListUpdate replaceWith(std::vector<T> items) { return ListUpdate(std::move(items)); }

  // The list to send; none when it is kept.
  const std::optional<std::vector<T>>& replacement() const { return items_; }

  bool operator==(const ListUpdate&) const = default;

 private:
  explicit ListUpdate(std::optional<std::vector<T>> items) : items_(std::move(items)) {}
  std::optional<std::vector<T>> items_;
};

}  // namespace orvale::api
