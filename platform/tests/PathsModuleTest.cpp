#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/paths/PendingFile.h"
#include "platform/testsupport/OutputPolicy.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

using namespace k470::platform;
namespace fs = std::filesystem;

TEST(Paths, FoldersHangBelowTheRootAndWindowsNamesMapCaseInsensitively) {
    k470::test::TempRoot root;
    EXPECT_EQ(paths::root(), root.path());
    EXPECT_EQ(paths::modelDir(), root.path() / "windows" / "twain_32" / "K470");
    EXPECT_EQ(paths::faxDir(), paths::modelDir() / "fax");
    EXPECT_EQ(paths::registryDir(), root.path() / "registry");

    std::ofstream(paths::windowsDir() / "Kelvane.ini") << "x";
    struct Case {
        const char* windowsName;
        fs::path expected;
    } cases[] = {
        {"twain_32\\K470\\", paths::modelDir()},
        {"TWAIN_32\\k470\\FAX", paths::faxDir()},
        {"KELVANE.INI", paths::windowsDir() / "Kelvane.ini"},
        {"twain_32\\K470\\new.txt", paths::modelDir() / "new.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::fromWindows(c.windowsName), c.expected) << c.windowsName;
}

// Sets environment variables for one scope (empty: unset) and puts them back.
class EnvScope {
public:
    EnvScope(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value.empty())
                ::unsetenv(name);
            else
                ::setenv(name, value.c_str(), 1);
        }
    }
    ~EnvScope() {
        for (const auto& [name, old] : saved_) {
            if (old)
                ::setenv(name, old->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The documents folder the desktop names: the user's user-dirs.dirs (read, not run), else the
// environment's, else the home folder; never a hidden folder below the data folder.
TEST(Paths, TheDocumentsFolderIsTheOneTheDesktopNames) {
    k470::test::TempRoot root;
    const fs::path home = root.path() / "home";
    const fs::path config = home / ".config";
    fs::create_directories(config);
    struct Case {
        const char* file;  // user-dirs.dirs, or nullptr for none
        const char* environment;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"# written by "
         "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "", home / "Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/elsewhere", "/srv/papers"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "", home / "My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "", home / ""},
        // Not a value the file may hold (and nothing is run): the next answer counts.
        {"XDG_DOCUMENTS_DIR=\"$(touch "
         "/tmp/k470-ran)\"\nXDG_DOCUMENTS_DIR=relative\n",
         "", home},
        {nullptr, "/from/environment", "/from/environment"},
        {nullptr, "", home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        fs::remove(config / "user-dirs.dirs");
        if (c.file) std::ofstream(config / "user-dirs.dirs") << c.file;
        EnvScope env({{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", c.environment}});
        EXPECT_EQ(paths::documentsDir(), c.expected);
    }
    EXPECT_FALSE(fs::exists("/tmp/k470-ran"));
    // XDG_CONFIG_HOME moves the file; without a home folder the root keeps one.
    fs::create_directories(root.path() / "conf");
    std::ofstream(root.path() / "conf" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/conf/docs\"\n";
    {
        EnvScope env(
            {{"HOME", home.string()}, {"XDG_CONFIG_HOME", (root.path() / "conf").string()}, {"XDG_DOCUMENTS_DIR", ""}});
        EXPECT_EQ(paths::documentsDir(), "/conf/docs");
    }
    EnvScope env({{"HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", ""}});
    EXPECT_EQ(paths::documentsDir(), root.path() / "documents");
}

TEST(Paths, BuildTreeRootIsFoundBesideTheProgramsFolder) {
    // Test programs live in build/tests; build/root is marked as the root.
    const fs::path built = k470::test::buildDir() / "root";
    paths::setRootOverride({});
    const char* env = std::getenv("K470_ROOT");
    if (env) GTEST_SKIP() << "K470_ROOT is set";
    EXPECT_EQ(fs::weakly_canonical(paths::root()), fs::weakly_canonical(built));
}

TEST(Module, LoadsBindsAndReportsFailuresWithTheSystemsText) {
    std::string error;
    auto m = Module::load(K470_TEST_MODULE, error);
    ASSERT_TRUE(m) << error;
    auto fn = m->bind<int (*)(int)>("k470_test_answer");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(20), 41);
    EXPECT_EQ(m->symbol("no_such_symbol"), nullptr);
    EXPECT_NE(m->lastError().find("no_such_symbol"), std::string::npos);
    EXPECT_EQ(moduleFileOf(reinterpret_cast<void*>(fn)), fs::weakly_canonical(K470_TEST_MODULE));

    auto missing = Module::load("/nonexistent/libTB01LLD.so", error);
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(error.find("/nonexistent/libTB01LLD.so"), std::string::npos) << error;
}

// A pending file only ever replaces its target whole, and leaves nothing of its own behind.
TEST(PendingFile, CommitReplacesTheTargetAndAnythingElseLeavesItAsItWas) {
    k470::test::TempRoot root;
    const fs::path dir = root.path() / "out";
    fs::create_directories(dir);
    const fs::path target = dir / "page.bmp";
    std::ofstream(target) << "old";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    {
        paths::PendingFile f(target);
        ASSERT_TRUE(f.ok()) << f.error();
        std::ofstream(f.path()) << "half";
    }  // never committed
    EXPECT_EQ(read(target), "old");
    {
        paths::PendingFile f(target);
        std::ofstream(f.path()) << "new";
        ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_EQ(read(target), "new");

    // A folder in the way stays, and so does its content; the refusal comes before anything is written.
    fs::create_directories(dir / "folder.bmp");
    {
        paths::PendingFile f(dir / "folder.bmp");
        EXPECT_FALSE(f.ok());
        EXPECT_FALSE(f.commit());
        EXPECT_NE(f.error().find("folder.bmp is a folder"), std::string::npos) << f.error();
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.bmp"));

    // A folder that can not be written to: no temporary, a reason.
    paths::PendingFile none(dir / "missing" / "x.bmp");
    EXPECT_FALSE(none.ok());
    EXPECT_NE(none.error().find("missing"), std::string::npos) << none.error();

    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2u);  // page.bmp and folder.bmp, no temporaries
}

// Writers share one output policy; the table runs it on the pending file itself.
TEST(PendingFile, KeepsTheOutputPolicy) {
    k470::test::TempRoot root;
    k470::test::expectOutputPolicy(k470::test::inChildProcess([](const fs::path& out) -> std::string {
                                       paths::PendingFile f(out);
                                       const std::string bytes(100, 'x');
                                       if (!f.write(bytes.data(), bytes.size()) || !f.commit())
                                           return out.string() + ": " + f.error();
                                       return {};
                                   }),
                                   root.path(), ".bmp", 100);
}

// What writers that died left behind goes at the next write into the folder; nothing else does.
TEST(PendingFile, RemovesOnlyTheTemporariesOfDeadWriters) {
    k470::test::TempRoot root;
    const fs::path dir = root.path();
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string deadName = ".k470-" + std::to_string(dead) + "-7.tmp";
    const std::string liveName = ".k470-" + std::to_string(::getppid()) + "-7.tmp";
    std::ofstream(dir / deadName) << "left by a writer that died";
    std::ofstream(dir / liveName) << "a live writer's";
    std::ofstream(dir / ".k470-notapid.tmp") << "not ours";
    std::ofstream(dir / "notes.tmp") << "the user's";
    fs::create_directory(dir / (".k470-" + std::to_string(dead) + "-8.tmp"));  // not a file we make
    {
        paths::PendingFile f(dir / "page.bmp");
        ASSERT_TRUE(f.ok()) << f.error();
        EXPECT_LT(f.path().filename().string().size(), 32u);
        ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_FALSE(fs::exists(dir / deadName));
    for (const char* kept : {".k470-notapid.tmp", "notes.tmp", "page.bmp"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    EXPECT_TRUE(fs::exists(dir / liveName));
    EXPECT_TRUE(fs::is_directory(dir / (".k470-" + std::to_string(dead) + "-8.tmp")));
}

TEST(PendingFile, SameFileSeesThroughLinksAndRelativeNames) {
    k470::test::TempRoot root;
    const fs::path a = root.path() / "a.bmp";
    std::ofstream(a) << "x";
    fs::create_symlink(a, root.path() / "link.bmp");
    fs::create_hard_link(a, root.path() / "hard.bmp");
    fs::create_directories(root.path() / "sub");
    const struct {
        fs::path other;
        bool same;
    } cases[] = {
        {a, true},
        {root.path() / "link.bmp", true},
        {root.path() / "hard.bmp", true},
        {root.path() / "sub" / ".." / "a.bmp", true},
        {root.path() / "b.bmp", false},
        {root.path() / "sub" / "a.bmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::sameFile(a, c.other), c.same) << c.other;
    EXPECT_TRUE(paths::sameFile(root.path() / "new.bmp", root.path() / "sub" / ".." / "new.bmp"));
}

// A process's private temporary folder goes when the process ends, and only the process that made it
// removes it (a forked child that leaves does not take its parent's folder along).
TEST(Paths, ThePrivateTemporaryFolderGoesWithItsProcess) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const auto child = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string made = paths::tempDir().string();
            std::ofstream(fs::path(made) / "scratch") << "x";
            (void)!::write(pipeFds[1], made.c_str(), made.size());
            std::exit(0);  // runs the exit handlers
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        char buf[4096] = {};
        const ssize_t n = ::read(pipeFds[0], buf, sizeof buf - 1);
        return fs::path(std::string(buf, n > 0 ? size_t(n) : 0));
    };
    // Each test runs in a process of its own, so nothing has made this process's folder yet: the child
    // makes its own and removes it on its way out.
    const fs::path childs = child();
    ASSERT_FALSE(childs.empty());
    EXPECT_FALSE(fs::exists(childs)) << childs;

    const fs::path mine = paths::tempDir();
    EXPECT_EQ(child(), mine);
    EXPECT_TRUE(fs::is_directory(mine)) << "a child took its parent's folder along";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
