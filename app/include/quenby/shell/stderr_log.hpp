// The application's log: what the program has to tell outside the page (a password that no
// keyring took, why a connection failed) goes to standard error, one line an event.
#pragma once

namespace quenby {

// Attaches the recorder that writes events of level info and above, as
// "WARN quenby::login: keyring refused the password: …". The readers' and the upload's
// step-by-step traces (debug, trace) stay out.
void log_to_standard_error();

}  // namespace quenby
