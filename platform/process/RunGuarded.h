#pragma once
// The outermost frame of every program's main: whatever escapes the run (memory a page cannot get, a
// library's error) ends it with a message naming the program and the file it was working on and a
// failing exit code, instead of an abort that tells the user nothing. Unwinding first lets each pending
// output remove its temporary, so nothing half-written is left behind.

#include <functional>
#include <string>
#include <string_view>

namespace k470::platform {

// Runs body and answers its exit code. When something escapes it, prints
// "<program>: <file>: <what>" (without "<file>: " while file is empty) to stderr and answers 1.
// file is read only then, so the body may name the file it is on as it goes.
int runGuarded(std::string_view program, const std::string& file, const std::function<int()>& body);

inline int runGuarded(std::string_view program, const std::function<int()>& body) {
    return runGuarded(program, std::string(), body);
}

}  // namespace k470::platform
