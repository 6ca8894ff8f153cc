/*
 * Turns the exception being handled into text and logs it without letting another one out.
 */
#include "twain_source/engine/CaughtException.h"

#include "twain_source/res/DsStrings.h"

#include <cstdio>
#include <exception>

namespace k470::ds {

std::string CaughtExceptionText() {
    try {
        // Throws the current exception again to learn its type; with none being handled, this ends
        // the program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

void LogCaughtException(const char* doing) noexcept {
    try {
        DsLog(std::string(doing) + ": " + CaughtExceptionText());
    } catch (...) {
        // Needs no string object, since building one may be what failed above.
        std::fprintf(stderr, "Vel_K470.ds: %s: an exception (its text could not be read)\n", doing);
    }
}

}  // namespace k470::ds
