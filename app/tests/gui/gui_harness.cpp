#include "gui_harness.hpp"

#include <gtk/gtk.h>

namespace orvale::app::gui {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void settle(std::chrono::milliseconds duration) {
  waitUntil([] { return false; }, duration);
}

bool waitForPaint(GtkWidget* widget, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // A frame clock belongs to a realized surface; a widget only draws once it is mapped and sized.
  if (!waitUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; }, left()))
    return false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  g_object_ref(clock);
  // Layout runs before paint in every frame, so a frame that started after the change has both
  // allocated and drawn it; the queued draw makes sure such a frame comes even when nothing else
  // asks for one.
  int painted = 0;
  const gulong handler =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
  gtk_widget_queue_draw(widget);
  const bool done = waitUntil([&] { return painted > 0; }, left());
  g_signal_handler_disconnect(clock, handler);
  g_object_unref(clock);
  return done;
}

std::string evaluate(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::string value;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* outcome = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          outcome->value = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          outcome->value = std::string("error: ") + (error ? error->message : "unknown");
          g_clear_error(&error);
        }
        outcome->done = true;
      },
      &outcome);
  waitUntil([&] { return outcome.done; });
  return outcome.value;
}

bool waitForPage(WebKitWebView* view, const std::string& prefix) {
  return waitUntil([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string(uri).starts_with(prefix) && !webkit_web_view_is_loading(view);
  });
}

namespace {

// The widget as drawn now, or null while it has no size or has not been drawn yet.
GdkTexture* renderWidget(GtkWidget* widget) {
  const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0 || !gtk_widget_get_mapped(widget)) return nullptr;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  GdkTexture* texture = nullptr;
  if (node) {
    texture = gsk_renderer_render_texture(gtk_native_get_renderer(gtk_widget_get_native(widget)), node, nullptr);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return texture;
}

}  // namespace

bool saveScreenshot(GtkWidget* widget, const std::filesystem::path& file) {
  // On a loaded machine the window may not have laid out what changed last: the picture is taken
  // once a frame after the change has been drawn. A widget laid out anew in that very frame may
  // render nothing yet; the next frame is taken then.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  GdkTexture* texture = nullptr;
  while (!texture) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitForPaint(widget, left)) return false;
    texture = renderWidget(widget);
  }
  std::filesystem::create_directories(file.parent_path());
  const bool saved = gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
  return saved;
}

void removeFolder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  waitUntil(
      [&] {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        return !error;
      },
      std::chrono::seconds(10));
}

std::vector<std::string> shownLabels(GtkWidget* widget) {
  std::vector<std::string> texts;
  if (!gtk_widget_get_visible(widget) || !gtk_widget_get_child_visible(widget)) return texts;
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    for (auto& text : shownLabels(child)) texts.push_back(std::move(text));
  return texts;
}

std::filesystem::path artefactsDirectory() {
  if (const char* dir = g_getenv("ORVALE_TEST_ARTEFACTS")) return dir;
  return std::filesystem::current_path() / "test-artefacts";
}

}  // namespace orvale::app::gui
