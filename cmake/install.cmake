# What `cmake --install` puts under the prefix:
#   bin/wendlow                                the door
#   lib/libwendlow.a (or .so)                  the kit
#   include/wendlow/                           its public headers
#   lib/cmake/wendlow/                         the CMake package (wendlow::kit)
#   lib/pkgconfig/wendlow.pc                   the pkg-config file
#   share/man/man1/wendlow.1                   the door's manual page
#   share/man/man7/wendlow-kit.7               the kit's manual page: its map
#   share/doc/wendlow/kit.md                   the door author's guide
# and with the test harness built (WENDLOW_TESTING, or the tests):
#   lib/libwendlow_testing.a                   the harness (wendlow::testing)
#   include/wendlow/testing/                   its public headers
#   lib/pkgconfig/wendlow-testing.pc           its pkg-config file
include(CMakePackageConfigHelpers)

set(WENDLOW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wendlow)
set(WENDLOW_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS wendlow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS wendlow_kit EXPORT wendlowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${WENDLOW_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wendlow)
# The harness is a plain target of the same export set, so that the one
# package gives it too; the package also answers COMPONENTS testing.
if(WENDLOW_BUILD_TESTING)
  install(TARGETS wendlow_testing EXPORT wendlowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${WENDLOW_TESTING_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wendlow/testing)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What a door author reads beside the headers: the map of the calls and the
# guide.
install(FILES ${PROJECT_SOURCE_DIR}/docs/wendlow-kit.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7
  COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/kit.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)

# The CMake package: wendlowConfig.cmake loads the exported targets; the
# version file accepts a request for any 1.x not above this version.
install(EXPORT wendlowTargets NAMESPACE wendlow:: DESTINATION ${WENDLOW_CMAKE_DIR})
configure_package_config_file(cmake/wendlowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/wendlowConfig.cmake
  INSTALL_DESTINATION ${WENDLOW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/wendlowConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/wendlowConfig.cmake
  ${PROJECT_BINARY_DIR}/wendlowConfigVersion.cmake
  DESTINATION ${WENDLOW_CMAKE_DIR})

# wendlow.pc (and wendlow-testing.pc, which requires it) name the prefix
# that they are installed under. That is known only
# at install time (cmake --install --prefix, or CPack staging the package
# for /usr), so the file is configured twice: here with everything but the
# prefix, and by the install script with CMAKE_INSTALL_PREFIX made absolute
# (a relative --prefix is taken from the directory the install runs in, and
# the file must hold from anywhere).
set(WENDLOW_PC_PREFIX "@pcprefix@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(WENDLOW_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(WENDLOW_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${WENDLOW_PKGCONFIG_DIR}")
  set(pcdest "${WENDLOW_PKGCONFIG_DIR}")
else()
  set(pcdest "\${CMAKE_INSTALL_PREFIX}/${WENDLOW_PKGCONFIG_DIR}")
endif()
set(WENDLOW_PC_DESCRIPTION "Door kit for multi-node bulletin-board hosts")
set(WENDLOW_TESTING_PC_DESCRIPTION "Test harness for doors on the wendlow kit")
set(pcfiles wendlow)
if(WENDLOW_BUILD_TESTING)
  list(APPEND pcfiles wendlow-testing)
endif()
foreach(pc ${pcfiles})
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "
    get_filename_component(pcprefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in\"
      \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\"
      DESTINATION \"${pcdest}\")
  ")
endforeach()
