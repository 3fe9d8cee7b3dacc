// The public BMP conformance set: every good file decodes to one of the
// renderings the suite accepts; every questionable, bad or related file
// decodes or is refused with one of the reader's kinds of error, never crashes.
#include "CodecTestSupport.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/files/PictureFiles.h"
#include "support/Errors.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

using namespace codec_test;

namespace {

const QString kSuite = QStringLiteral(WOBBLEGON_BMP_SUITE);

struct Entry {
    QString file;
    QString kind;
    QStringList renderings;
};

std::vector<Entry> manifest() {
    QFile f(kSuite + "/manifest.json");
    if (!f.open(QIODevice::ReadOnly)) return {};
    std::vector<Entry> entries;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        Entry e{o["file"].toString(), o["class"].toString(), {}};
        for (const QJsonValue& r : o["acceptable_renderings"].toArray()) e.renderings << r.toString();
        entries.push_back(e);
    }
    return entries;
}

Bitmap rendering(const QString& path) {
    QImage image(path);
    image = image.convertToFormat(QImage::Format_RGB888);
    Bitmap picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) setPixel(picture, x, y, {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    return picture;
}

// Good files where this reader's rules give another picture than the suite's
// reference, and why. The suite scales 5- and 6-bit channels exactly
// (v × 255 / 31, rounded); this reader repeats their top bits, which differs
// by at most 1 in some levels. Those files must still match within 1.
const char* const kWidening = "5- and 6-bit channels widen by repeating their top bits";
const std::map<QString, const char*> kOurRulesDiffer = {
    {"g/rgb16.bmp", kWidening},
    {"g/rgb16bfdef.bmp", kWidening},
    {"g/rgb16-565.bmp", kWidening},
    {"g/rgb16-565pal.bmp", kWidening},
};

bool withinOne(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            if (std::abs(p.r - q.r) > 1 || std::abs(p.g - q.g) > 1 || std::abs(p.b - q.b) > 1) return false;
        }
    return true;
}

const std::set<ErrorKind> kRefusals = {ErrorKind::BitmapNotValid, ErrorKind::StreamRead, ErrorKind::OutOfResources};

class BmpSuite : public testing::Test {
protected:
    void SetUp() override {
        if (!QDir(kSuite).exists())
            GTEST_SKIP() << "BMP suite not present at " << kSuite.toStdString() << " (see WOBBLEGON_BMP_SUITE_DIR)";
    }
};

TEST_F(BmpSuite, GoodFilesMatchAnAcceptedRendering) {
    int checked = 0;
    for (const Entry& e : manifest()) {
        if (e.kind != "g") continue;
        SCOPED_TRACE(e.file.toStdString());
        const Bitmap picture = readBmp(readFileBytes((kSuite + "/" + e.file).toStdString()));
        std::string differences;
        bool matched = false;
        for (const QString& r : e.renderings) {
            const std::string d = firstDifference(rendering(kSuite + "/" + r), picture);
            if (d.empty()) matched = true;
            differences += r.toStdString() + ": " + d + "; ";
        }
        if (kOurRulesDiffer.count(e.file)) {
            EXPECT_FALSE(matched) << "no longer differs: " << kOurRulesDiffer.at(e.file);
            EXPECT_TRUE(withinOne(rendering(kSuite + "/" + e.renderings[0]), picture)) << differences;
        } else {
            EXPECT_TRUE(matched) << differences;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(BmpSuite, OtherFilesDecodeOrAreRefused) {
    for (const Entry& e : manifest()) {
        if (e.kind == "g") continue;
        SCOPED_TRACE(e.file.toStdString());
        std::string outcome = "decoded";
        try {
            const Bitmap picture = readBmp(readFileBytes((kSuite + "/" + e.file).toStdString()));
            std::string match = "matches no rendering";
            for (const QString& r : e.renderings)
                if (firstDifference(rendering(kSuite + "/" + r), picture).empty()) match = "matches " + r.toStdString();
            outcome += " " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + ", " + match;
        } catch (const Error& error) {
            outcome = std::string("refused: ") + error.what();
            EXPECT_TRUE(kRefusals.count(error.kind())) << outcome;
        }
        std::printf("  %-28s %s\n", e.file.toStdString().c_str(), outcome.c_str());
    }
}

// Opened from the file, read in pieces, every file gives what its bytes give
// decoded from memory: the same picture or the same kind of error.
TEST_F(BmpSuite, FilesOpenAsTheirBytesDecode) {
    const auto outcome = [](auto read) {
        try {
            const Bitmap picture = read();
            return std::pair{picture, std::optional<ErrorKind>()};
        } catch (const Error& error) {
            return std::pair{Bitmap(), std::optional<ErrorKind>(error.kind())};
        }
    };
    for (const Entry& e : manifest()) {
        SCOPED_TRACE(e.file.toStdString());
        const QString path = kSuite + "/" + e.file;
        const auto fromFile = outcome([&] { return readPictureFile(path, 24); });
        const auto fromMemory = outcome([&] { return readBmp(readFileBytes(path.toStdString())); });
        EXPECT_EQ(fromFile.second, fromMemory.second);
        EXPECT_EQ(firstDifference(fromMemory.first, fromFile.first), "");
    }
}

}  // namespace
