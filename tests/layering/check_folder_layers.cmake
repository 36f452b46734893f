# Folders are layers: a folder under src/ may include only itself and the folders below it in
# the order declared here, so a change never has to reach up (and nothing can form a circle).
#
# The order, lowest first, and why each sits where it does:
#   platform              Linux stand-ins for the system's services, and the plain values every
#                         layer shares (the 0x00BBGGRR Colour, the LocalClock); needs nothing.
#   settings              the settings record and its store: data every subsystem reads.
#   irc irc/ident         the engine: session, parser, commands, events, worker. The worker
#                         starts the ident responder and the responder hands its reports over
#                         as the engine's events, so the two are one layer.
#   catalogue             the texts; above the engine so that wording stays out of irc/.
#   logging               chat log files: plain text and a clock.
#   tabs                  the window-free tab list (it drives its views through TabView) and
#                         the strip.
#   chatview              the view control; it implements the tab list's TabView.
#   presentation          event handlers: they write to tabs and logs.
#   input                 typed lines, menus and user actions, which print like the handlers.
#   dialogs               the auxiliary windows, which run commands of input.
#   settings/preferences  the Preferences sheet, built of the dialogs' frame.
#   app                   builds and wires everything.
# One line per layer; folders on one line are the same layer. A folder missing here fails the
# check, so a new one gets its place on purpose.
#
# Usage: cmake -DSOURCE_DIR=<src> -P check_folder_layers.cmake

cmake_minimum_required(VERSION 3.25)

set(layers
  "platform"
  "settings"
  "irc irc/ident"
  "catalogue"
  "logging"
  "tabs"
  "chatview"
  "presentation"
  "input"
  "dialogs"
  "settings/preferences"
  "app")

set(rank_index 0)
foreach(layer IN LISTS layers)
  string(REPLACE " " ";" members "${layer}")
  foreach(folder IN LISTS members)
    set(rank_${folder} ${rank_index})
  endforeach()
  math(EXPR rank_index "${rank_index} + 1")
endforeach()

# The folder a path "a/b/c.h" names: the longest leading part that is a folder of src/.
function(folder_of path out)
  string(REGEX REPLACE "/[^/]*$" "" dir "${path}")
  while(NOT dir STREQUAL "" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${dir}")
    if(NOT dir MATCHES "/")
      set(dir "")
      break()
    endif()
    string(REGEX REPLACE "/[^/]*$" "" dir "${dir}")
  endwhile()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

set(bad "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp"
     "${SOURCE_DIR}/*.inc")
list(SORT files)
foreach(file IN LISTS files)
  folder_of("${file}" from)
  if(from STREQUAL "")
    continue() # files directly in src/ belong to no subsystem
  endif()
  if(NOT DEFINED rank_${from})
    list(APPEND bad "${file}: its folder ${from}/ has no place in the declared order")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${file}" content)
  # Lines as list items: neutralise the characters that CMake lists treat specially.
  string(REPLACE "\\" "/" content "${content}")
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+/[^\"/]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    folder_of("${included}" to)
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    if(NOT DEFINED rank_${to})
      list(APPEND bad "${file}:${number}: includes \"${included}\" from ${to}/, which has no place in the order")
    elseif(rank_${to} GREATER rank_${from})
      list(APPEND bad "${file}:${number}: includes \"${included}\": ${from}/ may not include ${to}/, which lies above it")
    endif()
  endforeach()
endforeach()

if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "An include points up the layer order:\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files checked: every include points down the layer order")
