// Long work reports its progress and stops when asked: each reader and
// writer, and whole saves, which then leave the old file as it was.
#include "CodecTestSupport.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"
#include "support/ProgressRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each reader, writer, open and save of BMP and JPEG runs twice. A recorder that logs every report
// checks that the shares rise from zero or more to exactly 1.0. A second recorder cancels at its
// second report, and the work must then throw WorkCancelled without reporting again. The second
// test cancels a real save near its end and checks that the old file and the folder are unchanged.
struct Work {
    const char* what;
    std::function<void(WorkProgress*)> run;
};

// The lambdas hold picture, bmp and jpeg by reference and copy only folder, so the returned list
// must not outlive those arguments.
std::vector<Work> works(const Bitmap& picture, const Bytes& bmp, const Bytes& jpeg, const QString& folder) {
    return {
        {"BMP reader", [&](WorkProgress* p) { readBmp(bmp, p); }},
        {"JPEG reader", [&](WorkProgress* p) { readJpeg(jpeg, 24, p); }},
        {"BMP writer", [&](WorkProgress* p) { writeBmp(picture, p); }},
        {"JPEG writer", [&](WorkProgress* p) { writeJpeg(picture, 60, p); }},
        {"opening a BMP", [&, folder](WorkProgress* p) { readPictureFile(folder + "/in.bmp", 24, p); }},
        {"opening a JPEG", [&, folder](WorkProgress* p) { readPictureFile(folder + "/in.jpg", 24, p); }},
        {"saving a BMP", [&, folder](WorkProgress* p) { savePictureFile(picture, folder + "/out.bmp", p); }},
        {"saving a JPEG", [&, folder](WorkProgress* p) { savePictureFile(picture, folder + "/out.jpg", p); }},
    };
}

TEST(WorkProgress, ReportsRiseToTheEndAndAStopCancels) {
    const Bitmap picture = codec_test::syntheticPhoto(64, 200);
    const Bytes bmp = writeBmp(picture);
    const Bytes jpeg = writeJpeg(picture, 90);
    QTemporaryDir dir;
    writeWholeFile(dir.filePath("in.bmp"), bmp);
    writeWholeFile(dir.filePath("in.jpg"), jpeg);
    const QString folder = dir.path();
    for (const Work& work : works(picture, bmp, jpeg, folder)) {
        SCOPED_TRACE(work.what);
        ProgressRecorder all;
        work.run(&all);
        ASSERT_GE(all.shares.size(), 2u);
        EXPECT_TRUE(std::is_sorted(all.shares.begin(), all.shares.end()));
        EXPECT_GE(all.shares.front(), 0.0);
        EXPECT_DOUBLE_EQ(all.shares.back(), 1.0);

        // Exactly two shares must be recorded: the cancel has to take effect within the report
        // that raised it.
        ProgressRecorder stopping(2);
        EXPECT_THROW(work.run(&stopping), WorkCancelled);
        EXPECT_EQ(stopping.shares.size(), 2u) << "the work went on after the stop";
    }
}

TEST(WorkProgress, ACancelledSaveLeavesTheOldFileAsItWas) {
    const Bitmap picture = codec_test::syntheticPhoto(300, 200);
    QTemporaryDir dir;
    for (const QString name : {"old.bmp", "old.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        // The probe keeps the same extension, so it is saved in the same format and makes as many
        // reports as the real save.
        const QString probe = "probe" + name.right(4);
        const FileContents old(5000, 'o');
        writeWholeFile(path, old);
        // Every report but the last: the bytes are encoded and partly written.
        ProgressRecorder all;
        savePictureFile(picture, dir.filePath(probe), &all);
        // If the probe logged 10 reports, this save stops at its ninth, after encoding and partial
        // writing.
        ProgressRecorder late(static_cast<int>(all.shares.size()) - 1);
        EXPECT_THROW(savePictureFile(picture, path, &late), WorkCancelled);
        EXPECT_TRUE(readWholeFile(path) == old) << "the old file was changed";
        // Hidden files are listed too, so a leftover temporary file beside the old one fails here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name, probe}));
        // Both files are removed because the next name expects the folder to hold only its own
        // pair.
        QFile::remove(path);
        QFile::remove(dir.filePath(probe));
    }
}

}  // namespace
