#pragma once

#include <giomm/menu.h>

#include <string>

#include "triage/triage_menus.hpp"

namespace orvale::app {

// The action group prefix the triage menus' items name.
inline constexpr const char* kTriageMenuActions = "triage-menu";
// The always-disabled action of entries that cannot be chosen.
inline constexpr const char* kTriageMenuUnavailable = "unavailable";

// A menu label shown as typed: menus read an underscore as a mnemonic, so each is doubled.
std::string literalMenuLabel(const std::string& text);

// The menu model of a description: one section per section, each entry an item whose action is
// "triage-menu.<action>" with its target as a string.
Glib::RefPtr<Gio::Menu> triageMenuModel(const MenuDescription& description);

}  // namespace orvale::app
