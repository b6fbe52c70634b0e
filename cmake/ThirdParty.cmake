# Third-party code fetched by scripts/setup.sh into third_party/, built as static libraries.
set(CORVO_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party")
foreach(dir imgui jsoncpp zlib)
  if(NOT EXISTS "${CORVO_THIRD_PARTY}/${dir}")
    message(FATAL_ERROR "third_party/${dir} is missing: run scripts/setup.sh first")
  endif()
endforeach()

# Header-only Debian packages live under the host's /usr/include, which must not be on a
# Windows compiler's path as a whole: expose just their folders through a staging directory.
set(CORVO_STAGED_INCLUDE "${CMAKE_BINARY_DIR}/staged-include")
file(MAKE_DIRECTORY "${CORVO_STAGED_INCLUDE}")
foreach(dir rapidjson stb)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh first")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${CORVO_STAGED_INCLUDE}/${dir}" SYMBOLIC)
endforeach()
add_library(rapidjson INTERFACE)
target_include_directories(rapidjson SYSTEM INTERFACE "${CORVO_STAGED_INCLUDE}")
target_compile_definitions(rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)
add_library(stb INTERFACE)
target_include_directories(stb SYSTEM INTERFACE "${CORVO_STAGED_INCLUDE}/stb")

# Dear ImGui (master) with the Win32 and Direct3D 11 back ends and the std::string extension.
set(IMGUI_DIR "${CORVO_THIRD_PARTY}/imgui")
add_library(imgui STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/imgui_demo.cpp
  ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/cpp)
target_compile_definitions(imgui PUBLIC IMGUI_DEFINE_MATH_OPERATORS)
# Without the debug tools the library's allocator leaves the current context alone: with them
# every allocation writes the context's counters, and the font atlas is built on a worker
# while the interface thread allocates. Only the library's own sources read the switch (the
# headers it changes hold only logging macros), so it stays private to them.
target_compile_definitions(imgui PRIVATE IMGUI_DISABLE_DEBUG_TOOLS)
# The same library with its item hooks, for the end-to-end hosts that say where each named item
# stands (tests/support/item_probe). The hooks change no structure of the headers.
add_library(imgui_probe STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui_probe SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/misc/cpp)
target_compile_definitions(imgui_probe PUBLIC IMGUI_DEFINE_MATH_OPERATORS)
target_compile_definitions(imgui_probe PRIVATE IMGUI_DISABLE_DEBUG_TOOLS IMGUI_ENABLE_TEST_ENGINE)
set_target_properties(imgui_probe PROPERTIES EXCLUDE_FROM_ALL TRUE)
add_library(imgui_win32_dx11 STATIC
  ${IMGUI_DIR}/backends/imgui_impl_win32.cpp ${IMGUI_DIR}/backends/imgui_impl_dx11.cpp)
target_include_directories(imgui_win32_dx11 SYSTEM PUBLIC ${IMGUI_DIR}/backends)
target_link_libraries(imgui_win32_dx11 PUBLIC imgui d3d11 dxgi d3dcompiler dwmapi imm32)
# No gamepad: the back end would load XInput, whose Wine build keeps a device-polling thread
# running in the library after the shutdown unloads it, and that thread then crashes the
# process (seen as a page fault in xinput1_4's unmapped range while windows close).
target_compile_definitions(imgui_win32_dx11 PRIVATE IMGUI_IMPL_WIN32_DISABLE_GAMEPAD)

# jsoncpp
file(GLOB JSONCPP_SOURCES ${CORVO_THIRD_PARTY}/jsoncpp/src/lib_json/*.cpp)
add_library(jsoncpp STATIC ${JSONCPP_SOURCES})
target_include_directories(jsoncpp SYSTEM PUBLIC ${CORVO_THIRD_PARTY}/jsoncpp/include)
target_include_directories(jsoncpp PRIVATE ${CORVO_THIRD_PARTY}/jsoncpp/src/lib_json)

# minizip (zlib's contrib) with the Win32 file functions, on the mingw zlib.
set(MINIZIP_DIR ${CORVO_THIRD_PARTY}/zlib/contrib/minizip)
add_library(minizip STATIC ${MINIZIP_DIR}/ioapi.c ${MINIZIP_DIR}/iowin32.c ${MINIZIP_DIR}/unzip.c ${MINIZIP_DIR}/zip.c)
target_include_directories(minizip SYSTEM PUBLIC ${MINIZIP_DIR})
target_compile_options(minizip PRIVATE -w)
target_link_libraries(minizip PUBLIC z)

# GoogleTest from Debian's sources.
set(GTEST_DIR /usr/src/googletest/googletest)
set(GMOCK_DIR /usr/src/googletest/googlemock)
add_library(gtest STATIC ${GTEST_DIR}/src/gtest-all.cc)
target_include_directories(gtest SYSTEM PUBLIC ${GTEST_DIR}/include PRIVATE ${GTEST_DIR})
add_library(gmock STATIC ${GMOCK_DIR}/src/gmock-all.cc)
target_include_directories(gmock SYSTEM PUBLIC ${GMOCK_DIR}/include PRIVATE ${GMOCK_DIR})
target_link_libraries(gmock PUBLIC gtest)
add_library(gtest_main STATIC ${GTEST_DIR}/src/gtest_main.cc)
target_link_libraries(gtest_main PUBLIC gtest)

# libyaml, the YAML parser of the proxy core library; its config.h is written here in place
# of running its own configure step.
set(LIBYAML_DIR ${CORVO_THIRD_PARTY}/libyaml)
if(NOT EXISTS "${LIBYAML_DIR}/src/api.c")
  message(FATAL_ERROR "third_party/libyaml is missing: run scripts/setup.sh first")
endif()
file(WRITE "${CMAKE_BINARY_DIR}/libyaml-config/config.h"
  "#define YAML_VERSION_MAJOR 0\n#define YAML_VERSION_MINOR 2\n#define YAML_VERSION_PATCH 5\n#define YAML_VERSION_STRING \"0.2.5\"\n")
file(GLOB LIBYAML_SOURCES ${LIBYAML_DIR}/src/*.c)
add_library(yaml STATIC ${LIBYAML_SOURCES})
target_include_directories(yaml SYSTEM PUBLIC ${LIBYAML_DIR}/include)
target_include_directories(yaml PRIVATE ${CMAKE_BINARY_DIR}/libyaml-config)
target_compile_definitions(yaml PUBLIC YAML_DECLARE_STATIC PRIVATE HAVE_CONFIG_H=1)
target_compile_options(yaml PRIVATE -w)

# mbedTLS, the crypto and TLS of the encrypted tunnels. Its default configuration plus our
# overrides (threading on, its own sockets off) from proxycore/tunnel/mbedtls_user_config.h.
# Random numbers come from the system (BCryptGenRandom) through the library's entropy source.
set(MBEDTLS_DIR ${CORVO_THIRD_PARTY}/mbedtls)
if(NOT EXISTS "${MBEDTLS_DIR}/library/psa_crypto.c")
  message(FATAL_ERROR "third_party/mbedtls is missing: run scripts/setup.sh first")
endif()
file(GLOB MBEDTLS_SOURCES ${MBEDTLS_DIR}/library/*.c)
list(FILTER MBEDTLS_SOURCES EXCLUDE REGEX "/net_sockets\\.c$")
add_library(mbedtls STATIC ${MBEDTLS_SOURCES})
target_include_directories(mbedtls SYSTEM PUBLIC ${MBEDTLS_DIR}/include)
target_include_directories(mbedtls PRIVATE ${MBEDTLS_DIR}/library)
target_compile_definitions(mbedtls PUBLIC
  "MBEDTLS_USER_CONFIG_FILE=\"${CMAKE_SOURCE_DIR}/proxycore/tunnel/mbedtls_user_config.h\"")
target_compile_options(mbedtls PRIVATE -w)
target_link_libraries(mbedtls PUBLIC bcrypt pthread)
