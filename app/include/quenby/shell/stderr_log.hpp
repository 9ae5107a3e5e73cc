// The application's log: what the program has to tell outside the page (a password that no
// keyring took, why a connection failed) goes to standard error, one line an event.
#pragma once

namespace quenby {

// Attaches the recorder that writes warnings and errors, as "WARN quenby::login: …". The
// readers' and the upload's account of their steps (info and below, a line a file read)
// stays out.
void log_to_standard_error();

}  // namespace quenby
