// The door that the end-to-end tests run: this build's own, set before any
// test starts.
#include <wendlow/testing/door.h>

namespace {

const bool doorset = (wendlow::testing::setdoor(WENDLOW_BIN), true);

}  // namespace
