// The request scan: every pending record of tarvo.req becomes a line on the
// caller's terminal and a short message for the user to inform. The file is
// only read, so a pending request is reported again on every run until the
// program that keeps the file marks it done.
//
// When tarvo.req cannot be opened, the caller is told, the user receives a
// short message with the date and time of the run, and the door waits for a
// key before it ends with exit code 0.
#include "request.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <wendlow/keys.h>
#include <wendlow/msgs.h>
#include <wendlow/platform.h>
#include <wendlow/term.h>

using namespace wendlow;

namespace {

// The longest message is 102 bytes: a pending request with texts of 30, 30
// and 8 characters.
constexpr size_t MSGSIZE = 128;

// The date text of a message: "Fri Jan 02 03:04:05 2026\n", with the day of
// the month, hours, minutes and seconds in two digits each.
void datetext(char *out, size_t size)
{
    static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    PlatTime t;
    platform->localtime(platform->now(), &t);
    const char *weekday = t.weekday >= 0 && t.weekday < 7 ? weekdays[t.weekday] : "???";
    const char *month = t.month >= 1 && t.month <= 12 ? months[t.month - 1] : "???";
    snprintf(out, size, "%s %s %02d %02d:%02d:%02d %04d\n", weekday, month, t.day, t.hour, t.minute, t.second, t.year);
}

int16_t cantopen(void)
{
    termprintf("\1H\1RCan't open tarvo.req. Aborting.\1N\r\n");
    char date[64];
    datetext(date, sizeof date);
    char msg[MSGSIZE];
    snprintf(msg, sizeof msg, "\1H\1RCouldn't open tarvo.req on %s\1N\r\n", date);
    usermsgsend(static_cast<uint16_t>(notifyuser), msg);
    termpause();
    return 0;
}

// The texts one after another in out, cut to size - 1 bytes and ended with
// a NUL, as snprintf with a %s for each would leave them (the scan's lines
// and messages, without the cost of the printf machinery for each).
void concat(char *out, size_t size, std::initializer_list<const char *> texts)
{
    size_t n = 0;
    for (const char *t : texts) {
        size_t len = strlen(t);
        if (len > size - 1 - n)
            len = size - 1 - n;
        memcpy(out + n, t, len);
        n += len;
    }
    out[n] = '\0';
}

// Whoever writes tarvo.req writes the texts: on the terminal their control
// bytes are shown (termsafetext, two characters each at most), their Ctrl-A
// codes act; the message keeps every byte, for the host to show by its rules.
void report(const RequestRecord &rec)
{
    // Only a pending request has its texts read: one of two in a long
    // file.
    if (rec.reqstatus != RS_PENDING)
        return;
    char requester[31], reqplace[31], reqtag[9];
    pstrtosz(requester, rec.requester, sizeof requester);
    pstrtosz(reqplace, rec.reqplace, sizeof reqplace);
    pstrtosz(reqtag, rec.reqtag, sizeof reqtag);
    char who[2 * sizeof requester - 1], place[2 * sizeof reqplace - 1], tag[2 * sizeof reqtag - 1];
    // Twice a text's length and one: each copy always fits.
    (void)termsafetext(who, sizeof who, requester);
    (void)termsafetext(place, sizeof place, reqplace);
    (void)termsafetext(tag, sizeof tag, reqtag);
    char line[TERMFORMATSIZE];
    concat(line, sizeof line, {"\n\1N\1G", who, " requested a file on ", place, " on ", tag, ".\1N"});
    termputs(line);
    char msg[MSGSIZE];
    concat(msg, sizeof msg, {"\1H\1R", requester, " requested a file on ", reqplace, " on ", reqtag, ".\1N\r\n"});
    usermsgsend(static_cast<uint16_t>(notifyuser), msg);
}

}  // namespace

int16_t scanrequests(void)
{
    Stream st;
    if (!sopen(&st, "tarvo.req", false))
        return cantopen();
    // A final piece shorter than a record, and a read error, end the scan
    // as the end of the file does.
    RequestRecord rec;
    while (sread(&rec, sizeof rec, &st))
        report(rec);
    sclose(&st);
    return 1;
}
