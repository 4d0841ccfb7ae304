// The anchor of the start-up benchmark: the least a WebKitGTK program does to show a page.
// Exits as soon as the first load has finished.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <string>

#include "arguments.hpp"

int main(int argc, char** argv) {
  orvale::bench::Arguments arguments(argc, argv, "URL");
  const std::string url = arguments.text();
  arguments.end();
  gtk_init();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) std::exit(0);
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_window_present(GTK_WINDOW(window));
  while (true) g_main_context_iteration(nullptr, TRUE);
}
