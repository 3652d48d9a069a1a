# The help file as one HTML page, for a system whose own help viewer cannot read our topics
# (Windows opens the page in the browser). Every topic of the help file becomes a section with
# the anchor topic-N, in the order of the file, under a list of the topics; its text is laid out
# as the window's help viewer lays it out (src/ui/shared/HelpFile.cpp: paragraphs, lists, an
# indented line going on with its item). The line "@ports", which the running program fills
# with what it knows, takes the lines of PORTS instead.
#
#   cmake -DHELP=RUVadozi.HLP -DPORTS=help-ports.txt -DTITLE="..." -DOUT=help.html -P HelpHtml.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var HELP PORTS TITLE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HelpHtml.cmake: ${var} is not given")
  endif()
endforeach()

# A semicolon would split CMake's lists, and a square bracket would keep the semicolons up to its
# partner from splitting them: they stand as control characters until the page is written, in
# the text and in the entities that escape it for HTML.
string(ASCII 31 semicolon)
string(ASCII 30 open_bracket)
string(ASCII 29 close_bracket)
function(read_lines path out)
  file(READ "${path}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "&" "&amp${semicolon}" text "${text}")
  string(REPLACE "<" "&lt${semicolon}" text "${text}")
  string(REPLACE ">" "&gt${semicolon}" text "${text}")
  string(REPLACE "\"" "&quot${semicolon}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

read_lines("${PORTS}" port_lines)
set(ports "")
foreach(line IN LISTS port_lines)
  if(NOT line MATCHES "^${semicolon}")
    list(APPEND ports "${line}")
  endif()
endforeach()

# The topics in the order of the file: numbers, titles, and each topic's text lines in
# topic_N (the @ports line expanded). A number given twice keeps its first topic, as Help does.
read_lines("${HELP}" help_lines)
set(numbers "")
set(current "")
foreach(line IN LISTS help_lines)
  if(line MATCHES "^@topic (-?[0-9]+) *(.*)$")
    set(current "${CMAKE_MATCH_1}")
    if(current IN_LIST numbers)
      set(current "skip")
    else()
      list(APPEND numbers "${current}")
      set(title_${current} "${CMAKE_MATCH_2}")
      set(topic_${current} "")
    endif()
  elseif(current STREQUAL "" OR current STREQUAL "skip" OR line MATCHES "^${semicolon}")
  elseif(line STREQUAL "@ports")
    list(APPEND topic_${current} ${ports})
  else()
    # An empty line must stay an element of the list: it ends a paragraph.
    if(line STREQUAL "")
      set(line " ")
    endif()
    list(APPEND topic_${current} "${line}")
  endif()
endforeach()
if(numbers STREQUAL "")
  message(FATAL_ERROR "HelpHtml.cmake: ${HELP} has no topic")
endif()

# One topic's text, as HelpTopicHtml() makes it.
function(topic_html number out)
  set(html "<h2>${title_${number}}</h2>\n")
  set(paragraph "")
  set(item "")
  set(in_list FALSE)
  macro(end_paragraph)
    if(NOT paragraph STREQUAL "")
      string(APPEND html "<p>${paragraph}</p>\n")
    endif()
    set(paragraph "")
  endmacro()
  macro(end_item)
    if(NOT item STREQUAL "")
      string(APPEND html "<li>${item}</li>\n")
    endif()
    set(item "")
  endmacro()
  macro(end_list)
    end_item()
    if(in_list)
      string(APPEND html "</ul>\n")
    endif()
    set(in_list FALSE)
  endmacro()
  foreach(line IN LISTS topic_${number})
    set(indent 0)
    if(line MATCHES "^( +)")
      string(LENGTH "${CMAKE_MATCH_1}" indent)
    endif()
    string(LENGTH "${line}" length)
    string(SUBSTRING "${line}" ${indent} -1 rest)
    if(indent EQUAL length)
      end_paragraph()
      end_list()
    elseif(line MATCHES "^- ")
      end_paragraph()
      end_item()
      if(NOT in_list)
        string(APPEND html "<ul>\n")
      endif()
      set(in_list TRUE)
      string(SUBSTRING "${line}" 2 -1 item)
    elseif(in_list AND indent GREATER 0)
      string(APPEND item " ${rest}")
    else()
      end_list()
      if(NOT paragraph STREQUAL "")
        string(APPEND paragraph " ")
      endif()
      string(APPEND paragraph "${rest}")
    endif()
  endforeach()
  end_paragraph()
  end_list()
  set(${out} "${html}" PARENT_SCOPE)
endfunction()

string(REPLACE "&" "&amp;" title "${TITLE}")
string(REPLACE "<" "&lt;" title "${title}")
set(page "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">
<title>${title}</title>
<style>
body { font-family: Arial, Helvetica, sans-serif; max-width: 46em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; }
h2 { font-size: 1.25em; margin-top: 1.6em; border-bottom: 1px solid #aaa; }
</style>
</head>
<body>
<h1>${title}</h1>
<ul class=\"contents\">
")
foreach(number IN LISTS numbers)
  string(APPEND page "<li><a href=\"#topic-${number}\">${title_${number}}</a></li>\n")
endforeach()
string(APPEND page "</ul>\n")
foreach(number IN LISTS numbers)
  topic_html(${number} html)
  string(APPEND page "<section id=\"topic-${number}\">\n${html}</section>\n")
endforeach()
string(APPEND page "</body>\n</html>\n")
string(REPLACE "${semicolon}" ";" page "${page}")
string(REPLACE "${open_bracket}" "[" page "${page}")
string(REPLACE "${close_bracket}" "]" page "${page}")
file(WRITE "${OUT}.part" "${page}")
file(RENAME "${OUT}.part" "${OUT}")
