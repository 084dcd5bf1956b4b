// The pause prompt and the key-choice prompt.
#include <wendlow/keys.h>

#include <wendlow/session.h>
#include <wendlow/term.h>
#include "kit/term/state.h"

namespace wendlow {

void termpause(void)
{
    static const char prompt[] = "\1_\1r\1h[Hit a key] ";
    uint8_t saved = termstate.curattr;
    termstate.linecount = 0;
    termputs(prompt);
    int16_t len = visiblelen(prompt);
    keywait(0);
    for (int16_t i = 0; i < len; i++)
        termputs("\b \b");
    termattr(saved);
}

namespace {

uint16_t endchoice(uint16_t result)
{
    termattr(7);
    termputc('\n');
    return result;
}

}  // namespace

uint16_t keychoice(const char *set, int16_t max)
{
    // The set upper-cased, as a table of the keys it holds: the caller's
    // text is only read (it may be a string literal), and may be of any
    // length; null is the empty set. The key wait never gives 0, so the NUL
    // is in no set.
    bool allowed[256] = {};
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(set); p && *p != '\0'; p++)
        allowed[*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p] = true;
    int16_t number = 0;
    uint8_t digits = 0;
    for (;;) {
        uint8_t key = keywait(KW_UPCASE);
        if (max != 0 && key >= 0x80)
            continue;
        if (digits == 0 && allowed[key]) {
            termputc(key);
            return endchoice(key);
        }
        if (key == '\r' && max != 0)
            return endchoice(digits ? static_cast<uint16_t>(KC_NUMBER | number) : 0);
        // Backspace, or DEL, which most terminals send for their Backspace
        // key, erases the last digit.
        if ((key == '\b' || key == 0x7F) && digits > 0) {
            termputs("\b \b");
            number = static_cast<int16_t>(number / 10);
            digits--;
            continue;
        }
        if (max != 0 && key >= '0' && key <= '9') {
            int digit = key - '0';
            if (number * 10 + digit > max)
                continue;
            if (digit == 0 && digits == 0)
                continue;
            number = static_cast<int16_t>(number * 10 + digit);
            digits++;
            termputc(key);
            if (number * 10 > max)
                return endchoice(static_cast<uint16_t>(KC_NUMBER | number));
        }
    }
}

}  // namespace wendlow
