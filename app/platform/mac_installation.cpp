/*
 * Gives the installation identifier kept under one settings key, making a random upper-case UUID
 * through GLib on first use. A plain read serves the usual case; only when nothing is stored does
 * the locked update run.
 */
#include "platform/mac_installation.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace orvale::app {

namespace {

constexpr const char* kKey = "OrvaleInstallationID";

std::string newIdentifier() {
  gchar* uuid = g_uuid_string_random();
  std::string text(uuid);
  g_free(uuid);
  // The cast to unsigned char keeps toupper defined for every byte.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

std::string MacInstallation::identifier() { return identifier(SettingsStore::standard()); }

std::string MacInstallation::identifier(SettingsStore& settings) {
  if (auto stored = settings.string(kKey); stored && !stored->empty()) return *stored;
  // Made under the store's writer lock, so two first readers cannot each keep a different one.
  auto stored = settings.update(kKey, [](const std::optional<SettingsStore::Value>& current) {
    // Checked again under the lock: another writer may have stored an identifier since the
    // unlocked read, and returning it keeps that one.
    if (current && std::holds_alternative<std::string>(*current) && !std::get<std::string>(*current).empty())
      return current;
    return std::optional<SettingsStore::Value>(newIdentifier());
  });
  // The change always yields a string, so the stored value holds one.
  return std::get<std::string>(*stored);
}

}  // namespace orvale::app
