// How a reader program ends where it cannot do its work; the importing process names the status
// in its refusal ("ended the HDF5 reader (exit status 66)"). Each kind of reader numbers its own
// from kFirstOfAKind.
#pragma once

namespace kel_parsers::reader_process::child::exit_status {

inline constexpr int kUsage = 64;
inline constexpr int kOrphaned = 65;
inline constexpr int kNotConfined = 66;
inline constexpr int kNoLibrary = 67;
inline constexpr int kMalformedRequest = 68;
inline constexpr int kLostSocket = 69;
inline constexpr int kNoStartedPidMemory = 70;
inline constexpr int kFirstOfAKind = 71;

}  // namespace kel_parsers::reader_process::child::exit_status
