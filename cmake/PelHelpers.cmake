# Warnings for our own code only.
function(pel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A test file's own code builds with less optimisation than the code it tests, which keeps its
# libraries' flags: the test files are half the build, and compile in little more than half the
# time at -O1 (release) or -O0 (under the sanitizers, which find more there, not less).
function(pel_test_options target)
  pel_warnings(${target})
  if(PEL_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
  endif()
endfunction()

# The include root of the library whose folder (first component below the project) holds DIR: a
# folder in the build tree with one link, named like that folder, to it. Includes are written from
# the project root ("platform/files.h"), and a library sees only its own root and those of what it
# links, so an include against the direction of the dependencies fails to build.
function(pel_include_root out dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "/.*" "" top "${rel}")
  set(root ${PROJECT_BINARY_DIR}/include_roots/${top})
  if(NOT EXISTS ${root}/${top})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${top} ${root}/${top} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# A static library made of every .cpp below DIR.
function(pel_library name dir)
  # Relative to the library's folder, so that a checkout inside some folder named "tests" keeps
  # its sources.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)tests/")
  list(TRANSFORM sources PREPEND ${dir}/)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  pel_include_root(root ${dir})
  target_include_directories(${name} PUBLIC ${root})
  pel_warnings(${name})
endfunction()

# One test executable per tests/*_test.cpp, so that a test file stands alone; each links the
# shared test support. The arguments after DIR are more libraries to link, then, after SLOW, the
# names (Suite.Name) of tests too long for a quick run: they get the label "slow", so that
# `ctest -LE slow` leaves them out while a plain ctest (and CI) runs everything.
function(pel_tests lib dir)
  if(NOT PEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW")
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(slow_found "")
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(exe ${lib}_${stem})
    add_executable(${exe} ${test})
    target_link_libraries(${exe} PRIVATE ${lib} ${arg_UNPARSED_ARGUMENTS} pel_test_support
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE PEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    pel_test_options(${exe})
    # The slow tests this file declares, as TEST(Suite, Name) or TEST_F(Suite, Name).
    set(slow "")
    if(arg_SLOW)
      file(READ ${test} source)
      foreach(name ${arg_SLOW})
        string(REPLACE "." ", " declared "${name}")
        string(FIND "${source}" "(${declared})" at)
        if(NOT at EQUAL -1)
          list(APPEND slow ${name})
        endif()
      endforeach()
    endif()
    if(slow)
      list(APPEND slow_found ${slow})
      list(JOIN slow ":" filter)
      gtest_discover_tests(${exe} TEST_FILTER "-${filter}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
      # Started first, so that on few cores the rest run beside it instead of after it.
      gtest_discover_tests(${exe} TEST_FILTER "${filter}" DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 LABELS slow COST 10000)
    else()
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
  foreach(name ${arg_SLOW})
    if(NOT name IN_LIST slow_found)
      message(FATAL_ERROR "pel_tests(${lib}): no test file in ${dir} declares the slow test ${name}")
    endif()
  endforeach()
endfunction()
