# The layer check on platform headers: a clean one passes, and each planted fault is reported
# at its line. Run by ctest: cmake -DSOURCE_DIR=... -DWORK_DIR=... -P this file.
cmake_minimum_required(VERSION 3.20)

set(root "${CMAKE_CURRENT_LIST_DIR}")
set(stray_faults
    "platform/stray.h:5: platform/ may not include \"engine/world.h\""
    "platform/stray.h:7: platform/ may not include <box2d/box2d.h>"
    "platform/stray.h:8: platform/ may not include <nlohmann/json.hpp>"
    "platform/stray.h:13: platform/ names `World`, a type it does not define"
    "platform/stray.h:16: platform/ names `Physics`, a type it does not define"
    "platform/stray.h:17: platform/ names `SoundTracker`, a type it does not define"
    "platform/stray.h:19: platform/ names `Scheduler`, a type it does not define")
set(header_only_faults
    "run/header_only.h:7: the behaviours layer may not include \"run/../engine/world.h\""
    "run/header_only.h:8: the behaviours layer may not include \"platform/./object.h\""
    "run/header_only.h:9: the behaviours layer may not include <sqlite3.h>"
    "run/header_only.h:10: the behaviours layer may not include <box2d/box2d.h>")
# layer, file, the faults expected, in order ("none" for a clean pass). A source is checked
# with the files the build would check with it (cmake/layer_files.cmake).
set(cases "engine:platform/clean.h:none" "engine:platform/stray.h:stray_faults"
    "behaviours:run/clean_source.cpp:header_only_faults")
include("${SOURCE_DIR}/cmake/layer_files.cmake")

set(failed FALSE)
foreach(case ${cases})
  string(REGEX MATCH "^([^:]+):([^:]+):(.*)$" _ "${case}")
  set(layer "${CMAKE_MATCH_1}")
  set(header "${CMAKE_MATCH_2}")
  set(expected_list "${CMAKE_MATCH_3}")
  if(header MATCHES "\\.cpp$")
    hoplark_layer_files(files "${root}" "${header}")
  else()
    set(files "${root}/${header}")
  endif()
  string(REPLACE ";" "|" files "${files}")
  string(REPLACE "/" "_" stamp_name "${header}")
  set(stamp "${WORK_DIR}/layer_check_${stamp_name}.checked")
  file(REMOVE "${stamp}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} "-DFILES=${files}"
            "-DSOURCE_DIR=${root}" "-DSTAMP=${stamp}" -P "${SOURCE_DIR}/cmake/check_includes.cmake"
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
  # The error text comes wrapped: compare it with its spaces and line ends flattened.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${output}")
  string(REGEX MATCHALL "(platform|run)/[a-z_]+\\.(h|cpp):[0-9]+:" reported "${flat}")
  set(in_order TRUE)
  set(from 0)
  foreach(fault ${${expected_list}})
    string(SUBSTRING "${flat}" ${from} -1 rest)
    string(FIND "${rest}" "${fault}" at)
    if(at LESS 0)
      set(in_order FALSE)
      break()
    endif()
    math(EXPR from "${from} + ${at}")
  endforeach()
  list(LENGTH reported reported_count)
  if(expected_list STREQUAL "none")
    if(NOT result EQUAL 0 OR NOT EXISTS "${stamp}" OR reported_count GREATER 0)
      message(SEND_ERROR "${header}: the check should pass it, and said:\n${output}")
      set(failed TRUE)
    endif()
  else()
    list(LENGTH ${expected_list} expected_count)
    if(result EQUAL 0 OR NOT in_order OR NOT reported_count EQUAL expected_count)
      string(REPLACE ";" "\n" want "${${expected_list}}")
      message(SEND_ERROR "${header}: the check should report\n${want}\nand said:\n${output}")
      set(failed TRUE)
    endif()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the layer check misjudged a platform header")
endif()
