// kel-gis-reader: GDAL, and with it SQLite, GEOS and PROJ, reading one file's content for one
// import, in a process of its own that the kernel bounds: a file whose stored SQL or geometry
// makes the libraries loop, grow or crash ends this process only, within its processor time and
// memory, and the import names the file.
//
// Started by an importing process as `kel-gis-reader <its pid>` with its socket at
// kSocketDescriptor: the program sets up the libraries and becomes that process's fork server,
// which starts one reader per piece of work. A reader confines itself before it reads a byte of
// any file, then does its work on the files its import hands it, and ends.
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <new>
#include <string_view>

#include "allowed_calls.hpp"
#include "library_setup.hpp"
#include "reader_process/child/confinement.hpp"
#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/fork_server.hpp"
#include "wire/gis_protocol.hpp"
#include "work_session.hpp"

namespace kel_parsers::gis_reader {
namespace {

namespace child = reader_process::child;
namespace exit_status = reader_process::child::exit_status;

// Whether the test build was started under a name ending in `suffix`, which asks it to behave as
// the suffix says; the release build never is.
bool test_build_named([[maybe_unused]] std::string_view program,
                      [[maybe_unused]] std::string_view suffix) {
#ifdef KQ_GIS_READER_PROBES
  return program.ends_with(suffix);
#else
  return false;
#endif
}

bool parse_number(std::string_view text, long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// An allocation the reader's memory limit refused: the reader ends at once, with the status that
// tells its import so, rather than leaving GDAL to carry on without the memory it asked for.
void out_of_memory() {
  _exit(kOutOfMemoryStatus);
}

}  // namespace
}  // namespace kel_parsers::gis_reader

int main(int argc, char** argv) {
  using namespace kel_parsers::gis_reader;
  long parent = 0;
  if (argc != 2 || !parse_number(argv[1], parent)) return exit_status::kUsage;
  if (!child::end_with_parent(parent)) return exit_status::kOrphaned;
  if (!set_up_libraries()) return exit_status::kNoLibrary;
  const bool filtered = !test_build_named(argv[0], "-unfiltered");
  const auto started = child::serve_starts(kNames, test_build_named(argv[0], "-ends-after-start"));
  // A reader now, whose parent is the importing process; the kernel cleared its end-with-parent
  // request in the clone.
  if (!child::end_with_parent(parent)) _exit(exit_status::kOrphaned);
  std::set_new_handler(out_of_memory);
  set_gdal_out_of_memory_handler(out_of_memory);
  const child::ChildLimits limits{started.memory_bytes, started.processor_seconds,
                                  kMostDescriptors};
  if (child::confine(limits, gis_reader_calls(), filtered) != 0) _exit(exit_status::kNotConfined);
  serve_work();
}
