# CPack runs this on the staged tree before it makes the package: the programs stripped as
# Debian's dh_strip does (debug symbols, and the .comment and .note sections that the
# compiler leaves), without a -dbgsym package.
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
