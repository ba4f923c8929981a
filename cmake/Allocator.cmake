# The memory allocator linked into the service binary (chosen by measurement: README, "Memory allocator").
# jemalloc and mimalloc replace malloc when linked; their tuning is compiled in, never taken from a preload.
set(JOX_ALLOCATOR "jemalloc" CACHE STRING "Allocator of jox_manage: jemalloc, mimalloc or glibc")
set_property(CACHE JOX_ALLOCATOR PROPERTY STRINGS jemalloc mimalloc glibc)
find_library(JOX_JEMALLOC_LIBRARY jemalloc)
find_library(JOX_MIMALLOC_LIBRARY mimalloc)

# jox_allocator_found(NAME VAR): VAR is true when allocator NAME can be linked here.
function(jox_allocator_found name var)
  if(name STREQUAL "glibc")
    set(${var} TRUE PARENT_SCOPE)
  elseif(name STREQUAL "jemalloc")
    set(${var} ${JOX_JEMALLOC_LIBRARY} PARENT_SCOPE)
  else()
    set(${var} ${JOX_MIMALLOC_LIBRARY} PARENT_SCOPE)
  endif()
endfunction()

# jox_link_allocator(TARGET NAME): links allocator NAME into the executable TARGET, with its tuning.
# Sanitizer builds keep the sanitizer's own allocator.
function(jox_link_allocator target name)
  if(name STREQUAL "glibc" OR JOX_SANITIZER_FLAGS)
    return()
  elseif(name STREQUAL "jemalloc")
    if(NOT JOX_JEMALLOC_LIBRARY)
      message(FATAL_ERROR "jemalloc not found: install libjemalloc-dev (scripts/install-deps.sh)")
    endif()
    # jemalloc reads its settings from the symbol malloc_conf that the executable defines.
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/frame/jemalloc_tuning.cpp)
    set(library ${JOX_JEMALLOC_LIBRARY})
  elseif(name STREQUAL "mimalloc")
    if(NOT JOX_MIMALLOC_LIBRARY)
      message(FATAL_ERROR "mimalloc not found: install libmimalloc-dev")
    endif()
    set(library ${JOX_MIMALLOC_LIBRARY})
  else()
    message(FATAL_ERROR "unknown allocator '${name}' (use jemalloc, mimalloc or glibc)")
  endif()
  # The executable calls no allocator function by name: keep the library even under --as-needed (one
  # link item, which CMake does not split or merge with the push/pop pairs of other libraries).
  target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed,${library},--pop-state")
endfunction()
