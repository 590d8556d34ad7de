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
    "platform/stray.h:17: platform/ names `SoundTracker`, a type it does not define")
# header: the faults expected, in order ("none" for a clean pass)
set(cases "clean.h:none" "stray.h:stray_faults")

set(failed FALSE)
foreach(case ${cases})
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${case}")
  set(header "${CMAKE_MATCH_1}")
  set(expected_list "${CMAKE_MATCH_2}")
  set(stamp "${WORK_DIR}/layer_check_${header}.checked")
  file(REMOVE "${stamp}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYER=engine "-DFILES=${root}/platform/${header}"
            "-DSOURCE_DIR=${root}" "-DSTAMP=${stamp}" -P "${SOURCE_DIR}/cmake/check_includes.cmake"
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_QUIET)
  # The error text comes wrapped: compare it with its spaces and line ends flattened.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${output}")
  string(REGEX MATCHALL "platform/[a-z_]+\\.h:[0-9]+:" reported "${flat}")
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
