#pragma once

#include <functional>
#include <string>

#include "platform/observable.hpp"

namespace orvale::app {

// The edits of the "New repository" sheet. They stay here until "Create": the window's pending
// name is not touched while the user types. Main thread only.
class NewRepositorySheetModel {
 public:
  struct Callbacks {
    std::function<void()> onCancel;
    // The name and abbreviation exactly as typed; the flag is the toggle's value and canLocate.
    std::function<void(const std::string& name, const std::string& abbreviation, bool locateFromSelection)> onCreate;
  };

  static constexpr const char* kTitle = "New repository";
  static constexpr const char* kExplanation =
      "A repository is a root of the catalogue — the institution a shelfmark belongs to.";
  static constexpr const char* kNamePlaceholder = "National Records of Scotland";
  static constexpr const char* kAbbreviationPlaceholder = "NRS";
  static constexpr const char* kAbbreviationHint = "How shelfmarks here are written — “NRS GD16/1/2”.";
  static constexpr const char* kLocateToggle = "Locate it from the selected photographs";
  static constexpr const char* kLocateTooltip = "Stores their average position as this repository's location";
  static constexpr const char* kCannotLocateTooltip = "Select photographs taken there to locate it now";

  NewRepositorySheetModel(std::string name, bool canLocate, Callbacks callbacks);
  NewRepositorySheetModel(const NewRepositorySheetModel&) = delete;
  NewRepositorySheetModel& operator=(const NewRepositorySheetModel&) = delete;

  const Observable<std::string>& name() const { return name_; }
  const Observable<std::string>& abbreviation() const { return abbreviation_; }
  const Observable<bool>& locateFromSelection() const { return locateFromSelection_; }
  bool canLocate() const { return canLocate_; }
  void setName(std::string name) { name_.set(std::move(name)); }
  void setAbbreviation(std::string abbreviation) { abbreviation_.set(std::move(abbreviation)); }
  // The toggle keeps its value while it is disabled.
  void setLocateFromSelection(bool locate) { locateFromSelection_.set(locate); }

  // Whether "Create" is enabled: the name trimmed of spaces and line breaks is not empty.
  bool canCreate() const;
  const char* locateTooltip() const { return canLocate_ ? kLocateTooltip : kCannotLocateTooltip; }

  // "Create" and the Return key: hands the fields over, once. False (and nothing handed over) while
  // the name is blank or after the sheet has finished.
  bool create();
  // "Cancel", Esc and the close button: the window clears its pending name. Nothing after the
  // sheet has finished.
  void cancel();
  bool finished() const { return finished_; }

 private:
  Observable<std::string> name_;
  Observable<std::string> abbreviation_{""};
  Observable<bool> locateFromSelection_{true};
  bool canLocate_;
  Callbacks callbacks_;
  bool finished_ = false;
};

}  // namespace orvale::app
