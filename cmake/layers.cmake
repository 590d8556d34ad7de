# The layers and the include edges between them. Each layer gets an include root in the build
# tree holding links to only the folders it may use, and every source file of a layer is
# checked against its edges before the layer compiles (cmake/check_includes.cmake).
#
#   platform/   the interfaces behaviours see; includes only itself and the standard library,
#               and names no engine type: only its own and two doors it opens to the engine
#   engine/     implements platform/; Box2D only in engine/physics.cpp
#   behaviours  run/ player/ rows/ frontend/: platform/ and the edges below, the standard
#               library and nothing else (no SDL, Box2D, OpenAL or JSON)
#   app         app/ and services/: the program, on engine/ and services/; the game only
#               through run/run_report.h, and the store page rules of frontend/StorePage.h
#   desktop     desktop/: the window, drawing and sound over engine/; SDL and OpenAL; and in
#               the WebAssembly build webhost/, the page's loop over desktop/
#   server      server/: the board service, on app/ (replays, settings) and engine/; the game
#               only through run/run_report.h; HTTP, SQLite, PostgreSQL and OpenSSL
#
# Behaviour-to-behaviour edges, each one a class-wide field the design shares (see
# docs/architecture.md):
#   run/      -> player/cmFllw.h (cnFll), frontend/Menu_TxtManager.h (updatScre),
#                frontend/Leaderboard_Google.h (postScore)
#   player/   -> run/AppManager.h (the run's flags), rows/Surv_RiverObj.h (the platform's art
#                and its landing report)
#   rows/     -> run/AppManager.h
#   frontend/ -> run/AppManager.h
#   run/run_report.cpp -> player/FrgContr.h, frontend/Leaderboard_Google.h (read-only report)
#   every behaviour folder, app/ and services/ may use the two shared rules in run/: the tags
#   looked for by more than one behaviour (run/tags.h) and the score text (run/score_text.h);
#   every behaviour folder the numbers of the game's rules (run/rules.h)

set(HOPLARK_LAYER_FOLDERS_engine platform engine)
set(HOPLARK_LAYER_FOLDERS_behaviours platform run player rows frontend)
set(HOPLARK_LAYER_FOLDERS_app platform engine services app run frontend desktop webhost)
set(HOPLARK_LAYER_FOLDERS_desktop platform engine desktop webhost)
set(HOPLARK_LAYER_FOLDERS_server platform engine services app run frontend server)

include(${CMAKE_CURRENT_LIST_DIR}/layer_files.cmake)

function(hoplark_layer target layer)
  set(root "${CMAKE_BINARY_DIR}/layers/${layer}")
  foreach(folder ${HOPLARK_LAYER_FOLDERS_${layer}})
    if(NOT EXISTS "${root}/${folder}")
      file(MAKE_DIRECTORY "${root}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE "${root}")

  get_target_property(sources ${target} SOURCES)
  hoplark_layer_files(files "${CMAKE_SOURCE_DIR}" ${sources})
  set(stamp "${CMAKE_BINARY_DIR}/layers/${target}.checked")
  string(REPLACE ";" "|" file_list "${files}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DLAYER=${layer} "-DFILES=${file_list}" -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DSTAMP=${stamp} -P "${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake"
    DEPENDS ${files} "${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake"
    COMMENT "Checking the includes of ${target} against the ${layer} layer"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()
