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
endforeach()

add_executable(hold_lock ${CMAKE_CURRENT_LIST_DIR}/hold_lock.cc)
target_link_options(hold_lock PRIVATE -municode -static)

include(${PROJECT_SOURCE_DIR}/cmake/host_tests.cmake)
add_dependencies(host_program_tests hold_lock)

# One test a group, so that CTest runs the groups side by side; the runs
# killed at random moments, the longest by far, in shards of their own.
set(program_environment
  "DAYTURN_TEST_PROGRAM=$<TARGET_FILE:dayturn>"
  "DAYTURN_TEST_LAUNCHER=${DAYTURN_WINE}"
  "DAYTURN_TEST_LOCK_HOLDER=$<TARGET_FILE:hold_lock>"
  "LC_ALL=C.UTF-8")
foreach(group EventFile CommandLine Rewrite Windows)
  dayturn_wine_test(program.${group}
    ${DAYTURN_HOST_PROGRAM_TESTS} --gtest_filter=${group}*)
  set_property(TEST program.${group} APPEND PROPERTY ENVIRONMENT ${program_environment})
endforeach()
set(run_shards 4)
math(EXPR last_shard "${run_shards} - 1")
foreach(shard RANGE ${last_shard})
  dayturn_wine_test(program.Runs.${shard} ${DAYTURN_HOST_PROGRAM_TESTS} --gtest_filter=Runs*)
  set_property(TEST program.Runs.${shard} APPEND PROPERTY ENVIRONMENT ${program_environment}
    "GTEST_TOTAL_SHARDS=${run_shards}" "GTEST_SHARD_INDEX=${shard}")
endforeach()

dayturn_wine_test(batch_statuses sh ${CMAKE_CURRENT_LIST_DIR}/run_batch.sh
  ${DAYTURN_WINE} $<TARGET_FILE:dayturn> ${PROJECT_SOURCE_DIR}/tests)

# The zip, as its users get it; no wine needed.
add_test(NAME zip COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../packages/check_package.sh windows
  ${DAYTURN_ZIP} $<TARGET_FILE:dayturn> ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
