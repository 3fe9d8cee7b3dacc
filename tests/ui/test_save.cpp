// Saving the working picture: when the dialog shows, the name it proposes,
// which writer the chosen name selects, and what a failed save leaves behind.
#include "support/FileSizeLimit.h"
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

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// cjpeg's file for the picture at quality 60 with the floating-point DCT, the
// settings that saving as JPEG uses; empty when cjpeg is not installed.
QByteArray cjpegBytes(const Bitmap& picture, const QString& workDir) {
    // With no cjpeg on the path the result is empty, and the JPEG test then checks only the start
    // of the file.
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty()) return QByteArray();
    // A binary PPM (P6) header with width, height and 255 as the largest value, followed by one
    // byte each of red, green and blue per pixel, so the Bgr fields are written in reverse order.
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(picture.width()).arg(picture.height()).toLatin1();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Bgr p = pixelAt(picture, x, y);
            ppm.append(char(p.r)).append(char(p.g)).append(char(p.b));
        }
    const QString input = workDir + QStringLiteral("/cjpeg-input.ppm");
    putFile(input, ppm);
    QProcess process;
    process.start(
        cjpeg,
        {QStringLiteral("-quality"), QStringLiteral("60"), QStringLiteral("-dct"), QStringLiteral("float"), input});
    // cjpeg, given no output file, writes the JPEG to standard output, which is read once it has
    // finished.
    process.waitForFinished();
    QFile::remove(input);
    return process.readAllStandardOutput();
}

// Each save queues the name that the save prompt will return and then presses Save, so the prompt
// gets its answer without any user.
class SaveTest : public WindowTest {
protected:
    QTemporaryDir dir;
    const Bitmap picture = patternBitmap(21, 13);

    QString path(const QString& name) const { return dir.filePath(name); }

    void save(const QString& name) {
        prompts.saveAnswers.push_back(name);
        controls().saveAction->trigger();
    }
    // Hidden and system files are listed too, so a leftover temporary file from a failed save
    // would show up.
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

// With no picture, or an empty one, Save shows no prompt and reports nothing.
TEST_F(SaveTest, NothingIsAskedWhileThereIsNoPicture) {
    controls().saveAction->trigger();
    EXPECT_EQ(prompts.saveShown, 0);
    install(Bitmap());
    controls().saveAction->trigger();
    EXPECT_EQ(prompts.saveShown, 0);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// The proposal drops only the last extension of the opened name: a.b.jpeg gives a.b, a dot in a
// folder name is left alone, and no name gives an empty proposal; each cancelled prompt writes
// nothing.
TEST_F(SaveTest, ProposesTheOpenedFileWithoutItsExtension) {
    install(picture);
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
        controls().saveAction->trigger();
        EXPECT_EQ(prompts.saveProposals.constLast(), QString::fromUtf8(proposed));
    }
    EXPECT_TRUE(filesInDir().isEmpty());
}

// After opening holiday.bmp and saving as elsewhere.jpg, the next proposal is still holiday and
// the open dialog keeps its name.
TEST_F(SaveTest, TheSavedNameIsNotRemembered) {
    putFile(path(QStringLiteral("holiday.bmp")), bmp24Bytes(picture));
    prompts.openAnswers.push_back(path(QStringLiteral("holiday.bmp")));
    controls().openAction->trigger();

    save(path(QStringLiteral("elsewhere.jpg")));
    prompts.saveAnswers.push_back(std::nullopt);
    controls().saveAction->trigger();

    EXPECT_EQ(prompts.saveProposals, QStringList({path(QStringLiteral("holiday")), path(QStringLiteral("holiday"))}));
    EXPECT_EQ(window.openDialog().fileName, path(QStringLiteral("holiday.bmp")));
}

// Only .jpg or .jpeg, in any case, write JPEG; .jpe, .png and a name with no extension all get BMP
// bytes.
TEST_F(SaveTest, DotJpgAndDotJpegInAnyCaseWriteJpegAndEveryOtherNameBmp) {
    install(picture);
    // Unkept edits are saved too: the working picture is what is written.
    window.model().bulge(QPoint(9, 6), 100, QSize(21, 13));
    const Bitmap working = workingPicture();
    ASSERT_NE(working, keptPicture());
    const QByteArray bmp = bmp24Bytes(working);
    const QByteArray jpeg = cjpegBytes(working, dir.path());

    const std::pair<const char*, bool> cases[] = {
        {"out.bmp", false}, {"out", false},     {"out.png", false},  {"out.jpe", false},  {"out.jpg", true},
        {"OUT2.JPG", true}, {"out3.jPg", true}, {"out4.jpeg", true}, {"OUT5.JPEG", true},
    };
    for (const auto& [name, isJpeg] : cases) {
        SCOPED_TRACE(name);
        save(path(QString::fromUtf8(name)));
        const QByteArray written = fileBytes(path(QString::fromUtf8(name)));
        if (!isJpeg) {
            EXPECT_EQ(written, bmp);
        } else if (jpeg.isEmpty()) {
            EXPECT_TRUE(written.startsWith("\xFF\xD8\xFF\xE0"));
        } else {
            EXPECT_EQ(written, jpeg);
        }
    }
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
    // Fails on purpose when cjpeg is missing, so the skipped byte comparison does not pass
    // unnoticed.
    EXPECT_FALSE(jpeg.isEmpty()) << "cjpeg missing: JPEG bytes were not compared";
}

// JPEG loses detail, so the decoded reference.jpg is the baseline: the same picture saved under
// the other spellings must decode to it exactly.
TEST_F(SaveTest, APictureSavedAsJpegOpensAgainUnderEverySpelling) {
    install(picture);
    save(path(QStringLiteral("reference.jpg")));
    prompts.openAnswers.push_back(path(QStringLiteral("reference.jpg")));
    controls().openAction->trigger();
    const Bitmap reopened = workingPicture();
    ASSERT_EQ(reopened.width(), picture.width());

    for (const char* name : {"x.jpeg", "x.JPEG", "y.JPG"}) {
        SCOPED_TRACE(name);
        install(picture);
        save(path(QString::fromUtf8(name)));
        prompts.openAnswers.push_back(path(QString::fromUtf8(name)));
        controls().openAction->trigger();
        EXPECT_EQ(workingPicture(), reopened);
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(QLatin1Char('\n')).toStdString();
}

// Writing over a 5000-byte file leaves exactly the BMP of the working picture, no other file, and
// the pictures, the opened name and the bulge centre as they were.
TEST_F(SaveTest, SavingOverAFileReplacesItAndChangesNoState) {
    install(picture);
    window.openDialog().fileName = QStringLiteral("/somewhere/original.jpg");
    window.model().bulge(QPoint(5, 6), 100, QSize(21, 13));  // an unkept edit
    const Bitmap working = workingPicture();
    ASSERT_NE(working, picture);
    const QString target = path(QStringLiteral("existing.bmp"));
    putFile(target, QByteArray(5000, 'x'));

    save(target);

    EXPECT_EQ(fileBytes(target), bmp24Bytes(working));
    EXPECT_EQ(filesInDir(), QStringList{QStringLiteral("existing.bmp")});
    EXPECT_EQ(workingPicture(), working);
    EXPECT_EQ(keptPicture(), picture);
    EXPECT_EQ(window.openDialog().fileName, QStringLiteral("/somewhere/original.jpg"));
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(5, 6));
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// A missing folder, and a folder that already has the target's name, both report "Cannot create
// file" and leave no file behind.
TEST_F(SaveTest, AFileThatCannotBeCreatedIsReported) {
    install(picture);
    QDir(dir.path()).mkdir(QStringLiteral("taken.bmp"));
    const QString cases[] = {
        path(QStringLiteral("no-such-folder/out.bmp")),
        path(QStringLiteral("no-such-folder/out.jpg")),
        path(QStringLiteral("taken.bmp")),
    };
    for (const QString& target : cases) {
        SCOPED_TRACE(target.toStdString());
        prompts.errors.clear();
        save(target);
        // The default error handler adds the full stop.
        EXPECT_EQ(prompts.errors, QStringList{QStringLiteral("Cannot create file ") + target + QLatin1Char('.')});
    }
    EXPECT_TRUE(filesInDir().isEmpty());
}

TEST_F(SaveTest, AFailedWriteLeavesTheOldFileAsItWasAndNoPartialFile) {
    // Larger than the limit in either format: noise does not compress.
    Bitmap noisy(300, 200);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noisy.height(); ++y)
        for (int i = 0; i < noisy.width() * 3; ++i) {
            // A linear congruential step; its top byte is the next sample, so the fixed seed gives
            // the same noise on every run.
            seed = seed * 1664525u + 1013904223u;
            noisy.scanLine(y)[i] = static_cast<std::uint8_t>(seed >> 24);
        }
    // A small picture's file (3654 bytes as BMP, about 1 KB as JPEG) fits
    // into a write buffer: its failure shows only when the file is flushed.
    const std::pair<Bitmap, rlim_t> cases[] = {{noisy, 4 * 1024}, {patternBitmap(40, 30), 256}};
    for (const auto& [bitmap, limitBytes] : cases) {
        install(bitmap);
        for (const char* name : {"old.bmp", "old.jpg"}) {
            SCOPED_TRACE(testing::Message() << name << " of " << bitmap.width() << "x" << bitmap.height());
            const QString target = path(QString::fromUtf8(name));
            const QByteArray old = bmp24Bytes(patternBitmap(10, 10));
            putFile(target, old);
            prompts.errors.clear();
            {
                // The limit lasts only for the save, so the checks and the removal after it are
                // not affected.
                FileSizeLimit limit(limitBytes);
                save(target);
            }
            // Both the limit crossed during the write and the one crossed only at the flush give
            // the same single message.
            EXPECT_EQ(prompts.errors.join(QLatin1Char('\n')).toStdString(), "Stream write error.");
            EXPECT_EQ(fileBytes(target), old);
            EXPECT_EQ(filesInDir(), QStringList{QString::fromUtf8(name)});
            // Removed, so the next name's listing again holds just one file.
            QFile::remove(target);
        }
    }
}

// A folder the save may not write into: a read-only mount, which binds root
// too, seen only by a child that runs this test again.
TEST_F(SaveTest, AReadOnlyFolderLeavesTheOldFileAsItWas) {
    // In the child the variable names the read-only folder: the save must give exactly one error
    // and leave the file as it was.
    if (const QString locked = qEnvironmentVariable(private_mounts::kReadOnlyFolder); !locked.isEmpty()) {
        install(picture);
        const QString target = locked + QStringLiteral("/old.bmp");
        const QByteArray old = fileBytes(target);
        save(target);
        EXPECT_EQ(prompts.errors.size(), 1);
        EXPECT_EQ(fileBytes(target), old);
        return;
    }
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    const QString target = path(QStringLiteral("locked/old.bmp"));
    const QByteArray old("not really a picture");
    putFile(target, old);

    // The parent writes the file, then runs this test again in a child that sees the folder
    // mounted read-only; it skips when that cannot be arranged.
    const private_mounts::ChildRun child =
        private_mounts::runThisTestWithReadOnlyFolder(path(QStringLiteral("locked")));

    if (!child.cannot.isEmpty()) GTEST_SKIP() << child.cannot.toStdString();
    EXPECT_TRUE(child.passed) << child.output.toStdString();
    EXPECT_EQ(fileBytes(target), old);
    // No temporary or partial file was left beside old.bmp.
    EXPECT_EQ(QDir(path(QStringLiteral("locked"))).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bmp"});
}

}  // namespace
