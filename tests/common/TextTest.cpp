/*
 * Checks the Windows-1252 helpers: byte round trips through UTF-8, question marks for unmappable
 * input, and field trimming and fitting.
 */
#include <gtest/gtest.h>

#include "common/Text.h"

namespace velmoran {
namespace {

TEST(Text, Windows1252RoundTripsEveryByte) {
    std::string all;
    // Values 1 to 255, every byte but zero, give a 255-byte string.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Text, CharactersWithoutAWindows1252FormBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5 x"), "? x");   // a CJK character
    EXPECT_EQ(Utf8ToCp1252("a\xFF" "b"), "a?b");          // malformed UTF-8
}

TEST(Text, FieldsAreTrimmedAndFitted) {
    // Length 9 keeps the embedded NUL, which trimming removes along with the tab and spaces.
    EXPECT_EQ(TrimFieldEnd(std::string("Name \t\0  ", 9)), "Name");
    EXPECT_EQ(FitToField("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t") << "cut by Windows-1252 bytes, never inside a character";
}

}  // namespace
}  // namespace velmoran
