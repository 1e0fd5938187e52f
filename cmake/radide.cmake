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

set_property(GLOBAL PROPERTY RADIDE_LIBS "")

# Folders whose sub-folders belong to the folder's own library (one sub-folder per model family).
set(RADIDE_RECURSIVE_FOLDERS materials/models)

# radide_library(<folder>): every .cpp in src/<folder> (not below, except for the recursive folders)
# becomes radide_<folder>. Extra link dependencies of a folder go in src/<folder>/deps.cmake, which
# may use ${lib}.
function(radide_library dir)
  string(REPLACE "/" "_" name ${dir})
  set(lib radide_${name})
  set(glob GLOB)
  if(dir IN_LIST RADIDE_RECURSIVE_FOLDERS)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c
                                   ${CMAKE_SOURCE_DIR}/src/${dir}/*.f90)
  if(NOT srcs)
    return()
  endif()
  add_library(${lib} STATIC ${srcs})
  target_link_libraries(${lib} PUBLIC radide_common)
  if(EXISTS ${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/src/${dir}/deps.cmake)
  endif()
  set_property(GLOBAL APPEND PROPERTY RADIDE_LIBS ${lib})
endfunction()

# All folder libraries in one link group: the folders call each other both ways.
function(radide_finish_libraries)
  get_property(libs GLOBAL PROPERTY RADIDE_LIBS)
  list(JOIN libs "," csv)
  add_library(radide_libs INTERFACE)
  target_link_libraries(radide_libs INTERFACE "$<LINK_GROUP:RESCAN,${csv}>" radide_common)
endfunction()

# radide_test(<folder>): every .cpp in tests/<folder> (and below, for the recursive folders)
# becomes test_<folder>.
function(radide_test dir)
  string(REPLACE "/" "_" name ${dir})
  set(glob GLOB)
  if(dir IN_LIST RADIDE_RECURSIVE_FOLDERS)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${name})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE radide_libs GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE RADIDE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                            RADIDE_BINARY="$<TARGET_FILE:radide>")
  add_dependencies(${exe} radide)
  gtest_discover_tests(${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${dir}
                       PROPERTIES LABELS ${name} DISCOVERY_TIMEOUT 60)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${dir})
endfunction()
