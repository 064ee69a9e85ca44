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
#   over and over; the test programs stay per file, so a failing test still points at
#   its own source.
# - Precompiled headers for the test framework in every test program.

option(NAX_CCACHE "Compile through ccache when it is installed" ON)
option(NAX_UNITY "Compile each component folder of a library as one unit" ON)
option(NAX_PCH "Precompile the test framework's headers" ON)

if(NAX_CCACHE)
  find_program(NAX_CCACHE_PROGRAM ccache)
  find_program(NAX_ENV_PROGRAM env)
  if(NAX_CCACHE_PROGRAM AND NAX_ENV_PROGRAM)
    set(launcher ${NAX_ENV_PROGRAM} CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=true
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${NAX_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiling through ${NAX_CCACHE_PROGRAM}")
  endif()
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" NAX_HAVE_LINKER_MOLD)
if(NAX_HAVE_LINKER_MOLD)
  add_link_options(-fuse-ld=mold)
  message(STATUS "Linking with mold")
endif()
