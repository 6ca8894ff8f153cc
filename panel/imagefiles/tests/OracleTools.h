#pragma once
// Independent judges for the files the image file class writes: qpdf, poppler's pdfinfo and
// pdftoppm, run as separate programs with their output captured.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k470::panel::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs program (looked up in PATH) with args; never through a shell.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args);

// A fresh private folder, removed when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 (P5) or 3 (P6)
    std::vector<uint8_t> pixels;
};
// Reads a binary PGM or PPM with maxval 255; channels 0 when the file is not one.
Pnm readPnm(const std::filesystem::path& file);

// Checks a PDF with qpdf --check and pdfinfo; empty when both are content, else what they said.
std::string pdfProblems(const std::filesystem::path& pdf, int expectedPages);

// Renders page 1 in grey or colour at dpi (72: one pixel per PDF unit).
Pnm renderPage(const std::filesystem::path& pdf, bool colour, const TempFolder& scratch, int dpi = 72);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

std::vector<uint8_t> readFile(const std::filesystem::path& file);
// The whole file as bytes in a string (empty when it cannot be read).
std::string readText(const std::filesystem::path& file);

}  // namespace k470::panel::test
