// The hot-key frame: before a hot key's dialog the interrupted output line
// (linebuf, with the attribute it began in) is pushed on the savedlines stack,
// and after the dialog it is written again on a new line. The stack holds
// four lines. A hot key pressed while four are held does nothing: the nesting
// (Ctrl-U at the automatic pause of a listing shown by Ctrl-U, and so on)
// stays bounded, no slot is written past, and every frame restores exactly the
// line it saved.
//
// A door that draws a full screen registers a redraw (redrawset). The
// first frame over the door's screen then has the output core clear each
// line the dialogs write to its end (termstate.clearlines: ESC [ K after
// every line feed, on an ANSI terminal), so that no rest of the door's
// screen shows beside them; after it the door draws its screen again, and
// the kit puts the interrupted line back in its place (doorredraw). Frames
// nested in it (Ctrl-U at the Ctrl-P dialog's prompt) restore the dialog's
// line as without a redraw.
//
// The line is redrawn from the attribute it began in, and its own escape
// sequences then bring the terminal back to the attribute in force when the
// hot key came; curattr is set to that, so that the next change of attribute
// is sent in full.
//
// What is redrawn. linebuf replayed shows the line as the caller saw it only
// while its bytes are whole: a backspace after an escape sequence takes back
// the sequence's last byte (the terminal only moved its cursor), so the
// replay would send a cut sequence that joins the next byte into another one
// (Escape [ and a "c" asks the terminal for its identity, whose answer then
// arrives as keys); and a line of more than 512 bytes, such as a message
// field after many cursor moves, starts over in the buffer, so the replay
// would draw cursor moves without the prompt. The line view (lineview.h)
// follows what the terminal shows, so each saved line is redrawn in one of
// three forms:
//   FORM_REPLAY  linebuf as it stands: for a line that sent no escape
//                sequence (plain text is replayed byte for byte, whatever
//                its length); for one whose replay shows exactly what the
//                view shows (the same characters, attributes, cursor column
//                and attribute at the end); and for one the view lost (a
//                sequence it does not know, a line wider than the screen)
//                while the sequences in linebuf are whole
//   FORM_DRAW    a line the view follows but whose replay would show
//                something else: the view's characters with their
//                attributes, gaps skipped with cursor-right (columns erased
//                in a colour drawn as blanks of it, or erased again in it at
//                the end of the line), then the cursor moved back to its
//                column; curattr ends as it was
//   FORM_SAFE    a line the view lost whose linebuf holds a sequence that a
//                backspace cut or that is unfinished: linebuf with every
//                sequence but whole SGR ones taken out, and the attribute
//                sent anew afterwards
// A redraw thus never sends part of an escape sequence. Nor does it ever
// clear the screen: a line that held a clear screen (code L) is drawn from
// the view, or, when the view lost it, in the safe form, without the clear
// and the text that it wiped; either way the line's text and colours stand
// after the dialog's output.
#include "kit/term/hotkeys.h"

#include <cstring>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/lineview.h"
#include "kit/term/state.h"

namespace wendlow {

namespace {

RedrawFn redrawfn;  // the door's, registered with redrawset

enum : uint8_t { FORM_REPLAY, FORM_DRAW, FORM_SAFE };

// Picks the form in which the line just saved in slot is redrawn, and keeps
// what that form needs.
uint8_t saveform(int slot, int len)
{
    const LineView &v = termstate.lineview;
    // A line that cleared the screen is never replayed: the clear would wipe
    // the dialog's output the moment it appeared.
    if (v.flags & VIEW_CLEAR) {
        if (!(v.flags & VIEW_LOST)) {
            termstate.savedviews[slot] = v;
            return FORM_DRAW;
        }
        keepattrsequences(termstate.savedlines[slot]);
        return FORM_SAFE;
    }
    if (!(v.flags & VIEW_ESC))
        return FORM_REPLAY;
    if (!(v.flags & VIEW_LOST)) {
        LineView replay;
        lineviewreplay(&replay, termstate.linebuf, len, termstate.lineattr);
        if (lineviewsame(&replay, &v))
            return FORM_REPLAY;
        termstate.savedviews[slot] = v;
        return FORM_DRAW;
    }
    if (!lineviewcut(&v))
        return FORM_REPLAY;
    keepattrsequences(termstate.savedlines[slot]);
    return FORM_SAFE;
}

void redraw(int slot, uint8_t endattr)
{
    Session &s = session;
    termattr(termstate.savedattrs[slot]);
    bool ansi = s.termflags & TERM_ANSI;
    switch (termstate.savedforms[slot]) {
    case FORM_DRAW:
        if (s.breakflag)
            break;
        lineviewdraw(&termstate.savedviews[slot]);
        termattr(endattr);
        break;
    case FORM_SAFE:
        termputs(termstate.savedlines[slot]);
        // The SGR sequences kept leave the terminal in an attribute that
        // curattr does not know: it is sent anew from normal.
        if (!s.breakflag && ansi) {
            termputs("\x1b[0m");
            termstate.curattr = 7;
            termattr(endattr);
        }
        break;
    default:
        termputs(termstate.savedlines[slot]);
        if (!s.breakflag && ansi)
            termstate.curattr = endattr;
        break;
    }
}

// After the outermost dialog over a door that registered a redraw: the
// door's screen drawn again by the door, then the interrupted line in its
// place, when the kit knows its row and what it shows (the line editor's
// field, a prompt), so that the cursor stands where the wait left it.
// Elsewhere the line is written again where the door's redraw left the
// cursor, as without a redraw.
void doorredraw(int slot, uint8_t row, uint8_t endattr)
{
    Session &s = session;
    RedrawFn fn = redrawfn;
    fn();
    // An empty line (the door had placed the cursor and written nothing
    // since) leaves the cursor where the redraw put it.
    if (termstate.savedlines[slot][0] == '\0')
        return;
    bool inplace = (s.termflags & TERM_ANSI) && row != 0 && !(termstate.savedviews[slot].flags & VIEW_LOST);
    if (!inplace) {
        redraw(slot, endattr);
        return;
    }
    termgoto(row, 1);
    termattr(termstate.savedattrs[slot]);
    lineviewdraw(&termstate.savedviews[slot]);
    termattr(endattr);
}

}  // namespace

void hotkeyframe(HotKeyFn dialog)
{
    if (termstate.savedcount >= SAVEDSLOTS)
        return;
    // The attribute in force at the end of the interrupted line: redrawing
    // the line replays its escape sequences, which leave the terminal there.
    uint8_t endattr = termstate.curattr;
    // The first frame over a door's own screen, when the door redraws it.
    bool door = redrawfn && termstate.savedcount == 0;
    uint8_t row = termstate.cursorrow;
    int slot = termstate.savedcount++;
    int len = termstate.linelen < 0 ? 0 : termstate.linelen > LINEBUFSIZE ? LINEBUFSIZE : termstate.linelen;
    // lineattr is taken at a line's first character: on a line with none
    // yet it is still the last line's, and the line begins in the attribute
    // in force.
    termstate.savedattrs[slot] = len > 0 ? termstate.lineattr : endattr;
    memcpy(termstate.savedlines[slot], termstate.linebuf, static_cast<size_t>(len));
    termstate.savedlines[slot][len] = '\0';
    termstate.savedforms[slot] = saveform(slot, len);
    if (door) {
        termstate.savedviews[slot] = termstate.lineview;
        termstate.clearlines = 1;
    }
    termputc('\n');
    dialog();
    termputc('\n');
    termstate.savedcount--;
    if (door) {
        termstate.clearlines = 0;
        doorredraw(termstate.savedcount, row, endattr);
    } else {
        redraw(termstate.savedcount, endattr);
    }
    termstate.linecount = 0;
}

void redrawset(RedrawFn fn)
{
    redrawfn = fn;
}

}  // namespace wendlow
