// A folder held open by its descriptor, and what it held when it was last listed.
//
// Every name a reader looks up in the folder is looked up below the same descriptor, so that
// nothing renamed on the way to the folder meanwhile can change which folder that is. A caller
// that reads many files of one folder (the profile folder scan) lists it once and the readers find
// a file's side files in that listing instead of asking the file system for every name they might
// have.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers {

// What an entry is itself: a symbolic link is a Link whatever it leads to.
enum class EntryKind : std::uint8_t { File, Link, Folder, Other };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
  bool operator==(const FolderEntry&) const = default;
};

// One level of a folder's entries, without "." and "..", sorted by the bytes of the name.
class FolderEntries {
 public:
  FolderEntries() = default;
  explicit FolderEntries(std::vector<FolderEntry> entries);

  [[nodiscard]] const std::vector<FolderEntry>& all() const { return entries_; }
  // The kind of the entry `name`; none when the folder held no such entry.
  [[nodiscard]] std::optional<EntryKind> kind_of(std::string_view name) const;

 private:
  std::vector<FolderEntry> entries_;
};

class OpenFolder {
 public:
  // Opens the folder at `path` for reading its entries; an empty path is the current folder.
  // Symbolic links on the way are followed: the folder is the caller's choice. Failures carry
  // open(2)'s errno.
  [[nodiscard]] static std::expected<OpenFolder, int> open(const std::filesystem::path& path);

  // Opens the folder `relative` below `parent` without following any symbolic link on the way
  // (open_beneath); its path is the parent's path joined with `relative`.
  [[nodiscard]] static std::expected<OpenFolder, int> open_below(
      const OpenFolder& parent, const std::filesystem::path& relative);

  [[nodiscard]] int descriptor() const { return descriptor_.get(); }
  // The path the folder was opened by, for the texts that name its files.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Lists the folder anew, replacing what an earlier listing found. Failures carry errno.
  [[nodiscard]] std::expected<void, int> list();
  // What the last listing found; none before the first.
  [[nodiscard]] const FolderEntries* entries() const { return entries_ ? &*entries_ : nullptr; }
  // What the last listing found, or where the folder was not listed, what it holds now (a listing
  // that is not kept). Failures carry errno.
  [[nodiscard]] std::expected<FolderEntries, int> listing() const;

  // The kind of the entry `name` as the folder holds it now (one fstatat, links not followed);
  // none when there is no such entry. Failures other than a missing entry carry errno.
  [[nodiscard]] std::expected<std::optional<EntryKind>, int> look_up(const std::string& name) const;
  // The same from the last listing where the folder was listed, without asking the folder.
  [[nodiscard]] std::expected<std::optional<EntryKind>, int> kind_of(const std::string& name) const;

 private:
  OpenFolder(Descriptor descriptor, std::filesystem::path path)
      : descriptor_(std::move(descriptor)), path_(std::move(path)) {}

  [[nodiscard]] std::expected<FolderEntries, int> read_entries() const;

  Descriptor descriptor_;
  std::filesystem::path path_;
  std::optional<FolderEntries> entries_;
};

}  // namespace kel_parsers
