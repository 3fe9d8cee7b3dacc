// The default error handler: what it shows and that the program goes on.
#include "platform/Application.h"
#include "support/TestPrompts.h"

#include <gtest/gtest.h>

// Each row pairs a message with what the handler shows. A full stop is added only when the last
// character comes after "." in character order. So digits and "/" get one, while "!", " ", "-" and
// "." itself do not, and an empty message stays empty.
TEST(DefaultErrorHandler, AddsAFullStopWhenTheLastCharacterSortsAfterIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Scan line index out of range", "Scan line index out of range."},
        {"JPEG error #42", "JPEG error #42."},  // digits sort after "."
        {"Control parent must be a form!", "Control parent must be a form!"},
        {"Already ends.", "Already ends."},
        {"Ends in a blank ", "Ends in a blank "},
        {"Cannot create file /tmp/x-", "Cannot create file /tmp/x-"},  // "-" sorts before "."
        {"Cannot create file /tmp/x/", "Cannot create file /tmp/x/."},  // "/" sorts after
        {"", ""},
    };
    // Streaming the message after the check names the failing row in the report.
    for (const Case& c : cases) EXPECT_EQ(Application::WithFullStop(c.message), c.shown) << c.message;
}

TEST(DefaultErrorHandler, ShowsErrorsEscapingAHandlerAndGoesOn) {
    TestPrompts prompts;
    bool after = false;
    // The message of an escaping Error is shown with a full stop added.
    Application::Guarded([] { throw Error("Stream read error"); });
    // A std::bad_alloc is shown with a fixed text of its own, the second entry expected below.
    Application::Guarded([] { throw std::bad_alloc(); });
    // This call runs after two throws, which shows that Guarded returns rather than ending the
    // program.
    Application::Guarded([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(prompts.errors, QStringList({"Stream read error.", "Out of system resources."}));
}
