// The fake platform: the table of <wendlow/testing/fake.h>, its state, and
// the helpers that script it.
//
// The fake's table has an entry f_<service> for every service of the list in
// <wendlow/platform.h>. It replaces every service that would touch the real
// terminal, clock or process; the file services are wrapped only to be
// recorded in fake.files, and pass every call on to the POSIX ones
// unchanged, as the tick hook does. It reaches below the public interface in two
// places, both of the platform layer: posixreset() empties what the POSIX
// layer keeps between calls (the keyboard's buffer, the output state), and
// the key decoder gives terminalkeys the keys that the POSIX keyboard would
// make of a terminal's bytes.
#include <wendlow/testing/fake.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <wendlow/keys.h>
#include <wendlow/session.h>
#include <wendlow/start.h>
#include <wendlow/term.h>
#include <wendlow/testing/readers.h>
#include "kit/term/state.h"
#include "platform/keydecode.h"
#include "platform/posix.h"

namespace wendlow::testing {

FakeState fake;

namespace {

Platform table;
std::vector<void *> blocks;  // every block the kit allocated through the fake
// The command line of the last fakestart: its words, and argv over them.
std::vector<std::string> argwords;
std::vector<char *> argvector;
int nodehandle = -1;  // the NODE.DAB that fakenodefile opened
// What the kit opened through the fake and has not closed: each handle (a
// descriptor) with the device and inode it was opened on.
std::map<int, std::pair<dev_t, ino_t>> openhandles;

void freeblocks()
{
    for (void *b : blocks)
        free(b);
    blocks.clear();
}

void f_start()
{
    fake.starts++;
}

bool f_connection(std::string what, bool telnet)
{
    if (telnet)
        what += " telnet";
    fake.connections.push_back(what);
    if (!fake.connectfails)
        return true;
    fake.err += what + " refused\n";
    return false;
}

bool f_socket(int fd, bool telnet)
{
    return f_connection("socket " + std::to_string(fd), telnet);
}

bool f_connect(const char *address, bool telnet)
{
    return f_connection(std::string("connect ") + address, telnet);
}

const char *f_getenv(const char *name)
{
    auto it = fake.env.find(name);
    return it == fake.env.end() ? nullptr : it->second.c_str();
}

void f_conwrite(const char *buf, size_t len)
{
    fake.out.append(buf, len);
}

void f_errwrite(const char *buf, size_t len)
{
    fake.err.append(buf, len);
}

void f_conclear()
{
    fake.clears++;
}

// The fake's console and keyboard speak PC characters whatever the set: the
// translation is the POSIX console's own.
void f_charset(uint8_t cs)
{
    fake.charset = cs;
    fake.charsets++;
}

uint8_t f_charprobe(int32_t ms)
{
    fake.charprobes.push_back(ms);
    return fake.probeanswer;
}

uint8_t f_screenprobe(int32_t ms, bool charset, uint16_t *cols, uint16_t *rows)
{
    fake.screenprobes.push_back(charset ? -ms : ms);
    *cols = fake.probecols;
    *rows = fake.proberows;
    return charset ? fake.probeanswer : static_cast<uint8_t>(CS_CP437);
}

uint32_t f_window(uint16_t *cols, uint16_t *rows)
{
    *cols = fake.windowcols;
    *rows = fake.windowrows;
    return fake.windowchanges;
}

bool f_keyhit()
{
    if (!fake.keys.empty() && fake.keys.front().at <= fake.clock)
        return true;
    fake.clock += fake.idlestep;
    return false;
}

uint16_t f_getkey()
{
    if (fake.keys.empty())
        return 0;
    uint16_t k = fake.keys.front().code;
    fake.keys.pop_front();
    return k;
}

uint16_t f_linestatus(uint32_t)
{
    fake.linestatusreads++;
    return fake.linestatus;
}

int64_t f_now()
{
    return fake.clock;
}

void f_localtime(int64_t t, PlatTime *out)
{
    posixplatform.localtime(t, out);
}

uint32_t f_ticks()
{
    fake.tickreads++;
    if (fake.tickfn)
        return fake.tickfn();
    uint32_t t = fake.tick;
    fake.tick += fake.tickstep;
    return t;
}

bool f_cpu386()
{
    return fake.cpu386;
}

uint16_t f_mtprobe()
{
    fake.probes++;
    return fake.mtversion;
}

void f_mtslice()
{
    fake.slices++;
    if (fake.onslice)
        fake.onslice();
}

void f_keysleep(int64_t wakeat)
{
    fake.slices++;
    fake.keyslices++;
    fake.wakeats.push_back(wakeat);
    if (fake.sleeptowake) {
        int64_t until = wakeat;
        if (!fake.keys.empty() && fake.keys.front().at < until)
            until = fake.keys.front().at;
        if (until > fake.clock) {
            fake.clock = until;
            fake.clockms = 0;
        }
    }
    if (fake.onslice)
        fake.onslice();
}

int64_t f_msclock()
{
    return fake.clock * 1000 + fake.clockms;
}

// keysleep with a deadline of the millisecond clock: with sleeptowake it
// moves the clock on to whichever comes first of the second wakeat, the
// millisecond wakems and the next key's second.
void f_keysleepms(int64_t wakeat, int64_t wakems)
{
    fake.slices++;
    fake.keyslices++;
    fake.wakeats.push_back(wakeat);
    fake.wakemss.push_back(wakems);
    if (fake.sleeptowake) {
        int64_t until = wakeat * 1000;
        if (wakems >= 0 && wakems < until)
            until = wakems;
        if (!fake.keys.empty() && fake.keys.front().at * 1000 < until)
            until = fake.keys.front().at * 1000;
        if (until > f_msclock()) {
            fake.clock = until / 1000;
            fake.clockms = until % 1000;
        }
    }
    if (fake.onslice)
        fake.onslice();
}

void f_outlimit(unsigned secs)
{
    fake.outlimit = secs;
}

void f_mpxrelease()
{
    fake.mpxcalls++;
    if (fake.onslice)
        fake.onslice();
}

void f_dosidle()
{
    fake.idlecalls++;
    if (fake.onslice)
        fake.onslice();
}

void f_setconsolebreak(BreakFn fn)
{
    fake.consolebreak = fn;
}

HookFn f_setbreakhook(HookFn hook)
{
    HookFn old = fake.breakhook;
    fake.breakhook = hook;
    return old;
}

// The tick hook is the POSIX one: a wait's hook on the real timer.
bool f_settickhook(HookFn hook, HookFn *old)
{
    return posixplatform.settickhook(hook, old);
}

void f_breakdefault()
{
    if (fake.consolebreak)
        fake.consolebreak();
}

void *f_alloc(size_t len)
{
    if (fake.allocfailat == 0) {
        fake.allocfailat = -1;
        return nullptr;
    }
    if (fake.allocfailat > 0)
        fake.allocfailat--;
    void *b = malloc(len ? len : 1);
    if (b)
        blocks.push_back(b);
    return b;
}

void f_exit(int code)
{
    conflush();
    throw FakeExit{code};
}

void f_abort()
{
    condrop();
    throw FakeAbort{};
}

// ---- The file services, recorded and passed on.

int64_t logged(const char *call, int h, const char *path, unsigned flags, uint32_t offset, size_t len, int64_t result)
{
    fake.files.push_back(FileCall{call, h, path ? path : "", flags, offset, len, result});
    return result;
}

int f_open(const char *path, unsigned flags)
{
    int h = static_cast<int>(logged("open", -1, path, flags, 0, 0, posixplatform.open(path, flags)));
    struct stat st;
    if (h >= 0 && fstat(h, &st) == 0)
        openhandles[h] = {st.st_dev, st.st_ino};
    return h;
}

int f_openlength(const char *path, unsigned flags, int64_t *length)
{
    int h = static_cast<int>(logged("open", -1, path, flags, 0, 0, posixplatform.openlength(path, flags, length)));
    struct stat st;
    if (h >= 0 && fstat(h, &st) == 0)
        openhandles[h] = {st.st_dev, st.st_ino};
    return h;
}

int64_t f_read(int h, void *buf, size_t len)
{
    return logged("read", h, nullptr, 0, 0, len, posixplatform.read(h, buf, len));
}

int64_t f_write(int h, const void *buf, size_t len)
{
    return logged("write", h, nullptr, 0, 0, len, posixplatform.write(h, buf, len));
}

int64_t f_seek(int h, uint32_t offset)
{
    return logged("seek", h, nullptr, 0, offset, 0, posixplatform.seek(h, offset));
}

int64_t f_readat(int h, uint32_t offset, void *buf, size_t len)
{
    return logged("readat", h, nullptr, 0, offset, len, posixplatform.readat(h, offset, buf, len));
}

int64_t f_writeat(int h, uint32_t offset, const void *buf, size_t len)
{
    return logged("writeat", h, nullptr, 0, offset, len, posixplatform.writeat(h, offset, buf, len));
}

int64_t f_length(int h)
{
    return logged("length", h, nullptr, 0, 0, 0, posixplatform.length(h));
}

int f_truncate(int h, uint32_t len)
{
    return static_cast<int>(logged("truncate", h, nullptr, 0, len, 0, posixplatform.truncate(h, len)));
}

void f_close(int h)
{
    posixplatform.close(h);
    openhandles.erase(h);
    logged("close", h, nullptr, 0, 0, 0, 0);
}

int f_lock(int h, uint32_t offset, uint32_t len)
{
    return static_cast<int>(logged("lock", h, nullptr, 0, offset, len, posixplatform.lock(h, offset, len)));
}

int f_unlock(int h, uint32_t offset, uint32_t len)
{
    return static_cast<int>(logged("unlock", h, nullptr, 0, offset, len, posixplatform.unlock(h, offset, len)));
}

int f_remove(const char *path)
{
    return static_cast<int>(logged("remove", -1, path, 0, 0, 0, posixplatform.remove(path)));
}

bool f_findfile(const char *path)
{
    return logged("findfile", -1, path, 0, 0, 0, posixplatform.findfile(path)) != 0;
}

// What the kit keeps between calls, dropped: the console stream, the node
// file of fakenodefile, every handle the run left open (the NODE.DAB that
// the start-up opens for the run, a file open when a limit ended it), as the
// end of the process would close them, the session, the blocks.
void clearkit()
{
    condrop();
    fakenodeclose();
    // Only a descriptor that still names the file it was opened on: one that
    // a test's own close entry closed may have been reused since.
    for (const auto &[h, file] : openhandles) {
        struct stat st;
        if (fstat(h, &st) == 0 && std::make_pair(st.st_dev, st.st_ino) == file)
            posixplatform.close(h);
    }
    openhandles.clear();
    memset(&session, 0, sizeof session);
    memset(&termstate, 0, sizeof termstate);
    sessionendset(nullptr);
    redrawset(nullptr);
    freeblocks();
    argvector.clear();
    argwords.clear();
}

}  // namespace

void fakeinstall(void)
{
    fake = FakeState();
    posixreset();
    clearkit();
    hotkeydefaults();
    table = Platform{
#define WENDLOW_FAKE_ENTRY(name, result, params) f_##name,
        WENDLOW_PLATFORM_SERVICES(WENDLOW_FAKE_ENTRY)
#undef WENDLOW_FAKE_ENTRY
    };
    platform = &table;
}

void fakeremove(void)
{
    clearkit();
    platformrestore();
    posixreset();
    hotkeyclear();
}

std::vector<FileCall> fakefiles(const char *call, int h)
{
    std::vector<FileCall> calls;
    for (const auto &c : fake.files)
        if (strcmp(c.call, call) == 0 && (h == -1 || c.h == h))
            calls.push_back(c);
    return calls;
}

void fakekeys(const std::string &s, int64_t at)
{
    for (unsigned char c : s)
        fake.keys.push_back({at, c});
}

void fakescan(uint8_t scan, int64_t at)
{
    fake.keys.push_back({at, static_cast<uint16_t>(scan << 8)});
}

std::vector<uint16_t> terminalkeys(const std::string &bytes)
{
    std::vector<uint16_t> keys;
    KeyDecoder d;
    kdreset(&d);
    uint16_t k;
    for (unsigned char c : bytes) {
        kdfeed(&d, c, 0);
        while (kdtake(&d, &k))
            keys.push_back(k);
    }
    kdend(&d);
    while (kdtake(&d, &k))
        keys.push_back(k);
    return keys;
}

void faketyped(const std::string &bytes)
{
    for (uint16_t k : terminalkeys(bytes))
        fake.keys.push_back({0, k});
}

void fakelimits(void)
{
    Session &s = session;
    s.screenrows = 24;
    s.warnsecs = 180;
    s.hangupsecs = 300;
    s.timelimit = 3600;
    s.starttime = static_cast<uint32_t>(fake.clock);
    s.nodefile = -1;
}

void fakecaller(void)
{
    fakelimits();
    session.termflags = TERM_ANSI | TERM_COLOR;
    // As the start-up makes attribute 7 current: from the zeroed session's
    // 0, so that its "\x1b[0m" goes out through the output core and stands
    // on the current line, where a hot key's redraw replays it.
    termstate.curattr = 0;
    termattr(7);
}

int fakenodefile(const std::string &path)
{
    fakenodeclose();
    int h = posixplatform.open(path.c_str(), OF_RDWR | OF_DENYNONE | OF_BINARY);
    if (h >= 0)
        nodehandle = h;
    session.nodefile = static_cast<int16_t>(h < 0 ? -1 : h);
    return h;
}

void fakenodeclose(void)
{
    if (nodehandle < 0)
        return;
    posixplatform.close(nodehandle);
    if (session.nodefile == nodehandle)
        session.nodefile = -1;
    nodehandle = -1;
}

namespace {

// The fake in force, SBBSNODE naming nodedir, and the command line "door"
// and args, as a host runs the door.
void fakecommand(const std::string &nodedir, const std::vector<std::string> &args)
{
    if (platform != &table)
        fakeinstall();
    fake.env["SBBSNODE"] = nodedir;
    argwords.assign(1, "door");
    argwords.insert(argwords.end(), args.begin(), args.end());
    argvector.clear();
    for (std::string &w : argwords)
        argvector.push_back(&w[0]);
    argvector.push_back(nullptr);
}

}  // namespace

int fakestart(const std::string &nodedir, const std::vector<std::string> &args, int minargs, void (*usage)(void))
{
    fakecommand(nodedir, args);
    return catchexit([minargs, usage] { doorstart(fakeargc(), fakeargv(), minargs, usage); });
}

int fakestart(const BbsTree &tree, const std::vector<std::string> &args, int minargs, void (*usage)(void))
{
    return fakestart(tree.node, args, minargs, usage);
}

int fakebegin(const BbsTree &tree, const std::vector<std::string> &args, int minargs, void (*usage)(void), int *first)
{
    fakecommand(tree.node, args);
    return catchexit([minargs, usage, first] {
        int i = doorbegin(fakeargc(), fakeargv(), minargs, usage);
        if (first)
            *first = i;
    });
}

int fakeargc(void)
{
    return argvector.empty() ? 0 : static_cast<int>(argvector.size() - 1);
}

char **fakeargv(void)
{
    return argvector.empty() ? nullptr : argvector.data();
}

void fakebreak(void)
{
    if (fake.breakhook)
        fake.breakhook();
    else
        f_breakdefault();
}

std::string fakeout(void)
{
    conflush();
    std::string s;
    s.swap(fake.out);
    return s;
}

namespace {

// A cursor placement as termgoto sends it: a row and a column, both written.
bool placement(const EscapeSequence &e)
{
    size_t semi = e.params.find(';');
    return e.final == 'H' && semi != std::string::npos && semi > 0 && semi + 1 < e.params.size() &&
           e.params.find(';', semi + 1) == std::string::npos;
}

// The home of a clear screen as termclear sends it: ESC [ H right after a
// whole ESC [ 2 J.
bool clearhome(const std::vector<EscapeSequence> &seqs, size_t i)
{
    const EscapeSequence &e = seqs[i];
    if (e.final != 'H' || !e.params.empty() || i == 0)
        return false;
    const EscapeSequence &clear = seqs[i - 1];
    return clear.whole && clear.final == 'J' && clear.params == "2" && clear.at + 4 == e.at;
}

}  // namespace

bool kitsequences(const std::string &out)
{
    std::vector<EscapeSequence> seqs = escapesequences(out);
    for (size_t i = 0; i < seqs.size(); i++)
        if (const EscapeSequence &e = seqs[i];
            !e.whole || !e.final || !(strchr("mCDKsuJ", e.final) || placement(e) || clearhome(seqs, i)))
            return false;
    return true;
}

int catchexit(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const FakeExit &e) {
        return e.code;
    } catch (const FakeAbort &) {
        return 3;
    }
    return -1;
}

}  // namespace wendlow::testing
