# The Debian packages (`cpack -G DEB` in the build directory; `make package`
# builds and packs, `make package ARCH=armhf` for another processor), one
# for each install component of cmake/install.cmake:
#
#   wendlow          the door and its manual page: what a sysop installs
#   libwendlow-dev   the kit for door authors: every file of the dev
#                    component, whatever it holds (headers, static
#                    libraries, the CMake package, the pkg-config files, the
#                    harness and the rest)
#
# Each carries its copyright file and changelog under
# /usr/share/doc/<package>/, as Debian policy asks.
set(CPACK_PACKAGE_NAME wendlow)
set(CPACK_PACKAGE_VENDOR "wendlow developers")
set(CPACK_PACKAGE_CONTACT "wendlow developers <wendlow@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description below begins with its own summary line, which
# CPack would otherwise take from the project's description for both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL door dev)
set(CPACK_COMPONENTS_GROUPING IGNORE)

set(CPACK_DEBIAN_DOOR_PACKAGE_NAME wendlow)
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DOOR_DESCRIPTION
"door that informs a user of pending file requests
wendlow is a door for multi-node bulletin-board hosts. Started by the host on
one node, it reads the request file tarvo.req and, for every file request still
pending, shows a line on the caller's terminal, leaves a short message for the
user to inform and marks the user's nodes so that the host shows it there.
While it waits for a key, the caller can list the active nodes (Ctrl-U) or send
a one-line message to another node (Ctrl-P).")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libwendlow-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"door kit for multi-node bulletin-board hosts, and its test harness
libwendlow is the door kit that wendlow is built on: the drop-file start-up,
terminal output with colour codes, key waits with their time limits and hot
keys, prompts, a line editor, shared files with their share modes and record
locks, node records, user and node messages. This package holds its headers,
the static library, a CMake package (wendlow::kit) and a pkg-config file
(wendlow), with the test harness for doors (wendlow::testing, wendlow-testing).")

set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Another processor's packages (tools/cross.sh package): the architecture
# is given, and dpkg-shlibdeps cannot read a foreign processor's libraries,
# so the door's run-time dependencies are named here, and tools/cross.sh
# gives cpack their least versions, read from the door
# (-D CPACK_DEBIAN_DOOR_PACKAGE_DEPENDS=...).
set(WENDLOW_DEB_ARCH "" CACHE STRING "Debian architecture of a cross build's packages")
if(WENDLOW_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${WENDLOW_DEB_ARCH})
  set(CPACK_DEBIAN_DOOR_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_DOOR_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
else()
  # The door needs only the C and C++ run-time libraries; dpkg-shlibdeps
  # (from dpkg-dev, and it needs file(1)) names them with their least
  # versions.
  find_program(WENDLOW_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(WENDLOW_FILE file)
  if(WENDLOW_DPKG_SHLIBDEPS AND WENDLOW_FILE)
    set(CPACK_DEBIAN_DOOR_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_DOOR_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()
# The kit's programs (wendlow-run among them) need what the door needs.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS ${CPACK_DEBIAN_DOOR_PACKAGE_SHLIBDEPS})

# The copyright file and the changelog of each package, and Debian's
# compression of the manual pages and the changelog (gzip -9n: best
# compression, no name or time stamp, so a package is the same from build
# to build).
configure_file(cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/copyright COPYONLY)
set(CPACK_WENDLOW_DEB_FILES ${PROJECT_BINARY_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debfiles.cmake)

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/;/build/;/build-[^/]*/")

include(CPack)
