/* The least a run of the door must do, for the benchmarks to compare with.
 *
 * Same command line, environment and files as the door: SBBSNODE names the
 * node directory, the argument the user, tarvo.req lies in the current
 * directory. It makes only the system calls the job needs: it reads
 * XTRN.DAT (for the directories and the node count), opens NODE.DAB, reads
 * the head of USER/NAME.DAT, reads tarvo.req in large pieces, and for every
 * pending request opens the user's message file with its lock, writes the
 * message once, closes it, and reads every node record once (one pread each;
 * built with -DONEREAD, one pread of all the records of NODE.DAB instead);
 * a node of the user on line without the flag is locked, read, written and
 * unlocked. The terminal lines go to standard output in 4 KB writes. No
 * colour handling, no case-insensitive path lookup, no retries: a bound, not
 * a door. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static char out[4096];
static size_t outlen;

static void flush(void)
{
    if (outlen && write(1, out, outlen) < 0)
        outlen = 0;
    outlen = 0;
}

static void emit(const char *s, size_t n)
{
    if (outlen + n > sizeof out)
        flush();
    memcpy(out + outlen, s, n);
    outlen += n;
}

/* Line n (from 1) of buf into line, CR and LF cut off. */
static void getline_n(const char *buf, int n, char *line, size_t size)
{
    const char *p = buf;
    for (int i = 1; i < n && p; i++) {
        p = strchr(p, '\n');
        if (p)
            p++;
    }
    line[0] = 0;
    if (!p)
        return;
    size_t k = strcspn(p, "\r\n");
    if (k >= size)
        k = size - 1;
    memcpy(line, p, k);
    line[k] = 0;
}

static void text(char *o, const unsigned char *f, unsigned reserve)
{
    unsigned n = f[0] < reserve ? f[0] : reserve;
    memcpy(o, f + 1, n);
    o[n] = 0;
}

int main(int argc, char **argv)
{
    const char *nodedir = getenv("SBBSNODE");
    if (!nodedir || argc < 2)
        return 0;
    int user = atoi(argv[1]);
    char path[1024], ctrl[512], data[512], count[32];

    static char xtrn[8192];
    snprintf(path, sizeof path, "%s/XTRN.DAT", nodedir);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 1;
    ssize_t n = read(fd, xtrn, sizeof xtrn - 1);
    close(fd);
    xtrn[n > 0 ? n : 0] = 0;
    getline_n(xtrn, 5, ctrl, sizeof ctrl);
    getline_n(xtrn, 6, data, sizeof data);
    getline_n(xtrn, 7, count, sizeof count);
    int nodes = atoi(count);
    if (nodes > 255)
        nodes = 255;

    snprintf(path, sizeof path, "%sNODE.DAB", ctrl);
    int nodefd = open(path, O_RDWR);
    if (nodefd < 0)
        return 1;
    snprintf(path, sizeof path, "%sUSER/NAME.DAT", data);
    fd = open(path, O_RDONLY);
    if (fd < 0)
        return 1;
    char head[26];
    if (read(fd, head, sizeof head) < 0)
        return 1;
    close(fd);

    emit("\r\nWendlow\r\n", 11);
    fd = open("tarvo.req", O_RDONLY);
    if (fd < 0)
        return 0;
    char msgpath[1024];
    snprintf(msgpath, sizeof msgpath, "%sMSGS/%04d.MSG", data, user);
    static unsigned char buf[324 * 256];
    size_t have = 0;
    for (;;) {
        ssize_t got = read(fd, buf + have, sizeof buf - have);
        if (got > 0)
            have += (size_t)got;
        size_t off = 0;
        for (; off + 324 <= have; off += 324) {
            const unsigned char *r = buf + off;
            if (r[0] != 2)
                continue;
            char who[31], where[31], tag[9], line[160];
            text(tag, r + 1, 8);
            text(who, r + 10, 30);
            text(where, r + 41, 30);
            int len = snprintf(line, sizeof line, "\r\n%s requested a file on %s on %s.", who, where, tag);
            emit(line, (size_t)len);
            len = snprintf(line, sizeof line, "\1H\1R%s requested a file on %s on %s.\1N\r\n", who, where, tag);
            int m = open(msgpath, O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (m < 0 || flock(m, LOCK_EX | LOCK_NB) < 0)
                return 1;
            if (write(m, line, (size_t)len) != len)
                return 1;
            close(m);
#ifdef ONEREAD
            static unsigned char all[255 * 15];
            ssize_t whole = pread(nodefd, all, (size_t)nodes * 15, 0);
            whole = whole > 0 ? whole / 15 : 0;
#endif
            for (int node = 0; node < nodes; node++) {
                unsigned char rec[15];
#ifdef ONEREAD
                if (node >= whole)
                    continue;
                memcpy(rec, all + node * 15, 15);
#else
                if (pread(nodefd, rec, 15, node * 15) != 15)
                    continue;
#endif
                int recuser = rec[3] | rec[4] << 8;
                if (recuser == user && (rec[0] == 3 || rec[0] == 4) && !(rec[7] & 0x08)) {
                    struct flock fl = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = node * 15, .l_len = 15};
                    if (fcntl(nodefd, F_OFD_SETLK, &fl) == 0 && pread(nodefd, rec, 15, node * 15) == 15) {
                        rec[7] |= 0x08;
                        if (pwrite(nodefd, rec, 15, node * 15) != 15)
                            return 1;
                        fl.l_type = F_UNLCK;
                        fcntl(nodefd, F_OFD_SETLK, &fl);
                    }
                }
            }
        }
        memmove(buf, buf + off, have - off);
        have -= off;
        if (got <= 0)
            break;
    }
    close(fd);
    flush();
    return 1;
}
