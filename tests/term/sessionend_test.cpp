// A door's own end of the session: its handler runs once at a limit,
// before the kit's text, which then stands on a fresh line and is followed
// by a reset of the colours; without a handler the end is as it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/term.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

std::vector<uint8_t> calls;  // the reason of every call of the handler

// An end screen that leaves the cursor in the middle of a line, in bright
// yellow.
void endscreen(uint8_t why)
{
    calls.push_back(why);
    termgoto(5, 10);
    termputs("\1y\1hSaved.");
}

// One that ends its own line.
void endline(uint8_t why)
{
    calls.push_back(why);
    termputs("\1y\1hSaved.\r\n");
}

// One that would wait for a key and then write on.
void waits(uint8_t why)
{
    calls.push_back(why);
    termputs("Saved.");
    keywait(0);
    termputs(" and more");
}

// One longer than the screen.
void longscreen(uint8_t why)
{
    calls.push_back(why);
    termputs("1\r\n2\r\n3\r\n4\r\n");
}

struct SessionEndTest : ::testing::Test {
    void SetUp() override { fresh(); }
    void TearDown() override { fakeremove(); }
    // A colour ANSI caller, nothing written yet, no handler called.
    static void fresh()
    {
        fakeinstall();
        fakecaller();
        fakeout();
        calls.clear();
    }
};

const std::string SAVED = "\x1b[5;10H\x1b[33m\x1b[1mSaved.";

TEST_F(SessionEndTest, HandlerThenTextOnAFreshLineThenReset)
{
    struct Case {
        const char *name;
        EndFn handler;
        uint8_t why;
        std::string out;
    } cases[] = {
        {"time's up", endscreen, END_TIMEUP, SAVED + "\r\r\n\x1b[31mTime's up.\r\n\x1b[0m"},
        {"inactive", endscreen, END_INACTIVE, SAVED + "\r\r\nInactive too long.\r\r\n\x1b[0m"},
        {"carrier lost", endscreen, END_CARRIER, SAVED + "\r\r\n\x1b[0m"},
        {"a handler that ended its line gets no blank line", endline, END_TIMEUP,
         "\x1b[33m\x1b[1mSaved.\r\r\n\x1b[31mTime's up.\r\n\x1b[0m"},
        {"a key wait inside the handler ends the run at once", waits, END_INACTIVE,
         "Saved.\r\r\nInactive too long.\r\r\n\x1b[0m"},
        {"no pause inside the handler", longscreen, END_TIMEUP,
         "1\r\r\n2\r\r\n3\r\r\n4\r\r\n\x1b[31m\x1b[1mTime's up.\r\n\x1b[0m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.screenrows = 3;
        session.warnsecs = 1000;  // no bells
        if (c.why == END_TIMEUP)
            session.timelimit = 5;
        if (c.why == END_CARRIER) {
            session.comport = 1;
            fake.linestatus = 0;
        }
        sessionendset(c.handler);
        EXPECT_EQ(catchexit([] { keywait(0); }), 0);
        EXPECT_EQ(fakeout(), c.out);
        EXPECT_EQ(calls, std::vector<uint8_t>{c.why});
        sessionendset(nullptr);
    }
}

// Without a handler, or with one removed again, the text goes out from where
// the cursor stands and nothing is reset.
TEST_F(SessionEndTest, WithoutAHandlerAsAlways)
{
    struct Case {
        const char *name;
        bool removed;
    } cases[] = {{"none registered", false}, {"one removed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.timelimit = 5;
        session.warnsecs = 1000;
        if (c.removed) {
            sessionendset(endscreen);
            sessionendset(nullptr);
        }
        termputs("\1y\1hMenu");
        EXPECT_EQ(catchexit([] { keywait(0); }), 0);
        EXPECT_EQ(fakeout(), "\x1b[33m\x1b[1mMenu\r\n\x1b[31mTime's up.\r\n");
        EXPECT_TRUE(calls.empty());
    }
}

// A key wait inside the handler ends the run at once even with a key
// typed ahead: the key is not taken, and nothing after the wait is written.
TEST_F(SessionEndTest, KeyWaitInsideTheHandlerTakesNoKey)
{
    static void (*wait)();
    struct Case {
        const char *name;
        void (*wait)();
    } cases[] = {
        {"keywait", [] { keywait(0); }},
        {"keyread", [] { keyread(); }},
        {"keyreadms", [] { keyreadms(1000); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        session.timelimit = 5;
        session.warnsecs = 1000;
        wait = c.wait;
        sessionendset([](uint8_t why) {
            calls.push_back(why);
            termputs("Saved.");
            fakekeys("x");
            wait();
            termputs(" and more");
        });
        EXPECT_EQ(catchexit([] { keywait(0); }), 0);
        EXPECT_EQ(fakeout(), "Saved.\r\r\n\x1b[31m\x1b[1mTime's up.\r\n\x1b[0m");
        EXPECT_EQ(calls, std::vector<uint8_t>{END_TIMEUP});
        sessionendset(nullptr);
    }
}

// A timed key read in a door's loop ends the same way; a handler that a limit
// met inside it (here the carrier, gone while it writes) runs only once.
TEST_F(SessionEndTest, TimedReadAndALimitInsideTheHandler)
{
    session.timelimit = 2;
    session.warnsecs = 1000;
    session.comport = 1;
    sessionendset([](uint8_t why) {
        calls.push_back(why);
        fake.linestatus = 0;
        termputs("Bye");
        carriercheck();
        termputs(" never");
    });
    EXPECT_EQ(catchexit([] {
                  for (;;)
                      keyreadms(100);
              }),
              0);
    EXPECT_EQ(fakeout(), "Bye\r\r\n\x1b[31m\x1b[1mTime's up.\r\n\x1b[0m");
    EXPECT_EQ(calls, std::vector<uint8_t>{END_TIMEUP});
}

}  // namespace
