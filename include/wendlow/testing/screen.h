// <wendlow/testing/screen.h>: what the caller sees, for a test that checks
// a screen rather than the bytes that drew it.
//
// A Screen is a grid of rows and columns that applies the bytes an ANSI
// terminal gets (fakeout(), or DoorRun::out of <wendlow/testing/door.h>) as
// the terminal would, so that a test compares what each row shows and where
// the cursor stands, whatever sequences made it so: two runs that differ
// only in a redundant colour sequence show the same screen.
//
//   Screen s;                                  // 24 rows of 80 columns
//   s.feed(fakeout());
//   EXPECT_EQ(s.text(1), "One-liners, a wall that every node may write on");
//   EXPECT_EQ(s.colours(1), "{0F}One-liners{02}, a wall that every node may write on");
//   EXPECT_EQ(s.row, 3);                       // the cursor, from 1
//   EXPECT_TRUE(s.unknown.empty()) << s.report();
//
// What it applies. Each cell holds a PC character (code page 437, as
// everything above the platform sees them) and a PC attribute (foreground
// bits 0-2, high intensity bit 3, background bits 4-6, blink bit 7). The
// screen starts blank in attribute 7 with the cursor at row 1, column 1.
//   printable bytes  0x20-0x7E and 0x80-0xFF: written at the cursor in the
//                    attribute in force; the cursor moves right. One written
//                    in the last column leaves the cursor there with a line
//                    break pending (wrapnext), which the next printable byte
//                    takes (to column 1 of the next row, scrolling from the
//                    last row), and CR, ESC [ H and ESC [ u drop
//   CR               column 1
//   LF               the next row, the same column; from the last row the
//                    screen scrolls up one row
//   BS               one column left, never past column 1
//   TAB              the next multiple of 8 columns, at most the last one
//   BEL              nothing on the screen; counted in bells
//   ESC [ ... m      SGR 0 (attribute 7), 1 (high intensity), 5 (blink), 22,
//                    25 (their ends), 30-37 and 39, 40-47 and 49 (the colours
//                    in ANSI order; 39 is white, 49 black); no parameter is 0
//   ESC [ n A/B/C/D  the cursor up, down, right, left by n (0 or none: 1),
//                    stopping at the edge of the screen
//   ESC [ r ; c H    the cursor to row r, column c, from 1 (0 or none: 1;
//                    beyond the screen: its last row or column); also f
//   ESC [ K          erase to the end of the line (1: from its start to the
//                    cursor, 2: all of it); ESC [ J the same for the screen,
//                    ESC [ 2 J the whole screen, the cursor left where it was
//   ESC [ s, ESC [ u save and restore the cursor's place
// An erased or scrolled-in cell is a blank in the attribute in force, since
// terminals erase in the background in force.
//
// What it does not know it reports rather than guesses: every other control
// character (FF, NUL, DEL, ...), escape sequence, or parameter of one, and
// every other move or erasure while a line break is pending (terminals
// differ there: one takes the break first, another moves from the last
// column), goes to unknown, with its offset in all the bytes fed and the bytes themselves,
// and leaves the screen as it was (an SGR sequence still applies the
// parameters it knows). A sequence that a byte breaks off is reported up to
// that byte, and the byte is then applied on its own. A sequence still open
// at the end of a feed waits for the next one (pending). A test that
// compares a screen should also check that unknown is empty.
//
// The model works from the bytes alone and never calls the kit, so that it
// checks the kit's output rather than repeating its logic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wendlow::testing {

struct ScreenCell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
};

// A control character or escape sequence the model does not know: where it
// began in the bytes fed so far (from 0), and its bytes.
struct ScreenUnknown {
    size_t at;
    std::string bytes;
};

struct Screen {
    int rows, cols;
    std::vector<ScreenCell> cells;   // row 1 first, cols cells a row
    int row = 1, col = 1;            // the cursor, from 1
    bool wrapnext = false;           // a character went into the last column
    uint8_t attr = 7;                // the attribute in force
    int savedrow = 1, savedcol = 1;  // what ESC [ s saved
    long bells = 0;
    std::vector<ScreenUnknown> unknown;
    size_t fed = 0;       // bytes fed so far
    std::string pending;  // an escape sequence not yet ended

    // A blank screen of rows by cols (each at least 1; smaller values are
    // taken as 1).
    explicit Screen(int rows = 24, int cols = 80);

    // Applies the bytes, after those fed before.
    void feed(const std::string &bytes);

    // Row r (from 1) as it shows without colours: its characters, the
    // blanks at its end left out. A row outside the screen is "".
    std::string text(int r) const;
    // Row r with its colours: each run of one attribute begins with that
    // attribute as "{AA}", two upper-case hex digits ("{1F}" bright white on
    // blue). A blank shows only its background, so a blank whose background
    // is the run's joins the run whatever its foreground; blanks at the end
    // of the row are left out where their background is black. A row of
    // such blanks only is "".
    std::string colours(int r) const;
    // The cell at row r, column c (from 1); a blank in attribute 7 outside
    // the screen.
    ScreenCell at(int r, int c) const;
    // Every row's text, the cursor and what the model did not know: for a
    // failure message.
    std::string report() const;
};

}  // namespace wendlow::testing
