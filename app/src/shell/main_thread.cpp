// Main-thread hand-off through the default GLib main context.
#include "quenby/shell/main_thread.hpp"

#include <glib.h>

namespace quenby {

void run_on_main_thread(std::function<void()> work) {
  auto* payload = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      payload, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quenby
