/* peakrss FILE PROG ARGS...: runs PROG and writes its peak resident memory
 * (ru_maxrss, KB) to FILE; exits with PROG's exit code.
 *
 * The kernel counts into a process's peak the memory of the image it had
 * before exec, that is a copy of whoever forked it. Built static, this
 * program is that image, small enough to stay below any program it runs, so
 * the figure is the program's own.
 *
 * PROG runs with its addresses not randomized: the pages of the libraries
 * mapped around each fault depend on where they land, and with them the
 * peak of one run varied by 300 KB for every program; at fixed addresses it
 * is the same run after run. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    pid_t p = fork();
    if (p == 0) {
        personality(ADDR_NO_RANDOMIZE);  /* a failure leaves the figure noisy, not wrong */
        execv(argv[2], argv + 2);
        _exit(121);
    }
    int st;
    struct rusage ru;
    if (wait4(p, &st, 0, &ru) < 0)
        return 2;
    FILE *f = fopen(argv[1], "w");
    if (!f)
        return 2;
    fprintf(f, "%ld\n", ru.ru_maxrss);
    fclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 2;
}
