#pragma once
// The APF writer's output stream: a 4096-byte buffer in front of a file. The bytes go to a temporary
// beside the name, which takes the name's place only when closed complete; any failed write, flush,
// seek or close discards the temporary and resets the handle, so the discarding happens once, callers
// that clean up afterwards find nothing left, and a file the name held before is never lost.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/paths/PendingFile.h"

namespace k470::kelvane {

inline constexpr std::size_t kBufferedFileSize = 4096;

struct TBufferedFile {
    ~TBufferedFile();
    int fd = -1;
    std::string name;
    std::unique_ptr<platform::paths::PendingFile> pending;  // removed unless closed complete
    uint16_t count = 0;
    std::array<uint8_t, kBufferedFileSize> buffer{};
};

using BufferedFilePtr = std::unique_ptr<TBufferedFile>;

// Starts the file; an existing regular file is replaced when it is closed. Anything that is not a
// regular file (a device, a fifo, a folder) is refused with -5 and left untouched.
int OpenBufferedFile(BufferedFilePtr& f, const std::string& name);
int BufferedWrite(BufferedFilePtr& f, const void* data, std::size_t n);
int BufferedFlush(BufferedFilePtr& f);
int BufferedSeek(BufferedFilePtr& f, int64_t position);
// Stream position: the file position plus the buffered count; -1 when nothing is open.
int64_t BufferedPosition(const BufferedFilePtr& f);
int BufferedClose(BufferedFilePtr& f);
void DiscardBufferedFile(BufferedFilePtr& f);

}  // namespace k470::kelvane
