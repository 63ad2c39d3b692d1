# The program tests: host programs that run the program under test, each
# built by the builds that run its suites, named by their label: linux (the
# default build), windows (against dayturn.exe under wine), dos (in
# DOSBox). The Linux build builds dayturn_program_tests; the cross builds
# build theirs for the host, beside them (cmake/host_tests.cmake).
set(DAYTURN_PROGRAM_TEST_BINARIES
  "dayturn_program_tests linux windows"
  "dayturn_windows_program_tests windows"
  "dayturn_dos_program_tests dos")

# The suites of the program tests: each row's suite, the binary that holds
# it and the builds that run it. Every build registers the suites of its
# label, and labels them so; every build also runs program_suites, which
# fails when a binary it builds holds a suite this table lacks, or the
# table gives a binary a suite it no longer holds: a new suite cannot
# silently go unrun. After the builds, what a suite's tests need and cost,
# as labels of their own: slow (seconds each, left out of the edit loop's
# fast preset), root (as another user the tests, or some of their cases,
# skip and say why).
set(DAYTURN_PROGRAM_SUITES
  "EventFile dayturn_program_tests linux windows"
  "CommandLine dayturn_program_tests linux windows"
  "Rewrite dayturn_program_tests linux windows"
  "RewriteJournal dayturn_program_tests linux windows"
  "Runs/KilledRewrite dayturn_program_tests linux windows"
  "LockWait dayturn_program_tests linux slow"
  "LargeRuns/KilledRewrite dayturn_program_tests linux slow"
  "Inject dayturn_program_tests linux slow"
  "Local/InjectCases dayturn_program_tests linux slow"
  "AsRoot/InjectCases dayturn_program_tests linux slow root"
  "Mounts/InjectFuse dayturn_program_tests linux slow root"
  "Mounts/InjectFuseCases dayturn_program_tests linux slow root"
  "Manual dayturn_program_tests linux"
  "Windows dayturn_windows_program_tests windows"
  "Dos dayturn_dos_program_tests dos"
  "DosMemory dayturn_dos_program_tests dos"
  "DosDiskError dayturn_dos_program_tests dos"
  "DosReadOnly dayturn_dos_program_tests dos"
  "DosLargeFile dayturn_dos_program_tests dos"
  "DosKilled dayturn_dos_program_tests dos"
  "DosImage dayturn_dos_program_tests dos")

# The tests of suites above without the label root that need root: they
# carry it themselves.
set(DAYTURN_ROOT_TESTS
  Rewrite.FullFileSystemLeavesTheFileAsItWas
  Rewrite.NoRoomForTheJournalStopsTheRewrite
  Rewrite.SparseFileWithoutRoomIsLeftAsItWas
  Rewrite.ReadOnlyMountIsAnOpenFailure
  RewriteJournal.JournalSomeoneElseMayHaveWrittenIsLeftAlone)

# The labels a row may carry beside its builds.
set(DAYTURN_SUITE_LABELS slow root)

# Sets out_var to the labels of suite's row that are not builds.
function(dayturn_suite_labels suite out_var)
  set(labels "")
  foreach(row IN LISTS DAYTURN_PROGRAM_SUITES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row name binary)
    if(name STREQUAL suite)
      foreach(word IN LISTS row)
        if(word IN_LIST DAYTURN_SUITE_LABELS)
          list(APPEND labels ${word})
        endif()
      endforeach()
    endif()
  endforeach()
  set(${out_var} ${labels} PARENT_SCOPE)
endfunction()

# Sets out_var to the binary that holds suite.
function(dayturn_suite_binary suite out_var)
  foreach(row IN LISTS DAYTURN_PROGRAM_SUITES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row name binary)
    if(name STREQUAL suite)
      set(${out_var} ${binary} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "tests/program_suites.cmake has no suite ${suite}")
endfunction()

# Sets out_var to the first word of each row of the table named table
# whose other words name the build labelled platform: the suites that
# build runs, or the program-test binaries it builds.
function(dayturn_rows_of_build table platform out_var)
  set(names "")
  foreach(row IN LISTS ${table})
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row name)
    if(platform IN_LIST row)
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# Sets out_var to the suites that the build labelled platform runs.
function(dayturn_program_suites platform out_var)
  dayturn_rows_of_build(DAYTURN_PROGRAM_SUITES ${platform} suites)
  set(${out_var} ${suites} PARENT_SCOPE)
endfunction()

# Sets out_var to the program-test binaries that the build labelled
# platform builds.
function(dayturn_program_binaries platform out_var)
  dayturn_rows_of_build(DAYTURN_PROGRAM_TEST_BINARIES ${platform} binaries)
  set(${out_var} ${binaries} PARENT_SCOPE)
endfunction()

# Adds the test program_suites, labelled platform, which checks the suites
# of each program-test binary that build builds against the table; dir is
# the folder the binaries are built in.
function(dayturn_check_program_suites platform dir)
  set(builds "")
  foreach(row IN LISTS DAYTURN_PROGRAM_TEST_BINARIES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row binary)
    set(builds_${binary} ${row})
  endforeach()
  foreach(row IN LISTS DAYTURN_PROGRAM_SUITES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row suite binary)
    if(NOT DEFINED builds_${binary})
      message(FATAL_ERROR "tests/program_suites.cmake: ${suite}: there is no binary ${binary}")
    endif()
    # A suite placed in no build, or in one that does not exist or does
    # not build its binary, would be as unrun as one missing here.
    list(REMOVE_ITEM row ${DAYTURN_SUITE_LABELS})
    if(NOT row)
      message(FATAL_ERROR "tests/program_suites.cmake: ${suite} is in no build")
    endif()
    foreach(build IN LISTS row)
      if(NOT build MATCHES "^(linux|windows|dos)$")
        message(FATAL_ERROR "tests/program_suites.cmake: ${suite}: no build is labelled ${build}")
      endif()
      if(NOT build IN_LIST builds_${binary})
        message(FATAL_ERROR "tests/program_suites.cmake: ${suite}: the ${build} build does not build ${binary}")
      endif()
    endforeach()
    list(APPEND suites_${binary} ${suite})
  endforeach()
  # Each binary of this build, then its suites: a binary with no suite
  # in the table must hold none.
  set(arguments "")
  dayturn_program_binaries(${platform} binaries)
  foreach(binary IN LISTS binaries)
    list(APPEND arguments -- ${dir}/${binary} ${suites_${binary}})
  endforeach()
  add_test(NAME program_suites COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check_suites.sh
           ${arguments})
  set_tests_properties(program_suites PROPERTIES LABELS "${platform};unit" TIMEOUT 60)
endfunction()
