# Warnings for our own code only.
function(pel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A static library made of every .cpp below DIR.
function(pel_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  pel_warnings(${name})
endfunction()

# One test executable per tests/*_test.cpp, so that a test file stands alone; each links the
# shared test support.
function(pel_tests lib dir)
  if(NOT PEL_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(exe ${lib}_${stem})
    add_executable(${exe} ${test})
    target_link_libraries(${exe} PRIVATE ${lib} ${ARGN} pel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE PEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    pel_warnings(${exe})
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
