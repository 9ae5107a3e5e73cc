/* A shared library that is no HDF5 plugin: loading it at all creates the file that the
 * environment variable KQ_PLUGIN_MARKER names, so a test can tell whether anything loaded it. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void mark_loaded(void) {
  const char* marker = getenv("KQ_PLUGIN_MARKER");
  if (marker == NULL) return;
  const int descriptor = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor >= 0) close(descriptor);
}
