// Item names from marketplace pages may hold terminal controls: neither the terminal nor the
// log file gets them, and the words around them stay.

#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli/console.h"
#include "tests/support/temp_dir.h"

namespace shelf::cli {
namespace {

TEST(TerminalText, ControlsAndWholeSequencesGoTheTextStays) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\x1b]0;owned\x07" "名字", "名字"},                 // window title, BEL-ended
        {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},  // hyperlink, ST-ended
        {"\x1b[31;1mred\x1b[0m", "red"},                   // colours
        {"\x1b[2J\x1b[H", ""},                             // clear screen, cursor home
        {"\x1b" "c" "reset", "reset"},                     // full reset
        {"\x1b(0qq\x1b(B", "qq"},                           // character set switch
        {"\x1bP1$r\x1b\\x", "x"},                          // device control string
        {"\xc2\x9b" "31m" "c1\xc2\x9d" "0;t\xc2\x9c" "!", "c1!"},  // C1 CSI and OSC
        {"\xc2\x85" "x\xc2\xa0y", "x\xc2\xa0y"},           // NEL goes, no-break space stays
        {"tab\there\nnext", "tab\there\nnext"},
        {"bell\x07 back\x08 cr\r del\x7f nul", "bell back cr del nul"},
        {"trailing\x1b", "trailing"},
        {"\x1b\n", "\n"},
        {"\x1b]0;never ended", ""},
        {"\xff\xfe not utf-8", "\xff\xfe not utf-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_terminal_controls(c.in), c.out) << c.in;
}

TEST(TerminalText, TheConsoleCleansTheTerminalAndTheLog) {
    const shelf::testing::TempDir dir;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
        Console console(false, err);
        std::string reason;
        ASSERT_TRUE(console.open_log(dir / "shelfmirror.log", reason)) << reason;
        // A GBK progress line naming an item whose name sets the title and the colours.
        console.progress("\xBF\xAA\xCA\xBC \x1b]0;pwned\x07\x1b[41mitem\x1b[0m\r\n");
        console.say("say \x1b]2;x\x07ok");
        console.say_gbk("gbk \x1b[2Jok");
    }
    std::rewind(err);
    std::string shown;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;) shown.append(buffer, n);
    std::fclose(err);
    const std::string logged = shelf::testing::read_file_bytes(dir / "shelfmirror.log");

    EXPECT_EQ(shown, "开始 item\nsay ok\ngbk ok\n");
    EXPECT_EQ(logged, "开始 item\n");

    // On a terminal the status line is redrawn in place: a name may not break it either.
    std::FILE* tty = std::tmpfile();
    ASSERT_NE(tty, nullptr);
    {
        Console console(true, tty);
        console.status("3/9 \x1b]0;t\x07name\nmore");
    }
    std::rewind(tty);
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, tty);
    std::fclose(tty);
    EXPECT_EQ(std::string(buffer, n), "\r\x1b[K3/9 namemore");
}

}  // namespace
}  // namespace shelf::cli
