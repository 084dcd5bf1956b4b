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
#include <exception>
#include <string>
#include <vector>

#include <wendlow/files.h>
#include <wendlow/testing/tree.h>
#include "app/request.h"

using namespace wendlow;
using namespace wendlow::testing;

namespace {

// The drop file of the demo caller: a remote session (its carrier is
// standard input) on a screen of six rows, so that the output pauses.
void demoxtrn(Xtrn &x)
{
    x.uname = "Demo Caller";
    x.line2text = "Demo";
    x.ctrldir = "../ctrl/";  // relative to the node directory
    x.datadir = "../data/";
    x.nodecount = 6;
    x.screenrows = 6;
    x.line15text = "        ";
    x.line16char = "N";
    x.usernum = 3;
    x.line18text = "12/22/26";
    x.comport = 1;
    x.prognames = {"Wendlow Request Informer", "Trivia Tower"};
}

std::vector<NodeRecord> nodes()
{
    std::vector<NodeRecord> r(6);
    memset(r.data(), 0, r.size() * sizeof(NodeRecord));
    r[0] = {NS_ONLINE, 0, NA_EXTERNAL, 3, 0, 0, 1, 0};      // this node: the caller
    r[1] = {NS_ONLINE, 0, NA_READMSGS, 1, 33600, 0, 0, 0};  // the user to inform
    r[2] = {NS_WAITCALL, 0, 0, 2, 0, 0, 0, 0};
    r[3] = {NS_ONLINE, 0, NA_DOWNLOAD, 2, 28800, NF_DONTBUG, 13 * 60 + 45, 0};
    r[4] = {NS_OFFLINE, 0, 0, 0, 0, 0, 0, 0};
    r[5] = {NS_HIDDEN, 0, NA_SYSOPWORK, 4, 0, 0, 0, 0};
    return r;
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
        {RS_PENDING, "12/20/26", "Ada Quill", "DEMOFILES.ZIP"}, {0, "12/18/26", "Night Owl", "OLDNEWS.TXT"},
        {RS_PENDING, "12/21/26", "Night Owl", "TOWERMAP.GIF"},  {3, "12/19/26", "Ada Quill", "DONE.ZIP"},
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
    try {
        BbsTree tree(argv[1]);
        demoxtrn(tree.xtrn);
        tree.writextrn();
        tree.writenodes(nodes());
        tree.writenames({"Sysop Sam", "Ada Quill", "Demo Caller", "Night Owl"});
        writefile(tree.node + "tarvo.req", requests());
        emptydir(tree.data + "MSGS");
    } catch (const std::exception &e) {
        fprintf(stderr, "mkdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
