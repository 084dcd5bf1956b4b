// scanrequests on the fake platform: the failure path's date under a set
// clock, and a message file that another process holds for the whole of
// every open.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/keys.h>
#include <wendlow/platform.h>
#include <wendlow/session.h>
#include <wendlow/testing/fake.h>
#include <wendlow/testing/holder.h>
#include <wendlow/testing/tree.h>
#include "app/request.h"
#include "platform/posix.h"
#include "tests/support/sysfault.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// A record of tarvo.req with the texts' lengths as their length bytes.
std::string request(uint8_t status, const std::string &tag, const std::string &who, const std::string &place)
{
    std::string r(324, '\0');
    r[0] = static_cast<char>(status);
    r[1] = static_cast<char>(tag.size());
    r.replace(2, tag.size(), tag);
    r[10] = static_cast<char>(who.size());
    r.replace(11, who.size(), who);
    r[41] = static_cast<char>(place.size());
    r.replace(42, place.size(), place);
    return r;
}

// The door's current directory is a fresh temporary directory, which is also
// the data directory; the terminal has no ANSI, so the output is plain text.
struct ScanTest : ::testing::Test {
    TempDir dir;
    std::string oldcwd;
    std::string nodepath;

    void SetUp() override
    {
        char buf[PATH_MAX];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldcwd = buf;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        fakeinstall();
        makedirs(dir / "MSGS");
        std::string datadir = dir.path + "/";
        memcpy(session.datadir, datadir.c_str(), datadir.size() + 1);
        nodepath = dir / "NODE.DAB";
        writefile(nodepath, noderecbytes({NS_ONLINE, 0, NA_MAINMENU, 7, 0, 0, 0, 0}) +
                                noderecbytes({NS_WAITCALL, 0, 0, 0, 0, 0, 0, 0}));
        session.nodecount = 2;
        ASSERT_GE(fakenodefile(nodepath), 0);
        session.screenrows = 24;
        session.warnsecs = 180;
        session.hangupsecs = 300;
        notifyuser = 7;
    }
    void TearDown() override
    {
        fakeremove();
        notifyuser = 0;
        ASSERT_EQ(chdir(oldcwd.c_str()), 0);
    }
};

// The clock value of a local date and time.
int64_t localclock(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

TEST_F(ScanTest, MissingRequestFileLeavesTheDateAndWaitsForAKey)
{
    struct DateCase {
        int year, month, day, hour, minute, second;
        const char *text;
    } cases[] = {
        {2026, 1, 2, 3, 4, 5, "Fri Jan 02 03:04:05 2026\n"},
        {2025, 12, 31, 23, 59, 59, "Wed Dec 31 23:59:59 2025\n"},
        {2024, 2, 29, 0, 0, 0, "Thu Feb 29 00:00:00 2024\n"},
        {2031, 7, 9, 12, 30, 9, "Wed Jul 09 12:30:09 2031\n"},
        // Past the 31 bits of a 32-bit time_t (January 2038), which every
        // processor's build has in 64 bits.
        {2038, 1, 19, 3, 14, 8, "Tue Jan 19 03:14:08 2038\n"},
        {2040, 2, 29, 23, 59, 59, "Wed Feb 29 23:59:59 2040\n"},
        {2099, 12, 31, 0, 0, 0, "Thu Dec 31 00:00:00 2099\n"},
        // Past the 32 bits of the kit's clock of seconds (February 2106) and
        // the nanoseconds since 1970 that 64 bits hold (April 2262).
        {2106, 2, 7, 6, 28, 16, "Sun Feb 07 06:28:16 2106\n"},
        {2300, 1, 1, 0, 0, 0, "Mon Jan 01 00:00:00 2300\n"},
        {3000, 1, 1, 0, 0, 0, "Wed Jan 01 00:00:00 3000\n"},
        {9999, 12, 31, 23, 59, 59, "Fri Dec 31 23:59:59 9999\n"},
    };
    for (const auto &c : cases) {
        remove((dir / "MSGS/0007.MSG").c_str());
        fake.clock = localclock(c.year, c.month, c.day, c.hour, c.minute, c.second);
        fake.idlestep = 0;
        session.starttime = static_cast<uint32_t>(fake.clock);
        session.timelimit = 3600;
        fakekeys("x");
        int16_t result = scanrequests();
        EXPECT_EQ(result, 0) << c.text;
        std::string erase;
        for (int i = 0; i < 12; i++)
            erase += "\b \b";
        EXPECT_EQ(fakeout(), "Can't open tarvo.req. Aborting.\r\r\n[Hit a key] " + erase) << c.text;
        EXPECT_TRUE(fake.keys.empty()) << c.text;
        EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"),
                  "\1H\1RCouldn't open tarvo.req on " + std::string(c.text) + "\1N\r\n");
    }
}

// The whole clock of the POSIX layer after January 2038, in UTC: the system
// clock's reading (on the virtual clock below the system call table), the
// seconds the platform makes of it and their local time give the date of
// the message. A 32-bit time_t would have wrapped to December 1901, and
// the reading taken as nanoseconds since 1970 in 64 bits to 1677 after
// April 2262 (year 3000 to 1830).
TEST_F(ScanTest, MissingRequestFileAfter2038ThroughThePosixClock)
{
    const char *oldtz = getenv("TZ");
    std::string tz = oldtz ? oldtz : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct {
        int64_t secs;
        const char *text;
    } cases[] = {
        {2147483647, "Tue Jan 19 03:14:07 2038\n"},  // the last second of a 32-bit time_t
        {2147483648, "Tue Jan 19 03:14:08 2038\n"},
        {2214172799, "Wed Feb 29 23:59:59 2040\n"},
        {4102358400, "Thu Dec 31 00:00:00 2099\n"},
        {9223372036, "Fri Apr 11 23:47:16 2262\n"},  // its nanoseconds at .999999999 pass 2^63
        {10413792000, "Mon Jan 01 00:00:00 2300\n"},
        {32503680000, "Wed Jan 01 00:00:00 3000\n"},
        {253402300799, "Fri Dec 31 23:59:59 9999\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        remove((dir / "MSGS/0007.MSG").c_str());
        vclockinstall(999999999);
        vclock.epoch = c.secs;
        platform->now = posixplatform.now;
        platform->localtime = posixplatform.localtime;
        session.starttime = static_cast<uint32_t>(c.secs);
        session.timelimit = 3600;
        fakekeys("x");
        EXPECT_EQ(scanrequests(), 0);
        fakeout();
        sysrestore();
        EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"),
                  "\1H\1RCouldn't open tarvo.req on " + std::string(c.text) + "\1N\r\n");
    }
    if (tz.empty())
        unsetenv("TZ");
    else
        setenv("TZ", tz.c_str(), 1);
    tzset();
}

TEST_F(ScanTest, MessageFileHeldElsewhereFailsEachRecordAndTheScanGoesOn)
{
    writefile(dir / "tarvo.req",
              request(2, "12/20/26", "Ada Quill", "DEMO.ZIP") + request(2, "12/21/26", "Night Owl", "MAP.GIF"));
    std::string nodesbefore = readfile(nodepath);
    Holder holder([&] { return holdshare(dir / "MSGS/0007.MSG"); });
    ASSERT_TRUE(holder.held);

    EXPECT_EQ(scanrequests(), 1);

    std::string failed =
        "\a\r\r\nNOPEN: ACCESS DENIED\r\r\n\a"
        "\aError opening/creating " +
        dir.path + "/MSGS\\0007.MSG for creat/append access\r\r\n";
    EXPECT_EQ(fakeout(), "\r\nAda Quill requested a file on DEMO.ZIP on 12/20/26." + failed +
                             "\r\nNight Owl requested a file on MAP.GIF on 12/21/26." + failed);
    EXPECT_EQ(readfile(dir / "MSGS/0007.MSG"), "");
    EXPECT_EQ(readfile(nodepath), nodesbefore);
    EXPECT_EQ(fakefiles("writeat").size(), 0u);
}

// A caller who stops reading (the pipe full and never drained) or whose
// reader has gone: the first flush that meets it waits the output limit (a
// stall) or not at all (gone), and from then on nothing waits. The scan still
// leaves every message and marks the node, and a remote session ends at its
// next key wait. The real standard output and line status of the POSIX layer
// on a pipe, the stall on the virtual clock.
TEST_F(ScanTest, CallerGoneMidScanStillGetsEveryMessage)
{
    struct {
        const char *name;
        bool closed;  // the reader has gone (else it stalls)
        int64_t waited;
    } cases[] = {{"stalled reader", false, 5 * SEC}, {"reader gone", true, 0}};
    std::string req, msgs;
    for (int i = 0; i < 200; i++) {
        std::string who = "Caller " + std::to_string(i);
        req += request(2, "12/20/26", who, "PLACE.ZIP");
        msgs += "\1H\1R" + who + " requested a file on PLACE.ZIP on 12/20/26.\1N\r\n";
    }
    writefile(dir / "tarvo.req", req);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        remove((dir / "MSGS/0007.MSG").c_str());
        writefile(nodepath, noderecbytes({NS_ONLINE, 0, NA_MAINMENU, 7, 0, 0, 0, 0}) +
                                noderecbytes({NS_WAITCALL, 0, 0, 0, 0, 0, 0, 0}));
        session.screenrows = 1;  // no page pause
        session.comport = 1;
        platform->conwrite = posixplatform.conwrite;
        platform->linestatus = posixplatform.linestatus;
        int code;
        int64_t waited;
        {
            StdPipe out(STDOUT_FILENO);
            if (c.closed)
                out.end();
            else
                out.fill();
            vclockinstall(1800000000LL * SEC);
            posix_outlimit(5);
            int64_t start = vclock.mono;
            int16_t result = scanrequests();
            waited = vclock.mono - start;
            code = catchexit([] { keywait(0); });
            sysrestore();
            out.restore();
            EXPECT_EQ(result, 1);
        }
        EXPECT_EQ(waited, c.waited);
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(readfile(dir / "MSGS/0007.MSG") == msgs);
        EXPECT_EQ(readfile(nodepath), noderecbytes({NS_ONLINE, 0, NA_MAINMENU, 7, 0, NF_USERMSG, 0, 0}) +
                                          noderecbytes({NS_WAITCALL, 0, 0, 0, 0, 0, 0, 0}));
        posixreset();
    }
}

}  // namespace
