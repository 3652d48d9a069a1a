# The hardening that Debian builds its packages with (dpkg-buildflags, all of it: fortified
# functions, stack protector, read-only relocations, immediate binding), so that the package
# made from this build is what a Debian package would be. Not for the sanitizer and fuzzer
# builds (fortified functions get in ASan's way) nor for the cross build.
option(QRV_DEBIAN_BUILDFLAGS "Build with dpkg-buildflags (hardening=+all), as the Debian package wants" ON)
find_program(QRV_DPKG_BUILDFLAGS dpkg-buildflags)
if(QRV_DEBIAN_BUILDFLAGS AND QRV_DPKG_BUILDFLAGS AND NOT CMAKE_CROSSCOMPILING AND NOT QRV_SANITIZE AND NOT QRV_FUZZ)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${QRV_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # -g and -O2 are the build type's to choose (RelWithDebInfo has them).
    list(REMOVE_ITEM flags -g -O2)
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()
