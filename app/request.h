// The request file tarvo.req and the scan that reports its pending requests.
//
// tarvo.req lies in the door's current directory; another program writes it,
// one 324-byte record per file request, from the first byte, with no header.
// A final piece shorter than a record is ignored. The door only reads it.
//
//   offset  width  field      meaning
//   0       1      reqstatus  RS_PENDING (2): waits to be reported
//   1       9      reqtag     length byte and up to 8 characters
//   10      31     requester  length byte and up to 30 characters
//   41      31     reqplace   length byte and up to 30 characters
//   72      252    (not read)
//
// A length-prefixed text is a length byte (0-255) and the characters, with no
// NUL; a length above the field's reserve takes only the reserved characters.
#pragma once

#include <cstddef>
#include <cstdint>

struct RequestRecord {
    uint8_t reqstatus;
    uint8_t reqtag[9];
    uint8_t requester[31];
    uint8_t reqplace[31];
    uint8_t rest[252];
};
static_assert(sizeof(RequestRecord) == 324, "a request record is 324 bytes");
static_assert(offsetof(RequestRecord, reqtag) == 1 && offsetof(RequestRecord, requester) == 10 &&
                  offsetof(RequestRecord, reqplace) == 41 && offsetof(RequestRecord, rest) == 72,
              "request record layout");

constexpr uint8_t RS_PENDING = 2;

// The user to inform, from the command line; at least 1.
extern int16_t notifyuser;

// Copies the length-prefixed text sIn into szOut (cbMaxSize bytes, NUL
// included; 1 to 256). A failed check of its arguments ends the program with
// the assertion message and exit code 3.
void pstrtosz(char *szOut, const uint8_t *sIn, uint16_t cbMaxSize);

// Reports every pending request; 1 when the file was read to its end, 0 when
// it could not be opened.
int16_t scanrequests(void);

// The whole program: entry checks, start-up, banner, scan. Returns the exit
// code (the failure paths end the process themselves).
int doormain(int argc, char **argv);
