#include "ui/triage_grid.hpp"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "ui/triage_grid_style.hpp"

namespace orvale::app {

namespace {
constexpr int kGridPaddingH = 16;
// The list's item: rows are told apart by position; the list wants a distinct object for each.
class TriageGridRowItem : public Glib::Object {
 public:
  static Glib::RefPtr<Glib::Object> create() {
    return Glib::make_refptr_for_instance<Glib::Object>(new TriageGridRowItem());
  }
};
// Cells this far above or below the viewport load their thumbnails before they scroll in.
constexpr double kPreloadPages = 1;
constexpr int kGridPaddingV = 12;
constexpr int kItemSpacing = 14;
}  // namespace

// One row of the list: a session header or a line of cells. Widgets are recycled, so a row
// widget holds both and shows the one its row needs.
class TriageGridRowWidget : public Gtk::Box {
 public:
  explicit TriageGridRowWidget(TriageGrid& grid)
      : Gtk::Box(Gtk::Orientation::VERTICAL), grid_(grid), header_(*grid.model_) {
    set_margin_start(kGridPaddingH);
    set_margin_end(kGridPaddingH);
    append(header_);
    cells_.set_homogeneous(true);
    cells_.set_spacing(static_cast<int>(kTriageGridSpacing));
    append(cells_);
  }
  ~TriageGridRowWidget() override { grid_.rowUnbound(this); }

  void bind(std::size_t position) {
    const auto& rows = grid_.layout().rows;
    const auto& sections = grid_.model_->displaySections().get();
    if (position >= rows.size() || rows[position].section >= sections.size()) return unbind();
    row_ = rows[position];
    position_ = position;
    bound_ = true;
    const bool header = row_.kind == TriageGridRow::Kind::header;
    const bool firstOfSection = position == 0 || rows[position - 1].section != row_.section;
    set_margin_top(position == 0              ? kGridPaddingV
                   : header || firstOfSection ? kItemSpacing
                                              : static_cast<int>(kTriageGridSpacing));
    set_margin_bottom(position + 1 == rows.size() ? kGridPaddingV : 0);
    header_.set_visible(header);
    cells_.set_visible(!header);
    if (header) {
      header_.show(sections[row_.section], row_.showsRepositoryTitle);
      for (auto* cell : cells) cell->unbind();
    } else {
      bindCells();
    }
    grid_.rowBound(this);
  }

  void unbind() {
    bound_ = false;
    for (auto* cell : cells) cell->unbind();
    grid_.rowUnbound(this);
  }

  // Every column holds a slot, so a short last row keeps the others' column width.
  void bindCells() {
    const auto& model = *grid_.model_;
    const auto& displayed = model.displayedAssets().get();
    const auto& selection = model.selection().get();
    const auto columns = static_cast<std::size_t>(grid_.layout().columns.count);
    while (cells.size() < columns) {
      auto* cell = Gtk::make_managed<AssetCell>(grid_.services_);
      cells.push_back(cell);
      cells_.append(*cell);
    }
    while (cells.size() > columns) {
      cells_.remove(*cells.back());
      cells.pop_back();
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const auto index = row_.firstDisplayIndex + static_cast<std::int64_t>(c);
      auto* cell = cells[c];
      if (static_cast<std::int64_t>(c) >= row_.count || index < 0 ||
          index >= static_cast<std::int64_t>(displayed.size())) {
        cell->unbind();
        cell->set_opacity(0);
        cell->set_can_target(false);
        continue;
      }
      const auto& asset = displayed[static_cast<std::size_t>(index)];
      cell->set_opacity(1);
      cell->set_can_target(true);
      cell->bind({.asset = asset,
                  .displayIndex = index,
                  .edge = model.thumbnailEdge().get(),
                  .refreshToken = model.thumbnailRefreshToken().get(),
                  .selected = selection.contains(asset.localIdentifier),
                  .canMerge = model.mergeableBoundary(index)});
    }
  }

  void setNearViewport(bool near) {
    for (auto* cell : cells) cell->setNearViewport(near && cell->isBound());
  }

  bool isBound() const { return bound_; }
  const TriageGridRow& row() const { return row_; }
  std::size_t position() const { return position_; }
  SessionHeader& header() { return header_; }
  std::vector<AssetCell*> cells;

 private:
  TriageGrid& grid_;
  SessionHeader header_;
  Gtk::Box cells_{Gtk::Orientation::HORIZONTAL};
  TriageGridRow row_;
  std::size_t position_ = 0;
  bool bound_ = false;
};

TriageGrid::TriageGrid(std::shared_ptr<LibrarySelectionModel> model,
                       std::shared_ptr<photos::ThumbnailLoader> thumbnails,
                       std::shared_ptr<photos::PhotoRotationService> rotation, std::stop_token quit)
    : model_(std::move(model)),
      services_(model_, std::move(thumbnails), std::move(rotation), std::move(quit)),
      pinned_(*model_) {
  installTriageGridStylesheet();
  set_hexpand(true);
  set_vexpand(true);

  emptyTitle_.add_css_class("triage-empty-title");
  emptyHint_.add_css_class("triage-secondary");
  emptyHint_.set_justify(Gtk::Justification::CENTER);
  emptyHint_.set_wrap(true);
  empty_.append(emptyTitle_);
  empty_.append(emptyHint_);
  empty_.set_margin_top(40);
  empty_.set_margin_bottom(40);
  empty_.set_hexpand(true);
  empty_.set_halign(Gtk::Align::FILL);
  content_.append(empty_);

  rows_ = Gio::ListStore<Glib::Object>::create();
  auto factory = Gtk::SignalListItemFactory::create();
  factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
    item->set_activatable(false);
    item->set_selectable(false);
    item->set_child(*Gtk::make_managed<TriageGridRowWidget>(*this));
  });
  factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<TriageGridRowWidget*>(item->get_child())) row->bind(item->get_position());
  });
  factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    if (auto* row = dynamic_cast<TriageGridRowWidget*>(item->get_child())) row->unbind();
  });
  list_.set_model(Gtk::NoSelection::create(rows_));
  list_.set_factory(factory);
  list_.add_css_class("triage-grid");
  scroller_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::AUTOMATIC);
  scroller_.set_child(list_);
  scroller_.set_vexpand(true);
  content_.append(scroller_);
  set_child(content_);

  pinned_.set_valign(Gtk::Align::START);
  // Level with the viewport's top edge, where a row's own header is as it scrolls under it.
  pinned_.set_margin_top(0);
  pinned_.set_margin_start(kGridPaddingH);
  pinned_.set_margin_end(kGridPaddingH);
  pinned_.set_visible(false);
  add_overlay(pinned_);

  connections_.add(scroller_.get_vadjustment()->signal_value_changed().connect([this] { scheduleViewportUpdate(); }));
  connections_.add(scroller_.get_vadjustment()->signal_changed().connect([this] { scheduleViewportUpdate(); }));
  // The rows cannot be rebuilt inside the allocation that changed the width: after it.
  scroller_.widthChanged = [this](int width) {
    connections_.add(Glib::signal_idle().connect([this, width] {
      widthChanged(width);
      return false;
    }));
  };
  connections_.add(model_->displaySections().changed().connect([this](const auto&) { rebuild(); }));
  connections_.add(model_->showsRepositoryHeaders().changed().connect([this](const auto&) { rebuild(); }));
  connections_.add(model_->hasFetched().changed().connect([this](const auto&) { updateVisibility(); }));
  connections_.add(model_->displayedAssets().changed().connect([this](const auto&) { updateVisibility(); }));
  connections_.add(model_->hidesUnmatched().changed().connect([this](const auto&) { updateVisibility(); }));
  connections_.add(model_->hasLocatedTargets().changed().connect([this](const auto&) { updateVisibility(); }));
  connections_.add(model_->thumbnailEdge().changed().connect([this](const auto&) { edgeChanged(); }));
  connections_.add(model_->thumbnailRefreshToken().changed().connect([this](const base::UUID& token) {
    for (auto* cell : boundCells()) cell->update(model_->thumbnailEdge().get(), token);
  }));
  connections_.add(model_->selection().changed().connect([this](const std::unordered_set<std::string>& selected) {
    for (auto* cell : boundCells()) cell->setSelected(selected.contains(cell->inputs().asset.localIdentifier));
  }));
  rebuild();
  updateVisibility();
}

TriageGrid::~TriageGrid() { viewportPaint_.disconnect(); }

void TriageGridScroller::size_allocate_vfunc(int width, int height, int baseline) {
  Gtk::ScrolledWindow::size_allocate_vfunc(width, height, baseline);
  if (width == width_) return;
  width_ = width;
  if (widthChanged) widthChanged(width);
}

void TriageGrid::rebuild() {
  // Laid out for the width last allocated: the widget's own reads nothing while the empty state
  // hides the scrolling area, and a grid shown again at the same width is not told it again.
  const auto& layout = sizing_.relayout(model_->displaySections().get(), model_->showsRepositoryHeaders().get(),
                                        model_->thumbnailEdge().get());
  std::vector<Glib::RefPtr<Glib::Object>> items;
  items.reserve(layout.rows.size());
  for (std::size_t i = 0; i < layout.rows.size(); ++i) items.push_back(TriageGridRowItem::create());
  rows_->remove_all();
  rows_->splice(0, 0, items);
  scheduleViewportUpdate();
}

void TriageGrid::widthChanged(int scrollerWidth) {
  const double width = static_cast<double>(scrollerWidth) - 2 * kGridPaddingH;
  if (sizing_.allocated(width, model_->thumbnailEdge().get()) == TriageGridSizing::Change::columns) rebuild();
}

void TriageGrid::edgeChanged() {
  if (sizing_.edgeChanged(model_->thumbnailEdge().get()) == TriageGridSizing::Change::columns) return rebuild();
  for (auto* cell : boundCells()) cell->update(model_->thumbnailEdge().get(), model_->thumbnailRefreshToken().get());
}

void TriageGrid::updateVisibility() {
  const bool fetched = model_->hasFetched().get();
  const bool nothing = model_->displayedAssets().get().empty();
  empty_.set_visible(fetched && nothing);
  scroller_.set_visible(!nothing);
  if (!nothing) return;
  pinned_.set_visible(false);
  emptyHint_.set_text(model_->hidesUnmatched().get() && model_->hasLocatedTargets().get()
                          ? "Nothing here falls within the radius of a located repository. Widen the radius or "
                            "turn off \u201cLocated only\u201d."
                          : "Widen the time window, or everything here may already be imported.");
}

void TriageGrid::scheduleViewportUpdate() {
  if (viewportTick_ || viewportPaint_.connected()) return;
  // Rows take their new places in the layout of the next frame, after its ticks: read them as it
  // paints. Read earlier, a row bound in the last layout still stands where its widget stood before.
  viewportTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    viewportTick_ = 0;
    viewportPaint_ = clock->signal_paint().connect([this] {
      viewportPaint_.disconnect();
      updateViewport();
    });
    clock->request_phase(Gdk::FrameClock::Phase::PAINT);
    return false;
  });
}

void TriageGrid::updateViewport() {
  // The row that covers the viewport's top edge, or failing that the highest one below it; rows
  // near the viewport load their cells' thumbnails, the others stop. Loads queue in order, so the
  // rows in view queue theirs before the rows above and below.
  const double page = scroller_.get_height();
  const TriageGridRowWidget* top = nullptr;
  double topY = 0;
  std::vector<TriageGridRowWidget*> preloading;
  for (auto* row : bound_) {
    double x = 0, y = 0;
    if (!row->isBound() || !row->get_mapped() || !row->translate_coordinates(scroller_, 0, 0, x, y)) {
      row->setNearViewport(false);
      continue;
    }
    const double bottom = y + row->get_height() + row->get_margin_bottom();
    if (bottom > 0 && y < page) {
      row->setNearViewport(true);
    } else if (bottom > -kPreloadPages * page && y < (1 + kPreloadPages) * page) {
      preloading.push_back(row);
    } else {
      row->setNearViewport(false);
    }
    if (bottom <= 0) continue;
    if (!top || y < topY) {
      top = row;
      topY = y;
    }
  }
  for (auto* row : preloading) row->setNearViewport(true);
  const auto& sections = model_->displaySections().get();
  if (scroller_.get_vadjustment()->get_value() <= 0 || !scroller_.get_visible() || sections.empty()) {
    pinned_.set_visible(false);
    return;
  }
  if (!top || top->row().section >= sections.size()) return;
  // While the section's own header stands whole below the top edge it is the one to read: a copy
  // pinned over it would show it twice. Once its top has gone under the edge the pinned copy,
  // drawn from the edge down, covers all that is left of it.
  for (auto* row : bound_) {
    if (!row->isBound() || !row->get_mapped() || row->row().kind != TriageGridRow::Kind::header ||
        row->row().section != top->row().section)
      continue;
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(GTK_WIDGET(row->header().gobj()), GTK_WIDGET(scroller_.gobj()), &bounds) &&
        bounds.origin.y >= 0) {
      pinned_.set_visible(false);
      return;
    }
  }
  const auto& section = sections[top->row().section];
  // Compared whole: rows that an import or a new window took out keep the section's id but not
  // its count.
  if (!pinned_.get_visible() || !(pinned_.section() == section)) {
    bool title = false;
    for (const auto& row : layout().rows) {
      if (row.kind == TriageGridRow::Kind::header && row.section == top->row().section) {
        title = row.showsRepositoryTitle;
        break;
      }
    }
    pinned_.show(section, title);
  }
  pinned_.set_visible(true);
}

void TriageGrid::scrollToRow(std::size_t row) {
  if (row < layout().rows.size())
    list_.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(row)));
}

SessionHeader* TriageGrid::pinnedHeader() { return pinned_.get_visible() ? &pinned_ : nullptr; }

std::vector<AssetCell*> TriageGrid::boundCells() const {
  std::vector<AssetCell*> cells;
  for (auto* row : bound_) {
    if (!row->isBound() || row->row().kind != TriageGridRow::Kind::cells) continue;
    for (auto* cell : row->cells)
      if (cell->isBound()) cells.push_back(cell);
  }
  return cells;
}

std::vector<SessionHeader*> TriageGrid::boundHeaders() const {
  std::vector<SessionHeader*> headers;
  for (auto* row : bound_)
    if (row->isBound() && row->row().kind == TriageGridRow::Kind::header) headers.push_back(&row->header());
  return headers;
}

std::size_t TriageGrid::loadingCellCount() const {
  auto cells = boundCells();
  return static_cast<std::size_t>(
      std::count_if(cells.begin(), cells.end(), [](auto* c) { return c->isNearViewport(); }));
}

AssetCell* TriageGrid::boundCell(std::int64_t displayIndex) const {
  for (auto* cell : boundCells())
    if (cell->inputs().displayIndex == displayIndex) return cell;
  return nullptr;
}

}  // namespace orvale::app
