# Build helpers: a static library per source folder, a test program per test folder.

add_library(radide_common INTERFACE)
target_include_directories(radide_common INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(radide_common INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unknown-pragmas>)
target_link_libraries(radide_common INTERFACE OpenMP::OpenMP_CXX ${LAPACK_LIBRARIES} Threads::Threads ${CMAKE_DL_LIBS})
if(RADIDE_SANITIZE)
  # GCC's flow analysis of the instrumented code reports false "maybe uninitialized" warnings
  # inside the standard library's <regex> and <functional>; the release build keeps the warning.
  target_compile_options(radide_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                         $<$<COMPILE_LANGUAGE:CXX>:-Wno-maybe-uninitialized>)
  target_link_options(radide_common INTERFACE -fsanitize=address,undefined)
endif()

# The test programs' own code compiles without optimisation: it sets up and checks, the folder
# libraries it calls do the work; unoptimised, the tests build in about half the time.
add_library(radide_test_code INTERFACE)
target_compile_options(radide_test_code INTERFACE -O0)

set_property(GLOBAL PROPERTY RADIDE_LIBS "")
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
  set(lib radide_${name})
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
  add_library(${lib} STATIC ${srcs})
  target_link_libraries(${lib} PUBLIC radide_common)
  foreach(dep IN LISTS arg_DEPENDS)
    string(REPLACE "/" "_" dep_name ${dep})
    if(NOT TARGET radide_${dep_name})
      message(FATAL_ERROR "radide_library(${dir}): the folder ${dep} it depends on is not declared before it")
    endif()
    target_link_libraries(${lib} PUBLIC radide_${dep_name})
  endforeach()
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
  endif()
  set_property(GLOBAL APPEND PROPERTY RADIDE_LIBS ${lib})
  list(JOIN arg_DEPENDS " " deps)
  set_property(GLOBAL APPEND_STRING PROPERTY RADIDE_LAYERS "${layer}: ${deps}\n")
endfunction()

# radide_libs: every folder library, for the programs built on all of them (tests, benchmarks,
# the manual generator); the layers file for the layering test.
function(radide_finish_libraries)
  get_property(libs GLOBAL PROPERTY RADIDE_LIBS)
  add_library(radide_libs INTERFACE)
  target_link_libraries(radide_libs INTERFACE ${libs} radide_common)
  get_property(layers GLOBAL PROPERTY RADIDE_LAYERS)
  file(CONFIGURE OUTPUT ${RADIDE_LAYERS_FILE} CONTENT "${layers}")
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
  set(exe test_${name})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE radide_libs radide_test_code GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE RADIDE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            RADIDE_BINARY="$<TARGET_FILE:radide>")
  add_dependencies(${exe} radide)
  gtest_discover_tests(${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${dir}
                       PROPERTIES LABELS ${name} DISCOVERY_TIMEOUT 60)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${dir})
endfunction()
