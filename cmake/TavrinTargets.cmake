# Project code builds with every warning as an error; third-party headers come in as system headers.
function(tavrin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Libraries, test and benchmark binaries compile as one translation unit each: most of a file's
# cost is the headers it reads and the templates it instantiates (GoogleTest, the JSON library,
# Qt), and those are then compiled once per target instead of once per file. File-local helpers
# therefore need names unique within their target. -DTAVRIN_UNITY_BUILD=OFF compiles file by file
# (quicker rebuilds while editing one file).
option(TAVRIN_UNITY_BUILD "Compile each library and test binary as one translation unit" ON)
function(tavrin_unity target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  # A single file gains nothing; compiled as included it would count as a header to g++.
  if(TAVRIN_UNITY_BUILD AND count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

# tavrin_library(NAME SOURCES ... [DEPS ...]): one library per subsystem, so each test links only
# what it needs. Headers are included by their path from the repository root.
function(tavrin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tavrin_warnings(${name})
  tavrin_unity(${name})
endfunction()

# tavrin_test(NAME SOURCES ... [DEPS ...] [WRAPPER command...]): one GoogleTest binary,
# registered with CTest; WRAPPER runs it inside another program (a private bus, a display).
function(tavrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main)
  tavrin_warnings(${name})
  target_precompile_headers(${name} REUSE_FROM tavrin_test_pch)
  tavrin_unity(${name})
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
endfunction()

# tavrin_qemu_test(NAME PROGRAM target [MODULES module...] [FILES path...] [TREES path...]
#                  [ARGS arg...] [TIMEOUT seconds]): runs the program as root inside Debian's kernel
# under qemu (scripts/qemu-guest-test.sh), registered with CTest. The modules are loaded in the
# order given; the files are in the guest's /data, the trees (folders or files) at their own
# paths; the arguments go to the program. The kernel package is downloaded once into the build
# folder; guest tests take turns, since each one keeps a processor busy for its whole run.
function(tavrin_qemu_test name)
  cmake_parse_arguments(ARG "" "PROGRAM;TIMEOUT" "MODULES;FILES;TREES;ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(module_args)
  foreach(module IN LISTS ARG_MODULES)
    list(APPEND module_args --module ${module})
  endforeach()
  foreach(file IN LISTS ARG_FILES)
    list(APPEND module_args --file ${file})
  endforeach()
  foreach(tree IN LISTS ARG_TREES)
    list(APPEND module_args --tree ${tree})
  endforeach()
  foreach(arg IN LISTS ARG_ARGS)
    list(APPEND module_args --arg ${arg})
  endforeach()
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/qemu-guest-test.sh
      --cache ${PROJECT_BINARY_DIR}/qemu-kernel
      --work ${CMAKE_CURRENT_BINARY_DIR}/${name}.guest
      --program $<TARGET_FILE:${ARG_PROGRAM}>
      --timeout ${ARG_TIMEOUT}
      ${module_args})
  math(EXPR ctest_timeout "${ARG_TIMEOUT} + 120")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ctest_timeout} RESOURCE_LOCK qemu LABELS qemu)
endfunction()

# tavrin_needs_shared(NAME PATH...): where a path of the shared reference material (recordings of
# real devices, beside a development checkout) is missing, NAME becomes a test that only says so
# and CTest counts as skipped; TAVRIN_SHARED_MISSING tells the caller to leave its own test out.
function(tavrin_needs_shared name)
  set(missing)
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS "${path}")
      list(APPEND missing "${path}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " text)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh
      "skipped: ${name} needs ${text}, which is missing (recordings of real devices; -DTAVRIN_SHARED_DIR=DIR names their folder)")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    set(TAVRIN_SHARED_MISSING TRUE PARENT_SCOPE)
  else()
    set(TAVRIN_SHARED_MISSING FALSE PARENT_SCOPE)
  endif()
endfunction()

# tavrin_wayland_protocol(XML VARIABLE): wayland-scanner turns a protocol's description into a
# client header and its interface tables, whose paths go into VARIABLE.
function(tavrin_wayland_protocol xml variable)
  get_filename_component(stem ${xml} NAME_WE)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${stem}-client-protocol.h)
  set(code ${CMAKE_CURRENT_BINARY_DIR}/${stem}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  set(${variable} ${header} ${code} PARENT_SCOPE)
endfunction()

# The libraries every input event passes through, compiled for speed where the build optimises.
# A frame's cost is as much the pages it touches as its instructions: after a context switch each
# one costs a TLB refill. So their functions that run on every frame are marked [[gnu::hot]], and
# the linker gathers them (.text.hot) into a dozen pages of code instead of some thirty; and a
# switch compiles to compares, not to a jump through a table elsewhere in .rodata.
function(tavrin_hot_path)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:RelWithDebInfo,Release>:-O3 -fno-jump-tables>)
  endforeach()
endfunction()
