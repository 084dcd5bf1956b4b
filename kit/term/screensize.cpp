// The caller's screen size, for a door that asks (<wendlow/term.h>): the
// drop file's rows first, then the window the connection knows, then 80 by
// 24. A door has asked once screencols is known (not 0): the session is
// all the state there is, and the fake platform's fresh session forgets it.
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>

namespace wendlow {

namespace {

uint32_t changeseen = 0;  // the window's count at the last look

uint8_t rowsof(uint16_t rows)
{
    return static_cast<uint8_t>(rows > 255 ? 255 : rows);
}

}  // namespace

void termscreensize(void)
{
    uint16_t cols = 0, rows = 0;
    changeseen = platform->window(&cols, &rows);
    if (session.screenrows == 0)
        session.screenrows = rows > 0 ? rowsof(rows) : 24;
    if (session.screencols == 0)
        session.screencols = cols > 0 ? cols : 80;
}

bool termscreenchanged(void)
{
    if (session.screencols == 0)
        return false;
    uint16_t cols = 0, rows = 0;
    uint32_t count = platform->window(&cols, &rows);
    if (count == changeseen)
        return false;
    changeseen = count;
    if (rows > 0)
        session.screenrows = rowsof(rows);
    if (cols > 0)
        session.screencols = cols;
    return true;
}

}  // namespace wendlow
