// The mail layer against Python's email parser (an independent reader of what we write) and against
// real programs that record how they were started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/mail/MailComposer.h"
#include "platform/mail/MimeMessage.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::platform::mail {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CRLF and NUL bytes as they are. A file that does not exist reads as empty
// text, which the polling loops below count on.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// File names are compared in this form because one of them holds CR and LF, which would break the
// line-based summary. The bytes are taken as unsigned, or a value above 7F would give a negative
// index.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// What the Python reader found: key and value pairs from its summary, with the decoded body of
// each part in a file of its own. Part 0 is the text and attachments count from 1. The files are
// read on demand, so the folder must still exist when Part is called.
struct Parsed {
    std::map<std::string, std::string> fields;
    fs::path dir;
    std::string Part(int i) const { return ReadText(dir / ("part" + std::to_string(i) + ".bin")); }
};

Parsed ParseWithPython(const fs::path& message, const fs::path& outDir) {
    fs::create_directories(outDir);
    SpawnOptions o;
    // The summary and part files are read right after this call, so the reader must have ended.
    o.wait = true;
    const auto r = startProgram("python3", {K470_READ_MAIL, message.string(), outDir.string()}, o);
    EXPECT_EQ(r.exitCode, 0) << r.error;
    Parsed p;
    p.dir = outDir;
    std::istringstream lines(ReadText(outDir / "summary.txt"));
    for (std::string line; std::getline(lines, line);) {
        // Split at the first "=" only, so a value may hold more of them. A line without one is
        // skipped.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) p.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return p;
}

fs::path Script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    // The stream is a temporary and closes at the end of this statement. A script still open for
    // writing could not be started on Linux.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
    return p;
}

// NUL-separated arguments as a recording program wrote them.
std::vector<std::string> Recorded(const fs::path& file) {
    std::vector<std::string> args;
    std::string all = ReadText(file), cur;
    for (char c : all) {
        if (c) {
            cur += c;
        } else {
            // An argument counts only once its NUL has arrived. Text after the last NUL is
            // dropped, so a reader that polls while the program still writes does not take half a
            // path for a whole one.
            args.push_back(cur);
            cur.clear();
        }
    }
    return args;
}

std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // A repeatable pattern that covers zero bytes, control bytes and bytes above 7F. The i >> 7
    // term shifts it every 128 bytes, so a lost or moved block shows up. With seed 0 it starts 00,
    // 83, 06.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 7)) & 0xff);
    return s;
}

// Renders one message with awkward names and sizes, lets Python parse it, and compares structure,
// names and bytes. Size 0 gives an empty body and 1 needs "==" as padding. 56 fills a 76-character
// line with one "=", 57 fills it without padding, and 58 runs on to a second line.
TEST(MimeMessage, PythonsParserReadsTheStructureBytesAndNames) {
    k470::test::TempRoot root;
    struct Case {
        std::string name;
        size_t size;
        std::string type;
        std::string seenName;  // what the receiver gets as the file's name
    };
    // Sizes around the base64 group and line lengths; a non-ASCII name; a name that tries to end its
    // header and start another one.
    const std::vector<Case> cases = {
        {"scan.Jpg", 0, "image/jpeg", "scan.Jpg"},
        {"Email0001.Bmp", 1, "image/bmp", "Email0001.Bmp"},
        {"Données d'été.Tif", 56, "image/tiff", "Données d'été.Tif"},
        {"a \"quoted\" name.Png", 57, "image/png", "a \"quoted\" name.Png"},
        {"x\r\nX-Injected: 1\r\n.Pdf", 58, "application/pdf", "x\r\nX-Injected: 1\r\n.Pdf"},
        {"noext", 4000, "application/octet-stream", "noext"},
    };
    MimeMessage m;
    m.SetSubject("Scan ü");
    // Each piece meets a different rule of the text encoding: a literal "=", a run too long for
    // one line, a non-ASCII letter, and a space at the very end.
    m.SetText("Line one\nA line with = and a very long tail " + std::string(200, 'x') + " end\nümlaut ");
    for (size_t i = 0; i < cases.size(); ++i)
        m.Attach({cases[i].name, ContentTypeForName(cases[i].name), [&] {
                      // The index serves as the seed, so parts with swapped contents would not
                      // compare equal.
                      const std::string b = Bytes(cases[i].size, unsigned(i));
                      return std::vector<uint8_t>(b.begin(), b.end());
                  }()});
    m.SetDraft(true);
    const fs::path file = root.path() / "m.eml";
    std::ofstream(file, std::ios::binary) << m.Render();

    const Parsed p = ParseWithPython(file, root.path() / "parsed");
    EXPECT_EQ(p.fields.at("content_type"), "multipart/mixed");
    EXPECT_EQ(p.fields.at("x_unsent"), "1");
    EXPECT_EQ(p.fields.at("subject"), "Scan ü");
    EXPECT_EQ(p.fields.at("defects"), "0");
    // The line breaks in the fifth name must stay inside the name; raw, they would have made a
    // header of their own.
    EXPECT_EQ(p.fields.at("headers").find("x-injected"), std::string::npos) << p.fields.at("headers");
    // The third and fourth fields are the disposition and the name in hex, both empty for the text
    // part.
    EXPECT_EQ(p.fields.at("part0"), "text/plain|quoted-printable|||0");
    std::string text = p.Part(0);
    // The text was given with "\n" and travels with CRLF, so the CRs go before the comparison.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // The line break before the part's boundary belongs to the boundary.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, "Line one\nA line with = and a very long tail " + std::string(200, 'x') + " end\nümlaut ");
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string key = "part" + std::to_string(i + 1);
        EXPECT_EQ(p.fields.at(key), cases[i].type + "|base64|attachment|" + Hex(cases[i].seenName) + "|0")
            << cases[i].name;
        EXPECT_EQ(p.Part(int(i + 1)), Bytes(cases[i].size, unsigned(i))) << cases[i].name;
    }
    // Six attachments fill part1 to part6, so a part7 would be one too many.
    EXPECT_EQ(p.fields.count("part" + std::to_string(cases.size() + 1)), 0u);
}

TEST(MimeMessage, NamesAndTypes) {
    EXPECT_EQ(BaseName("/home/u/scans/Email0001.Jpg"), "Email0001.Jpg");
    EXPECT_EQ(BaseName("Email.Jpg"), "Email.Jpg");  // no separator: the whole path
    for (auto [name, type] :
         std::vector<std::pair<std::string, std::string>>{{"a.BMP", "image/bmp"},
                                                          {"a.tif", "image/tiff"},
                                                          {"a.Gif", "image/gif"},
                                                          {"a.Pcx", "image/x-pcx"},
                                                          {"a.Tga", "image/x-tga"},
                                                          {"a.Wmf", "image/wmf"},
                                                          {"a.Emf", "image/emf"},
                                                          {"a.jpg.exe", "application/octet-stream"}})
        EXPECT_EQ(ContentTypeForName(name), type) << name;
}

// Follows the composer through its steps with a script that records its arguments. The
// attachment's name holds quotes, spaces and "$(x)", which a shell on the way would split or
// expand. The script writes its record with ">", so each Send replaces the one before.
TEST(MailComposer, TheComposerProgramGetsEachAttachmentAsOneArgument) {
    k470::test::TempRoot root;
    const fs::path record = root.path() / "args";
    const fs::path composer = Script(root.path(), "composer",
                                     "printf '%s\\0' \"$@\" > '" + record.string() + "'\nexit ${COMPOSER_STATUS:-0}\n");
    const std::string attachment = (root.path() / "my \"scan\" $(x) 1.Jpg").string();
    std::ofstream(attachment) << "jpeg";

    MailComposer mail(MakeMailBackend(composer.string()));
    EXPECT_EQ(mail.AddAttachments({attachment}), 0);  // not logged on yet
    EXPECT_EQ(mail.InitMessage(), 1);
    EXPECT_EQ(mail.Logon(), 1);
    // An empty list is refused even when logged on with a message started.
    EXPECT_EQ(mail.AddAttachments({}), 0);
    EXPECT_EQ(mail.AddAttachments({attachment}), 1);
    EXPECT_EQ(mail.Send(), 1);
    // Subject and text are still empty, so their options are left out altogether instead of being
    // passed with empty values.
    EXPECT_EQ(Recorded(record), (std::vector<std::string>{"--attach", attachment}));

    mail.SetSubject("Scan");
    mail.SetNoteText("two\nlines");
    // Sending does not use up the message: the attachment added before the first Send goes out
    // again.
    EXPECT_EQ(mail.Send(), 1);
    EXPECT_EQ(Recorded(record),
              (std::vector<std::string>{"--subject", "Scan", "--body", "two\nlines", "--attach", attachment}));

    // A composer that ends with a failure (the user cancelled): nothing sent.
    ::setenv("COMPOSER_STATUS", "1", 1);
    // The script takes its exit status from the environment it inherits, and any status but 0
    // makes Send fail.
    EXPECT_EQ(mail.Send(), 0);
    ::unsetenv("COMPOSER_STATUS");
    mail.FreeMessage();
    // Still logged on here; it is the freed message that makes Send answer 0.
    EXPECT_EQ(mail.Send(), 0);
    mail.Logoff();
    EXPECT_FALSE(mail.LoggedOn());
}

// Checks that Logon answers for the chosen backend, without sending anything. The process's PATH
// is changed on the way and put back at the end.
TEST(MailComposer, LogonNeedsARunnableProgramOrAWritableFolder) {
    k470::test::TempRoot root;
    const fs::path plain = root.path() / "not-executable";
    std::ofstream(plain) << "x";
    const fs::path emptyPath = root.path() / "bin";
    fs::create_directories(emptyPath);
    const fs::path readOnly = root.path() / "ro";
    fs::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0500);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        std::optional<std::string> setting;
        int logon;
    };
    const std::vector<Case> cases = {
        {"/bin/true", 1},
        {root.path().string() + "/missing", 0},
        {plain.string(), 0},
        {"true", 0},  // a bare name is never looked up
        {"eml:" + root.path().string(), 1},
        {"eml:" + readOnly.string(), ::geteuid() == 0 ? 1 : 0},
        {"eml:relative/folder", 0},
        {"eml:" + (root.path() / "missing").string(), 0},
    };
    for (const auto& c : cases) {
        MailComposer mail(MakeMailBackend(c.setting));
        mail.InitMessage();
        // Every case holds a setting, so it can be dereferenced for the message.
        EXPECT_EQ(mail.Logon(), c.logon) << *c.setting;
    }
    // No setting: xdg-email along PATH, and nothing without it.
    Script(emptyPath, "xdg-email", "exit 0\n");
    ::setenv("PATH", emptyPath.c_str(), 1);
    {
        // PATH is searched while the backend is made, not at Logon, so it has to be changed before
        // this line.
        MailComposer mail(MakeMailBackend(std::nullopt));
        EXPECT_EQ(mail.Logon(), 1);
    }
    fs::remove(emptyPath / "xdg-email");
    {
        // An empty setting takes the same way as no setting. The search now finds nothing, and the
        // backend gets an empty program path.
        MailComposer mail(MakeMailBackend(std::string()));
        EXPECT_EQ(mail.Logon(), 0);
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    ::chmod(readOnly.c_str(), 0700);
}

// Sends twice through a folder of drafts and once more after the attachment is gone. The opener is
// replaced by a script that appends with ">>", so its record grows by one path per opened draft.
TEST(MailComposer, TheEmlFolderGetsADraftThatTheDesktopOpens) {
    k470::test::TempRoot root;
    const fs::path drafts = root.path() / "drafts";
    fs::create_directories(drafts);
    const fs::path opened = root.path() / "opened";
    ::setenv("K470_OPEN_COMMAND",
             Script(root.path(), "opener", "printf '%s\\0' \"$@\" >> '" + opened.string() + "'\n").c_str(), 1);
    const fs::path scan = root.path() / "Email0001.Jpg";
    const std::string bytes = Bytes(20000, 3);
    std::ofstream(scan, std::ios::binary) << bytes;

    auto backend = std::make_unique<EmlFolderBackend>(drafts.string());
    // The composer takes ownership on the next line; this pointer stays usable as long as the
    // composer lives.
    EmlFolderBackend* eml = backend.get();
    MailComposer mail(std::move(backend));
    mail.InitMessage();
    ASSERT_EQ(mail.Logon(), 1);
    mail.AddAttachments({scan.string()});
    ASSERT_EQ(mail.Send(), 1);
    ASSERT_EQ(eml->LastDraft(), (drafts / "Message0001.eml").string());
    // The opener runs detached: wait until it has written.
    for (int i = 0; i < 500 && Recorded(opened).empty(); ++i) platform::realClock().sleepMs(10);
    // The wait above gives up after 500 rounds of 10 ms, about 5 seconds, and a missing opener
    // then fails here.
    EXPECT_EQ(Recorded(opened), std::vector<std::string>{eml->LastDraft()});

    const Parsed p = ParseWithPython(eml->LastDraft(), root.path() / "parsed");
    EXPECT_EQ(p.fields.at("content_type"), "multipart/mixed");
    EXPECT_EQ(p.fields.at("x_unsent"), "1");
    EXPECT_EQ(p.fields.at("part1"), "image/jpeg|base64|attachment|" + Hex("Email0001.Jpg") + "|0");
    EXPECT_EQ(p.Part(1), bytes);
    // The next draft never replaces the first; a vanished attachment sends nothing.
    ASSERT_EQ(mail.Send(), 1);
    // The same message is sent again, and as Message0001.eml exists the next number is taken.
    EXPECT_EQ(eml->LastDraft(), (drafts / "Message0002.eml").string());
    for (int i = 0; i < 500 && Recorded(opened).size() < 2; ++i) platform::realClock().sleepMs(10);
    EXPECT_EQ(Recorded(opened).size(), 2u);
    // The composer keeps only the path and the file is read at Send, so removing it now makes the
    // next Send fail.
    fs::remove(scan);
    EXPECT_EQ(mail.Send(), 0);
    // The attachment fails before a name is claimed, so not even an empty draft appears.
    EXPECT_FALSE(fs::exists(drafts / "Message0003.eml"));
    ::unsetenv("K470_OPEN_COMMAND");
}

}  // namespace
}  // namespace k470::platform::mail
