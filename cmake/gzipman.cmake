# Run by CPack after it has installed the project into its staging tree and
# before it packs it: compresses the manual pages there as Debian keeps them
# (gzip -9n: best compression, no name or time stamp in the header, so the
# package is the same from build to build).
file(GLOB_RECURSE manpages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page ${manpages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()
