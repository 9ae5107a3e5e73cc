// A GDAL file system that hands each call on to another once it has passed a check.
#pragma once

#include <cpl_vsi_virtual.h>

#include <cstdint>

namespace kel_parsers::confinement {

// What a call to a file system would do with its path.
enum class FileUse : std::uint8_t {
  Read,    // open for reading
  Write,   // open for writing, creating or appending
  Stat,    // look up a path's attributes
  List,    // list a folder
  Change,  // remove, rename or make a path
  Ask,     // ask what the file system supports at a path (free space, sparse files, writes)
};

// Every call whose path passes goes to `inner`, unchanged; every other fails as on a missing file
// (errno ENOENT, GDAL's error set where the caller asks for it). GDAL keeps the file system it
// is given for the life of the process, and `inner` must live as long.
class FilteredFileSystem : public VSIFilesystemHandler {
 public:
  explicit FilteredFileSystem(VSIFilesystemHandler* inner) : inner_(inner) {}

  VSIVirtualHandle* Open(const char* path, const char* access, bool set_error,
                         CSLConstList options) override;
  int Stat(const char* path, VSIStatBufL* info, int flags) override;
  int Unlink(const char* path) override;
  int Rename(const char* from, const char* to) override;
  int Mkdir(const char* path, long mode) override;
  int Rmdir(const char* path) override;
  char** ReadDirEx(const char* path, int most) override;
  VSIDIR* OpenDir(const char* path, int depth, const char* const* options) override;
  GIntBig GetDiskFreeSpace(const char* path) override;
  int SupportsSparseFiles(const char* path) override;
  bool IsLocal(const char* path) override;
  bool SupportsSequentialWrite(const char* path, bool local_temporary) override;
  bool SupportsRandomWrite(const char* path, bool local_temporary) override;

 protected:
  // Whether the call may go on; `path` may be null.
  virtual bool passes(const char* path, FileUse use) = 0;

 private:
  bool refuses(const char* path, FileUse use);

  VSIFilesystemHandler* inner_;
};

}  // namespace kel_parsers::confinement
