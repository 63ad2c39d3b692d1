# The DOS tests, in DOSBox: the program tests (host programs, built for the
# host beside this build) run DAYTURN.COM from batch files, and run it again
# from the package unpacked onto a disk of its own.
include(${PROJECT_SOURCE_DIR}/cmake/host_tests.cmake)

# HOLE.COM runs DAYTURN.COM in a memory block of a chosen size.
set(dos_dir ${PROJECT_SOURCE_DIR}/src/platform/dos)
add_executable(dos_hole ${dos_dir}/startup.S ${CMAKE_CURRENT_LIST_DIR}/hole.cc
  ${CMAKE_CURRENT_LIST_DIR}/hole_hook.S ${dos_dir}/runtime.cc)
target_include_directories(dos_hole PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_options(dos_hole PRIVATE -T ${dos_dir}/com.ld)
set_target_properties(dos_hole PROPERTIES OUTPUT_NAME HOLE SUFFIX .COM LINK_DEPENDS ${dos_dir}/com.ld)
# ERRTO.COM runs DAYTURN.COM with its error stream sent to a file.
add_executable(dos_errto ${dos_dir}/startup.S ${CMAKE_CURRENT_LIST_DIR}/errto.cc ${dos_dir}/runtime.cc)
target_include_directories(dos_errto PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_options(dos_errto PRIVATE -T ${dos_dir}/com.ld)
set_target_properties(dos_errto PROPERTIES OUTPUT_NAME ERRTO SUFFIX .COM LINK_DEPENDS ${dos_dir}/com.ld)

# One test a suite of those tests/program_suites.cmake places in this
# build, from the binary that holds it, each its own DOSBox sessions, side
# by side.
dayturn_program_suites(dos dos_suites)
foreach(suite IN LISTS dos_suites)
  dayturn_suite_binary(${suite} binary)
  add_test(NAME dos.${suite} COMMAND ${DAYTURN_HOST_PROGRAM_TESTS}/${binary} --gtest_filter=${suite}.*)
  set_tests_properties(dos.${suite} PROPERTIES TIMEOUT 600 LABELS dos
    ENVIRONMENT "DAYTURN_TEST_DOS_PROGRAM=$<TARGET_FILE:dayturn>;DAYTURN_TEST_DOS_MAP=${CMAKE_BINARY_DIR}/DAYTURN.MAP;DAYTURN_TEST_DOS_HOLE=$<TARGET_FILE:dos_hole>;DAYTURN_TEST_DOS_ERRTO=$<TARGET_FILE:dos_errto>;DAYTURN_TEST_DOS_PACKAGE=${DAYTURN_ZIP}")
endforeach()
dayturn_check_program_suites(dos ${DAYTURN_HOST_PROGRAM_TESTS})

# The package, as its users get it.
add_test(NAME package COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../packages/check_package.sh dos
  ${DAYTURN_ZIP} $<TARGET_FILE:dayturn> ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set_property(TEST package PROPERTY LABELS dos)
