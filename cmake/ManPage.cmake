# A program's manual page is made from its own --help text each time the program is linked,
# so that the page cannot lack an option the program has (or the other way round); the prose
# around the options (description, files, exit status, examples) is resources/man/NAME.1.in.
# The page is made by the program's own target, so whatever built the program can install it.
function(qrv_man_page target)
  if(CMAKE_CROSSCOMPILING)
    return()  # the program cannot run here, and Windows has no manual pages
  endif()
  set(template ${PROJECT_SOURCE_DIR}/resources/man/${target}.1.in)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DTEMPLATE=${template} -DPAGE=${page}
      -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake
    COMMENT "Making the manual page ${target}(1) from ${target} --help"
    VERBATIM)
  # A changed template or generator relinks the program, which makes the page again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${template} ${PROJECT_SOURCE_DIR}/cmake/MakeManPage.cmake)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
