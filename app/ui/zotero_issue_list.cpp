#include "ui/zotero_issue_list.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

#include "zotero_import/zotero_issue_splices.hpp"

namespace orvale::app {

// The identifiers of the rows as a list model whose items (string objects) are made only when
// asked for: a list of thousands costs no object per row. (The interface is named first so it is
// added to the class as the class is made.)
class ZoteroIssueList::Identifiers : public Gio::ListModel, public Glib::Object {
 public:
  static Glib::RefPtr<Identifiers> create() { return Glib::make_refptr_for_instance(new Identifiers()); }

  guint size() const { return static_cast<guint>(ids_.size()); }
  // `rows` is the new list the splice comes from.
  void splice(const ZoteroIssueSplice& splice, const std::vector<ZoteroIssueRow>& rows) {
    const auto at = ids_.begin() + static_cast<std::ptrdiff_t>(splice.position);
    ids_.erase(at, at + static_cast<std::ptrdiff_t>(splice.removed));
    std::vector<std::string> inserted;
    inserted.reserve(splice.inserted);
    for (std::size_t i = 0; i < splice.inserted; ++i) inserted.push_back(rows[splice.position + i].id);
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(splice.position), inserted.begin(), inserted.end());
    items_changed(static_cast<guint>(splice.position), static_cast<guint>(splice.removed),
                  static_cast<guint>(splice.inserted));
  }

 protected:
  GType get_item_type_vfunc() override { return GTK_TYPE_STRING_OBJECT; }
  guint get_n_items_vfunc() override { return size(); }
  gpointer get_item_vfunc(guint position) override {
    return position < ids_.size() ? gtk_string_object_new(ids_[position].c_str()) : nullptr;
  }

 private:
  Identifiers() : Glib::ObjectBase(typeid(Identifiers)) {}
  std::vector<std::string> ids_;
};

Gtk::Label* zoteroPlainLabel(std::initializer_list<const char*> classes) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_halign(Gtk::Align::START);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  for (const char* c : classes) label->add_css_class(c);
  return label;
}

namespace {

// A row's widgets are made once per row on screen and handed from issue to issue as the list
// scrolls: the box holds the symbol and a column of the name, parent, reason and advice labels.
Gtk::Widget* makeIssueRow() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto* symbol = Gtk::make_managed<Gtk::Image>();
  symbol->set_size_request(20, -1);
  symbol->set_valign(Gtk::Align::START);
  symbol->add_css_class("zotero-attention");
  box->append(*symbol);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  text->set_hexpand(true);
  auto* name = zoteroPlainLabel({"zotero-callout", "zotero-issue-name"});
  name->set_selectable(true);
  auto* parent = zoteroPlainLabel({"caption", "dim-label"});
  parent->set_lines(2);
  parent->set_ellipsize(Pango::EllipsizeMode::END);
  for (auto* label :
       {name, parent, zoteroPlainLabel({"zotero-callout", "dim-label"}), zoteroPlainLabel({"caption", "dim-label"})}) {
    label->set_halign(Gtk::Align::FILL);  // wrapped at the row's width, not at a guessed one
    text->append(*label);
  }
  box->append(*text);
  return box;
}

void bindIssueRow(Gtk::Widget& row, const ZoteroIssueRow& issue) {
  auto* symbol = dynamic_cast<Gtk::Image*>(row.get_first_child());
  symbol->set_from_icon_name(issue.missingSymbol ? "document-open-recent-symbolic" : "dialog-warning-symbolic");
  auto* name = dynamic_cast<Gtk::Label*>(symbol->get_next_sibling()->get_first_child());
  auto* parent = dynamic_cast<Gtk::Label*>(name->get_next_sibling());
  auto* reason = dynamic_cast<Gtk::Label*>(parent->get_next_sibling());
  auto* advice = dynamic_cast<Gtk::Label*>(reason->get_next_sibling());
  name->set_text(issue.filename);
  parent->set_visible(issue.parentLine.has_value());
  parent->set_text(issue.parentLine.value_or(""));
  reason->set_text(issue.reason);
  advice->set_text(issue.advice);
}

}  // namespace

ZoteroIssueList::ZoteroIssueList() : ids_(Identifiers::create()), revealed_(Gtk::SliceListModel::create(ids_, 0, 0)) {}

ZoteroIssueList::~ZoteroIssueList() {
  for (auto& handler : handlers_) handler.disconnect();
  if (view_ && revealing_) view_->remove_tick_callback(tick_);
}

void ZoteroIssueList::show(std::vector<ZoteroIssueRow> rows) {
  const auto splices = zoteroIssueSplices(shown_, rows);
  if (splices.empty()) return;
  // The rows are in place before the model changes: a view may bind a row while it does.
  positions_.clear();
  shown_ = std::move(rows);
  positions_.reserve(shown_.size());
  for (std::size_t i = 0; i < shown_.size(); ++i) positions_.emplace(shown_[i].id, i);
  for (const auto& splice : splices) ids_->splice(splice, shown_);
  // Fewer rows never wait for a frame; more are revealed as frames pass.
  revealed_->set_size(std::min(revealed_->get_size(), ids_->size()));
  revealOnFrames();
}

void ZoteroIssueList::revealOnFrames() {
  if (!view_ || revealing_ || revealed_->get_size() >= ids_->size()) return;
  revealing_ = true;
  tick_ = view_->add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const guint all = ids_->size();
    const guint next = revealed_->get_size() + kRowsPerFrame;
    revealed_->set_size(next > kWidgetPool ? all : std::min(all, next));
    revealing_ = revealed_->get_size() < all;
    return revealing_;
  });
}

const ZoteroIssueRow* ZoteroIssueList::row(const std::string& id) const {
  auto found = positions_.find(id);
  return found == positions_.end() ? nullptr : &shown_[found->second];
}

Gtk::ListView* ZoteroIssueList::makeView() {
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_activatable(false);
    item->set_selectable(false);
    item->set_child(*makeIssueRow());
  });
  handlers_.push_back(factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto id = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    const ZoteroIssueRow* issue = id ? row(id->get_string()) : nullptr;
    if (issue && item->get_child()) bindIssueRow(*item->get_child(), *issue);
  }));
  auto* view = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(revealed_), factory);
  view->set_show_separators(true);
  view->add_css_class("zotero-issue-list");
  // A view that goes takes its tick callback with it.
  view_ = view;
  revealing_ = false;
  handlers_.push_back(view->signal_destroy().connect([this, view] {
    if (view_ != view) return;
    view_ = nullptr;
    revealing_ = false;
  }));
  revealOnFrames();
  return view;
}

}  // namespace orvale::app
