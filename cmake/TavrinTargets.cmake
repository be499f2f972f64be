# Project code builds with every warning as an error; third-party headers come in as system headers.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# tavrin_library(NAME SOURCES ... [DEPS ...]): one library per subsystem, so each test links only
# what it needs. Headers are included by their path from the repository root.
function(tavrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tavrin_warnings(${name})
endfunction()

# tavrin_test(NAME SOURCES ... [DEPS ...] [WRAPPER command...]): one GoogleTest binary,
# registered with CTest; WRAPPER runs it inside another program (a private bus, a display).
function(tavrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  tavrin_warnings(${name})
  target_precompile_headers(${name} REUSE_FROM tavrin_test_pch)
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
endfunction()
