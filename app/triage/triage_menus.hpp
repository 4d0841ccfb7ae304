#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale::app {

class LibrarySelectionModel;

// One entry of a menu: choosing it runs `action` with `target` (a manuscript id, a repository id,
// a target's UUID, a sheet's initial text). An entry without an action is text that cannot be
// chosen. Labels are plain text: never markup, never a mnemonic.
struct MenuEntry {
  std::string label;
  std::string action;
  std::string target;
  bool enabled = true;
  bool operator==(const MenuEntry&) const = default;
};

// Entries under an optional title. A menu draws a divider between consecutive sections.
struct MenuSection {
  std::optional<std::string> title;
  std::vector<MenuEntry> entries;
  bool operator==(const MenuSection&) const = default;
};

struct MenuDescription {
  std::vector<MenuSection> sections;
  bool operator==(const MenuDescription&) const = default;
};

// The actions the menus' entries name; each takes its entry's target as text.
struct TriageMenuAction {
  static constexpr const char* assign = "assign";                    // manuscript id
  static constexpr const char* addToLibrary = "add-to-library";      // the assigned manuscript's id
  static constexpr const char* fileElsewhere = "file-elsewhere";     // ""
  static constexpr const char* newByReference = "new-by-reference";  // the reference draft
  static constexpr const char* place = "place";                      // a target's UUID, "" for all places
  static constexpr const char* locate = "locate";                    // repository id
  static constexpr const char* newRepository = "new-repository";     // the proposed name
};

inline constexpr const char* kAssignMenuLabel = "File in catalogue";
inline constexpr const char* kAssignMenuTooltip = "Choose the catalogued manuscript the selected photographs belong to";
inline constexpr const char* kLocateMenuLabel = "Locate";
inline constexpr const char* kLocateMenuTooltip =
    "Store the average position of the selected photographs as a repository";
inline constexpr const char* kLocatedOnlyLabel = "Located only";

// The assign menu: "Here" (the manuscripts of the selection's repository), "Elsewhere" (the others,
// as "<repository> <display name>"), then "New by reference…" and, with an assignment, adding it to
// the library (when it has no item) and "File somewhere else".
MenuDescription assignMenu(const LibrarySelectionModel& model);
// "All places", then one entry per located repository.
MenuDescription placeMenu(const LibrarySelectionModel& model);
// The place menu's button: "All places", an ad-hoc place's name, the filtered repository's title,
// or "Place" when the filter names a repository that is no longer located.
std::string placeLabel(const LibrarySelectionModel& model);
// With nothing selected, only a hint; otherwise the suggested repository, every repository to
// locate or move here, and "New repository…" with the request's repository name.
MenuDescription locateMenu(const LibrarySelectionModel& model);

// What choosing an entry asks of the window besides the model: opening one of its sheets.
struct TriageSheetRequests {
  std::function<void(const std::string& draft)> openReferenceSheet;
  std::function<void(const std::string& name)> openNewRepositorySheet;
};

// Runs a chosen entry's action on the model, or asks the window for a sheet. Operations are
// started and left running; a target that is no longer in the model, or an unknown action, does
// nothing.
void chooseMenuEntry(LibrarySelectionModel& model, const TriageSheetRequests& sheets, std::string_view action,
                     const std::string& target);

}  // namespace orvale::app
