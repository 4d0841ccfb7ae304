/*
 * Holds the sheet's typed fields until the user finishes. The first create() or cancel() that gets
 * through marks the sheet finished, so at most one callback ever fires.
 */
#include "triage/new_repository_sheet_model.hpp"

#include "orvale/api/unicode.hpp"

namespace orvale::app {

NewRepositorySheetModel::NewRepositorySheetModel(std::string name, bool canLocate, Callbacks callbacks)
    : name_(std::move(name)), canLocate_(canLocate), callbacks_(std::move(callbacks)) {}

bool NewRepositorySheetModel::canCreate() const {
  return !api::unicode::trimmed(name_.get(), api::unicode::TrimSet::spacesAndLineBreaks).empty();
}

bool NewRepositorySheetModel::create() {
  if (finished_ || !canCreate()) return false;
  finished_ = true;
  // Copies: the window's callback may end this sheet.
  const std::string name = name_.get(), abbreviation = abbreviation_.get();
  // A toggle left on when locating is impossible hands over false: toggle true with canLocate_
  // false gives false.
  const bool locate = locateFromSelection_.get() && canLocate_;
  if (auto onCreate = callbacks_.onCreate) onCreate(name, abbreviation, locate);
  return true;
}

void NewRepositorySheetModel::cancel() {
  if (finished_) return;
  finished_ = true;
  if (auto onCancel = callbacks_.onCancel) onCancel();
}

}  // namespace orvale::app
