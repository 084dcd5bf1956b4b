# What `cmake --install` puts under the prefix, in two components (the two
# Debian packages of cmake/package.cmake):
#
#   door: what a sysop installs
#     bin/wendlow                              the door
#     share/man/man1/wendlow.1                 its manual page
#   dev: what a door author builds and tests on
#     lib/libwendlow.a (or .so)                the kit
#     include/wendlow/                         its public headers
#     lib/cmake/wendlow/                       the CMake package (wendlow::kit)
#     lib/pkgconfig/wendlow.pc                 the pkg-config file
#     share/man/man7/wendlow-kit.7             the kit's manual page: its map
#     share/doc/wendlow/kit.md                 the door author's guide
#     bin/wendlow-dropfile                     what a door reads of a drop file
#     share/man/man1/wendlow-dropfile.1        its manual page
#     share/doc/wendlow/README.md              the README, which the guide links
#     share/doc/wendlow/examples/              the example doors, with their READMEs
#   and with the test harness built (WENDLOW_TESTING, or the tests):
#     lib/libwendlow_testing.a                 the harness (wendlow::testing)
#     include/wendlow/testing/                 its public headers
#     lib/pkgconfig/wendlow-testing.pc         its pkg-config file
#     bin/wendlow-run                          the local runner for door authors
#     share/man/man1/wendlow-run.1             its manual page
#
# Every install() rule names its COMPONENT; a rule for a new file of the kit
# names dev, and the package takes it with no other change.
# `cmake --install build --component door` installs one alone.
include(CMakePackageConfigHelpers)

set(WENDLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wendlow)
set(WENDLOW_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS wendlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)
install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT door)

# A shared libwendlow.so goes with the door, which needs it at run time.
install(TARGETS wendlow_kit EXPORT wendlowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT door NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)
install(FILES ${WENDLOW_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wendlow COMPONENT dev)
# The harness is a plain target of the same export set, so that the one
# package gives it too; the package also answers COMPONENTS testing.
if(WENDLOW_BUILD_TESTING)
  install(TARGETS wendlow_testing EXPORT wendlowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES ${WENDLOW_TESTING_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wendlow/testing
    COMPONENT dev)
  install(TARGETS wendlow-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow-run.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dev)
endif()
install(TARGETS wendlow-dropfile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow-dropfile.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dev)
# What a door author reads beside the headers: the map of the calls, the
# guide and what it links: the README and the example doors.
install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow-kit.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7
  COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kit.md ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)

# The CMake package: wendlowConfig.cmake loads the exported targets; the
# version file accepts a request for any 1.x not above this version.
install(EXPORT wendlowTargets NAMESPACE wendlow:: DESTINATION ${WENDLOW_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/wendlowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/wendlowConfig.cmake
  INSTALL_DESTINATION ${WENDLOW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/wendlowConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/wendlowConfig.cmake
  ${PROJECT_BINARY_DIR}/wendlowConfigVersion.cmake
  DESTINATION ${WENDLOW_CMAKE_DIR} COMPONENT dev)

# wendlow.pc and wendlow-testing.pc (which requires it) find the prefix
# from where they lie, ${pcfiledir}, so that an install moved elsewhere
# (or unpacked from the package into another root) still builds: from
# lib/pkgconfig the prefix is ../.. . Only a library or include directory
# given absolute stays absolute, where nothing can be moved anyway.
if(IS_ABSOLUTE "${WENDLOW_PKGCONFIG_DIR}")
  set(WENDLOW_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pcup /${WENDLOW_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" pcup "${pcup}")
  set(WENDLOW_PC_PREFIX "\${pcfiledir}/${pcup}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(WENDLOW_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(WENDLOW_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(WENDLOW_PC_DESCRIPTION "Door kit for multi-node bulletin-board hosts")
set(WENDLOW_TESTING_PC_DESCRIPTION "Test harness for doors on the wendlow kit")
set(pcfiles wendlow)
if(WENDLOW_BUILD_TESTING)
  list(APPEND pcfiles wendlow-testing)
endif()
foreach(pc ${pcfiles})
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${WENDLOW_PKGCONFIG_DIR} COMPONENT dev)
endforeach()
