// PROJ, as GDAL uses it to read reference systems, confined to its own installed data.
//
// A reference system is text from the file: a PROJ string may name an init file ("+init="), grids
// ("+nadgrids=", "+geoidgrids=", ...) or a URL, by absolute or relative path, and PROJ would open,
// stat or fetch each. PROJ's network is therefore off, and every file PROJ opens goes through
// a file access of ours that serves PROJ's installed data alone, read-only: its search path
// without its user data folder (PROJ_USER_WRITABLE_DIRECTORY, or "proj" in the user's data
// folder), which holds what anyone put there, and only what a path leads to there with its links
// resolved.
//
// GDAL reads reference systems through a PROJ context of its own on each thread, made as a copy of
// PROJ's default context. The copy keeps the default's network switch and file finder, but not
// its file access, which PROJ lets no one but the context's owner set. So the file finder, which
// PROJ asks with the context itself before any file is looked up by name (PROJ's database first
// of all), installs the file access on each context it is asked by; and a thread makes GDAL look
// its database up (confine_reference_systems_on_this_thread) before a file's reference system is
// read there.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::confinement {

// What PROJ asks of its installed data: a plain name found in it (its file finder), whether a path
// names a file there, or that file opened.
enum class ProjDataAsk : std::uint8_t { find, exists, open };

// The answer: a file of PROJ's data at `path` (its real path), open for `open`; none there; or a
// name refused, which PROJ is then told is not there.
struct ProjData {
  enum class Answer : std::uint8_t { missing, served, refused };
  Answer answer = Answer::missing;
  std::string path;
  Descriptor file;
};

// Looks `name` up in PROJ's installed data, here, by the rules above.
[[nodiscard]] ProjData look_up_proj_data(ProjDataAsk ask, std::string_view name);

// Where PROJ's file access and finder look its data up in this process: here by default
// (look_up_proj_data). A reader process opens nothing itself, and asks the importing process.
using ProjDataSource = ProjData (*)(ProjDataAsk ask, std::string_view name);
void take_proj_data_from(ProjDataSource source);

// Switches PROJ's network off for the default context and GDAL's contexts, and installs the file
// finder and file access.
// Must run before GDAL makes its first PROJ context, that is before any reference system is read
// or made through GDAL in the process: register_gdal_drivers calls it first. Once; later calls
// change nothing. Names refused are noted (note_refused_access): a path outside PROJ's data, a
// link there to something outside it, or a name with a "." or ".." component; a plain name that
// PROJ's data does not hold is missing, as PROJ's own search would find it, without being looked
// for anywhere else.
void confine_proj();

// Makes GDAL's PROJ context of the calling thread look PROJ's database up, so that its file
// access is ours before a file's reference system is read on this thread; the first call of a
// thread does the work. Fails when that context was made before confine_proj and so reads files
// unconfined: "Reference systems cannot be read on this thread: GDAL set PROJ up there before its
// file access was confined".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport>
confine_reference_systems_on_this_thread();

// PROJ keeps, for the whole process, each list of horizontal grids it has once set up, and sets
// that list up again without asking for its files: an optional grid ("@name") refused once is then
// left out without a word, and the file that named it would be read the next time. So the names
// PROJ was refused are kept too, every one, and a reference system's text that gives
// one as a grid is refused again.
//
// True once PROJ has been refused a name in this process.
[[nodiscard]] bool proj_refused_a_name();

// The first name PROJ was refused in this process that `definition` (a reference system's text: a
// PROJ string, WKT) gives as a horizontal grid, in a "nadgrids=" list or as a PARAMETERFILE other
// than a geoid's, with or without the "@" of an optional grid; none when it gives none.
[[nodiscard]] std::optional<RefusedAccess> proj_refusal_named_in(std::string_view definition);

}  // namespace kel_parsers::confinement
