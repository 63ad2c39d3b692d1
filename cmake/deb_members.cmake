# Run by cpack once it has made the Debian package: cpack writes each
# member's mode into the package as the umask left the member's file, so
# the headers are set to 0644 here, and two builds give the same bytes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/ar_modes.sh ${package}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot set the member modes of ${package}")
  endif()
endforeach()
