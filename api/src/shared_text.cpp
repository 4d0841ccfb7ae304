/*
 * Builds a SharedText that owns its string through an aliasing shared_ptr, and prints it through
 * its view.
 */
#include "orvale/api/shared_text.hpp"

#include <ostream>

namespace orvale::api {

SharedText::SharedText(std::string text) {
  // Empty text allocates nothing.
  if (text.empty()) return;
  auto owner = std::make_shared<const std::string>(std::move(text));
  size_ = owner->size();
  data_ = std::shared_ptr<const char>(owner, owner->data());
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace orvale::api
