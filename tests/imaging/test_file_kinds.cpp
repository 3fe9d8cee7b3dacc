// The extension rules behind opening, dropping and saving.
#include "imaging/files/FileKinds.h"
#include "imaging/files/PictureFiles.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

namespace {

// One row of expected answers from the five name functions for a single path.
struct NameCase {
    const char* name;
    const char* extension;
    const char* withoutExtension;
    PictureKind reader;
    bool droppable;
    bool jpegOnSave;
};

TEST(FileKinds, ExtensionTable) {
    using K = PictureKind;
    // The rows bear out these rules. The extension starts at the last dot of the final path
    // component, so the dot in my.pictures is ignored, and it keeps its dot and its case as
    // written. A name that is only .bmp still has that extension. Readers are chosen regardless of
    // ASCII case. A .jpeg name reads and saves as JPEG but is not droppable. A trailing space or a
    // non-ASCII letter means no match.
    const NameCase cases[] = {
        {"/home/u/holiday.jpg", ".jpg", "/home/u/holiday", K::Jpeg, true, true},
        {"/home/u/photo.JPG", ".JPG", "/home/u/photo", K::Jpeg, true, true},
        {"/home/u/photo.jpeg", ".jpeg", "/home/u/photo", K::Jpeg, false, true},
        {"/home/u/photo.JPEG", ".JPEG", "/home/u/photo", K::Jpeg, false, true},
        {"/home/u/a.bmp", ".bmp", "/home/u/a", K::Bmp, true, false},
        {"/home/u/a.BmP", ".BmP", "/home/u/a", K::Bmp, true, false},
        {"/home/u/a.b.bmp", ".bmp", "/home/u/a.b", K::Bmp, true, false},
        {"/home/u/shot.png", ".png", "/home/u/shot", K::Unknown, false, false},
        {"/home/u/icon.ico", ".ico", "/home/u/icon", K::Unknown, false, false},
        {"/home/u/bmp", "", "/home/u/bmp", K::Unknown, false, false},
        {"/home/my.pictures/noext", "", "/home/my.pictures/noext", K::Unknown, false, false},
        {"/home/u/trailingdot.", ".", "/home/u/trailingdot", K::Unknown, false, false},
        {"/home/u/.bmp", ".bmp", "/home/u/", K::Bmp, true, false},
        {"relative.jpg", ".jpg", "relative", K::Jpeg, true, true},
        {"", "", "", K::Unknown, false, false},
        // Only ASCII letters fold: a dotted capital I is not an i.
        {"/x/a.B\xC4\xB0P", ".B\xC4\xB0P", "/x/a", K::Unknown, false, false},
        {"/x/a.jpg ", ".jpg ", "/x/a", K::Unknown, false, false},
    };
    for (const NameCase& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExtension(name), QString::fromUtf8(c.extension));
        EXPECT_EQ(withoutExtension(name), QString::fromUtf8(c.withoutExtension));
        // readerFor matches .BmP and .JPG, so the comparison folds ASCII case.
        EXPECT_EQ(readerFor(name), c.reader);
        EXPECT_EQ(isDroppablePicture(name), c.droppable);
        EXPECT_EQ(savesAsJpeg(name), c.jpegOnSave);
    }
}

// Opening a name whose extension selects no reader fails before any file is
// looked at, with the extension as written in the name.
TEST(FileKinds, AnUnknownExtensionIsReportedAsWritten) {
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"/p/shot.PNG", "PNG"}, {"/p/noext", ""}, {"/p.d/noext", ""}, {"", ""}, {"/p/a.%1%2", "%1%2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { readPictureFile(QString::fromUtf8(c.name), 24); },
                    throwsError(ErrorKind::UnknownExtension, QString::fromUtf8(c.extension)));
    }
}

TEST(FileKinds, LowerAsciiFoldsOnlyAsciiLetters) {
    // '@' and '[' lie just outside A to Z in ASCII and stay unchanged, while every letter between
    // them folds.
    EXPECT_EQ(lowerAscii(QStringLiteral("ABC.Jpg-Z@[")), QStringLiteral("abc.jpg-z@["));
    // The T folds to t, but each É, U+00C9, stays uppercase.
    EXPECT_EQ(lowerAscii(QString::fromUtf8("\xC3\x89T\xC3\x89")), QString::fromUtf8("\xC3\x89t\xC3\x89"));
}

}  // namespace
