// Saving the working picture: when the dialog shows, the name it proposes,
// which writer the chosen name selects, and what a failed save leaves behind.
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/PrivateMounts.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// cjpeg's file for the picture at quality 60 with the floating-point DCT, the
// settings that saving as JPEG uses; empty when cjpeg is not installed.
QByteArray CjpegBytes(const Bitmap& picture, const QString& workDir) {
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty()) return QByteArray();
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(picture.Width()).arg(picture.Height()).toLatin1();
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const Bgr p = PixelAt(picture, x, y);
            ppm.append(char(p.r)).append(char(p.g)).append(char(p.b));
        }
    const QString input = workDir + QStringLiteral("/cjpeg-input.ppm");
    PutFile(input, ppm);
    QProcess process;
    process.start(
        cjpeg,
        {QStringLiteral("-quality"), QStringLiteral("60"), QStringLiteral("-dct"), QStringLiteral("float"), input});
    process.waitForFinished();
    QFile::remove(input);
    return process.readAllStandardOutput();
}

class SaveTest : public WindowTest {
protected:
    QTemporaryDir dir;
    const Bitmap picture = PatternBitmap(21, 13);

    QString Path(const QString& name) const { return dir.filePath(name); }

    void Save(const QString& name) {
        prompts.saveAnswers.push_back(name);
        Controls().saveAction->trigger();
    }
    QStringList FilesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

TEST_F(SaveTest, NothingIsAskedWhileThereIsNoPicture) {
    Controls().saveAction->trigger();
    EXPECT_EQ(prompts.saveShown, 0);
    Install(Bitmap());
    Controls().saveAction->trigger();
    EXPECT_EQ(prompts.saveShown, 0);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SaveTest, ProposesTheOpenedFileWithoutItsExtension) {
    Install(picture);
    const std::pair<const char*, const char*> cases[] = {
        {"/pictures/holiday.jpg", "/pictures/holiday"},
        {"/pictures/scan.BMP", "/pictures/scan"},
        {"/pictures/a.b.jpeg", "/pictures/a.b"},
        {"/my.pictures/noext", "/my.pictures/noext"},
        {"", ""},
    };
    for (const auto& [opened, proposed] : cases) {
        SCOPED_TRACE(opened);
        window.openDialog().fileName = QString::fromUtf8(opened);
        prompts.saveAnswers.push_back(std::nullopt);
        Controls().saveAction->trigger();
        EXPECT_EQ(prompts.saveProposals.constLast(), QString::fromUtf8(proposed));
    }
    EXPECT_TRUE(FilesInDir().isEmpty());
}

TEST_F(SaveTest, TheSavedNameIsNotRemembered) {
    PutFile(Path(QStringLiteral("holiday.bmp")), Bmp24Bytes(picture));
    prompts.openAnswers.push_back(Path(QStringLiteral("holiday.bmp")));
    Controls().openAction->trigger();

    Save(Path(QStringLiteral("elsewhere.jpg")));
    prompts.saveAnswers.push_back(std::nullopt);
    Controls().saveAction->trigger();

    EXPECT_EQ(prompts.saveProposals, QStringList({Path(QStringLiteral("holiday")), Path(QStringLiteral("holiday"))}));
    EXPECT_EQ(window.openDialog().fileName, Path(QStringLiteral("holiday.bmp")));
}

TEST_F(SaveTest, DotJpgAndDotJpegInAnyCaseWriteJpegAndEveryOtherNameBmp) {
    Install(picture);
    // Unkept edits are saved too: the working picture is what is written.
    window.model().bulge(QPoint(9, 6), 100, QSize(21, 13));
    const Bitmap working = Working();
    ASSERT_NE(working, Kept());
    const QByteArray bmp = Bmp24Bytes(working);
    const QByteArray jpeg = CjpegBytes(working, dir.path());

    const std::pair<const char*, bool> cases[] = {
        {"out.bmp", false}, {"out", false},     {"out.png", false},  {"out.jpe", false},  {"out.jpg", true},
        {"OUT2.JPG", true}, {"out3.jPg", true}, {"out4.jpeg", true}, {"OUT5.JPEG", true},
    };
    for (const auto& [name, isJpeg] : cases) {
        SCOPED_TRACE(name);
        Save(Path(QString::fromUtf8(name)));
        const QByteArray written = FileBytes(Path(QString::fromUtf8(name)));
        if (!isJpeg) {
            EXPECT_EQ(written, bmp);
        } else if (jpeg.isEmpty()) {
            EXPECT_TRUE(written.startsWith("\xFF\xD8\xFF\xE0"));
        } else {
            EXPECT_EQ(written, jpeg);
        }
    }
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(jpeg.isEmpty()) << "cjpeg missing: JPEG bytes were not compared";
}

TEST_F(SaveTest, APictureSavedAsJpegOpensAgainUnderEverySpelling) {
    Install(picture);
    Save(Path(QStringLiteral("reference.jpg")));
    prompts.openAnswers.push_back(Path(QStringLiteral("reference.jpg")));
    Controls().openAction->trigger();
    const Bitmap reopened = Working();
    ASSERT_EQ(reopened.Width(), picture.Width());

    for (const char* name : {"x.jpeg", "x.JPEG", "y.JPG"}) {
        SCOPED_TRACE(name);
        Install(picture);
        Save(Path(QString::fromUtf8(name)));
        prompts.openAnswers.push_back(Path(QString::fromUtf8(name)));
        Controls().openAction->trigger();
        EXPECT_EQ(Working(), reopened);
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SaveTest, SavingOverAFileReplacesItAndChangesNoState) {
    Install(picture);
    window.openDialog().fileName = QStringLiteral("/somewhere/original.jpg");
    window.model().bulge(QPoint(5, 6), 100, QSize(21, 13));  // an unkept edit
    const Bitmap working = Working();
    ASSERT_NE(working, picture);
    const QString target = Path(QStringLiteral("existing.bmp"));
    PutFile(target, QByteArray(5000, 'x'));

    Save(target);

    EXPECT_EQ(FileBytes(target), Bmp24Bytes(working));
    EXPECT_EQ(FilesInDir(), QStringList{QStringLiteral("existing.bmp")});
    EXPECT_EQ(Working(), working);
    EXPECT_EQ(Kept(), picture);
    EXPECT_EQ(window.openDialog().fileName, QStringLiteral("/somewhere/original.jpg"));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(5, 6));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(SaveTest, AFileThatCannotBeCreatedIsReported) {
    Install(picture);
    QDir(dir.path()).mkdir(QStringLiteral("taken.bmp"));
    const QString cases[] = {
        Path(QStringLiteral("no-such-folder/out.bmp")),
        Path(QStringLiteral("no-such-folder/out.jpg")),
        Path(QStringLiteral("taken.bmp")),
    };
    for (const QString& target : cases) {
        SCOPED_TRACE(target.toStdString());
        prompts.errors.clear();
        Save(target);
        // The default error handler adds the full stop.
        EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Cannot create file ") + target + QLatin1Char('.')});
    }
    EXPECT_TRUE(FilesInDir().isEmpty());
}

// Limits the size of files this process may write, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(SaveTest, AFailedWriteLeavesTheOldFileAsItWasAndNoPartialFile) {
    // Larger than the limit in either format: noise does not compress.
    Bitmap noisy(300, 200);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noisy.Height(); ++y)
        for (int i = 0; i < noisy.Width() * 3; ++i) {
            seed = seed * 1664525u + 1013904223u;
            noisy.ScanLine(y)[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    // A small picture's file (3654 bytes as BMP, about 1 KB as JPEG) fits
    // into a write buffer: its failure shows only when the file is flushed.
    const std::pair<Bitmap, rlim_t> cases[] = {{noisy, 4 * 1024}, {PatternBitmap(40, 30), 256}};
    for (const auto& [bitmap, limitBytes] : cases) {
        Install(bitmap);
        for (const char* name : {"old.bmp", "old.jpg"}) {
            SCOPED_TRACE(testing::Message() << name << " of " << bitmap.Width() << "x" << bitmap.Height());
            const QString target = Path(QString::fromUtf8(name));
            const QByteArray old = Bmp24Bytes(PatternBitmap(10, 10));
            PutFile(target, old);
            prompts.errors.clear();
            {
                FileSizeLimit limit(limitBytes);
                Save(target);
            }
            EXPECT_EQ(prompts.errors.join(QLatin1Char('\n')).toStdString(), "Stream write error.");
            EXPECT_EQ(FileBytes(target), old);
            EXPECT_EQ(FilesInDir(), QStringList{QString::fromUtf8(name)});
            QFile::remove(target);
        }
    }
}

// A folder the save may not write into: a read-only mount, which binds root
// too, seen only by a child that runs this test again.
TEST_F(SaveTest, AReadOnlyFolderLeavesTheOldFileAsItWas) {
    if (const QString locked = qEnvironmentVariable(private_mounts::kReadOnlyFolder); !locked.isEmpty()) {
        Install(picture);
        const QString target = locked + QStringLiteral("/old.bmp");
        const QByteArray old = FileBytes(target);
        Save(target);
        EXPECT_EQ(prompts.errors.size(), 1);
        EXPECT_EQ(FileBytes(target), old);
        return;
    }
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    const QString target = Path(QStringLiteral("locked/old.bmp"));
    const QByteArray old("not really a picture");
    PutFile(target, old);

    const private_mounts::ChildRun child =
        private_mounts::RunThisTestWithReadOnlyFolder(Path(QStringLiteral("locked")));

    if (!child.cannot.isEmpty()) GTEST_SKIP() << child.cannot.toStdString();
    EXPECT_TRUE(child.passed) << child.output.toStdString();
    EXPECT_EQ(FileBytes(target), old);
    EXPECT_EQ(QDir(Path(QStringLiteral("locked"))).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bmp"});
}

}  // namespace
