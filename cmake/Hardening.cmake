# The distribution's hardening flags (dpkg-buildflags, hardening=+all) for every program built:
# the two programs decode files from anywhere. The build keeps its own optimisation and debug
# levels. Left out under the sanitizers and the fuzzer, whose run-time libraries replace what
# _FORTIFY_SOURCE checks.
option(PEL_HARDENING "Build with the distribution's hardening flags" ON)
if(PEL_HARDENING AND NOT PEL_SANITIZE AND NOT PEL_FUZZ)
  find_program(PEL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT PEL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev (scripts/install-deps.sh), "
                        "or configure with -DPEL_HARDENING=OFF")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${PEL_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
    set(PEL_HARDENING_${kind} ${flags})
  endforeach()
  # CFLAGS are CXXFLAGS here.
  add_compile_options(${PEL_HARDENING_CPPFLAGS} ${PEL_HARDENING_CXXFLAGS})
  add_link_options(${PEL_HARDENING_LDFLAGS})
  message(STATUS "Hardening: ${PEL_HARDENING_CPPFLAGS} ${PEL_HARDENING_CXXFLAGS} ${PEL_HARDENING_LDFLAGS}")
endif()
