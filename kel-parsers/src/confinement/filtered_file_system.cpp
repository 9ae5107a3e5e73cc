// A GDAL file system that checks each call before handing it on.
#include "kel_parsers/confinement/filtered_file_system.hpp"

#include <cpl_vsi_error.h>

#include <cerrno>
#include <cstring>

namespace kel_parsers::confinement {
namespace {
FileUse open_use(const char* access) {
  return access != nullptr && std::strpbrk(access, "wa+") == nullptr ? FileUse::Read
                                                                     : FileUse::Write;
}
}  // namespace

bool FilteredFileSystem::refuses(const char* path, FileUse use) {
  if (passes(path, use)) return false;
  errno = ENOENT;
  return true;
}

VSIVirtualHandle* FilteredFileSystem::Open(const char* path, const char* access, bool set_error,
                                           CSLConstList options) {
  if (refuses(path, open_use(access))) {
    if (set_error) VSIError(VSIE_FileError, "%s: outside the files opened for reading", path);
    return nullptr;
  }
  return inner_->Open(path, access, set_error, options);
}

int FilteredFileSystem::Stat(const char* path, VSIStatBufL* info, int flags) {
  return refuses(path, FileUse::Stat) ? -1 : inner_->Stat(path, info, flags);
}

int FilteredFileSystem::Unlink(const char* path) {
  return refuses(path, FileUse::Change) ? -1 : inner_->Unlink(path);
}

int FilteredFileSystem::Rename(const char* from, const char* to) {
  return refuses(from, FileUse::Change) || refuses(to, FileUse::Change) ? -1
                                                                        : inner_->Rename(from, to);
}

int FilteredFileSystem::Mkdir(const char* path, long mode) {
  return refuses(path, FileUse::Change) ? -1 : inner_->Mkdir(path, mode);
}

int FilteredFileSystem::Rmdir(const char* path) {
  return refuses(path, FileUse::Change) ? -1 : inner_->Rmdir(path);
}

char** FilteredFileSystem::ReadDirEx(const char* path, int most) {
  return refuses(path, FileUse::List) ? nullptr : inner_->ReadDirEx(path, most);
}

VSIDIR* FilteredFileSystem::OpenDir(const char* path, int depth, const char* const* options) {
  return refuses(path, FileUse::List) ? nullptr : inner_->OpenDir(path, depth, options);
}

GIntBig FilteredFileSystem::GetDiskFreeSpace(const char* path) {
  return refuses(path, FileUse::Ask) ? -1 : inner_->GetDiskFreeSpace(path);
}

int FilteredFileSystem::SupportsSparseFiles(const char* path) {
  return refuses(path, FileUse::Ask) ? FALSE : inner_->SupportsSparseFiles(path);
}

bool FilteredFileSystem::IsLocal(const char* path) {
  return inner_->IsLocal(path);
}

bool FilteredFileSystem::SupportsSequentialWrite(const char* path, bool local_temporary) {
  return !refuses(path, FileUse::Ask) && inner_->SupportsSequentialWrite(path, local_temporary);
}

bool FilteredFileSystem::SupportsRandomWrite(const char* path, bool local_temporary) {
  return !refuses(path, FileUse::Ask) && inner_->SupportsRandomWrite(path, local_temporary);
}

}  // namespace kel_parsers::confinement
