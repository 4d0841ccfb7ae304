#pragma once

// A read-only piece of text that shares the storage it lies in. Many values cut from one buffer
// (the runs of a line, say) then cost no allocation each, and every copy keeps the buffer alive,
// so a value stays valid however long it is kept and whatever becomes of the value it came from.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace orvale::api {

class SharedText {
 public:
  SharedText() = default;
  // A copy of `text` in storage of its own.
  SharedText(std::string text);
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  // `text`, which lies in storage that `owner` keeps alive.
  SharedText(const std::shared_ptr<const void>& owner, std::string_view text)
      : data_(owner, text.data()), size_(text.size()) {}
  // Text with static storage duration (a literal): nothing to keep alive.
  static SharedText literal(std::string_view text) { return SharedText(std::shared_ptr<const void>(), text); }

  std::string_view view() const { return {data_.get(), size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view::const_iterator begin() const { return view().begin(); }
  std::string_view::const_iterator end() const { return view().end(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.view() == b; }

 private:
  // Points at the text and shares ownership of whatever holds it.
  std::shared_ptr<const char> data_;
  std::size_t size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace orvale::api
