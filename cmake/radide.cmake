# Build helpers: a static library per source folder, a test program per test folder.

add_library(radide_common INTERFACE)
target_include_directories(radide_common INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(radide_common INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unknown-pragmas>)
target_link_libraries(radide_common INTERFACE OpenMP::OpenMP_CXX ${LAPACK_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})

# The variants of the program's code: the release build, and with RADIDE_SANITIZE a second copy of
# every folder library, of the program (bin/radide-san) and of every test program (suffix -san)
# instrumented with AddressSanitizer and UndefinedBehaviorSanitizer, at -O1 with line tables
# only (-g1): enough for the sanitizers' reports with file and line, and much quicker to compile
# than -O2 -g. The test programs' own code is compiled once and linked into both.
set(RADIDE_VARIANTS "")
if(RADIDE_SANITIZE)
  list(APPEND RADIDE_VARIANTS -san)
  add_library(radide_sanitize INTERFACE)
  # GCC's flow analysis of the instrumented code reports false "maybe uninitialized" warnings
  # inside the standard library's <regex> and <functional>; the release build keeps the warning.
  target_compile_options(radide_sanitize INTERFACE -O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  # The instrumented programs link as fixed-position executables: a position-independent one
  # carries close to a million relocations of the sanitizers' data, which the loader applies,
  # page by page, at every start (about half a second of each test's run).
  target_link_options(radide_sanitize INTERFACE -fsanitize=address,undefined -no-pie)
endif()
# The variant suffixes with the release build's empty one first.
set(RADIDE_ALL_VARIANTS "-" ${RADIDE_VARIANTS})

# The test programs' own code compiles without optimisation: it sets up and checks, the folder
# libraries it calls do the work; unoptimised, the tests build in about half the time.
add_library(radide_test_code INTERFACE)
target_compile_options(radide_test_code INTERFACE -O0)
target_include_directories(radide_test_code INTERFACE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(radide_test_code INTERFACE RADIDE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# radide_test_objects(<target>): the test code's settings for <target>, with GoogleTest and the
# common standard headers from the one precompiled header every test target shares. They all
# compile with the same flags, so one compilation of the header serves them all.
function(radide_test_objects target)
  target_link_libraries(${target} PRIVATE radide_common radide_test_code GTest::gtest)
  if(NOT TARGET radide_test_headers)
    add_library(radide_test_headers OBJECT ${CMAKE_SOURCE_DIR}/tests/common_headers.cpp)
    target_link_libraries(radide_test_headers PRIVATE radide_common radide_test_code GTest::gtest)
    target_precompile_headers(radide_test_headers PRIVATE ${CMAKE_SOURCE_DIR}/tests/common_headers.h)
  endif()
  target_precompile_headers(${target} REUSE_FROM radide_test_headers)
endfunction()

set_property(GLOBAL PROPERTY RADIDE_LIBS "")
set_property(GLOBAL PROPERTY RADIDE_LIBS-san "")
set_property(GLOBAL PROPERTY RADIDE_LAYERS "")

# Folders whose sub-folders belong to the folder's own library (one sub-folder per model family).
set(RADIDE_RECURSIVE_FOLDERS materials)
# Test folders that take in their sub-folders.
set(RADIDE_RECURSIVE_TEST_FOLDERS materials/models)
# The folders' declared dependencies, one line per folder, read by the layering test.
set(RADIDE_LAYERS_FILE ${CMAKE_BINARY_DIR}/folder_layers.txt)

# radide_library(<folder> [DEPENDS <folder>...]): every .cpp in src/<folder> (not below, except for
# the recursive folders) becomes radide_<folder>, linked to the libraries of the folders it
# depends on; each of them must already be declared. Extra link dependencies of a folder (outside
# libraries) go in src/<folder>/deps.cmake, which may use ${lib}.
function(radide_library dir)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS")
  string(REPLACE "/" "_" name ${dir})
  set(glob GLOB)
  set(layer ${dir})
  if(dir IN_LIST RADIDE_RECURSIVE_FOLDERS)
    set(glob GLOB_RECURSE)
    set(layer ${dir}/**)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c
                                   ${CMAKE_SOURCE_DIR}/src/${dir}/*.f90)
  if(NOT srcs)
    message(FATAL_ERROR "radide_library(${dir}): no sources in src/${dir}")
  endif()
  foreach(variant IN LISTS RADIDE_ALL_VARIANTS)
    string(REGEX REPLACE "^-$" "" variant "${variant}")
    set(lib radide_${name}${variant})
    add_library(${lib} STATIC ${srcs})
    target_link_libraries(${lib} PUBLIC radide_common)
    if(variant)
      target_link_libraries(${lib} PUBLIC radide_sanitize)
    endif()
    foreach(dep IN LISTS arg_DEPENDS)
      string(REPLACE "/" "_" dep_name ${dep})
      if(NOT TARGET radide_${dep_name}${variant})
        message(FATAL_ERROR "radide_library(${dir}): the folder ${dep} it depends on is not declared before it")
      endif()
      target_link_libraries(${lib} PUBLIC radide_${dep_name}${variant})
    endforeach()
    if(EXISTS ${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
      include(${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
    endif()
    set_property(GLOBAL APPEND PROPERTY RADIDE_LIBS${variant} ${lib})
  endforeach()
  list(JOIN arg_DEPENDS " " deps)
  set_property(GLOBAL APPEND_STRING PROPERTY RADIDE_LAYERS "${layer}: ${deps}\n")
endfunction()

# radide_libs: every folder library, for the programs built on all of them (tests, benchmarks,
# the manual generator); the layers file for the layering test.
function(radide_finish_libraries)
  foreach(variant IN LISTS RADIDE_ALL_VARIANTS)
    string(REGEX REPLACE "^-$" "" variant "${variant}")
    get_property(libs GLOBAL PROPERTY RADIDE_LIBS${variant})
    add_library(radide_libs${variant} INTERFACE)
    target_link_libraries(radide_libs${variant} INTERFACE ${libs} radide_common)
  endforeach()
  # The test code sees the folders' include paths (outside headers a folder's deps.cmake adds),
  # but links none of their libraries: each variant of a test program links its own.
  get_property(libs GLOBAL PROPERTY RADIDE_LIBS)
  foreach(lib IN LISTS libs)
    target_include_directories(radide_test_code INTERFACE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  get_property(layers GLOBAL PROPERTY RADIDE_LAYERS)
  file(CONFIGURE OUTPUT ${RADIDE_LAYERS_FILE} CONTENT "${layers}")
endfunction()

# radide_test_program(<program> <test folder> [RELEASE_ONLY] LABELS <label> [LINK <lib>...]):
# the test program <program> of every variant (of the release build only with RELEASE_ONLY) from
# the objects <program>_objects and the libraries <lib> (test code, compiled once), each run from
# its own folder under the build tree. The sanitizer variant's tests are named "san:<test>" and labelled "sanitizers"; its
# program runs bin/radide-san.
function(radide_test_program program dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RELEASE_ONLY" "" "LABELS;LINK")
  set(variants ${RADIDE_ALL_VARIANTS})
  if(arg_RELEASE_ONLY)
    set(variants "-")
  endif()
  foreach(variant IN LISTS variants)
    string(REGEX REPLACE "^-$" "" variant "${variant}")
    set(exe ${program}${variant})
    add_executable(${exe} ${CMAKE_SOURCE_DIR}/tests/test_program.cpp)
    target_link_libraries(${exe} PRIVATE ${program}_objects ${arg_LINK} radide_libs${variant} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE RADIDE_BINARY_FILE="$<TARGET_FILE:radide${variant}>")
    add_dependencies(${exe} radide${variant})
    # One label a test (the discovery writes the properties unquoted): the test folder's, or
    # "sanitizers" for the sanitizer variant.
    set(labels ${arg_LABELS})
    set(work ${CMAKE_BINARY_DIR}/tests/${dir})
    set(prefix "")
    if(variant)
      set(labels sanitizers)
      set(work ${CMAKE_BINARY_DIR}/tests-san/${dir})
      set(prefix "san:")
    endif()
    file(MAKE_DIRECTORY ${work})
    gtest_discover_tests(${exe} WORKING_DIRECTORY ${work} TEST_PREFIX "${prefix}"
                         PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# radide_test_depends(<program> <target>...): every variant of <program> builds <targets> first.
function(radide_test_depends program)
  foreach(variant IN LISTS RADIDE_ALL_VARIANTS)
    string(REGEX REPLACE "^-$" "" variant "${variant}")
    if(TARGET ${program}${variant})
      add_dependencies(${program}${variant} ${ARGN})
    endif()
  endforeach()
endfunction()

# radide_test(<folder>): every .cpp in tests/<folder> (and below, for the recursive test folders)
# becomes test_<folder>.
function(radide_test dir)
  string(REPLACE "/" "_" name ${dir})
  set(glob GLOB)
  if(dir IN_LIST RADIDE_RECURSIVE_TEST_FOLDERS)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(program test_${name})
  add_library(${program}_objects OBJECT ${srcs})
  radide_test_objects(${program}_objects)
  radide_test_program(${program} ${dir} LABELS ${name})
endfunction()
