// The request scan.
#include "app/request.h"

// PLACEHOLDER: the scan of tarvo.req is built with the request scan.
int16_t scanrequests(void)
{
    return 1;
}
