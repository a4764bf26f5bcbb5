# Compiler settings shared by every target of the tree.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(TORVANE_CCACHE ccache)
if(TORVANE_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TORVANE_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TORVANE_CCACHE})
endif()

# Relative relocations packed (DT_RELR, glibc 2.36 and later): the library is large, and every
# process that loads it, each test among them, otherwise spends most of its start applying
# millions of them one record at a time.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" TORVANE_LINKER_PACKS_RELOCS)
if(TORVANE_LINKER_PACKS_RELOCS)
  add_link_options("-Wl,-z,pack-relative-relocs")
endif()

# The global sized operator delete (a class's own sized delete hands the blocks it does not keep
# to it, as ScriptChore does): declared by default by GCC, by clang only with this switch before
# its version 19 (Debian 12 has clang 14, which the fuzz preset uses).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-fsized-deallocation)
endif()

# Lockstep peers, replays and save games need bit-identical float results on every machine:
# no fused multiply-add contraction, no fast-math, SSE arithmetic (no x87 excess precision).
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math -fno-semantic-interposition)
# A normal build prints no warning: the test script (which CI runs) makes any warning an error, so
# one cannot creep in unseen. Off by default, so a consumer's newer compiler cannot break its build.
if(TORVANE_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# The sanitizer build also checks float-to-integer conversions, which the default undefined set
# leaves out: numbers from scripts, command files and peers reach such conversions.
if(TORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # The tests play long games through the library and the runner: unoptimised under the
  # sanitizers they took most of the suite's time. tests/ takes this out again for the tests' own
  # code, which runs briefly and compiles slowly when optimised.
  add_compile_options(-O1)
endif()

# The obstacle sets are prepared on a worker thread: their locking is checked under
# ThreadSanitizer (the tsan preset), which cannot be combined with AddressSanitizer.
if(TORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Fuzzing (the fuzz preset, clang): the library is instrumented for coverage and checked by the
# address and undefined-behaviour sanitizers; the fuzz targets alone link the libFuzzer driver.
if(TORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
