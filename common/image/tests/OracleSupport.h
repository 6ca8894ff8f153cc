#pragma once
// Running the independent tools the codec tests compare against (Pillow, libtiff's utilities).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace k470::image::test {

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a command line built only from the tests' own fixed strings and temporary paths.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

inline const char* Python() { return "/usr/bin/python3"; }

// tiffinfo on one of our TIFF files: the status, and the report with the one warning our fixed layout
// always draws taken out. libtiff knows Predictor (317) only through its compressing codecs and warns
// about it on an uncompressed file; the tag is part of our layout. Nothing else may be questioned.
inline CommandResult TiffinfoBeyondPredictor(const std::filesystem::path& file) {
    CommandResult r = RunCommand("tiffinfo -D " + file.string());
    const std::string predictor = "TIFFReadDirectory: Warning, Unknown field with tag 317 (0x13d) encountered.";
    if (auto at = r.out.find(predictor); at != std::string::npos) r.out.erase(at, predictor.size());
    return r;
}

inline bool HavePillow() { return RunCommand(std::string(Python()) + " -c 'import PIL'").status == 0; }
inline bool HaveLibtiffTools() { return RunCommand("tiffinfo -h >/dev/null; command -v tiffcp").status == 0; }

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "k470-img-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace k470::image::test
