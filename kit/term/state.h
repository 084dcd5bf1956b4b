// The working state of the output core and the key routines: the current
// output line and what the caller's terminal shows of it, the lines saved
// under a hot key's dialog, the keys typed ahead, the run of idle key polls
// and the end under way. It is the kit's own, never installed; a door sees
// the terminal through <wendlow/term.h> and <wendlow/keys.h> only.
//
// One zero-filled static instance for the run, `termstate`, beside the
// session record; the start-up sets what it needs of it.
#pragma once

#include <cstdint>

#include <wendlow/session.h>

namespace wendlow {

constexpr int LINEBUFSIZE = 512;
constexpr int SAVEDSLOTS = 4;

// What the caller's terminal shows on the current output line, kept by the
// output core beside linebuf, so that a hot key's redraw can show the line as
// it was seen when linebuf alone would not: after backspaces took back bytes
// of escape sequences, or once more than 512 bytes (cursor moves among them)
// have gone out on one line.
// The view follows VIEWCOLS columns, or for a door that asked for the
// caller's screen size (termscreensize) its screencols, up to VIEWCOLSMAX.
constexpr int VIEWCOLS = 80;    // the screen width the kit writes for
constexpr int VIEWPARAMS = 16;  // parameters of one control sequence
constexpr int VIEWMARKS = LINEBUFSIZE / 8;

struct LineView {
    uint8_t text[VIEWCOLSMAX];   // character in each column; 0 where none is
    uint8_t attrs[VIEWCOLSMAX];  // its attribute; where none is, the one it
                                 // was erased in (0: never written)
    uint8_t width;               // the columns followed (VIEWCOLS or more)
    uint8_t cursor;              // column; width when a character went into
                                 // the last column and the cursor waits there
    uint8_t savedcol;            // the column saved by ESC [ s
    uint8_t pen;                 // the attribute in force
    uint8_t flags;               // what the view follows, in the kit's own bits
    uint8_t state;               // where the parser of escape sequences stands
    uint8_t nparams;             // parameters of the sequence being read
    uint16_t params[VIEWPARAMS];
    uint8_t marks[VIEWMARKS];  // linebuf bytes that belong to escape sequences
};

struct TermState {
    // The output core.
    uint8_t curattr;
    int8_t linecount;
    uint8_t screenfresh;
    uint8_t cursorrow;  // the cursor's row from 1 (termgoto, a clear screen,
                        // then line feeds); 0 while it is not known
    char linebuf[LINEBUFSIZE];
    int16_t linelen;
    uint8_t lineattr;
    LineView lineview;

    // The lines a hot key's dialog saved, to put back after it.
    char savedlines[SAVEDSLOTS][LINEBUFSIZE + 1];
    uint8_t savedattrs[SAVEDSLOTS];
    LineView savedviews[SAVEDSLOTS];  // what each saved line showed
    uint8_t savedforms[SAVEDSLOTS];   // how it is redrawn, in the kit's own codes
    int8_t savedcount;

    // The keys typed ahead.
    uint8_t keyring[256];
    uint16_t keyin;
    uint16_t keyout;

    // A row of keyreadms calls that gave 0: while idlerun is set, the next
    // one counts the inactivity limit from idlestart (clock seconds), and
    // has rung the bells when idlewarned is set. A poll that gives a key
    // clears idlerun.
    uint8_t idlerun;
    uint8_t idlewarned;
    uint32_t idlestart;

    // A full-screen door's own say (<wendlow/keys.h>). ending: the END_
    // reason while the kit ends the session and the door's end handler
    // runs (0 otherwise). clearlines: set while a hot key's dialog runs with
    // a redraw registered, so that the output core clears each line the
    // dialog writes to its end.
    uint8_t ending;
    uint8_t clearlines;
};

static_assert(sizeof(TermState::linebuf) == 512, "the output line holds 512 characters");
static_assert(sizeof(TermState::savedlines[0]) == 513, "a saved line is a whole output line and its NUL");
static_assert(sizeof(TermState::keyring) == 256, "keyin and keyout wrap at 256");

extern TermState termstate;

}  // namespace wendlow
