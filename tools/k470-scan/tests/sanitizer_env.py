"""What the xvfb checks add to the environment of a k470-scan they start, as the C++ tests do
(SanitizerPreload.h): when the host is built with the address sanitizer, the OpenMP runtime that Qt's
core brings in with the data source is preloaded after the sanitizer's own library, so its start-up
buffer stays reachable when the source manager unloads the source, and the leak checker reports only
real leaks. A plain build gets nothing."""
import subprocess


def sanitizer_env(program):
    """{"LD_PRELOAD": ...} for a program linked with the address sanitizer, else {}."""
    r = subprocess.run(["ldd", program], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].startswith("libasan.so") and parts[1] == "=>":
            return {"LD_PRELOAD": parts[2] + " libgomp.so.1"}
    return {}
