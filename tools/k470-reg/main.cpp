// k470-reg list|get|set|delete ...: the registry of the run-time root (K470_ROOT, else the one the
// programs find), edited from the command line. See RegTool.h.

#include <iostream>
#include <string>
#include <vector>

#include "platform/process/RunGuarded.h"
#include "platform/registry/Registry.h"
#include "tools/k470-reg/RegTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return k470::platform::runGuarded(
        "k470-reg", [&] { return k470::regtool::Run(args, k470::platform::registry(), std::cout, std::cerr); });
}
