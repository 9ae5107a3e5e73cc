// Kel Quenby: the desktop application that mass-imports profiles into a Kel server.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "quenby/shell/embedded_assets.hpp"
#include "quenby/shell/gtk_dialogs.hpp"
#include "quenby/shell/shell.hpp"
#include "quenby/shell/stderr_log.hpp"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while running the application: cannot open a display\n";
    return EXIT_FAILURE;
  }
  quenby::log_to_standard_error();
  static quenby::GtkDialogs dialogs;
  auto shell = quenby::Shell::create(dialogs, quenby::assets::embedded_assets());
  if (!shell) {
    std::cerr << "error while running the application: " << shell.error().text << "\n";
    return EXIT_FAILURE;
  }
  dialogs.set_parent((*shell)->window());
  (*shell)->run();
  // Closing the window ends the process at once; command tasks still running (an
  // upload, say) end with it rather than holding the process open.
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}
