#pragma once
// The main window as the window tests use it: a form with every prompt
// answered in the user's place, pictures put on screen as opening or pasting
// does, and copies of what the two picture controls hold.
#include "app/TForm1.h"
#include "support/TForm1Access.h"
#include "support/TestPrompts.h"

#include <QTest>
#include <gtest/gtest.h>

// Puts a picture on screen as pasting does: installed as working and kept
// picture, the strip and Reload1 untouched.
inline void InstallBitmap(TForm1& form, const Bitmap& picture) {
    form.InstallPicture([&] { form.Image1->Picture().SetBitmap(picture); });
}

// Copies of the working and the kept picture; empty while a control holds none.
inline Bitmap WorkingOf(const TForm1& form) {
    const Bitmap* b = form.Image1->Picture().PeekBitmap();
    return b ? *b : Bitmap();
}

inline Bitmap KeptOf(const TForm1& form) {
    const Bitmap* b = form.Image2->Picture().PeekBitmap();
    return b ? *b : Bitmap();
}

// A form that is not shown, with the test's prompts installed for its lifetime.
class FormTest : public ::testing::Test {
protected:
    void Install(const Bitmap& picture) { InstallBitmap(form, picture); }

    TestPrompts prompts;
    TForm1 form;
};

// The same form shown and exposed before each test.
class ShownFormTest : public FormTest {
protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // What opening a file does to the strip and the pictures.
    void Open(const Bitmap& picture) {
        form.ClearThumbs();
        Install(picture);
        TForm1Access::AddThumb(form);
        Settle();
    }
    // Lets queued events (layout, paints) run.
    static void Settle() { QTest::qWait(0); }

    Bitmap& Working() { return form.Image1->Picture().Bitmap(); }
    Bitmap& Kept() { return form.Image2->Picture().Bitmap(); }
};

// A shown form after which no error box may have appeared.
class ErrorFreeShownFormTest : public ShownFormTest {
protected:
    void TearDown() override { EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString(); }
};
