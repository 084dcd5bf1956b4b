# The Debian package of the whole install (`cpack -G DEB` in the build
# directory): the door, its manual page, and the kit for door authors (with
# the test harness for doors when it is built: make package builds it).
set(CPACK_PACKAGE_NAME wendlow)
set(CPACK_PACKAGE_VENDOR "wendlow developers")
set(CPACK_PACKAGE_CONTACT "wendlow developers <wendlow@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "door that informs a user of pending file requests")
set(CPACK_PACKAGE_DESCRIPTION
"wendlow is a door for multi-node bulletin-board hosts. Started by the host on
one node, it reads the request file tarvo.req and, for every file request still
pending, shows a line on the caller's terminal, leaves a short message for the
user to inform and marks the user's nodes so that the host shows it there.
While it waits for a key, the caller can list the active nodes (Ctrl-U) or send
a one-line message to another node (Ctrl-P).

The package also holds the door kit that wendlow is built on, libwendlow, with
its headers, a CMake package (wendlow::kit) and a pkg-config file (wendlow).")
if(WENDLOW_BUILD_TESTING)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
With them comes the kit's test harness for doors, libwendlow_testing
(wendlow::testing in the CMake package, and wendlow-testing).")
endif()
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The door needs only the C and C++ run-time libraries; dpkg-shlibdeps (from
# dpkg-dev, and it needs file(1)) names them with their least versions.
find_program(WENDLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(WENDLOW_FILE file)
if(WENDLOW_DPKG_SHLIBDEPS AND WENDLOW_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# Debian keeps manual pages compressed (gzip -9n).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/gzipman.cmake)

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build/;/build-[^/]*/")

include(CPack)
