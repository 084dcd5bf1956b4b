// User names from USER\NAME.DAT in the data directory (read only; the host
// writes it). One record per user, user n at byte (n - 1) * (namelen + 2):
//
//   offset   size     content
//   0        namelen  the name; a shorter name ends with ETX (0x03) and the
//                     bytes after the ETX mean nothing
//   namelen  2        line end, CR first
//
// namelen is 25 or 30 (probed at start-up). Only the first 25 bytes of a name
// are ever read, so a longer name in a 30-wide file comes back cut to 25. A
// name field that begins with ETX or NUL belongs to a deleted user.
//
// A record cut short by the end of the file gives the bytes that are there, up
// to the first ETX; a record that begins at the end of the file gives none and
// the user is unknown.
//
// The file is opened, read and closed on every call; nothing is cached.
#include <wendlow/files.h>

#include <cstring>

#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/files/datafile.h"

namespace wendlow {

namespace {

constexpr size_t NAMEREAD = USERNAMEMAX;  // bytes of a name field ever read
constexpr uint8_t ETX = 0x03;

// The result of every call: up to 25 characters and the NUL.
char namearea[NAMEREAD + 1];

void setarea(const char *text)
{
    strcpy(namearea, text);
}

}  // namespace

const char *username(uint16_t user)
{
    setarea("UNKNOWN USER");
    if (!hostfiles())
        return namearea;
    if (user == 0) {
        termputs("\ausername: called with zero usernumber\r\n");
        return namearea;
    }

    char path[PATHSIZE];
    int16_t h = dataopen(path, "USER\\NAME.DAT", OF_READ, termprintf, "\ausername: couldn't open %s\r\n");
    if (h < 0)
        return namearea;

    uint32_t offset = static_cast<uint32_t>(user - 1) * (static_cast<uint32_t>(session.namelen) + 2);
    // The length in 64 bits: cut to 32, a file of 4 GiB or more would seem
    // to end wherever its length modulo 4 GiB falls.
    int64_t length = platform->length(h);
    if (length < 0 || static_cast<int64_t>(offset) >= length) {
        platform->close(h);
        return namearea;
    }
    uint8_t field[NAMEREAD];
    int64_t got = platform->readat(h, offset, field, sizeof field);
    platform->close(h);
    if (got <= 0)
        return namearea;

    size_t n = 0;
    while (n < static_cast<size_t>(got) && field[n] != ETX)
        n++;
    memcpy(namearea, field, n);
    namearea[n] = '\0';
    if (namearea[0] == '\0')
        setarea("DELETED USER");
    return namearea;
}

}  // namespace wendlow
