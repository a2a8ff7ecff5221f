# What the Windows cross build adds to the project (cmake/mingw-w64-x86_64.cmake).

# CLI11 and nlohmann-json are header-only, but their packages point at the host's
# /usr/include, whose C library headers must not reach the mingw compiler: the
# programs see only the two libraries' own folders, copied into the build.
set(TRELVIK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(COPY /usr/include/CLI /usr/include/nlohmann DESTINATION ${TRELVIK_HOST_HEADERS})
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TRELVIK_HOST_HEADERS})
endforeach()

# GoogleTest built from Debian's sources (libgtest-dev ships them) for Windows.
# The tests list their cases when ctest runs them, under Wine, not at build time.
if(TRELVIK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# Windows 8.1 and later: IcmpSendEcho2 with an APC-free event, GetAdaptersAddresses.
add_compile_definitions(_WIN32_WINNT=0x0603 WINVER=0x0603 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# printf and its kin with C99 formats (%zu, %lld), which msvcrt.dll lacks.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
