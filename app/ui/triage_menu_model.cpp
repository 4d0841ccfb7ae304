/*
 * Turns a MenuDescription into a Gio menu. Each section becomes a menu section, and each entry
 * becomes an item bound to a triage-menu action, with the entry's target as a string variant.
 */
#include "ui/triage_menu_model.hpp"

#include <giomm/menuitem.h>

namespace orvale::app {

std::string literalMenuLabel(const std::string& text) {
  std::string literal;
  literal.reserve(text.size());
  // Example: "St_Mary" becomes "St__Mary", which a menu shows as "St_Mary" with no mnemonic.
  for (char c : text) {
    if (c == '_') literal += '_';
    literal += c;
  }
  return literal;
}

Glib::RefPtr<Gio::Menu> triageMenuModel(const MenuDescription& description) {
  const std::string prefix = std::string(kTriageMenuActions) + ".";
  auto menu = Gio::Menu::create();
  for (const auto& section : description.sections) {
    auto items = Gio::Menu::create();
    for (const auto& entry : section.entries) {
      auto item = Gio::MenuItem::create(literalMenuLabel(entry.label), "");
      // An entry that is disabled or names no action is pointed at the always-disabled action, so
      // it stays visible but greyed instead of activating an empty action name.
      const bool choosable = entry.enabled && !entry.action.empty();
      item->set_action_and_target(prefix + (choosable ? entry.action : kTriageMenuUnavailable),
                                  Glib::Variant<Glib::ustring>::create(entry.target));
      items->append_item(item);
    }
    // Section titles are the menus' own fixed texts ("Here", "Elsewhere").
    if (section.title)
      menu->append_section(*section.title, items);
    else
      menu->append_section(items);
  }
  return menu;
}

}  // namespace orvale::app
