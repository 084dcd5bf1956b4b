// Where the drop file is. In a directory the kit looks for the drop files it
// reads in this order, each name without regard to case (the platform
// matches a name that does not exist as spelt against the directory's
// entries): XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF for the node given
// (n a digit, for node 10 on a letter from A, or 0 for node 10), DORINFO1.DEF,
// CHAIN.TXT. Without a directory given, it looks in the node directory of
// SBBSNODE first, then in the current directory.
#include <wendlow/session.h>

#include <cstdio>
#include <cstring>

#include <wendlow/platform.h>

namespace wendlow {

namespace {

const char NONEFOUND[] = "No drop file (XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or CHAIN.TXT) in ";

bool separated(const char *dir)
{
    size_t n = strlen(dir);
    return n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
}

// The first drop file in dir, into path; DF_NONE when there is none (or
// when a path would not fit: a cut one could name another file).
uint8_t lookin(const char *dir, uint8_t node, char *path, size_t size)
{
    char dorinfo[3][13];
    int dorinfos = 0;
    if (node >= 2 && node <= 9)
        snprintf(dorinfo[dorinfos++], sizeof dorinfo[0], "DORINFO%c.DEF", '0' + node);
    if (node >= 10 && node <= 35)
        snprintf(dorinfo[dorinfos++], sizeof dorinfo[0], "DORINFO%c.DEF", 'A' + (node - 10));
    if (node == 10)
        snprintf(dorinfo[dorinfos++], sizeof dorinfo[0], "DORINFO0.DEF");
    const char *names[8] = {"XTRN.DAT", "DOOR32.SYS", "DOOR.SYS"};
    int count = 3;
    for (int i = 0; i < dorinfos; i++)
        names[count++] = dorinfo[i];
    names[count++] = "DORINFO1.DEF";
    names[count++] = "CHAIN.TXT";
    const char *sep = separated(dir) ? "" : "/";
    for (int i = 0; i < count; i++) {
        if (!makepath(path, size, "%s%s%s", dir, sep, names[i]))
            return DF_NONE;
        if (platform->findfile(path))
            return dropformatof(names[i]);
    }
    return DF_NONE;
}

}  // namespace

bool dropnodedir(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    size_t n = static_cast<size_t>(name - path);
    if (n > static_cast<size_t>(NODEDIRMAX))
        return false;
    if (n == 0) {
        strcpy(session.nodedir, "./");
        return true;
    }
    memcpy(session.nodedir, path, n);
    session.nodedir[n] = '\0';
    return true;
}

uint8_t dropfind(const char *given, const char *nodedir, uint8_t node, char *path, size_t size, char *err,
                 size_t errsize)
{
    if (errsize > 0)
        err[0] = '\0';
    if (given) {
        uint8_t format = dropformatof(given);
        if (format != DF_NONE || platform->findfile(given)) {
            if (format == DF_NONE) {
                snprintf(err, errsize,
                         "Can't read %s: it is none of XTRN.DAT, DOOR32.SYS, DOOR.SYS, DORINFOn.DEF and CHAIN.TXT",
                         given);
            } else if (!makepath(path, size, "%s", given)) {
                snprintf(err, errsize, "Can't open %.200s...: the path is too long", given);
                format = DF_NONE;
            }
            return format;
        }
        uint8_t format2 = lookin(given, node, path, size);
        if (format2 == DF_NONE)
            snprintf(err, errsize, "%s%s", NONEFOUND, given);
        return format2;
    }
    if (nodedir) {
        uint8_t format = lookin(nodedir, node, path, size);
        if (format != DF_NONE)
            return format;
    }
    uint8_t format = lookin("./", node, path, size);
    if (format == DF_NONE)
        snprintf(err, errsize, "%s%s%s", NONEFOUND, nodedir ? nodedir : "", nodedir ? " or ./" : "./");
    return format;
}

}  // namespace wendlow
