# What keeps a cold build short on a small machine (CI may have two cores and an empty compiler cache).
#
# Unity builds: each target compiles its sources in batches, one translation unit a batch, so the heavy
# headers (nlohmann, fmt, protobuf, Boost.Asio, the db query templates) are parsed and their templates
# instantiated and compiled once a batch instead of once a file. JOX_UNITY_BUILD=OFF compiles file by file
# (as a check that every file includes what it uses).
option(JOX_UNITY_BUILD "Compile each target's sources in batches (CMake unity builds)" ON)
if(JOX_UNITY_BUILD AND NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

include(CheckLinkerFlag)

# The mold linker where the compiler can use it: the many test binaries link several times faster.
option(JOX_USE_MOLD "Link with mold when it is installed" ON)
if(JOX_USE_MOLD)
  find_program(JOX_MOLD mold)
  if(JOX_MOLD)
    check_linker_flag(CXX -fuse-ld=mold JOX_LINKER_MOLD)
    if(JOX_LINKER_MOLD)
      add_link_options(-fuse-ld=mold)
    endif()
  endif()
endif()

# Debug sections compressed at link time: the test binaries carry their line tables for the sanitizers'
# and debuggers' stack traces (both read compressed sections), and shrink to about 40% of their size, which
# keeps a whole CI run (normal, sanitizer and fuzz builds side by side) within a small disk.
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib JOX_LINKER_COMPRESSES_DEBUG)
if(JOX_LINKER_COMPRESSES_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Test sources are compiled at -O1: most of their compile time is the optimizer working on the expanded
# assertion macros, which gains the tests nothing. The code under test keeps the build type's level.
# GCC 12 at -O1 sees out-of-bounds copies in inlined std::string concatenations that cannot happen (its
# known false positives of the string and bounds checks); for test sources only, those checks are off, and
# a "may be used uninitialized" (as false-positive prone at -O1) is reported without failing the build.
set(JOX_TEST_OPTIMIZATION $<$<CONFIG:RelWithDebInfo,Release>:-O1 -Wno-array-bounds -Wno-stringop-overflow
    -Wno-stringop-overread -Wno-restrict -Wno-error=maybe-uninitialized>)

# One precompiled header for every test binary (tests/CMakeLists.txt makes it, jox_test uses it): the test
# framework, nlohmann and fmt are parsed once instead of once a test source. ccache caches the sources
# that use it only with the sloppiness that CMakeLists.txt gives it.
option(JOX_PRECOMPILED_HEADERS "Share one precompiled header among the test binaries" ON)
# Flags that change the macros the header sees, given to every test source so that the header fits them
# all (some libraries bring -pthread, which defines _REENTRANT).
set(JOX_TEST_PCH_FLAGS -pthread)
