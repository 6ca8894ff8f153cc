/*
 * Calls the body and passes its exit code through, or turns an escaping exception into one line on
 * stderr and exit code 1.
 */
#include "platform/process/RunGuarded.h"

#include <cstdio>
#include <exception>
#include <new>

namespace k470::platform {

int runGuarded(std::string_view program, const std::string& file, const std::function<int()>& body) {
    // Printed without the heap: the heap may be what ran out.
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%.*s: %s%s%s\n", static_cast<int>(program.size()), program.data(), file.c_str(),
                     file.empty() ? "" : ": ", what);
        return 1;
    };
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stand before the general one.
        return fail("not enough memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("an unexpected error ended the run");
    }
}

}  // namespace k470::platform
