// Paths built from a directory of the session and a file name.
#pragma once

#include <cstddef>

constexpr size_t PATHSIZE = 512;  // holds every directory of the session and a file name

// Formats a path into out (size bytes). False when it does not fit: the
// caller then treats the file as one that cannot be opened, and never uses a
// cut path that could name another file.
bool makepath(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
