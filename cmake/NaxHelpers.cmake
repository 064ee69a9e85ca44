# Test programs (nax_add_tests, nax_folder_tests)
#
# With NAX_UNITY (the default) a test program compiles its sources in batches: several test
# files are included into one generated unit (<build>/<folder>/CMakeFiles/<program>.dir/Unity/
# unity_N_cxx.cxx), so the headers they share are parsed once per batch, not once per file.
# The files of a batch share one scope: two of them must not define the same file-local name
# (a helper, constant or fixture in an anonymous namespace, or a static function), and a file
# that says "using namespace" lets the files after it in its batch see that namespace.
#
# A new test file that clashes with another stops the build of its unity unit with "redefinition
# of ...", "conflicting declaration ..." or "... is ambiguous", followed by a line
# "nax: ... compiles <program>'s test files in batches ..." that names the program and its
# CMakeLists.txt. Then either
#   - rename the file-local helper in one of the two files (the better fix when it is one name), or
#   - put the file alone: add its file name (no folder, so it keeps its mark when moved) to the
#     ALONE list of the nax_add_tests/nax_folder_tests call that builds the program (domain/:
#     qel_<area>_tests_alone in domain/CMakeLists.txt); a file alone compiles on its own, as
#     without unity.
# Which files share a batch follows the order of the program's files, so adding a file moves
# the later ones to other batches: a file whose file-local name another file of the program
# also has belongs in ALONE even when the two are in different batches today. An ALONE name
# that is no file of the program draws a configure warning, and so does a file whose text
# shows a file-local name another file outside ALONE declares too (scripts/unity-local-names.py).
# -DNAX_UNITY=OFF compiles every file on its own (to check a file in isolation, or to find
# which file a failure comes from). A failing test's message names its own file either way.
#
# Every test program reuses one precompiled header of the test framework (<gtest/gtest.h>),
# compiled once by the target nax_test_pch with the same flags as the test programs; no test
# uses GoogleMock: a program that needs it links GTest::gmock and includes <gmock/gmock.h> itself.

# nax_add_tests(<name> SOURCES <files...> LIBS <targets...> [FIXTURES <fixtures...>]
#               [ALONE <file names...>])
# One GoogleTest program per folder; each test case becomes its own ctest entry, requiring
# the ctest fixtures named (e.g. nax_pg, the run's PostgreSQL server). ALONE: the names of
# the files that compile outside the unity batches (see above).
#
# With NAX_TESTS_BY_PROGRAM each program is one ctest entry that runs all its cases in one
# process (a failure's output names the failed cases). Under the sanitizers a process's start
# and exit (loading, relocations, the leak scan) cost as much as a domain test itself, so the
# sanitized CI run uses it: the domain objects' 218 cases took 110 processor seconds in one
# process against 201 one by one. Every program passes whole in one process.
option(NAX_TESTS_BY_PROGRAM "One ctest entry per test program instead of one per test case" OFF)
function(nax_add_tests name)
  if(NOT NAX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;FIXTURES;ALONE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  nax_test_code(${name})
  nax_test_pch(${name})
  nax_test_unity(${name} "${ARG_ALONE}" ${ARG_SOURCES})
  if(NAX_TESTS_BY_PROGRAM)
    # A program's cases one after another: its bound is the sum of theirs, not one case's.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 3000)
    if(ARG_FIXTURES)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
  elseif(ARG_FIXTURES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED "${ARG_FIXTURES}"
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# nax_test_pch(<target>): the test program reuses the one precompiled test-framework header.
# GCC takes a precompiled header only from a compile with the same code-generation flags
# (-fPIE, -O, sanitizers), so its owner is an executable that is test code like the programs.
function(nax_test_pch target)
  if(NOT NAX_PCH)
    return()
  endif()
  if(NOT TARGET nax_test_pch)
    set(pch_source ${PROJECT_BINARY_DIR}/nax_test_pch.cpp)
    file(CONFIGURE OUTPUT ${pch_source} CONTENT
         "// Owner of the test programs' precompiled header; runs no test.\n")
    add_executable(nax_test_pch ${pch_source})
    target_link_libraries(nax_test_pch PRIVATE GTest::gtest GTest::gtest_main)
    nax_test_code(nax_test_pch)
    target_precompile_headers(nax_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM nax_test_pch)
endfunction()

find_program(NAX_PYTHON3_PROGRAM NAMES python3)
# nax_test_unity(<target> <alone-names> <sources...>): with NAX_UNITY, the test program's
# sources compile in batches of eight, but those whose file name is in <alone-names>.
function(nax_test_unity target alone)
  if(NOT NAX_UNITY)
    return()
  endif()
  set(names "")
  foreach(source ${ARGN})
    get_filename_component(file_name ${source} NAME)
    list(APPEND names ${file_name})
    if(file_name IN_LIST alone)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  foreach(file_name ${alone})
    if(NOT file_name IN_LIST names)
      message(WARNING "${target}: ALONE names ${file_name}, which is none of its sources: remove or correct it")
    endif()
  endforeach()
  # A clash the sources' text shows is a configure warning, before it meets a batch.
  if(NAX_PYTHON3_PROGRAM)
    execute_process(COMMAND ${NAX_PYTHON3_PROGRAM} ${PROJECT_SOURCE_DIR}/scripts/unity-local-names.py
                            ${target} "${alone}" ${ARGN}
                    OUTPUT_VARIABLE clashes OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(clashes)
      message(WARNING "Test files that clash in a unity batch (cmake/NaxHelpers.cmake):\n${clashes}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 8)
  # As in nax_unity_groups: GCC warns about anonymous-namespace types in included files.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  # A failed unity unit says which program's batches it belongs to and how to put a file alone.
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(NOT launcher)
    set(launcher "")
  endif()
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
                        "${PROJECT_SOURCE_DIR}/scripts/unity-clash-hint.sh;${target};${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt;${launcher}")
endfunction()

# nax_test_code(<target>): a target of test code compiles without optimisation unless
# NAX_OPTIMIZE_TESTS says otherwise (NaxBuildSpeed.cmake).
function(nax_test_code target)
  if(NOT NAX_OPTIMIZE_TESTS)
    target_compile_options(${target} PRIVATE -O0)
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

# nax_folder_tests(<name> LIBS <targets...> [FIXTURES <fixtures...>] [ALONE <file names...>]): the sources under
# tests/ of the current folder, if any. Tests see the library's private headers (src/) and their shared helpers (tests/).
function(nax_folder_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS;FIXTURES;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(sources)
    nax_add_tests(${name} SOURCES ${sources} LIBS ${ARG_LIBS} FIXTURES ${ARG_FIXTURES} ALONE ${ARG_ALONE})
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
