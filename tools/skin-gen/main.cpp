// skin-gen: draws the pictures of a descriptor table into PNG files and writes the resource list
// that bundles them under :/skin/<id>.png. A file whose bytes would not change is left alone, so an
// unchanged table rebuilds nothing after it.
//
//     skin-gen TABLE OUTDIR QRC

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/skin-gen/SkinPainter.h"
#include "tools/skin-gen/SkinTable.h"

namespace {

// Writes bytes unless the file already holds exactly them.
bool writeIfChanged(const std::filesystem::path& path, const QByteArray& bytes) {
    QFile old(QString::fromStdString(path.string()));
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return true;
    old.close();
    const auto tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: skin-gen TABLE OUTDIR QRC\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "skin-gen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<k470::skingen::SkinRow> rows;
    try {
        rows = k470::skingen::parseSkinTable(in);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skin-gen: %s: %s\n", argv[1], e.what());
        return 1;
    }
    const std::filesystem::path outDir = argv[2];
    std::filesystem::create_directories(outDir);
    std::ostringstream qrc;
    // The list names the files only; a digest of their bytes makes it change whenever a picture does,
    // so the bundle is rebuilt exactly then.
    uint64_t digest = 1469598103934665603ull;
    std::ostringstream files;
    for (const auto& row : rows) {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!k470::skingen::paintSkinPicture(row).save(&buf, "PNG")) {
            std::fprintf(stderr, "skin-gen: cannot encode picture %d\n", row.id);
            return 1;
        }
        const auto file = outDir / (std::to_string(row.id) + ".png");
        if (!writeIfChanged(file, png)) {
            std::fprintf(stderr, "skin-gen: cannot write %s\n", file.c_str());
            return 1;
        }
        for (char ch : png) digest = (digest ^ uint8_t(ch)) * 1099511628211ull;
        files << "  <file alias=\"" << row.id << ".png\">" << file.string() << "</file>\n";
    }
    qrc << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<!-- pictures " << std::hex << digest << " -->\n"
        << "<qresource prefix=\"/skin\">\n"
        << files.str() << "</qresource>\n</RCC>\n";
    const std::string text = qrc.str();
    if (!writeIfChanged(argv[3], QByteArray(text.data(), qsizetype(text.size())))) {
        std::fprintf(stderr, "skin-gen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
