// The run's password: asked from the user once and kept for the whole run in
// a fixed buffer, which is wiped when the run ends.
#pragma once

namespace vok {

// Copies the stored password into `out` (128 bytes); asks the user through the
// front end when none is stored yet. A cancelled prompt empties `out` and
// requests a stop; an empty password confirmed by the user gives false
// without a stop (the next encrypted file asks again). Returns whether `out`
// holds a non-empty password.
bool ask_password(const char* file_name, char* out);

// Sets the stored password (a password given on the command line).
void set_run_password(const char* password);
// Wipes the stored password.
void forget_run_password();

}  // namespace vok
