// User short messages.
#pragma once

#include <cstdint>

// Appends text to <datadir>MSGS\<user>.MSG (at least four digits) and sets
// NF_USERMSG on every node where that user is on line.
void usermsgsend(uint16_t user, const char *text);
