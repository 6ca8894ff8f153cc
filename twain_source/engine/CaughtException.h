#pragma once
// The data source's places that must not let an exception out (its entry, its factories, a window
// call while the host takes the source back) still say what they caught. They have no window to show
// it in at that point, and the host's standard output is the host's own, so it goes to standard error.

#include <string>

namespace k470::ds {

// The exception being handled, as text ("an exception of unknown type" for a non-standard one).
// Call only inside a catch block.
std::string CaughtExceptionText();

// Logs "<what was being done>: <the exception>" through DsLog. Call only inside a catch block; never
// throws.
void LogCaughtException(const char* doing) noexcept;

}  // namespace k470::ds
