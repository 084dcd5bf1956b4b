// Lays out a demo BBS tree for `make run`, fresh on every run:
//
//   <root>/node1/XTRN.DAT    drop file of a colour ANSI caller on node 1
//   <root>/node1/tarvo.req   three pending and two passed-over requests
//   <root>/ctrl/NODE.DAB     six nodes in different states
//   <root>/data/USER/NAME.DAT
//   <root>/data/MSGS/        empty
//
// Usage: mkdemo <root>. Everything under <root> that the tree holds is
// written anew; nothing outside it is touched.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <wendlow/files.h>
#include "app/request.h"

using namespace wendlow;

namespace {

bool put(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

void mkdirs(const std::string &path)
{
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0777);
}

std::string xtrn()
{
    const char *lines[] = {
        "Demo Caller",          // 1 user name
        "Demo",                 // 2
        "The Sysop",            // 3 name of the console in local chat
        "Chat Guest",           // 4 name of the chat partner
        "../ctrl/",             // 5 control directory, relative to the node directory
        "../data/",             // 6 data directory
        "6",                    // 7 nodes
        "1",                    // 8 this node
        "3600",                 // 9 seconds left
        "Y",                    // 10 colour ANSI
        "6",                    // 11 screen rows: few, so that the output pauses
        "0",                    // 12
        "50",                   // 13 security level (not a sysop)
        "0",                    // 14
        "        ",             // 15
        "N",                    // 16
        "3",                    // 17 user number
        "12/22/26",             // 18
        "1",                    // 19 COM port: a remote caller, whose carrier is standard input
        "38400",                // 20
        "3F8",                  // 21
        "4",                    // 22
        "N",                    // 23
        "N",                    // 24
        "", "", "", "", "", "", // 25-30
        "0",                    // 31 line-status address
        "2",                    // 32 external programs
        "Wendlow Request Informer",
        "Trivia Tower",
        "", "", "", "", "", "", "", "", "", "",
        "0",                    // 11th after the list: slice mode
        "",
    };
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

std::string nodes()
{
    std::vector<NodeRecord> r(6);
    memset(r.data(), 0, r.size() * sizeof(NodeRecord));
    r[0] = {NS_ONLINE, 0, NA_EXTERNAL, 3, 0, 0, 1, 0};               // this node: the caller
    r[1] = {NS_ONLINE, 0, NA_READMSGS, 1, 33600, 0, 0, 0};           // the user to inform
    r[2] = {NS_WAITCALL, 0, 0, 2, 0, 0, 0, 0};
    r[3] = {NS_ONLINE, 0, NA_DOWNLOAD, 2, 28800, NF_DONTBUG, 13 * 60 + 45, 0};
    r[4] = {NS_OFFLINE, 0, 0, 0, 0, 0, 0, 0};
    r[5] = {NS_HIDDEN, 0, NA_SYSOPWORK, 4, 0, 0, 0, 0};
    std::string s;
    for (const auto &rec : r) {
        uint8_t raw[NODERECSIZE];
        nodeencode(rec, raw);
        s.append(reinterpret_cast<char *>(raw), NODERECSIZE);
    }
    return s;
}

std::string names()
{
    const char *n[] = {"Sysop Sam", "Ada Quill", "Demo Caller", "Night Owl"};
    std::string s;
    for (const char *name : n) {
        std::string rec = name;
        rec += '\x03';
        rec.resize(25, ' ');
        s += rec + "\r\n";
    }
    return s;
}

void pstr(uint8_t *field, size_t reserve, const char *text)
{
    size_t n = strlen(text);
    if (n > reserve)
        n = reserve;
    field[0] = static_cast<uint8_t>(n);
    memcpy(field + 1, text, n);
}

std::string requests()
{
    struct Req {
        uint8_t status;
        const char *tag, *who, *place;
    } reqs[] = {
        {RS_PENDING, "12/20/26", "Ada Quill", "DEMOFILES.ZIP"},
        {0, "12/18/26", "Night Owl", "OLDNEWS.TXT"},
        {RS_PENDING, "12/21/26", "Night Owl", "TOWERMAP.GIF"},
        {3, "12/19/26", "Ada Quill", "DONE.ZIP"},
        {RS_PENDING, "12/22/26", "Sysop Sam", "NODELIST.ARC"},
    };
    std::string s;
    for (const auto &q : reqs) {
        RequestRecord r;
        memset(&r, 0, sizeof r);
        r.reqstatus = q.status;
        pstr(r.reqtag, 8, q.tag);
        pstr(r.requester, 30, q.who);
        pstr(r.reqplace, 30, q.place);
        s.append(reinterpret_cast<char *>(&r), sizeof r);
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mkdemo <root>\n");
        return 2;
    }
    std::string root = argv[1];
    mkdirs(root + "/node1");
    mkdirs(root + "/ctrl");
    mkdirs(root + "/data/USER");
    mkdirs(root + "/data/MSGS");
    remove((root + "/data/MSGS/0001.MSG").c_str());
    for (int n = 1; n <= 6; n++)
        remove((root + "/data/MSGS/N00" + std::to_string(n) + ".MSG").c_str());
    bool ok = put(root + "/node1/XTRN.DAT", xtrn()) && put(root + "/node1/tarvo.req", requests()) &&
              put(root + "/ctrl/NODE.DAB", nodes()) && put(root + "/data/USER/NAME.DAT", names());
    return ok ? 0 : 1;
}
