// Appending to the shared message files under MSGS\ in the data directory.
#pragma once

namespace wendlow {

enum MsgAppend {
    MA_DONE,       // the whole text is in the file
    MA_NOOPEN,     // the file could not be opened or created
    MA_SHORTWRITE, // the text could not be written whole; the file is as before
};

// Appends text (without its NUL) to path in one write. The file is opened
// through nopen for writing, created when missing and appended to, with
// deny-all sharing: while one node appends no other can open it, so the texts
// of two senders never interleave. An append that fails or comes out short
// leaves the file as it was before (MA_SHORTWRITE). The caller reports a
// failure in its own words.
MsgAppend msgappend(const char *path, const char *text);

}  // namespace wendlow
