#include "platform/codecs/ReplacingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace k470::platform::codecs {

namespace {
std::atomic<unsigned> g_counter{0};
}

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
    const std::string base = "." + target_.filename().string() + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            dir / (base + std::to_string(::getpid()) + "-" + std::to_string(g_counter++) + ".tmp");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_ = candidate;
            return;
        }
        if (errno != EEXIST) {
            error_ = "cannot create a file in " + dir.string() + ": " + std::strerror(errno);
            return;
        }
    }
    error_ = "cannot find a free temporary name in " + dir.string();
}

ReplacingFile::~ReplacingFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
}

bool ReplacingFile::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

std::FILE* ReplacingFile::stream() {
    if (!stream_ && ok()) {
        stream_ = std::fopen(temp_.c_str(), "wb");
        if (!stream_) fail("cannot open " + temp_.string() + ": " + std::strerror(errno));
    }
    return stream_;
}

bool ReplacingFile::write(const void* data, size_t size) {
    std::FILE* f = stream();
    if (!f) return false;
    if (size && std::fwrite(data, 1, size, f) != size) return fail("cannot write " + target_.string() + ": " + std::strerror(errno));
    return true;
}

bool ReplacingFile::commit() {
    if (!ok()) return false;
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!flushed || !closed) return fail("cannot write " + target_.string() + ": " + std::strerror(errno));
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return fail("cannot replace " + target_.string() + ": " + std::strerror(errno));
    committed_ = true;
    return true;
}

}  // namespace k470::platform::codecs
