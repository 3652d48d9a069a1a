# cmake -DPROGRAM=... -DTEMPLATE=NAME.1.in -DPAGE=NAME.1.gz -DVERSION=... -P MakeManPage.cmake
# Puts the output of `PROGRAM --help` in place of @HELP@ in the template, as roff that shows it
# line for line, and compresses the page as Debian ships it.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
string(REGEX REPLACE "\n$" "" help "${help}")
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
# A line may not start a roff request; an empty line would end the example block.
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
foreach(pass 1 2)  # twice: each pass misses every other of several empty lines in a row
  string(REGEX REPLACE "\n\n" "\n\\\\&\n" help "${help}")
endforeach()
# At the left margin: the help fits 79 columns, and the page shall fit an 80-column terminal
# as the help does, which the section's own indentation would spoil.
set(HELP ".in 0\n.EX\n${help}\n.EE\n.in")
file(READ ${TEMPLATE} text)
string(CONFIGURE "${text}" text @ONLY)
get_filename_component(dir ${PAGE} DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" plain ${PAGE})
file(MAKE_DIRECTORY ${dir})
file(WRITE ${plain} "${text}")
execute_process(COMMAND gzip -9nf ${plain} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} failed")
endif()
