# The suites of the program tests (dayturn_program_tests) and the builds
# that run each, by the label of the build: linux (the default build),
# windows (the program tests run against dayturn.exe under wine), dos (in
# DOSBox). Every build registers the suites of its label, and labels them
# so; every build also runs program_suites, which fails when the program
# tests hold a suite this table lacks, or the table a suite they no longer
# hold: a new suite cannot silently go unrun.
set(DAYTURN_PROGRAM_SUITES
  "EventFile linux windows"
  "CommandLine linux windows"
  "Rewrite linux windows"
  "RewriteJournal linux windows"
  "Runs/KilledRewrite linux windows"
  "LargeRuns/KilledRewrite linux"
  "Inject linux"
  "Local/InjectCases linux"
  "Mounts/InjectFuse linux"
  "Mounts/InjectFuseCases linux"
  "Manual linux"
  "Windows windows"
  "Dos dos"
  "DosMemory dos"
  "DosDiskError dos"
  "DosReadOnly dos"
  "DosLargeFile dos"
  "DosKilled dos"
  "DosImage dos")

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
  set_tests_properties(program_suites PROPERTIES LABELS ${platform} TIMEOUT 60)
endfunction()
