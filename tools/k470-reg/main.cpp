// k470-reg list|get|set|delete ...: the registry of the run-time root (K470_ROOT, else the one the
// programs find), edited from the command line. See RegTool.h.

#include <iostream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tools/k470-reg/RegTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return k470::regtool::Run(args, k470::platform::registry(), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "k470-reg: " << e.what() << '\n';
        return 1;
    }
}
