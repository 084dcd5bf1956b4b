// The door's start-up as a process: each failure ends it with its message,
// byte for byte, and exit code 1; a good start deletes INTRSBBS.DAT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include <wendlow/testing/door.h>
#include <wendlow/testing/tree.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

struct FailCase {
    const char *name;
    std::function<void(BbsTree &)> make;
    std::function<std::string(const BbsTree &)> out;
};

const FailCase failcases[] = {
    {"XTRN.DAT missing", [](BbsTree &t) { unlink((t.node + "XTRN.DAT").c_str()); },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }},
    {"XTRN.DAT a directory",
     [](BbsTree &t) {
         unlink((t.node + "XTRN.DAT").c_str());
         makedirs(t.node + "XTRN.DAT");
     },
     [](const BbsTree &t) { return "Can't open " + t.node + "XTRN.DAT\r\n"; }},
    // Through the output core, after the start-up's attribute reset.
    {"NODE.DAB missing", [](BbsTree &t) { unlink(t.nodefile().c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }},
    {"NODE.DAB missing, terminal without ANSI",
     [](BbsTree &t) {
         unlink(t.nodefile().c_str());
         t.xtrn.term = "N";
         t.writextrn();
     },
     [](const BbsTree &t) { return "\r\r\n\aError opening " + t.ctrl + "NODE.DAB\r\r\n"; }},
    {"USER/NAME.DAT missing", [](BbsTree &t) { unlink((t.data + "USER/NAME.DAT").c_str()); },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }},
    {"USER/NAME.DAT a directory",
     [](BbsTree &t) {
         unlink((t.data + "USER/NAME.DAT").c_str());
         makedirs(t.data + "USER/NAME.DAT");
     },
     [](const BbsTree &t) { return "\x1b[0m\r\r\n\aError opening " + t.data + "USER\\NAME.DAT\r\r\n"; }},
};

TEST(StartupE2E, FailuresEndWithTheirMessageAndCodeOne)
{
    for (const auto &c : failcases) {
        SCOPED_TRACE(c.name);
        BbsTree tree;
        c.make(tree);
        DoorRun run = rundoor(tree);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, c.out(tree));
        EXPECT_EQ(run.err, "");
    }
}

// Runs the door on tree as user uid (when it is not -1) with no input; gives
// its exit code, or -1.
int runas(const BbsTree &tree, int uid, std::string &out, std::string &err)
{
    int o[2], e[2];
    if (pipe(o) < 0 || pipe(e) < 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        defaultsignals();
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(o[1], 1);
        dup2(e[1], 2);
        for (int fd : {null, o[0], o[1], e[0], e[1]})
            close(fd);
        if (chdir(tree.node.c_str()) < 0)
            _exit(127);
        setenv("SBBSNODE", tree.node.c_str(), 1);
        if (uid >= 0 && (setgroups(0, nullptr) < 0 || setgid(static_cast<gid_t>(uid)) < 0 ||
                         setuid(static_cast<uid_t>(uid)) < 0))
            _exit(126);
        std::string bin = doorpath();
        char *argv[] = {const_cast<char *>(bin.c_str()), const_cast<char *>("1"), nullptr};
        execv(bin.c_str(), argv);
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    bool oopen = true, eopen = true;
    int waited = 0;
    while ((oopen || eopen) && waited < 200) {
        struct pollfd p[2] = {{o[0], static_cast<short>(oopen ? POLLIN : 0), 0},
                              {e[0], static_cast<short>(eopen ? POLLIN : 0), 0}};
        if (poll(p, 2, 100) == 0) {
            waited++;  // 20 seconds in all before the door is killed
            continue;
        }
        char buf[4096];
        for (int i = 0; i < 2; i++) {
            if (!(p[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t k = read(p[i].fd, buf, sizeof buf);
            if (k > 0)
                (i == 0 ? out : err).append(buf, static_cast<size_t>(k));
            else
                (i == 0 ? oopen : eopen) = false;
        }
    }
    if (oopen || eopen)
        kill(pid, SIGKILL);
    close(o[0]);
    close(e[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// INTRSBBS.DAT is there but the door may not read it. Root reads any file,
// so as root the door runs as nobody over a tree that nobody can read.
TEST(StartupE2E, UnreadableIntrsbbs)
{
    BbsTree tree;
    std::string intrs = tree.node + "INTRSBBS.DAT";
    writefile(intrs, "5678\r\n");
    ASSERT_EQ(chmod(intrs.c_str(), 0), 0);
    int uid = -1;
    if (geteuid() == 0) {
        uid = 65534;
        ASSERT_EQ(chmod(tree.dir.path.c_str(), 0755), 0);
    }
    std::string out, err;
    int code = runas(tree, uid, out, err);
    if (code == 126 || code == 127)
        GTEST_SKIP() << "cannot run the door as user " << uid;
    if (out.find("XTRN.DAT") != std::string::npos)
        GTEST_SKIP() << "the tree is out of reach of user " << uid << ": " << out;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "Can't open " + intrs + "\r\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(exists(intrs));
}

// A good start: INTRSBBS.DAT serves one run and is gone afterwards; one that
// is not an ordinary file counts as absent and stays.
TEST(StartupE2E, IntrsbbsServesOneRun)
{
    BbsTree tree;
    std::string intrs = tree.node + "INTRSBBS.DAT";
    writefile(intrs, "305419896\r\n");
    DoorRun run = rundoor(tree);
    EXPECT_EQ(run.code, 1);  // the request file was read to its end
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.compare(0, 4, "\x1b[0m"), 0);
    EXPECT_EQ(run.out.find("Error"), std::string::npos);
    EXPECT_FALSE(exists(intrs));

    makedirs(intrs);
    run = rundoor(tree);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Can't"), std::string::npos);
    EXPECT_TRUE(exists(intrs));
}

}  // namespace
