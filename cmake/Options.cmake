# Compiler warnings and sanitizer switches shared by every target.
add_compile_options(-Wall -Wextra -Wpedantic)
# In a unity build GCC sees each source as an included file and warns about
# coroutine frames that hold a type from its anonymous namespace; harmless.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

if(OREFOLD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(OREFOLD_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# mold links the sanitizer builds' many test executables several times faster
# than the default linker; without it the default one is used.
find_program(OREFOLD_MOLD mold)
if(OREFOLD_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Adds a GoogleTest executable for one component and registers its cases with
# CTest, labelled with the executable's name (ctest -L selects whole executables).
function(orefold_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # NO_PRETTY_VALUES: a parameter's bytes in every test's name made the run unreadable.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# Coverage instrumentation for libFuzzer in every library of the fuzz tree.
if(OREFOLD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
