// Length-prefixed texts of the request file.
#include "app/request.h"

#include <cstring>

// PLACEHOLDER: pstrtosz is built with the request scan.
void pstrtosz(char *szOut, const uint8_t *sIn, uint16_t cbMaxSize)
{
    uint16_t n = sIn[0];
    if (n > cbMaxSize - 1)
        n = static_cast<uint16_t>(cbMaxSize - 1);
    memcpy(szOut, sIn + 1, n);
    szOut[n] = '\0';
}
