/*
 * Checks that angle brackets, ampersands and double quotes become entities, and that text already
 * escaped is escaped again.
 */
#include <gtest/gtest.h>

#include "base/Html.h"

namespace lumvane::core {
namespace {

TEST(Html, EscapesMarkupButNotApostrophes) {
    EXPECT_EQ(htmlEscaped("a < b & \"c\" > d's"), "a &lt; b &amp; &quot;c&quot; &gt; d's");
    EXPECT_EQ(htmlEscaped("&lt;"), "&amp;lt;");
    EXPECT_EQ(htmlEscaped(""), "");
}

}  // namespace
}  // namespace lumvane::core
