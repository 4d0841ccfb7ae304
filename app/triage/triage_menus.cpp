/*
 * Builds the triage window's assign, place and locate menus from the selection model's current
 * state, and turns a chosen entry's action name and target text back into model calls or sheet
 * requests. An entry's target is an id, a UUID string or a sheet's initial text. chooseMenuEntry
 * looks that target up again in the model, so an entry that has gone stale since the menu was
 * built does nothing.
 */
#include "triage/triage_menus.hpp"

#include <unordered_set>
#include <variant>

#include "orvale/api/unicode.hpp"
#include "triage/library_selection_model.hpp"

namespace orvale::app {

MenuDescription assignMenu(const LibrarySelectionModel& model) {
  MenuDescription menu;
  const auto here = model.manuscriptsForSelection();
  // Remembers the manuscripts offered under Here so that Elsewhere does not list them a second
  // time.
  std::unordered_set<std::string> hereIds;
  if (!here.empty()) {
    MenuSection section{"Here", {}};
    section.entries.reserve(here.size());
    for (const auto& manuscript : here) {
      hereIds.insert(manuscript.id);
      section.entries.push_back({manuscript.displayName(), TriageMenuAction::assign, manuscript.id});
    }
    menu.sections.push_back(std::move(section));
  }
  MenuSection elsewhere{"Elsewhere", {}};
  for (const auto& repository : model.repositories().get()) {
    for (const auto& manuscript : repository.manuscripts) {
      if (hereIds.contains(manuscript.id)) continue;
      // Elsewhere labels carry the repository before the display name.
      elsewhere.entries.push_back(
          {manuscript.repository + " " + manuscript.displayName(), TriageMenuAction::assign, manuscript.id});
    }
  }
  if (!elsewhere.entries.empty()) menu.sections.push_back(std::move(elsewhere));

  // The untitled actions section is always appended, so the menu is never empty.
  MenuSection actions;
  actions.entries.push_back({"New by reference…", TriageMenuAction::newByReference, ""});
  if (const auto& assigned = model.assignment().get()) {
    // An assignment without an item is also offered for adding to the library; File somewhere else
    // follows any assignment.
    if (!assigned->hasItem()) {
      actions.entries.push_back(
          {"Add " + assigned->displayName() + " to your library", TriageMenuAction::addToLibrary, assigned->id});
    }
    actions.entries.push_back({"File somewhere else", TriageMenuAction::fileElsewhere, ""});
  }
  menu.sections.push_back(std::move(actions));
  return menu;
}

MenuDescription placeMenu(const LibrarySelectionModel& model) {
  MenuDescription menu;
  // All places always comes first, with an empty target, which chooseMenuEntry reads as the
  // unfiltered filter.
  menu.sections.push_back({std::nullopt, {{"All places", TriageMenuAction::place, ""}}});
  const auto& targets = model.targets().get();
  if (!targets.empty()) {
    MenuSection section;
    section.entries.reserve(targets.size());
    for (const auto& target : targets)
      section.entries.push_back({target.title, TriageMenuAction::place, target.nodeUUID.uuidString()});
    menu.sections.push_back(std::move(section));
  }
  return menu;
}

std::string placeLabel(const LibrarySelectionModel& model) {
  // The filter is read with value(), so it must be set here; any kind other than ad-hoc or
  // repository falls through to All places.
  const auto& filter = model.placeFilter().get().value();
  if (const auto* adHoc = std::get_if<photos::PlaceFilter::AdHoc>(&filter)) return adHoc->name;
  if (const auto* repository = std::get_if<photos::PlaceFilter::Repository>(&filter)) {
    for (const auto& target : model.targets().get())
      if (target.nodeUUID == repository->id) return target.title;
    // A repository filter whose repository has left the located targets still needs a label.
    return "Place";
  }
  return "All places";
}

MenuDescription locateMenu(const LibrarySelectionModel& model) {
  MenuDescription menu;
  if (model.selection().get().empty()) {
    // An entry with no action and enabled false, so the hint shows but cannot be chosen.
    menu.sections.push_back({std::nullopt, {{"Select photographs taken there first", "", "", false}}});
    return menu;
  }
  if (const auto suggested = model.suggestedRepository()) {
    menu.sections.push_back(
        {std::nullopt, {{suggested->title + " (this item)", TriageMenuAction::locate, suggested->id}}});
  }
  const auto& repositories = model.repositories().get();
  if (!repositories.empty()) {
    MenuSection section;
    section.entries.reserve(repositories.size());
    for (const auto& repository : repositories) {
      // A repository that is already located is offered as a move, any other as a first locate.
      section.entries.push_back({(repository.isLocated() ? "Move " : "Locate ") + repository.title + " here",
                                 TriageMenuAction::locate, repository.id});
    }
    menu.sections.push_back(std::move(section));
  }
  // The proposed name is the target's repository text trimmed of spaces and line breaks. With no
  // target or no repository it stays empty.
  std::string name;
  if (const auto& target = model.target(); target && target->repository)
    name = api::unicode::trimmed(*target->repository, api::unicode::TrimSet::spacesAndLineBreaks);
  menu.sections.push_back({std::nullopt, {{"New repository…", TriageMenuAction::newRepository, name}}});
  return menu;
}

void chooseMenuEntry(LibrarySelectionModel& model, const TriageSheetRequests& sheets, std::string_view action,
                     const std::string& target) {
  if (action == TriageMenuAction::assign) {
    for (const auto& repository : model.repositories().get()) {
      for (const auto& manuscript : repository.manuscripts) {
        // The first manuscript with the id, searched across every repository, is assigned.
        if (manuscript.id == target) return model.setAssignment(manuscript);
      }
    }
  } else if (action == TriageMenuAction::addToLibrary) {
    // A copy: the operation outlives this call and reloads the list the assignment comes from.
    if (const auto assigned = model.assignment().get(); assigned && assigned->id == target)
      model.createReference(*assigned);
  } else if (action == TriageMenuAction::fileElsewhere) {
    model.setAssignment(std::nullopt);
  } else if (action == TriageMenuAction::newByReference) {
    if (sheets.openReferenceSheet) sheets.openReferenceSheet(target);
  } else if (action == TriageMenuAction::place) {
    if (target.empty()) return model.setPlaceFilter(photos::PlaceFilter::all());
    // A target that does not parse as a UUID leaves the filter as it was.
    if (const auto id = base::UUID::parse(target)) model.setPlaceFilter(photos::PlaceFilter::repository(*id));
  } else if (action == TriageMenuAction::locate) {
    for (const auto& repository : model.repositories().get()) {
      if (repository.id == target) return model.locate(api::CatalogueRepository(repository));
    }
  } else if (action == TriageMenuAction::newRepository) {
    if (sheets.openNewRepositorySheet) sheets.openNewRepositorySheet(target);
  }
}

}  // namespace orvale::app
