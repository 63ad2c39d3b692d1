# The Windows tests, under wine: the unit tests built for Windows, the
# program tests (host programs, built for the host beside this build) run
# against dayturn.exe, and a batch file run by wine's cmd.exe.
include(${PROJECT_SOURCE_DIR}/cmake/wine_tests.cmake)

# The unit tests in shards side by side: the journal's stop-at-every-call
# cases take minutes under wine.
set(unit_shards 8)
math(EXPR last_unit_shard "${unit_shards} - 1")
foreach(shard RANGE ${last_unit_shard})
  dayturn_wine_test(unit_tests.${shard} dayturn_unit_tests)
  set_property(TEST unit_tests.${shard} APPEND PROPERTY ENVIRONMENT
    "GTEST_TOTAL_SHARDS=${unit_shards}" "GTEST_SHARD_INDEX=${shard}")
  set_property(TEST unit_tests.${shard} PROPERTY LABELS windows)
endforeach()

# The Windows file services, on files in a scratch folder, and the rules
# of a journal's access list on tables of entries.
add_executable(dayturn_windows_tests ${CMAKE_CURRENT_LIST_DIR}/windows_file_services_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/journal_access_test.cc)
target_link_libraries(dayturn_windows_tests PRIVATE dayturn_platform GTest::gtest_main)
target_link_options(dayturn_windows_tests PRIVATE -static)
dayturn_wine_test(windows_file_services dayturn_windows_tests)
set_property(TEST windows_file_services PROPERTY LABELS windows)

add_executable(hold_lock ${CMAKE_CURRENT_LIST_DIR}/hold_lock.cc)
target_link_options(hold_lock PRIVATE -municode -static)

# A run through the program's own code that ends itself mid-rewrite.
add_executable(tear_rewrite ${CMAKE_CURRENT_LIST_DIR}/tear_rewrite.cc)
target_link_libraries(tear_rewrite PRIVATE dayturn_platform)
target_link_options(tear_rewrite PRIVATE -municode -static)

include(${PROJECT_SOURCE_DIR}/cmake/host_tests.cmake)
add_dependencies(host_program_tests hold_lock tear_rewrite)

# One test a suite of those tests/program_suites.cmake places in this
# build, from the binary that holds it, so that CTest runs them side by
# side.
set(program_environment
  "DAYTURN_TEST_PROGRAM=$<TARGET_FILE:dayturn>"
  "DAYTURN_TEST_LAUNCHER=${DAYTURN_WINE}"
  "DAYTURN_TEST_LOCK_HOLDER=$<TARGET_FILE:hold_lock>"
  "DAYTURN_TEST_TEARER=$<TARGET_FILE:tear_rewrite>"
  "LC_ALL=C.UTF-8")
dayturn_program_suites(windows windows_suites)
foreach(suite IN LISTS windows_suites)
  if(DEFINED shards_${suite})
    set(shards ${shards_${suite}})
  else()
    set(shards 1)
  endif()
  math(EXPR last_shard "${shards} - 1")
  foreach(shard RANGE ${last_shard})
    set(name program.${suite})
    if(shards GREATER 1)
      set(name program.${suite}.${shard})
    endif()
    dayturn_suite_binary(${suite} binary)
    dayturn_wine_test(${name} ${DAYTURN_HOST_PROGRAM_TESTS}/${binary} --gtest_filter=${suite}.*)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${program_environment}
      "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${shard}")
    set_property(TEST ${name} PROPERTY LABELS windows)
  endforeach()
endforeach()
dayturn_check_program_suites(windows ${DAYTURN_HOST_PROGRAM_TESTS})

dayturn_wine_test(batch_statuses sh ${CMAKE_CURRENT_LIST_DIR}/run_batch.sh
  ${DAYTURN_WINE} $<TARGET_FILE:dayturn> ${PROJECT_SOURCE_DIR}/tests)
set_property(TEST batch_statuses PROPERTY LABELS windows)

# The zip, as its users get it; no wine needed.
add_test(NAME zip COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../packages/check_package.sh windows
  ${DAYTURN_ZIP} $<TARGET_FILE:dayturn> ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set_property(TEST zip PROPERTY LABELS windows)
