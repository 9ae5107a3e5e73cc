// Main-thread hand-off through the default GLib main context.
#include "quenby/shell/main_thread.hpp"

#include <glib.h>

namespace quenby {

void run_on_main_thread(std::function<void()> work) {
  GMainContext* main_context = g_main_context_default();
  if (g_main_context_is_owner(main_context)) {
    work();
    return;
  }
  // Not g_main_context_invoke: while no loop runs the context (between iterations, before the
  // window's loop starts, after it ended), that runs the work at once on the calling thread.
  auto* payload = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      payload, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main_context);
  g_source_unref(source);
}

}  // namespace quenby
