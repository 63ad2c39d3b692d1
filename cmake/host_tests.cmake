# The program tests are host programs that run the program under test: a
# cross build builds the binaries of its build (tests/program_suites.cmake)
# for the host, in a build folder of its own beside it, after the program.
include(ExternalProject)
# The outer build's make shares no job slots with this one: give it its own.
cmake_host_system_information(RESULT DAYTURN_CORES QUERY NUMBER_OF_LOGICAL_CORES)
# The folder the host binaries are built in.
set(DAYTURN_HOST_PROGRAM_TESTS ${CMAKE_BINARY_DIR}/host/tests)
dayturn_program_binaries(${DAYTURN_PLATFORM} dayturn_host_binaries)
ExternalProject_Add(host_program_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
             -DDAYTURN_HOST_TESTS_FOR=${DAYTURN_PLATFORM}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${dayturn_host_binaries}
                --parallel ${DAYTURN_CORES}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
add_dependencies(host_program_tests dayturn)
