// The output core: every character the kit shows the user goes through
// termputc, which writes it to standard output and keeps the bookkeeping of
// the current line (for the hot keys' redraw), of the lines since the last
// pause (for the automatic "[Hit a key]" pause) and of a fresh screen.
#pragma once

#include <cstdint>

void termputc(uint8_t ch);
// Interprets Ctrl-A codes; stops early while breakflag is set.
void termputs(const char *s);
// Sends every byte, Ctrl-A included, whatever breakflag says.
void termputsraw(const char *s);
// Formats into a 1024-byte buffer (longer results are cut), then termputs or
// termputsraw.
void termprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void termprintfraw(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Columns a text takes: a Ctrl-A and the character after it count as nothing.
int16_t visiblelen(const char *s);
