// Grid property blocks and the rules that select the imported ones.
#include "kel_parsers/gocad/grid_properties.hpp"

#include <array>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Full Unicode lower-casing compared with an ASCII word. The only non-ASCII character that
// lower-cases to an ASCII letter is the Kelvin sign (to "k").
bool lowercases_to(const std::optional<std::string>& text, std::string_view word) {
  // An absent field matches no word, so the property rules below can pass optional fields straight
  // in.
  if (!text) return false;
  std::size_t i = 0;
  // The index i counts bytes of the text, not letters of the word, because one letter may be
  // matched by three bytes. For "bloc" followed by the Kelvin sign, i goes from 4 to 7 on the last
  // letter, which equals the text's size, so the text matches "block".
  for (const char expected : word) {
    if (i >= text->size()) return false;
    const char c = ascii_lower((*text)[i]);
    if (c == expected) {
      ++i;
      continue;
    }
    if (expected == 'k' && text->compare(i, 3, "\xE2\x84\xAA") == 0) {
      i += 3;
      continue;
    }
    return false;
  }
  // Leftover text is a mismatch: "rgba8" does not match "rgba".
  return i == text->size();
}

using TextField = std::optional<std::string> GridPropertyHeader::*;
using IntegerField = std::optional<std::int64_t> GridPropertyHeader::*;

struct TextKeyword {
  std::string_view name;
  TextField field;
};
struct IntegerKeyword {
  std::string_view name;
  IntegerField field;
};

// PROP_TYPE and PROP_ETYPE write the same field, so when a block has both, the later line wins.
constexpr std::array<TextKeyword, 5> text_keywords = {{
    {"PROP_FILE", &GridPropertyHeader::file},
    {"PROP_TYPE", &GridPropertyHeader::etype},
    {"PROP_ETYPE", &GridPropertyHeader::etype},
    {"PROP_FORMAT", &GridPropertyHeader::format},
    {"PROP_STORAGE_TYPE", &GridPropertyHeader::storage_type},
}};

constexpr std::array<IntegerKeyword, 2> integer_keywords = {{
    {"PROP_ESIZE", &GridPropertyHeader::esize},
    {"PROP_SIGNED", &GridPropertyHeader::is_signed},
}};

std::expected<void, ErrorReport> open_block(const records::PropertyEntry& entry,
                                            std::vector<GridPropertyHeader>& blocks) {
  // A PROPERTY line without a name still opens a block, so that the entries after it do not
  // fill the previous one; without a name the block is never imported.
  blocks.emplace_back();
  // The name is the second value of the line; with fewer values the new block stays nameless.
  if (entry.values.size() < 2) return {};
  auto block_name = utf8_text(entry.values[1]);
  if (!block_name) {
    return std::unexpected(ErrorReport::message("Could not convert property name to utf8"));
  }
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, trace_target, "found name: {}",
                             *block_name);
  blocks.back().name = std::move(block_name);
  return {};
}

// Stores one entry in the block opened last. Entries with unknown names are ignored, and a
// repeated entry overwrites the earlier value.
std::expected<void, ErrorReport> fill_block(const records::PropertyEntry& entry,
                                            GridPropertyHeader& block) {
  // This entry carries its value at index 0, while the others below carry it at index 1. It
  // therefore has to be handled before the check for two values, which would drop it.
  if (entry.name == "INTERPOLATION_METHOD") {
    if (!entry.values.empty()) block.interpolation_method = utf8_text(entry.values[0]);
    return {};
  }
  if (entry.values.size() < 2) return {};
  const std::string_view value = entry.values[1];
  for (const auto& keyword : text_keywords) {
    if (keyword.name == entry.name) {
      // Text that is not UTF-8 leaves the field empty instead of failing the read. For PROP_FILE
      // that makes is_valid reject the block later.
      block.*keyword.field = utf8_text(value);
      return {};
    }
  }
  for (const auto& keyword : integer_keywords) {
    if (keyword.name == entry.name) {
      block.*keyword.field = parse_optional_integer(value);
      return {};
    }
  }
  if (entry.name == "PROP_NO_DATA_VALUE") {
    const auto number = complete_float(value);
    // Unlike the text fields, a no-data value that cannot be read in full stops the whole read.
    if (!number) return std::unexpected(ErrorReport::message("Failed to parse nodata value"));
    block.no_data = number->value;
  } else if (entry.name == "PROP_ALIGNMENT") {
    // The encoding is checked before the comparisons because the last branch puts the raw value
    // into an error message.
    if (const auto error = utf8_error(value)) {
      return std::unexpected(ErrorReport::message(display_text(*error)));
    }
    // The two words are compared exactly, so "cells" in lower case ends in the error branch.
    if (value == "CELLS") {
      block.prop_alignment = PropAlignment::Cells;
    } else if (value == "POINTS") {
      block.prop_alignment = PropAlignment::Points;
    } else {
      return std::unexpected(
          ErrorReport::message("Unexpected value for PROP_ALIGNMENT: " + std::string(value)));
    }
  }
  return {};
}

}  // namespace

// Takes the records of one object in file order, since an entry belongs to the last PROPERTY line
// before it. The caller keeps the blocks between calls, which lets the header be fed in several
// batches. Property maps are skipped, and a record that is neither a map nor an entry is an error.
std::expected<void, ErrorReport> read_grid_property_record(
    const GocadRecord& record, std::vector<GridPropertyHeader>& blocks) {
  if (std::holds_alternative<records::PropertyMap>(record)) return {};
  const auto* entry = std::get_if<records::PropertyEntry>(&record);
  if (entry == nullptr) {
    const std::string shown = display_text(record);
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target, "{}", shown);
    return std::unexpected(ErrorReport::message("Voxet did not expect " + shown));
  }
  if (entry->name == "PROPERTY") return open_block(*entry, blocks);
  // Entries ahead of the first PROPERTY line belong to no block and are passed over.
  if (blocks.empty()) return {};
  return fill_block(*entry, blocks.back());
}

std::expected<std::vector<GridPropertyHeader>, ErrorReport> collect_grid_property_headers(
    std::span<const GocadRecord> records, GocadFileType file_type) {
  std::vector<GridPropertyHeader> blocks;
  for (const auto& record : records) {
    if (auto read = read_grid_property_record(record, blocks); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  // Only a Voxet must declare a property; for other file types an empty list is a normal result.
  if (blocks.empty() && file_type == GocadFileType::Voxet) {
    return std::unexpected(ErrorReport::message("No Property-Headers found"));
  }
  return blocks;
}

// The integer fields are optional, and an empty optional never equals a number, so a block lacking
// PROP_SIGNED or PROP_ESIZE is not short.
bool is_short_property(const GridPropertyHeader& block) {
  return block.is_signed == 1 && block.esize == 2 && lowercases_to(block.storage_type, "short") &&
         lowercases_to(block.interpolation_method, "block");
}

bool is_not_short_property(const GridPropertyHeader& block) {
  return !is_short_property(block);
}

// A missing format counts as raw. The etype is not looked at here.
bool is_rgba_property(const GridPropertyHeader& block) {
  return block.esize == 4 && lowercases_to(block.storage_type, "rgba") &&
         (!block.format || lowercases_to(block.format, "raw"));
}

// Accepts short blocks, RGBA blocks and 4-byte IEEE floats, each only with a name and a file. For
// example, esize 4 with etype "IEEE" and neither format nor storage type is valid, while the same
// block with storage type "short" is not, because a short needs esize 2.
bool is_valid(const GridPropertyHeader& block) {
  if (!block.name || !block.file) return false;
  if (is_short_property(block) || is_rgba_property(block)) return true;
  return block.esize == 4 && lowercases_to(block.etype, "ieee") &&
         (!block.format || lowercases_to(block.format, "raw")) &&
         !lowercases_to(block.storage_type, "short");
}

// Meant for blocks that passed is_valid: whatever is neither short nor RGBA is reported as Float32
// without a further check.
PropertyType native_property_type(const GridPropertyHeader& block) {
  return is_short_property(block) || is_rgba_property(block) ? PropertyType::Int64
                                                             : PropertyType::Float32;
}

// The names are matched with exact case and only for GSurf2D; a block without a name passes here
// and is left to is_valid.
bool is_not_w_or_z_entry(const std::optional<std::string>& name, GocadFileType file_type) {
  return !(file_type == GocadFileType::GSurf2D && name && (*name == "W" || *name == "Z"));
}

void push_grid_property_header(std::vector<GridPropertyHeader>& blocks, GridPropertyHeader block) {
  blocks.push_back(std::move(block));
}

// Lists the importable blocks in file order. A block that states no alignment is accepted for
// whichever alignment is asked for; one that states the other alignment is left out.
std::vector<HeaderProperty> grid_property_descriptors(std::span<const GridPropertyHeader> blocks,
                                                      GocadFileType file_type,
                                                      PropAlignment alignment) {
  std::vector<HeaderProperty> descriptors;
  for (const auto& block : blocks) {
    // is_valid has to run before the name is dereferenced below, as it guarantees that the name is
    // present.
    if (!is_valid(block) || !is_not_w_or_z_entry(block.name, file_type)) continue;
    if (block.prop_alignment && *block.prop_alignment != alignment) continue;
    descriptors.push_back(HeaderProperty{*block.name, native_property_type(block),
                                         alignment == PropAlignment::Cells});
  }
  return descriptors;
}

}  // namespace kel_parsers::gocad
