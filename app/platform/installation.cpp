#include "platform/installation.hpp"

#include "orvale/base/uuid.hpp"

namespace orvale::app {

namespace {

constexpr const char* kKey = "OrvaleInstallationID";

std::string newIdentifier() { return base::UUID::random().uuidString(); }

}  // namespace

std::string Installation::identifier() { return identifier(SettingsStore::standard()); }

std::string Installation::identifier(SettingsStore& settings) {
  if (auto stored = settings.string(kKey); stored && !stored->empty()) return *stored;
  // Made under the store's writer lock, so two first readers cannot each keep a different one.
  auto stored = settings.update(kKey, [](const std::optional<SettingsStore::Value>& current) {
    if (current && std::holds_alternative<std::string>(*current) && !std::get<std::string>(*current).empty())
      return current;
    return std::optional<SettingsStore::Value>(newIdentifier());
  });
  return std::get<std::string>(*stored);
}

}  // namespace orvale::app
