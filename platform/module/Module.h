#pragma once
// Run-time binding of shared libraries: load by absolute path, bind symbols by name, unload.

#include <filesystem>
#include <memory>
#include <string>

namespace k470::platform {

class Module {
public:
    // Loads the library at path (RTLD_NOW | RTLD_LOCAL). On failure returns nullptr and puts the
    // system's error text in error.
    static std::unique_ptr<Module> load(const std::filesystem::path& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The symbol's address, or nullptr with the system's error text in lastError().
    void* symbol(const char* name);
    template <typename Fn>
    Fn bind(const char* name) {
        return reinterpret_cast<Fn>(symbol(name));
    }
    const std::string& lastError() const { return lastError_; }
    const std::filesystem::path& path() const { return path_; }

private:
    Module(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::filesystem::path path_;
    std::string lastError_;
};

// The file of the module (program or shared library) that holds address; empty when unknown.
std::filesystem::path moduleFileOf(const void* address);
// The folder of the module that holds address.
std::filesystem::path moduleFolderOf(const void* address);
// The running program's own file.
std::filesystem::path executableFile();

}  // namespace k470::platform
