# Sanitizer builds (one at a time, each in a build folder of its own):
#   -DJOX_SANITIZE_ADDRESS=ON   AddressSanitizer and UndefinedBehaviorSanitizer, every fault fatal
#   -DJOX_SANITIZE_THREAD=ON    ThreadSanitizer
option(JOX_SANITIZE_ADDRESS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(JOX_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(JOX_SANITIZE_ADDRESS AND JOX_SANITIZE_THREAD)
  message(FATAL_ERROR "JOX_SANITIZE_ADDRESS and JOX_SANITIZE_THREAD cannot be combined")
endif()

if(JOX_SANITIZE_ADDRESS)
  # UBSan's vptr check refers to the typeinfo of every polymorphic class whose members it sees called;
  # SOCI's shared libraries do not export the typeinfo of their internal classes
  # (soci::details::ref_counted_statement), so with the check on, nothing that uses SOCI links. The check
  # is left out; every other UBSan check stays.
  set(JOX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
elseif(JOX_SANITIZE_THREAD)
  set(JOX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()

if(JOX_SANITIZER_FLAGS)
  # -O1, as the sanitizers' own documentation advises: the reports keep their frames, and the build takes
  # far less time than at -O2.
  add_compile_options(${JOX_SANITIZER_FLAGS} $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  add_link_options(${JOX_SANITIZER_FLAGS})
endif()
