# Build speed: none of this changes what is built or tested, only how fast.
#
# - ccache, when installed, with its cache outside the build and source folders (its
#   default, ~/.cache/ccache), so a fresh clone at another path reuses what an earlier
#   clone compiled: paths under the source folder are hashed relative to it, and the
#   working folder is left out of the hash.
# - mold as the linker where the compiler accepts it: the test programs carry much debug
#   information, and the default linker spends seconds on each. (lld 14 is not used: with
#   it an exception rethrown from a std::exception_ptr in one shared library found no
#   handler in the caller's frames.)
# - Unity builds (NAX_UNITY): the larger libraries compile one unit per component
#   folder (nax_library sets the groups), which saves parsing the same heavy headers
#   over and over; the test programs compile their files in batches of eight, but for the
#   files their ALONE lists name (cmake/NaxHelpers.cmake says when a file needs to be
#   there). A failing test still points at its own source.
# - One precompiled header of the test framework, made once and reused by every test
#   program (nax_test_pch).
# - NAX_STEP_TIMES: a timed build (scripts/ci-timing.sh) records each compile's processor
#   seconds, which, unlike ninja's wall times, hardly depend on how busy the machine is.
# - Test programs compile without optimisation (NAX_OPTIMIZE_TESTS off): the code under test
#   is the libraries', optimised as the configuration says; a test program's own code,
#   mostly the test framework's macros, compiles in about half the time at -O0.

# - NAX_DEBUG_INFO: how much debug information the objects carry. Empty keeps what the
#   build type says (-g for RelWithDebInfo and Debug); "lines" (-g1) keeps functions, files
#   and lines, all a backtrace or a sanitizer report shows, and compiles the optimised
#   libraries about a quarter faster; "none" (-g0). scripts/build.sh builds with "lines"
#   unless NAX_DEBUG_INFO in the environment says otherwise.
# - Inline member functions stay out of the shared libraries' export tables
#   (-fvisibility-inlines-hidden): every program loads some twenty of our libraries, and
#   each exported inline copy cost a symbol lookup at every start, a real cost when each
#   test is its own process (most of all under ASan). Static locals of inline functions
#   keep their default visibility, so a header's singleton is still one object.

option(NAX_CCACHE "Compile through ccache when it is installed" ON)
set(NAX_DEBUG_INFO "" CACHE STRING "Debug information: empty (as the build type says), full, lines or none")
set_property(CACHE NAX_DEBUG_INFO PROPERTY STRINGS "" full lines none)
if(NAX_DEBUG_INFO STREQUAL "full")
  add_compile_options(-g)
elseif(NAX_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(NAX_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(NOT NAX_DEBUG_INFO STREQUAL "")
  message(FATAL_ERROR "NAX_DEBUG_INFO is \"${NAX_DEBUG_INFO}\": use full, lines, none or leave it empty")
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
option(NAX_UNITY "Compile libraries and test programs in unity units" ON)
option(NAX_PCH "Precompile the test framework's headers" ON)
option(NAX_OPTIMIZE_TESTS "Compile the test programs with the configuration's optimisation" OFF)

set(NAX_STEP_TIMES "" CACHE FILEPATH
    "A file each compile appends its processor seconds and object to (scripts/ci-timing.sh)")

set(launcher "")
if(NAX_CCACHE)
  find_program(NAX_CCACHE_PROGRAM ccache)
  find_program(NAX_ENV_PROGRAM env)
  if(NAX_CCACHE_PROGRAM AND NAX_ENV_PROGRAM)
    set(launcher ${NAX_ENV_PROGRAM} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${NAX_CCACHE_PROGRAM})
    message(STATUS "Compiling through ${NAX_CCACHE_PROGRAM}")
  endif()
endif()
if(NAX_STEP_TIMES)
  set(launcher ${PROJECT_SOURCE_DIR}/scripts/step-time.sh ${NAX_STEP_TIMES} ${launcher})
  message(STATUS "Each compile's processor time goes to ${NAX_STEP_TIMES}")
endif()
if(launcher)
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" NAX_HAVE_LINKER_MOLD)
if(NAX_HAVE_LINKER_MOLD)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with mold")
endif()
