/*
 * Runs outside programs on the written files and turns their answers into values a test can
 * compare. runTool starts a program and collects its exit code and both output streams through
 * files in a TempFolder. pdfProblems and renderPage build on it, and renderPage passes its result
 * through readPnm. Failures come back as values, such as an exit code of -1, a Pnm with 0 channels
 * or a non-empty text, but a TempFolder that cannot be made throws.
 */
#include "OracleTools.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace k470::panel::test {

namespace {

// Stream buffer iterators copy the bytes as they are, including whitespace and line ends. A file
// that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<uint8_t> readFile(const std::filesystem::path& file) {
    const std::string s = slurp(file);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string readText(const std::filesystem::path& file) { return slurp(file); }

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "k470-imagefiles-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and path_ is taken from it afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// Output goes to files and not to pipes, so a program that prints a lot cannot block on a full
// pipe while this process waits for it. The scratch folder lives until the return, after both
// files have been read.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
    TempFolder scratch;
    const std::string outFile = (scratch / "out").string();
    const std::string errFile = (scratch / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list must end in a null pointer. The other entries point into program and args,
    // which outlive the spawn call.
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = -1;
    // posix_spawnp returns its error number directly; when it is not 0 there is no child to wait
    // for and exitCode stays -1.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.err = "cannot start " + program;
        return run;
    }
    int status = 0;
    // A signal can interrupt the wait, which then has to be repeated or the exit status would be
    // lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
}

Pnm readPnm(const std::filesystem::path& file) {
    Pnm pnm;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pnm.width >> pnm.height >> maxval;
    if (!in || (magic != "P5" && magic != "P6") || maxval != 255) return {};
    // Exactly one whitespace byte separates the header from the samples. Without this step each
    // sample would move by one position.
    in.get();
    pnm.channels = magic == "P5" ? 1 : 3;
    pnm.pixels.resize(size_t(pnm.width) * size_t(pnm.height) * size_t(pnm.channels));
    in.read(reinterpret_cast<char*>(pnm.pixels.data()), std::streamsize(pnm.pixels.size()));
    if (!in) return {};
    return pnm;
}

std::string pdfProblems(const std::filesystem::path& pdf, int expectedPages) {
    std::string problems;
    const ToolRun check = runTool("qpdf", {"--check", pdf.string()});
    if (check.exitCode != 0 || check.out.find("No syntax or stream encoding errors found") == std::string::npos)
        problems += "qpdf: " + check.out + check.err;
    // pdfinfo answers 0 even for a file without pages: its complaints are on stderr.
    const ToolRun info = runTool("pdfinfo", {pdf.string()});
    if (info.exitCode != 0 || !info.err.empty()) problems += "pdfinfo: " + info.err;
    std::ostringstream pages;
    // The number is matched with its column padding and line end, so an expected 1 is not found in
    // a count of 12.
    pages << "Pages:" << std::string(11, ' ') << expectedPages << "\n";
    if (info.out.find(pages.str()) == std::string::npos) problems += "pdfinfo pages: " + info.out;
    if (info.out.find("PDF version:     1.2\n") == std::string::npos) problems += "pdfinfo version: " + info.out;
    return problems;
}

Pnm renderPage(const std::filesystem::path& pdf, bool colour, const TempFolder& scratch, int dpi) {
    // At one pixel per unit the renderer smooths small images; at ten per unit the centre of
    // each 10 x 10 block is the image's own sample.
    constexpr int kScale = 10;
    const std::string prefix = (scratch / "page").string();
    std::vector<std::string> args = {"-r", std::to_string(dpi * kScale), "-f", "1", "-l", "1", "-singlefile"};
    if (!colour) args.push_back("-gray");
    args.insert(args.end(), {pdf.string(), prefix});
    const ToolRun run = runTool("pdftoppm", args);
    if (run.exitCode != 0 || !run.err.empty()) return {};
    const Pnm big = readPnm(prefix + (colour ? ".ppm" : ".pgm"));
    // The side lengths must be whole multiples of 10, or the block centres would not line up with
    // the page's pixels.
    if (big.channels == 0 || big.width % kScale || big.height % kScale) return {};
    Pnm page;
    page.width = big.width / kScale;
    page.height = big.height / kScale;
    page.channels = big.channels;
    // Takes the sample at offset 5 in both directions of each block: pixel (2, 1) of an
    // 8-pixel-wide page is read from column 25, row 15 of the 80-pixel-wide rendering.
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            for (int c = 0; c < big.channels; ++c)
                page.pixels.push_back(
                    big.pixels[(size_t(y * kScale + kScale / 2) * size_t(big.width) + size_t(x * kScale + kScale / 2)) *
                                   size_t(big.channels) +
                               size_t(c)]);
    return page;
}

// Peak signal-to-noise ratio in decibels. A difference of 1 in every byte gives about 48. Equal
// data would divide by zero, so it gets the fixed value 99, and inputs of different or zero length
// get 0.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace k470::panel::test
