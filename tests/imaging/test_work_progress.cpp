// Long work reports its progress and stops when asked: each reader and
// writer, and whole saves, which then leave the old file as it was.
#include "CodecTestSupport.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every share reported; asks to stop once `stopAt` reports came.
class Recorder : public ProgressListener {
public:
    explicit Recorder(int stopAt = -1) : stopAt_(stopAt) {}
    bool Progressed(double done) override {
        shares.push_back(done);
        return static_cast<int>(shares.size()) != stopAt_;
    }
    std::vector<double> shares;

private:
    int stopAt_;
};

struct Work {
    const char* what;
    std::function<void()> run;
};

std::vector<Work> Works(const Bitmap& picture, const Bytes& bmp, const Bytes& jpeg, const QString& folder) {
    return {
        {"BMP reader", [&] { ReadBmp(bmp); }},
        {"JPEG reader", [&] { ReadJpeg(jpeg); }},
        {"BMP writer", [&] { WriteBmp(picture); }},
        {"JPEG writer", [&] { WriteJpeg(picture, 60); }},
        {"opening a BMP", [&, folder] { ReadPictureFile(folder + "/in.bmp", 24); }},
        {"opening a JPEG", [&, folder] { ReadPictureFile(folder + "/in.jpg", 24); }},
        {"saving a BMP", [&, folder] { SavePictureFile(picture, folder + "/out.bmp"); }},
        {"saving a JPEG", [&, folder] { SavePictureFile(picture, folder + "/out.jpg"); }},
    };
}

TEST(WorkProgress, ReportsRiseToTheEndAndAStopCancels) {
    const Bitmap picture = codec_test::SyntheticPhoto(64, 200);
    const Bytes bmp = WriteBmp(picture);
    const Bytes jpeg = WriteJpeg(picture, 90);
    QTemporaryDir dir;
    WriteWholeFile(dir.filePath("in.bmp"), bmp);
    WriteWholeFile(dir.filePath("in.jpg"), jpeg);
    const QString folder = dir.path();
    for (const Work& work : Works(picture, bmp, jpeg, folder)) {
        SCOPED_TRACE(work.what);
        Recorder all;
        {
            const ProgressListenerScope scope(all);
            work.run();
        }
        ASSERT_GE(all.shares.size(), 2u);
        EXPECT_TRUE(std::is_sorted(all.shares.begin(), all.shares.end()));
        EXPECT_GE(all.shares.front(), 0.0);
        EXPECT_DOUBLE_EQ(all.shares.back(), 1.0);

        Recorder stopping(2);
        const ProgressListenerScope scope(stopping);
        EXPECT_THROW(work.run(), WorkCancelled);
        EXPECT_EQ(stopping.shares.size(), 2u) << "the work went on after the stop";
    }
}

TEST(WorkProgress, ACancelledSaveLeavesTheOldFileAsItWas) {
    const Bitmap picture = codec_test::SyntheticPhoto(300, 200);
    QTemporaryDir dir;
    for (const QString name : {"old.bmp", "old.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        const QString probe = "probe" + name.right(4);
        const FileContents old(5000, 'o');
        WriteWholeFile(path, old);
        // Every report but the last: the bytes are encoded and partly written.
        Recorder all;
        {
            const ProgressListenerScope scope(all);
            SavePictureFile(picture, dir.filePath(probe));
        }
        Recorder late(static_cast<int>(all.shares.size()) - 1);
        {
            const ProgressListenerScope scope(late);
            EXPECT_THROW(SavePictureFile(picture, path), WorkCancelled);
        }
        EXPECT_TRUE(ReadWholeFile(path) == old) << "the old file was changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({name, probe}));
        QFile::remove(path);
        QFile::remove(dir.filePath(probe));
    }
}

}  // namespace
