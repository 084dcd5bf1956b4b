# Run by CPack after it has installed each component into its staging tree
# (<temporary directory>/<component>/usr/...) and before it packs them:
# gives each package its copyright file and changelog under
# usr/share/doc/<package>/, and compresses the manual pages and the
# changelog as Debian keeps them (gzip -9n: best compression, no name or
# time stamp in the header, so a package is the same from build to build).
function(gzipped file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${file}")
  endif()
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging tree ${root} for the package ${package}")
  endif()
  set(doc "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_WENDLOW_DEB_FILES}/copyright" DESTINATION "${doc}")
  file(COPY "${CPACK_WENDLOW_DEB_FILES}/changelog" DESTINATION "${doc}")
  file(RENAME "${doc}/changelog" "${doc}/changelog.Debian")
  gzipped("${doc}/changelog.Debian")
endforeach()

file(GLOB_RECURSE manpages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER manpages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page ${manpages})
  gzipped("${page}")
endforeach()
