// The DOS library's formatting: the conversions the kernel and the programs
// use, field widths, and the bounds of a buffer.
#include <stdarg.h>
#include <string.h>

#include <string>

#include "runtime/dos/format.h"
#include "pc_fixture.h"

namespace {

// The '#' fill makes a missing terminator show as trailing '#' characters. The size must be from 1
// to 128: at 0 nothing ends the text, and the string built from the buffer would read past its
// end.
std::string formatted(uint32_t size, const char* format, ...) {
    char buffer[128];
    memset(buffer, '#', sizeof buffer);
    va_list arguments;
    va_start(arguments, format);
    (void)format_into_buffer(buffer, size, format, arguments);
    va_end(arguments);
    return std::string(buffer);
}

// Returns the length the whole text would need, which does not depend on how much of it fitted.
uint32_t length_of(uint32_t size, const char* format, ...) {
    char buffer[128];
    va_list arguments;
    va_start(arguments, format);
    const uint32_t length = format_into_buffer(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

TEST(Format, StringCharacterAndUnsigned) {
    EXPECT_EQ(formatted(128, "%s", "Task 1 is running ....\n"), "Task 1 is running ....\n");
    EXPECT_EQ(formatted(128, "[%c]", 'R'), "[R]");
    EXPECT_EQ(formatted(128, "%u %u %u", 0u, 65535u, 4294967295u), "0 65535 4294967295");
}

TEST(Format, TheTaskReportRow) {
    EXPECT_EQ(formatted(128, "%s\t\t%c\t%u\t%u\t%u\r\n", "IDLE", 'R', 0u, 228u, 2u),
              "IDLE\t\tR\t0\t228\t2\r\n");
}

TEST(Format, SignedHexWidthsAndPercent) {
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(formatted(128, "%d %d %d", 0, -1, -2147483647 - 1), "0 -1 -2147483648");
    EXPECT_EQ(formatted(128, "%x %X %04x", 0xBEEFu, 0xBEEFu, 0x2Au), "beef BEEF 002a");
    // The sign counts towards the width: -42 in five places gets two zeros, placed after the
    // minus.
    EXPECT_EQ(formatted(128, "[%5u][%-5u][%05d]", 42u, 42u, -42), "[   42][42   ][-0042]");
    EXPECT_EQ(formatted(128, "[%6s][%-3c]", "ab", 'z'), "[    ab][z  ]");
    EXPECT_EQ(formatted(128, "%lu %ld", 123456789ul, -5l), "123456789 -5");
    EXPECT_EQ(formatted(128, "100%%"), "100%");
}

TEST(Format, UnknownConversionsAreShownAsWritten) {
    // The last percent sign has no conversion letter after it, so the formatter must stop at the
    // terminator there.
    EXPECT_EQ(formatted(128, "%q and %"), "%q and %");
    EXPECT_EQ(formatted(128, "%s", static_cast<const char*>(nullptr)), "(null)");
}

TEST(Format, ABufferGetsAtMostSizeMinusOneCharactersAndATerminator) {
    // Size 6 leaves room for five characters, the fifth being the space after "Task".
    EXPECT_EQ(formatted(6, "%s", "Task 2 is running"), "Task ");
    EXPECT_EQ(formatted(1, "%u", 12345u), "");
    EXPECT_EQ(length_of(6, "%s", "Task 2 is running"), 17u);
    EXPECT_EQ(length_of(0, "%u", 12345u), 5u);
}

// Works on the caller's own buffer, so that a test can see which bytes were left untouched.
uint32_t format_into(char* buffer, uint32_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const uint32_t length = format_into_buffer(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

TEST(Format, SizeZeroLeavesTheBufferAlone) {
    char buffer[4] = {'x', 'y', 'z', '\0'};
    EXPECT_EQ(format_into(buffer, 0, "abc%u", 7u), 4u);
    EXPECT_STREQ(buffer, "xyz");
}

}  // namespace
