// The default error handler: what it shows and that the program goes on.
#include "support/TestPrompts.h"
#include "ui/ErrorReporting.h"

#include <gtest/gtest.h>

// Cases for withFullStop: a "." is added only when the last character sorts after "." itself.
// Letters, digits and "/" are added to, while "!", " ", "-" and "." are not. An empty message
// stays empty rather than becoming ".".
TEST(DefaultErrorHandler, AddsAFullStopWhenTheLastCharacterSortsAfterIt) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Scan line index out of range", "Scan line index out of range."},
        {"JPEG error #42", "JPEG error #42."},  // digits sort after "."
        {"Ends in an exclamation mark!", "Ends in an exclamation mark!"},  // "!" sorts before "."
        {"Already ends.", "Already ends."},
        {"Ends in a blank ", "Ends in a blank "},
        {"Cannot create file /tmp/x-", "Cannot create file /tmp/x-"},  // "-" sorts before "."
        {"Cannot create file /tmp/x/", "Cannot create file /tmp/x/."},  // "/" sorts after
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(withFullStop(c.message), c.shown) << c.message;
}

// Each reportingErrors call runs its lambda and shows what escapes. Error and std::bad_alloc get
// fixed texts; any other std::exception shows its own message with a full stop. The fourth call
// proves the handler returns and later slots still run.
TEST(DefaultErrorHandler, ShowsErrorsEscapingASlotAndGoesOn) {
    TestPrompts prompts;
    bool after = false;
    reportingErrors(prompts, [] { throw Error(ErrorKind::StreamRead); });
    reportingErrors(prompts, [] { throw std::bad_alloc(); });
    reportingErrors(prompts, [] { throw std::runtime_error("Something else"); });
    reportingErrors(prompts, [&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_EQ(prompts.errors, QStringList({"Stream read error.", "Out of system resources.", "Something else."}));
}
