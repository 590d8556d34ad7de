# Holds every file of a layer to the includes it may use (cmake/layers.cmake lists the layers).
# Run by the build: cmake -DLAYER=... -DFILES=a|b -DSOURCE_DIR=... -DSTAMP=... -P this file.

cmake_minimum_required(VERSION 3.20)

string(REPLACE "|" ";" files "${FILES}")

# Quoted includes each folder of the layer may use: "folder:allowed prefix or file".
set(edges_engine "engine:engine/" "engine:platform/" "platform:platform/")
set(edges_behaviours
    "platform:platform/"
    "player:run/tags.h" "rows:run/tags.h" "frontend:run/tags.h" "frontend:run/score_text.h"
    "player:run/rules.h" "rows:run/rules.h" "frontend:run/rules.h"
    "run:run/" "run:platform/" "run:player/cmFllw.h" "run:frontend/Menu_TxtManager.h"
    "run:frontend/Leaderboard_Google.h"
    "player:player/" "player:platform/" "player:run/AppManager.h" "player:rows/Surv_RiverObj.h"
    "rows:rows/" "rows:platform/" "rows:run/AppManager.h"
    "frontend:frontend/" "frontend:platform/" "frontend:run/AppManager.h")
set(edges_app
    "app:app/" "app:engine/" "app:platform/" "app:services/" "app:desktop/desktop_host.h"
    "app:run/run_report.h" "app:run/tags.h" "app:frontend/StorePage.h" "app:webhost/web_host.h"
    "webhost:services/store_opener.h" "webhost:services/device_haptics.h"
    "webhost:app/board_transport.h"
    "services:services/" "services:engine/" "services:platform/" "services:run/score_text.h")
set(edges_desktop "desktop:desktop/" "desktop:engine/" "desktop:platform/"
    "webhost:webhost/" "webhost:desktop/" "webhost:engine/" "webhost:platform/")
set(edges_server
    "server:server/" "server:app/" "server:engine/" "server:platform/" "server:run/run_report.h")
# File-specific edges.
set(file_edges "run/run_report.cpp:player/FrgContr.h" "run/run_report.cpp:frontend/Leaderboard_Google.h")

# platform/ stands alone, whichever layer its headers are checked in: it includes only itself
# and the standard library, and names no type of the engine's. Every type a platform header
# declares (`class X;`, `friend struct X;`, `class X*`) is one platform/ defines, or one of
# these doors it opens to the engine, which the engine defines.
set(platform_doors BehaviourBinding ComponentRequests)
set(platform_types "")
file(GLOB platform_headers "${SOURCE_DIR}/platform/*.h")
foreach(header ${platform_headers})
  file(STRINGS "${header}" header_lines)
  foreach(line IN LISTS header_lines)
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*)([ \t]+final)?[ \t]*({|:[^:]|:$|$)")
      list(APPEND platform_types "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()

# The system's headers a layer other than the behaviours may use, each wrapped in one place.
set(posix_headers unistd.h fcntl.h poll.h pwd.h spawn.h time.h netdb.h dirent.h)

set(failures "")
foreach(file ${files})
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  set(number 0)
  file(STRINGS "${file}" all_lines)
  foreach(line IN LISTS all_lines)
    math(EXPR number "${number} + 1")
    if(folder STREQUAL "platform")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      # Every `class X` or `struct X` on the line, wherever it stands (a declaration, a
      # pointer, a template argument), except a template's own parameters.
      string(REGEX REPLACE "template[ \t]*<[^>]*>" "" code "${code}")
      string(REGEX MATCHALL "(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*" named "${code}")
      foreach(mention ${named})
        string(REGEX REPLACE "^(class|struct)[ \t]+" "" declared "${mention}")
        if(NOT declared IN_LIST platform_types AND NOT declared IN_LIST platform_doors)
          list(APPEND failures "${rel}:${number}: platform/ names `${declared}`, a type it does not define")
        endif()
      endforeach()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    set(allowed FALSE)
    if(kind STREQUAL "<")
      # The C++ standard library for everyone (its headers have no extension); the system's
      # own headers and libraries only where they are wrapped.
      if(NOT name MATCHES "[/.]")
        set(allowed TRUE)
      elseif(folder STREQUAL "platform")
        # nothing else
      elseif(name IN_LIST posix_headers AND NOT LAYER STREQUAL "behaviours")
        set(allowed TRUE)
      elseif(name STREQUAL "emscripten.h" AND folder STREQUAL "webhost")
        set(allowed TRUE)
      elseif(LAYER STREQUAL "server" AND name MATCHES "^(httplib|sqlite3|zlib|malloc)\\.h$")
        set(allowed TRUE)
      elseif(LAYER STREQUAL "desktop")
        # the window, drawing and sound: SDL, OpenAL, stb and the browser's
        set(allowed TRUE)
      elseif(NOT name MATCHES "/")
        # no other header of the system's
      elseif(LAYER STREQUAL "engine" AND name MATCHES "^box2d/" AND rel STREQUAL "engine/physics.cpp")
        set(allowed TRUE)
      elseif((LAYER STREQUAL "engine" OR LAYER STREQUAL "app") AND name MATCHES "^(nlohmann|sys)/")
        set(allowed TRUE)
      elseif(LAYER STREQUAL "app" AND name MATCHES "^curl/" AND rel MATCHES "^app/board_transport_curl")
        set(allowed TRUE)
      elseif(LAYER STREQUAL "server" AND name MATCHES "^(nlohmann|sys|pqxx|openssl|arpa)/")
        set(allowed TRUE)
      endif()
    elseif(name MATCHES "(^|/)\\.\\.?(/|$)" OR name MATCHES "//")
      # `run/../engine/world.h` would pass a prefix test: only plain paths are judged.
    else()
      foreach(edge ${edges_${LAYER}})
        string(REGEX MATCH "^([^:]+):(.*)$" _ "${edge}")
        set(from "${CMAKE_MATCH_1}")
        set(to "${CMAKE_MATCH_2}")
        if(from STREQUAL folder)
          string(FIND "${name}" "${to}" at)
          if(at EQUAL 0)
            set(allowed TRUE)
          endif()
        endif()
      endforeach()
      foreach(edge ${file_edges})
        if(edge STREQUAL "${rel}:${name}")
          set(allowed TRUE)
        endif()
      endforeach()
      # A file's own folder-local includes (stb's sources beside the decoder, say).
      if(NOT name MATCHES "/" AND LAYER STREQUAL "desktop")
        set(allowed TRUE)
      endif()
    endif()
    if(NOT allowed)
      if(kind STREQUAL "<")
        set(shown "<${name}>")
      else()
        set(shown "\"${name}\"")
      endif()
      set(who "the ${LAYER} layer")
      if(folder STREQUAL "platform")
        set(who "platform/")
      endif()
      list(APPEND failures "${rel}:${number}: ${who} may not include ${shown}")
    endif()
  endforeach()
endforeach()

if(failures)
  string(REPLACE ";" "\n" message "${failures}")
  message(FATAL_ERROR "${message}\n(the layers and their edges: cmake/layers.cmake)")
endif()
file(WRITE "${STAMP}" "")
