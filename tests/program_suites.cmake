# The suites of the program tests (dayturn_program_tests) and the builds
# that run each, by the label of the build: linux (the default build),
# windows (the program tests run against dayturn.exe under wine), dos (in
# DOSBox). Every build registers the suites of its label, and labels them
# so; every build also runs program_suites, which fails when the program
# tests hold a suite this table lacks, or the table a suite they no longer
# hold: a new suite cannot silently go unrun. After the builds, what a
# suite's tests need and cost, as labels of their own: slow (seconds each,
# left out of the edit loop's fast preset), root (as another user the
# tests, or some of their cases, skip and say why).
set(DAYTURN_PROGRAM_SUITES
  "EventFile linux windows"
  "CommandLine linux windows"
  "Rewrite linux windows"
  "RewriteJournal linux windows"
  "Runs/KilledRewrite linux windows"
  "LockWait linux slow"
  "LargeRuns/KilledRewrite linux slow"
  "Inject linux slow"
  "Local/InjectCases linux slow"
  "AsRoot/InjectCases linux slow root"
  "Mounts/InjectFuse linux slow root"
  "Mounts/InjectFuseCases linux slow root"
  "Manual linux"
  "Windows windows"
  "Dos dos"
  "DosMemory dos"
  "DosDiskError dos"
  "DosReadOnly dos"
  "DosLargeFile dos"
  "DosKilled dos"
  "DosImage dos")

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
    list(POP_FRONT row name)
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

# Sets out_var to the suites that the build labelled platform runs.
function(dayturn_program_suites platform out_var)
  set(suites "")
  foreach(row IN LISTS DAYTURN_PROGRAM_SUITES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row suite)
    if(platform IN_LIST row)
      list(APPEND suites ${suite})
    endif()
  endforeach()
  set(${out_var} ${suites} PARENT_SCOPE)
endfunction()

# Adds the test program_suites, labelled platform, which checks the suites
# of the program tests at program against the table.
function(dayturn_check_program_suites platform program)
  set(suites "")
  foreach(row IN LISTS DAYTURN_PROGRAM_SUITES)
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row suite)
    # A suite placed in no build, or in one that does not exist, would be
    # as unrun as one missing here.
    list(REMOVE_ITEM row ${DAYTURN_SUITE_LABELS})
    if(NOT row)
      message(FATAL_ERROR "tests/program_suites.cmake: ${suite} is in no build")
    endif()
    foreach(build IN LISTS row)
      if(NOT build MATCHES "^(linux|windows|dos)$")
        message(FATAL_ERROR "tests/program_suites.cmake: ${suite}: no build is labelled ${build}")
      endif()
    endforeach()
    list(APPEND suites ${suite})
  endforeach()
  add_test(NAME program_suites COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check_suites.sh
           ${program} ${suites})
  set_tests_properties(program_suites PROPERTIES LABELS "${platform};unit" TIMEOUT 60)
endfunction()
