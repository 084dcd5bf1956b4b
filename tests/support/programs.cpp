/*
 * Runs commands through the harness's child runner, builds the two lookups on the exit code alone,
 * and quotes text for a shell.
 */
#include "tests/support/programs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <wendlow/testing/door.h>

std::string runprogram(const std::vector<std::string> &argv, int *status)
{
    wendlow::testing::ChildRun run = wendlow::testing::runchild([&argv] {
        unsetenv("TMUX");
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp failed; _exit skips the exit handlers and stdio buffers copied
        // from the test.
        _exit(127);
    });
    fputs(run.err.c_str(), stderr);
    if (status)
        *status = run.code;
    return run.out;
}

bool havetmux(void)
{
    int status = -1;
    runprogram({"tmux", "-V"}, &status);
    return status == 0;
}

bool haveprogram(const std::string &name)
{
    int status = -1;
    // The name travels as $0, so the shell does not parse it as script.
    runprogram({"sh", "-c", "command -v \"$0\" >/dev/null", name}, &status);
    return status == 0;
}

std::string shellquoted(const std::string &s)
{
    std::string q = "'";
    // it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
