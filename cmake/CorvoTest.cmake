# corvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN])
# One executable is one ctest entry: starting Wine costs about a second, so cases are
# grouped per executable rather than run one process each.
function(corvo_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CORVO_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;CORVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 150)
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
