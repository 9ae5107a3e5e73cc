// What a temporary file that cannot be written tells the user to do: make room in the folder, or
// pick another, where the folder lacks room; raise the limit, where the process's file-size limit
// is what stands in the way, since no folder has room beyond it.
#include "kel_parsers/lib/temporary_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kel_parsers {
namespace {

TEST(TemporaryFileText, TheAdviceFitsWhatRefusedTheFile) {
  using Step = TemporaryFileError::Step;
  struct Case {
    TemporaryFileError error;
    std::string text;
  };
  const Case cases[] = {
      {{Step::Write, ENOSPC, "/scratch", 7'600'000'000},
       "Not enough room in /scratch for a temporary file of 7.6 GB: No space left on device (os "
       "error 28). Free space there, or set TMPDIR to a folder with more room."},
      {{Step::Write, EDQUOT, "/home/me/tmp", 512'000'000},
       "Not enough room in /home/me/tmp for a temporary file of 512.0 MB: Disk quota exceeded (os "
       "error 122). Free space there, or set TMPDIR to a folder with more room."},
      // A file system whose files cannot grow that large.
      {{Step::Write, EFBIG, "/media/stick", 5'000'000'000},
       "Not enough room in /media/stick for a temporary file of 5.0 GB: File too large (os error "
       "27). Free space there, or set TMPDIR to a folder with more room."},
      {{Step::Write, EFBIG, "/scratch", 7'600'000'000, 1'073'741'824},
       "A temporary file of 7.6 GB would pass the file-size limit of 1.1 GB set on this program (a "
       "shell's `ulimit -f`): raise that limit and start the program again; a TMPDIR elsewhere "
       "does not help."},
      {{Step::Write, EFBIG, "/scratch", 5640, 4096},
       "A temporary file of 5640 bytes would pass the file-size limit of 4096 bytes set on this "
       "program (a shell's `ulimit -f`): raise that limit and start the program again; a TMPDIR "
       "elsewhere does not help."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_text(c.error), c.text);
  }
}

}  // namespace
}  // namespace kel_parsers
