// A minimal read-only SQLite VFS over one file's bytes: no locks (nothing writes it), no journal
// (SQLite asks whether one exists and is told no), and the randomness, sleep and time of the
// system's own VFS.
#include "proj_database.hpp"

#include <proj.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/confinement/proj_confinement.hpp"

namespace kel_parsers::gis_reader {
namespace {

constexpr const char* kVfsName = "kel-proj-database";

struct Database {
  std::string path;
  std::vector<char> bytes;
};

Database& database() {
  static auto* const held = new Database;  // PROJ may read it until the process ends
  return *held;
}

struct MemoryFile {
  sqlite3_file base;
};

int close_file(sqlite3_file*) {
  return SQLITE_OK;
}

int read_file(sqlite3_file*, void* buffer, int amount, sqlite3_int64 offset) {
  const std::vector<char>& bytes = database().bytes;
  if (offset < 0 || amount < 0) return SQLITE_IOERR_READ;
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t available = start >= bytes.size() ? 0 : bytes.size() - start;
  const std::size_t copied = std::min(available, static_cast<std::size_t>(amount));
  if (copied > 0) std::memcpy(buffer, bytes.data() + start, copied);
  if (copied < static_cast<std::size_t>(amount)) {
    // SQLite expects the rest zeroed on a short read.
    std::memset(static_cast<char*>(buffer) + copied, 0, static_cast<std::size_t>(amount) - copied);
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int refuse_write(sqlite3_file*, const void*, int, sqlite3_int64) {
  return SQLITE_READONLY;
}
int refuse_truncate(sqlite3_file*, sqlite3_int64) {
  return SQLITE_READONLY;
}
int sync_nothing(sqlite3_file*, int) {
  return SQLITE_OK;
}
int file_size(sqlite3_file*, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(database().bytes.size());
  return SQLITE_OK;
}
int lock_nothing(sqlite3_file*, int) {
  return SQLITE_OK;
}
int no_reserved_lock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int no_file_control(sqlite3_file*, int, void*) {
  return SQLITE_NOTFOUND;
}
int sector_size(sqlite3_file*) {
  return 4096;
}
int immutable(sqlite3_file*) {
  return SQLITE_IOCAP_IMMUTABLE;
}

const sqlite3_io_methods kMethods = {
    1,         close_file,   read_file,    refuse_write,     refuse_truncate, sync_nothing,
    file_size, lock_nothing, lock_nothing, no_reserved_lock, no_file_control, sector_size,
    immutable,
};

int open_file(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  file->pMethods = nullptr;
  // Only PROJ opens databases through this file system, and only its own, under whichever of its
  // names its finder gave.
  if (name == nullptr || (flags & SQLITE_OPEN_MAIN_DB) == 0 ||
      (flags & SQLITE_OPEN_READWRITE) != 0) {
    return SQLITE_CANTOPEN;
  }
  file->pMethods = &kMethods;
  if (out_flags != nullptr) *out_flags = SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

int delete_nothing(sqlite3_vfs*, const char*, int) {
  return SQLITE_IOERR_DELETE;
}

int access_file(sqlite3_vfs*, const char* name, int, int* result) {
  // No journal, no write-ahead log: the database is whole as it is.
  *result = name != nullptr && std::string_view(name).ends_with("proj.db") ? 1 : 0;
  return SQLITE_OK;
}

int full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (name == nullptr || static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
  std::strcpy(out, name);
  return SQLITE_OK;
}

sqlite3_vfs* system_vfs() {
  static sqlite3_vfs* const found = sqlite3_vfs_find(nullptr);
  return found;
}

int randomness(sqlite3_vfs*, int bytes, char* out) {
  return system_vfs()->xRandomness(system_vfs(), bytes, out);
}
int sleep_for(sqlite3_vfs*, int microseconds) {
  return system_vfs()->xSleep(system_vfs(), microseconds);
}
int current_time(sqlite3_vfs*, double* now) {
  return system_vfs()->xCurrentTime(system_vfs(), now);
}

sqlite3_vfs& memory_vfs() {
  static sqlite3_vfs vfs = {
      1,
      sizeof(MemoryFile),
      1024,
      nullptr,
      kVfsName,
      nullptr,
      open_file,
      delete_nothing,
      access_file,
      full_pathname,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      randomness,
      sleep_for,
      current_time,
      nullptr,
  };
  return vfs;
}

}  // namespace

bool serve_proj_database_from_memory() {
  Database& held = database();
  // Where PROJ's file finder finds it, as it serves PROJ's installed data.
  held.path = confinement::look_up_proj_data(confinement::ProjDataAsk::find, "proj.db").path;
  if (held.path.empty() || system_vfs() == nullptr) return false;
  std::ifstream file(held.path, std::ios::binary);
  held.bytes.assign(std::istreambuf_iterator<char>(file), {});
  if (held.bytes.empty() || sqlite3_vfs_register(&memory_vfs(), 0) != SQLITE_OK) return false;
  // Contexts are made as copies of the default one, which carries the name.
  proj_context_set_sqlite3_vfs_name(nullptr, kVfsName);
  return true;
}

}  // namespace kel_parsers::gis_reader
