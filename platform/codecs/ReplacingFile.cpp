/*
 * Opens the temporary only when stream() or write() first needs it, and keeps the first failure in
 * error_, which then bars a later open or commit. A writer sends its bytes and calls commit()
 * last. That closes the stream before pending_.commit(), so buffered bytes are in the file before
 * it replaces the target.
 */
#include "platform/codecs/ReplacingFile.h"

#include <cerrno>
#include <cstring>

namespace k470::platform::codecs {

ReplacingFile::~ReplacingFile() {
    if (stream_) std::fclose(stream_);
}

bool ReplacingFile::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

std::FILE* ReplacingFile::stream() {
    if (!stream_ && ok() && error_.empty()) {
        stream_ = std::fopen(pending_.path().c_str(), "wb");
        if (!stream_) fail("cannot open " + pending_.path().string() + ": " + std::strerror(errno));
    }
    return stream_;
}

bool ReplacingFile::write(const void* data, size_t size) {
    std::FILE* f = stream();
    if (!f) return false;
    if (size && std::fwrite(data, 1, size, f) != size)
        return fail("cannot write " + pending_.target().string() + ": " + std::strerror(errno));
    return true;
}

bool ReplacingFile::commit() {
    if (!ok() || !error_.empty()) return false;
    // No stream is open when a library wrote tempPath() itself.
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        const bool closed = std::fclose(stream_) == 0;
        // fclose ends the stream even when it fails, so the destructor must not close it again.
        stream_ = nullptr;
        if (!flushed || !closed)
            return fail("cannot write " + pending_.target().string() + ": " + std::strerror(errno));
    }
    return pending_.commit();
}

}  // namespace k470::platform::codecs
