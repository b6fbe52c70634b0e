# corvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
# One executable is one ctest entry: starting Wine costs about a second, so cases are
# grouped per executable rather than run one process each.
# The entry runs the program through tests/harness_gtest/gtest_run.py, which fails it unless its
# XML report is whole and its output free of crash messages: under Wine a crashed program can
# end with status 0. The entry carries the label "gtest": the test command's totals read its
# cases from that report. The time-out only catches a hung program: a loaded machine runs a
# program several times slower than a quiet one, and that must not fail the run.
find_program(CORVO_PYTHON3 python3 REQUIRED)
set(CORVO_GTEST_RUN ${CMAKE_SOURCE_DIR}/tests/harness_gtest/gtest_run.py)
# The ctest entry <name> that runs the GoogleTest program <program> through the harness; further
# arguments reach the program.
function(corvo_add_gtest_entry name program)
  set(emulator)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name}
    COMMAND ${CORVO_PYTHON3} ${CORVO_GTEST_RUN} --name ${name} ${emulator}
            --report-dir ${CMAKE_BINARY_DIR}/gtest-reports -- $<TARGET_FILE:${program}> --gtest_color=no ${ARGN})
endfunction()

function(corvo_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE corvo_gtest_main)
  endif()
  corvo_add_gtest_entry(${name} ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CORVO_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;CORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 600 LABELS gtest)
endfunction()

# corvo_add_test_part(<name> <program> <filter>): a second entry for the cases of <program> that
# <filter> selects, so that a long group of cases runs beside the rest instead of after it. The
# program's own entry leaves them out through GTEST_FILTER (set by the caller with the other
# variables of its environment); the part's report is <name>.xml, counted like any other.
function(corvo_add_test_part name program filter)
  corvo_add_gtest_entry(${name} ${program} --gtest_filter=${filter})
  get_test_property(${program} WORKING_DIRECTORY directory)
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${directory} TIMEOUT 600 LABELS gtest)
endfunction()

# corvo_add_subsystem(<target> [LIBS <targets...>]): a static library of every .cpp in the
# calling folder, with the repository root as include root ("common/base64.h").
function(corvo_add_subsystem target)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${CORVO_WARNINGS})
    target_link_libraries(${target} PUBLIC ${S_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${S_LIBS})
  endif()
endfunction()

# corvo_add_test_folder(<name> LIBS <targets...>): every *_test.cpp in the calling folder
# becomes one test executable <name>.
function(corvo_add_test_folder name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(sources)
    corvo_add_test(${name} SOURCES ${sources} LIBS ${F_LIBS} corvo_test_support)
    target_compile_options(${name} PRIVATE ${CORVO_WARNINGS})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
