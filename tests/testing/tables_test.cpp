// The tables of platform services, the POSIX one and the fake's: each holds
// an entry for every service of the list in <wendlow/platform.h>, and the
// table has no field that the list does not name.
#include <gtest/gtest.h>

#include <string>

#include <wendlow/platform.h>
#include <wendlow/testing/fake.h>

using namespace wendlow;
using namespace wendlow::testing;

namespace {

#define WENDLOW_COUNT_SERVICE(name, result, params) +1
constexpr int services = 0 WENDLOW_PLATFORM_SERVICES(WENDLOW_COUNT_SERVICE);
#undef WENDLOW_COUNT_SERVICE
static_assert(sizeof(Platform) == services * sizeof(void (*)(void)),
              "every field of the table is a service of the list");

// The services of table that have no entry, one name a line.
std::string emptyentries(const Platform &table)
{
    std::string empty;
#define WENDLOW_CHECK_SERVICE(name, result, params) \
    if (!table.name)                                \
        empty += #name "\n";
    WENDLOW_PLATFORM_SERVICES(WENDLOW_CHECK_SERVICE)
#undef WENDLOW_CHECK_SERVICE
    return empty;
}

TEST(PlatformTables, EveryServiceHasAnEntry)
{
    EXPECT_EQ(emptyentries(posixplatform), "");
    fakeinstall();
    std::string fakes = emptyentries(*platform);
    fakeremove();
    EXPECT_EQ(fakes, "");
    EXPECT_EQ(emptyentries(*platform), "");  // the POSIX table back in force
}

}  // namespace
