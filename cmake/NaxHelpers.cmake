# nax_add_tests(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <fixtures...>])
# One GoogleTest program per folder; each test case becomes its own ctest entry, requiring
# the ctest fixtures named (e.g. nax_pg, the run's PostgreSQL server).
function(nax_add_tests name)
  if(NOT NAX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # GoogleMock is not linked: no test uses it (a test that needs it links GTest::gmock itself).
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  nax_test_code(${name})
  if(NAX_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(ARG_FIXTURES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED "${ARG_FIXTURES}"
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# nax_test_code(<target>): a target of test code compiles without optimisation unless
# NAX_OPTIMIZE_TESTS says otherwise (NaxBuildSpeed.cmake).
function(nax_test_code target)
  if(NOT NAX_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  endif()
endfunction()

# nax_library(<name> <STATIC|SHARED>): a library from the sources under src/ of the current
# folder (one subfolder per component in the larger libraries), with include/ public and
# src/ private: a header no code outside the library includes sits beside its sources and is
# included as "<component>/<header>.h". A folder with no sources yet gives a header-only target.
function(nax_library name type)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${name} ${type} ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    nax_unity_groups(${name} ${CMAKE_CURRENT_SOURCE_DIR}/src ${sources})
    set(NAX_LIB_SCOPE PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    set(NAX_LIB_SCOPE INTERFACE PARENT_SCOPE)
  endif()
endfunction()

# nax_folder_tests(<name> LIBS <targets...> [FIXTURES <fixtures...>]): the sources under tests/ of the current folder,
# if any. Tests see the library's private headers (src/) and their shared helpers (tests/).
function(nax_folder_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;FIXTURES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(sources)
    nax_add_tests(${name} SOURCES ${sources} LIBS ${ARG_LIBS} FIXTURES ${ARG_FIXTURES})
    if(TARGET ${name})
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
  endif()
endfunction()

# nax_unity_groups(<target> <src-dir> <sources...>): with NAX_UNITY, a library whose sources
# lie in component subfolders compiles one unit per subfolder (files directly in src/ form
# one more); a flat library compiles in batches of eight.
function(nax_unity_groups target src_dir)
  if(NOT NAX_UNITY)
    return()
  endif()
  set(grouped FALSE)
  foreach(source ${ARGN})
    file(RELATIVE_PATH rel ${src_dir} ${source})
    get_filename_component(dir ${rel} DIRECTORY)
    if(dir)
      set(grouped TRUE)
    else()
      set(dir "src")
    endif()
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${dir})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  # In a unity unit every source is an included file, and GCC warns about each class with a
  # field of an anonymous-namespace type that is defined outside the main file; compiled
  # alone the same source draws no warning.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(grouped)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
