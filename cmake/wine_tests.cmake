# Tests of Windows programs under wine. All of them share one wine prefix
# and one wine server, started before them and stopped after them. Wine's
# services start with the first program and keep its standard output open,
# so that first program writes to /dev/null: a test whose output CTest
# reads to its end then never waits for them.
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(DAYTURN_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "The wine prefix the tests use")
else()
  set(DAYTURN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix the tests use")
endif()
set(DAYTURN_WINE_ENVIRONMENT "WINEPREFIX=${DAYTURN_WINEPREFIX}" "WINEDEBUG=-all")

if(NOT TEST wine_start)
  # The first program makes the prefix when there is none, and starts a
  # server that ends a few seconds after its last program: a server asked
  # to stay (-p) before the prefix exists fails. So: make the prefix, stop
  # whatever server it has, one left by an earlier run included, start one
  # that stays until wine_stop, and start wine's services with it. The
  # server and the services outlive the test: none of them may hold its
  # output open. The prefix's folder is made first: the build may outlive
  # the folder it was configured with, as a temporary one.
  add_test(NAME wine_start COMMAND sh -c
    "exec >/dev/null 2>&1 </dev/null
     mkdir -p '${DAYTURN_WINEPREFIX}'
     ${DAYTURN_WINE} cmd /c exit
     wineserver -k; wineserver -w
     wineserver -p && ${DAYTURN_WINE} cmd /c exit")
  # Stopping succeeds when no server is left to stop.
  add_test(NAME wine_stop COMMAND sh -c "wineserver -k 2>/dev/null; wineserver -w")
  set_tests_properties(wine_start wine_stop PROPERTIES LABELS windows)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine
                       ENVIRONMENT "${DAYTURN_WINE_ENVIRONMENT}" TIMEOUT 300)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine
                       ENVIRONMENT "${DAYTURN_WINE_ENVIRONMENT}" TIMEOUT 120)
endif()

# Adds test name, running command under wine once its server is up.
function(dayturn_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine
                       ENVIRONMENT "${DAYTURN_WINE_ENVIRONMENT}" TIMEOUT 600)
endfunction()
