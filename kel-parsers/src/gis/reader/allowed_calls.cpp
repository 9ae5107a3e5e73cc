// Found by tracing the reader through real listings and imports of every format it reads. The
// reader holds no descriptor but its socket, the standard ones and the files its import handed
// it, and it can open none (openat is not allowed), so calls on a descriptor need no check of
// which one it is.
#include "allowed_calls.hpp"

#include <fcntl.h>
#include <seccomp.h>

#include "kel_helper/sanitizers.hpp"
#include "reader_process/protocol.hpp"

namespace kel_parsers::gis_reader {

std::vector<reader_process::child::AllowedCall> gis_reader_calls() {
  std::vector<reader_process::child::AllowedCall> calls = {
      // The import's answers, which bring the files' descriptors.
      {SCMP_SYS(recvmsg), {reader_process::child::first_is(reader_process::kSocketDescriptor)}},
      // The handed files, through GDAL's file layer and SQLite.
      {SCMP_SYS(read)},
      {SCMP_SYS(pread64)},
      {SCMP_SYS(lseek)},
      {SCMP_SYS(fstat)},
      // The C library's fstat: by descriptor only. A path given with the flag is still looked
      // up, which tells whether something is there but reads nothing of it.
      {SCMP_SYS(newfstatat), {SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH)}},
      {SCMP_SYS(fcntl)},
      // Answers GDAL and SQLite ask of the system: processors, memory limits, randomness.
      {SCMP_SYS(sched_getaffinity)},
      {SCMP_SYS(prlimit64)},
      {SCMP_SYS(getrlimit)},
      {SCMP_SYS(sysinfo)},
      {SCMP_SYS(getrandom)},
      {SCMP_SYS(getcwd)},
      {SCMP_SYS(gettimeofday)},
      {SCMP_SYS(time)},
      {SCMP_SYS(getuid)},
      {SCMP_SYS(geteuid)},
#ifdef KQ_GIS_READER_PROBES
      // The test build's readers that send and then never end wait.
      {SCMP_SYS(pause)},
#endif
  };
  if (kel_helper::kAddressSanitizer) {
    // The sanitizers' check of an object's dynamic type asks whether its memory is readable by
    // writing it into a pipe of their own: the test builds' readers are C++ through and through.
    calls.push_back({SCMP_SYS(pipe2)});
    calls.push_back({SCMP_SYS(pipe)});
    calls.push_back({SCMP_SYS(write)});
  }
  return calls;
}

}  // namespace kel_parsers::gis_reader
