// Other programs run from the tests: tmux above all, which gives the tests a
// real terminal that shows what a caller would see.
#pragma once

#include <string>
#include <vector>

// Runs argv (found on PATH) in a child process with its standard output
// captured and gives that output; *status (when given) is its exit code, or
// -1 when it did not exit normally (127 when it could not be run). What it
// says on standard error goes on to the test's. TMUX is unset for it, so that
// a test run inside tmux still starts servers of its own.
std::string runprogram(const std::vector<std::string> &argv, int *status = nullptr);
// Whether tmux runs here.
bool havetmux(void);
// Whether a program of that name is on PATH.
bool haveprogram(const std::string &name);
// s in single quotes for a shell command line, every quote in it kept.
std::string shellquoted(const std::string &s);
