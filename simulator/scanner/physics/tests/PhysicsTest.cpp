#include "simulator/scanner/physics/SimCarriage.h"
#include "simulator/scanner/physics/SimDocument.h"
#include "simulator/scanner/physics/SimLamp.h"
#include "simulator/scanner/physics/SimSensor.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace k470::sim {
namespace {

constexpr uint64_t kSecond = 1'000'000;

TEST(SimLamp, WarmsOverTensOfSecondsAndGoesDarkAtOnce) {
    SimLamp lamp;
    EXPECT_EQ(lamp.level(0), 0.0);
    lamp.register03Written(0x10, 0, 0);  // power on, reflective lamp, no timer
    EXPECT_NEAR(lamp.level(0), 0.40, 1e-9) << "a cold lamp";
    EXPECT_NEAR(lamp.level(15 * kSecond), 0.40 + 0.60 * (1 - std::exp(-1.0)), 1e-6);
    EXPECT_GT(lamp.level(120 * kSecond), 0.999);
    lamp.register03Written(0x00, 0, 120 * kSecond);
    EXPECT_EQ(lamp.level(120 * kSecond), 0.0) << "no afterglow";
    // A short dark spell: it comes back almost as bright.
    lamp.register03Written(0x10, 0, 121 * kSecond);
    EXPECT_GT(lamp.level(121 * kSecond), 0.99);
    // The transparency lamp selected: the reflective lamp is dark.
    lamp.register03Written(0x30, 0, 122 * kSecond);
    EXPECT_FALSE(lamp.lit(122 * kSecond));
}

TEST(SimLamp, AutoOffTimerAndFaults) {
    SimLamp lamp;
    // 3 x 2 minutes (register 0x05 bits 4-5 = 1), timer enabled by bit 7.
    lamp.register03Written(0x93, 0x10, 0);
    EXPECT_TRUE(lamp.lit(359 * kSecond));
    EXPECT_FALSE(lamp.lit(360 * kSecond));
    SimLamp weak;
    weak.setFault(SimLamp::Fault::Weak);
    weak.register03Written(0x10, 0, 0);
    EXPECT_NEAR(weak.level(0), 0.12, 1e-9);
    SimLamp dead;
    dead.setFault(SimLamp::Fault::NeverLights);
    dead.register03Written(0x10, 0, 0);
    EXPECT_EQ(dead.level(10 * kSecond), 0.0);
}

TEST(SimCarriage, MovesStopAtHomeAndStallAtTheEnd) {
    SimCarriage c;
    c.startMove(0, 1000, false, 1000);
    EXPECT_TRUE(c.moving(500'000));
    EXPECT_NEAR(c.position(500'000), 500, 1e-9);
    EXPECT_NEAR(c.position(2 * kSecond), 1000, 1e-9);
    EXPECT_FALSE(c.moving(2 * kSecond));
    c.startMove(2 * kSecond, 65535, true, 2500);
    EXPECT_TRUE(c.atHome(3 * kSecond));
    c.startMove(3 * kSecond, 20000, false, 10000);
    EXPECT_NEAR(c.position(10 * kSecond), SimCarriage::kMechanicalEnd, 1e-9);
    EXPECT_TRUE(c.stalled());
}

TEST(SimSensor, FrontEndCodesActAsTheWm8199) {
    SimSensor sensor;
    const SimDocument doc = SimDocument::chart();
    // Shielded pixels see no light: only dark level, zero level and offset.
    const uint16_t dark10 = sensor.sample(20, 1, 0, 4.0, 1.0, doc, 10, 75);
    const uint16_t dark20 = sensor.sample(20, 1, 0, 4.0, 1.0, doc, 20, 75);
    EXPECT_NEAR(dark10 - dark20, 10 * SimSensor::kOffsetStep, 1.0) << "a higher offset code lowers the level";
    const uint16_t doubled = sensor.sample(20, 1, 0, 4.0, 1.0, doc, 10, 179);
    EXPECT_NEAR(doubled, 2.0 * dark10, 2.0) << "gain code 179 is about 2.0";
    EXPECT_NEAR(SimSensor::gainOfCode(75), 1.0, 1e-12);
    // A white pixel of the strip: light grows with exposure and lamp.
    const uint16_t white = sensor.sample(5000, 1, 100, 4.0, 1.0, doc, 10, 75);
    const uint16_t whiteHalfLamp = sensor.sample(5000, 1, 100, 4.0, 0.5, doc, 10, 75);
    EXPECT_GT(white, 15000);
    EXPECT_NEAR(white - whiteHalfLamp, (white - dark10) / 2.0, 300);
    EXPECT_EQ(sensor.sample(5000, 1, 100, 4.0, 1.0, doc, 0, 255), 65535) << "clipped";
    // Seeded: a second sensor is the same sensor.
    SimSensor again;
    EXPECT_EQ(again.sample(5000, 0, 100, 4.0, 1.0, doc, 10, 75), sensor.sample(5000, 0, 100, 4.0, 1.0, doc, 10, 75));
}

TEST(SimDocument, BedLayoutAndChart) {
    const SimDocument doc = SimDocument::chart();
    EXPECT_FLOAT_EQ(doc.at(100, 100)[0], BedLayout::kMark);
    EXPECT_EQ(doc.at(300, 100), BedLayout::kStrip);
    EXPECT_EQ(doc.at(300, 400), BedLayout::kStrip);
    EXPECT_FLOAT_EQ(doc.at(200, 1000)[0], BedLayout::kLid);
    // The first vertical bar at 0.5 in.
    const double y = BedLayout::kOriginY + 1200;
    EXPECT_FLOAT_EQ(doc.at(BedLayout::kOriginX + 600 + 10, y)[1], TestChart::kInk);
    EXPECT_FLOAT_EQ(doc.at(BedLayout::kOriginX + 590, y)[1], TestChart::kPaper);
}

TEST(SimDocument, ImageFilesAreReadAsSrgbAtTheirResolution) {
    const auto dir = std::filesystem::temp_directory_path() / ("k470_simdoc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Five pixels across: decoded rows are padded to whole words, so rows lie further apart than
    // their pixels.
    QImage image(5, 2, QImage::Format_RGB888);
    image.fill(QColor(255, 255, 255));
    image.setPixelColor(1, 0, QColor(128, 0, 255));
    image.setPixelColor(3, 1, QColor(0, 255, 0));
    image.setDotsPerMeterX(static_cast<int>(std::lround(100 / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(100 / 0.0254)));
    const auto file = dir / "doc.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));

    SimDocument doc;
    std::string error;
    ASSERT_TRUE(doc.loadImage(file.string(), 0.0, error)) << error;
    // 100 dpi: the pixel (1, 0) covers 12 to 24 sensor pixels right of the origin.
    const Reflectance r = doc.at(BedLayout::kOriginX + 18, BedLayout::kOriginY + 5);
    // sRGB 128 is 21.6 % of the light of white; white is the print paper.
    EXPECT_NEAR(r[0], 0.2158 * BedLayout::kPrintWhite, 1e-3);
    EXPECT_FLOAT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], BedLayout::kPrintWhite);
    EXPECT_FLOAT_EQ(doc.at(BedLayout::kOriginX + 6, BedLayout::kOriginY + 5)[1], BedLayout::kPrintWhite);
    // Beyond the image: the lid.
    EXPECT_FLOAT_EQ(doc.at(BedLayout::kOriginX + 100, BedLayout::kOriginY + 5)[1], BedLayout::kLid);
    // The second row's pixel (3, 1), also in a copy that outlives the loaded document.
    const SimDocument copy = doc;
    doc = SimDocument::chart();
    float red = 1.0f, green = 0.0f;
    red = *copy.line(BedLayout::kOriginY + 18, 0, 396, 1, &red);
    green = *copy.line(BedLayout::kOriginY + 18, 1, 396, 1, &green);
    for (const Reflectance& g :
         {copy.at(BedLayout::kOriginX + 42, BedLayout::kOriginY + 18), Reflectance{red, green, 0}}) {
        EXPECT_FLOAT_EQ(g[0], 0.0f);
        EXPECT_FLOAT_EQ(g[1], BedLayout::kPrintWhite);
    }

    SimDocument broken;
    std::ofstream(dir / "broken.png") << "not an image";
    EXPECT_FALSE(broken.loadImage((dir / "broken.png").string(), 0.0, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    EXPECT_TRUE(broken.isChart()) << "the chart stays";
    std::filesystem::remove_all(dir);
}

// A binary PPM of 8-bit samples is read where its file lies instead of being decoded: whatever its
// header's blanks and comments, it gives the pixels it holds, as the same pixels given directly do;
// one the in-place reading does not take (16-bit samples, a file shorter than its pixels) goes to the
// decoder, which reads it or says why not.
TEST(SimDocument, PortablePixmapsGiveTheirPixels) {
    const auto dir = std::filesystem::temp_directory_path() / ("k470_simppm_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr int kWidth = 7, kHeight = 3;
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    const auto sixteenBit = [&] {
        std::string s;
        for (uint8_t v : rgb) s += {char(v), char(v)};  // v x 257: the same 8-bit code
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const std::string pixels(rgb.begin(), rgb.end());
    const std::vector<Case> cases = {
        {"plain", "P6\n7 3\n255\n" + pixels, true},
        {"comments and blanks", "P6 # by hand\n 7\t3 #\n#\r\n255\r" + pixels, true},
        {"16-bit samples", "P6\n7 3\n65535\n" + sixteenBit(), true},
        {"short", "P6\n7 3\n255\n" + pixels.substr(0, 20), false},
    };
    SimDocument given;
    given.setImage(kWidth, kHeight, rgb, 300.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "doc.ppm";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        SimDocument doc;
        std::string error;
        if (!c.reads) {
            EXPECT_FALSE(doc.loadImage(file.string(), 0.0, error));
            EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(doc.loadImage(file.string(), 0.0, error)) << error;
        // A copy outlives the loaded one and the file's removal.
        const SimDocument copy = doc;
        doc = SimDocument::chart();
        std::filesystem::remove(file);
        std::vector<float> out(40);
        for (int row = 0; row < kHeight + 1; ++row) {
            const double y = BedLayout::kOriginY + row * 4 + 1;
            for (int ch = 0; ch < 3; ++ch) {
                const float* line = copy.line(y, ch, 350, 40, out.data());
                std::vector<float> room(40);
                const float* expected = given.line(y, ch, 350, 40, room.data());
                for (int p = 0; p < 40; ++p) ASSERT_EQ(line[p], expected[p]) << "row " << row << " pixel " << p;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// Encoded bytes of an 8 x 8 page, white in columns 0-3 and black in 4-7.
std::vector<uint8_t> stripes(const char* format) {
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(QColor(255, 255, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) image.setPixelColor(x, y, QColor(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, 100));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The PNG without its physical-size chunk (chunks are checked one by one, so dropping one is safe).
std::vector<uint8_t> withoutPhys(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length =
            size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) != "pHYs")
            out.insert(out.end(), png.begin() + long(at), png.begin() + long(at + 12 + length));
        at += 12 + length;
    }
    return out;
}

// The JPEG's JFIF density: units (0 none, 1 per inch, 2 per cm) and the value both ways.
std::vector<uint8_t> withJfifDensity(std::vector<uint8_t> jpeg, uint8_t units, uint16_t density) {
    EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));
    jpeg[13] = units;
    jpeg[14] = jpeg[16] = uint8_t(density >> 8);
    jpeg[15] = jpeg[17] = uint8_t(density);
    return jpeg;
}

// A file that says nothing of its resolution lies at 300 dpi, not at the decoder's 96: a pixel of
// the page then covers four sensor pixels (1200 dpi), and black begins 16 sensor pixels in.
TEST(SimDocument, AnImageWithoutAResolutionLiesAt300Dpi) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        int blackFrom;  // sensor pixels from the origin
    };
    const std::vector<Case> cases = {
        {"no.png", [] { return withoutPhys(stripes("PNG")); }, 16},
        {"units0.jpg", [] { return withJfifDensity(stripes("JPEG"), 0, 1); }, 16},
        {"dpi150.jpg", [] { return withJfifDensity(stripes("JPEG"), 1, 150); }, 32},
        {"dpcm236.jpg", [] { return withJfifDensity(stripes("JPEG"), 2, 236); }, 8},  // 599.4 dpi: 600
        {"zero.bmp",
         [] {
             auto bmp = stripes("BMP");
             std::fill(bmp.begin() + 38, bmp.begin() + 46, uint8_t(0));
             return bmp;
         },
         16},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("k470_simdpi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        const auto bytes = c.bytes();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        SimDocument doc;
        std::string error;
        ASSERT_TRUE(doc.loadImage(file.string(), 0.0, error)) << error;
        const double y = BedLayout::kOriginY + 2;
        EXPECT_GT(doc.at(BedLayout::kOriginX + c.blackFrom - 2, y)[1], 0.5f * BedLayout::kPrintWhite);
        EXPECT_LT(doc.at(BedLayout::kOriginX + c.blackFrom + 2, y)[1], 0.1f * BedLayout::kPrintWhite);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace k470::sim
