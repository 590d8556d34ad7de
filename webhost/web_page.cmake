# The page: the program as WebAssembly with its content packed beside it, our own HTML shell
# and script, all in one folder that is served as it is (build-web/page/).
set(HOPLARK_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(HOPLARK_PAGE_CONTENT ${CMAKE_BINARY_DIR}/page-content)
find_program(HOPLARK_SUBSET_FONT pyftsubset REQUIRED)
find_program(HOPLARK_PNGQUANT pngquant REQUIRED)
find_program(HOPLARK_ZOPFLI zopfli REQUIRED)
find_program(HOPLARK_ZOPFLIPNG zopflipng REQUIRED)

# What the page packs: scenes, settings and sounds as they are; the sprites with palettes
# (all but the desktop window's icon);
# and the text font cut down to the characters the game shows.
file(GLOB_RECURSE HOPLARK_CONTENT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenes/*.json
     ${CMAKE_SOURCE_DIR}/settings/*.json ${CMAKE_SOURCE_DIR}/assets/sprites/*.png
     ${CMAKE_SOURCE_DIR}/assets/sounds/*)
set(HOPLARK_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
add_custom_command(
  OUTPUT ${HOPLARK_PAGE_CONTENT}/stamp ${HOPLARK_PAGE_DIR}/music.ogg
         ${HOPLARK_PAGE_DIR}/hoplark-later.data ${HOPLARK_PAGE_DIR}/hoplark-later.js
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${HOPLARK_PAGE_CONTENT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HOPLARK_PAGE_CONTENT}/content/assets
          ${HOPLARK_PAGE_CONTENT}/font
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/scenes
          ${HOPLARK_PAGE_CONTENT}/content/scenes
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/settings
          ${HOPLARK_PAGE_CONTENT}/content/settings
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/sprites
          ${HOPLARK_PAGE_CONTENT}/content/assets/sprites
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/sounds
          ${HOPLARK_PAGE_CONTENT}/content/assets/sounds
  # The music comes beside the page, fetched once the first picture is up.
  COMMAND ${CMAKE_COMMAND} -E make_directory ${HOPLARK_PAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E rename ${HOPLARK_PAGE_CONTENT}/content/assets/sounds/music.ogg
          ${HOPLARK_PAGE_DIR}/music.ogg
  # The desktop window's icon: a page has the home-screen icons instead.
  COMMAND ${CMAKE_COMMAND} -E rm ${HOPLARK_PAGE_CONTENT}/content/assets/sprites/icon.png
  COMMAND ${CMAKE_COMMAND} -DDIR=${HOPLARK_PAGE_CONTENT}/content/assets/sprites
          -DPNGQUANT=${HOPLARK_PNGQUANT} -DZOPFLIPNG=${HOPLARK_ZOPFLIPNG}
          -P ${CMAKE_SOURCE_DIR}/webhost/quantize_sprites.cmake
  # What the splash does not show comes in a package of its own, fetched once the page's
  # large downloads are in (page.js): the first picture does not wait for it.
  COMMAND ${CMAKE_COMMAND} -DCONTENT=${HOPLARK_PAGE_CONTENT}/content
          -DLATER=${HOPLARK_PAGE_CONTENT}/later -DSCENE=${CMAKE_SOURCE_DIR}/scenes/splash.json
          -P ${CMAKE_SOURCE_DIR}/webhost/split_content.cmake
  COMMAND python3 ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py
          ${HOPLARK_PAGE_DIR}/hoplark-later.data --preload ${HOPLARK_PAGE_CONTENT}/later@/content
          --no-node --js-output=${HOPLARK_PAGE_DIR}/hoplark-later.js
  # Printable ASCII: every text the game draws (scores, dates, labels) is made of it.
  COMMAND ${HOPLARK_SUBSET_FONT} ${HOPLARK_FONT_SOURCE} --unicodes=U+0020-007E
          --layout-features= --no-hinting --desubroutinize
          --output-file=${HOPLARK_PAGE_CONTENT}/font/DejaVuSans-Bold.ttf
  COMMAND ${CMAKE_COMMAND} -E touch ${HOPLARK_PAGE_CONTENT}/stamp
  DEPENDS ${HOPLARK_CONTENT_FILES} ${HOPLARK_FONT_SOURCE}
          ${CMAKE_SOURCE_DIR}/webhost/quantize_sprites.cmake
          ${CMAKE_SOURCE_DIR}/webhost/split_content.cmake
  COMMENT "Packing the page's content")
add_custom_target(hoplark_page_content DEPENDS ${HOPLARK_PAGE_CONTENT}/stamp)
add_dependencies(hoplark hoplark_page_content)

# The shell and its script, copied as they are.
file(GLOB HOPLARK_PAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
set(HOPLARK_PAGE_COPIES)
foreach(source ${HOPLARK_PAGE_SOURCES})
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${HOPLARK_PAGE_DIR}/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${HOPLARK_PAGE_DIR}/${name}
                     DEPENDS ${source})
  list(APPEND HOPLARK_PAGE_COPIES ${HOPLARK_PAGE_DIR}/${name})
endforeach()
# The home-screen icons, cut to small palettes.
file(GLOB HOPLARK_PAGE_ICONS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/icons/*.png)
foreach(icon ${HOPLARK_PAGE_ICONS})
  get_filename_component(name ${icon} NAME)
  # A folder each: the quantizing script takes every picture of its folder.
  set(stage ${CMAKE_BINARY_DIR}/page-icons/${name}.d)
  set(staged ${stage}/${name})
  add_custom_command(OUTPUT ${HOPLARK_PAGE_DIR}/${name}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
                     COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${staged}
                     COMMAND ${CMAKE_COMMAND} -DDIR=${stage} -DICON=1
                             -DPNGQUANT=${HOPLARK_PNGQUANT} -DZOPFLIPNG=${HOPLARK_ZOPFLIPNG}
                             -P ${CMAKE_SOURCE_DIR}/webhost/quantize_sprites.cmake
                     COMMAND ${CMAKE_COMMAND} -E copy ${staged} ${HOPLARK_PAGE_DIR}/${name}
                     DEPENDS ${icon} ${CMAKE_SOURCE_DIR}/webhost/quantize_sprites.cmake)
  list(APPEND HOPLARK_PAGE_COPIES ${HOPLARK_PAGE_DIR}/${name})
endforeach()
add_custom_target(hoplark_page_shell ALL DEPENDS ${HOPLARK_PAGE_COPIES})

# The service worker, written once every other file of the page is in place: it lists
# them and carries their digest. Then every file gzip shrinks, the worker too, precompressed.
add_custom_target(
  hoplark_page_worker ALL
  COMMAND ${CMAKE_COMMAND} -DPAGE=${HOPLARK_PAGE_DIR}
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/webhost/service_worker.js
          -P ${CMAKE_SOURCE_DIR}/webhost/service_worker.cmake
  COMMAND ${CMAKE_COMMAND} -DPAGE=${HOPLARK_PAGE_DIR} -DZOPFLI=${HOPLARK_ZOPFLI}
          -P ${CMAKE_SOURCE_DIR}/webhost/precompress.cmake
  COMMENT "Listing the page's files for its service worker, precompressing them")
add_dependencies(hoplark_page_worker hoplark hoplark_page_shell)

set(HOPLARK_WEB_OPTIMIZE -Oz CACHE STRING "Optimisation of the page's WebAssembly: -Oz, smaller by a tenth than -O3 and by a little more than -Os at no frame rate measurably lost (docs/figures.md)")
target_compile_options(hoplark_engine PUBLIC ${HOPLARK_WEB_OPTIMIZE})
target_compile_options(hoplark_game PRIVATE ${HOPLARK_WEB_OPTIMIZE})
# The game's own code optimised as one at the link (emscripten's cache has libc++ for it too);
# the libraries of tools/web_deps.sh stay as they are built.
option(HOPLARK_WEB_LTO "Link-time optimisation of the page's own code" ON)
if(HOPLARK_WEB_LTO)
  target_compile_options(hoplark_engine PUBLIC -flto)
  target_compile_options(hoplark_game PRIVATE -flto)
  target_link_options(hoplark PRIVATE -flto)
endif()
set_target_properties(hoplark PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HOPLARK_PAGE_DIR})
target_link_options(
  hoplark PRIVATE
  ${HOPLARK_WEB_OPTIMIZE}
  # SDL's audio code names these library functions, which the linker would otherwise drop;
  # a response file keeps the brackets and quotes away from the shells in between.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/webhost/library_functions.rsp
  -sALLOW_MEMORY_GROWTH=1
  # Grown by what is asked, not by a fifth at a time: one large text's surface a little past
  # the first 16 MiB took the page to 19.25 MiB for good.
  -sMEMORY_GROWTH_GEOMETRIC_STEP=0.01
  -sENVIRONMENT=web
  # The script minified (tools/web_closure.sh provides the compiler); names that the page's own
  # script or the tests read are quoted where the game's code sets them.
  --closure=1
  # emscripten's small allocator, its constructors run at the link where they can be, and the
  # size passes repeated until they stop paying (docs/figures.md).
  -sMALLOC=emmalloc
  -sEVAL_CTORS
  -sBINARYEN_EXTRA_PASSES=--converge
  # Every browser the page plays in has TextDecoder.
  -sTEXTDECODER=2
  -sEXPORTED_FUNCTIONS=_main,_hoplark_snapshot,_hoplark_buttons,_hoplark_audio
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString
  -lidbfs.js
  -lopenal
  --pre-js ${CMAKE_SOURCE_DIR}/webhost/page_storage.js
  "SHELL:--preload-file ${HOPLARK_PAGE_CONTENT}/content@/content"
  "SHELL:--preload-file ${HOPLARK_PAGE_CONTENT}/font/DejaVuSans-Bold.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  )
set_property(TARGET hoplark APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/webhost/page_storage.js
                                                        ${HOPLARK_PAGE_CONTENT}/stamp)

# emscripten's size passes run before it drops the exports the script never calls; once more
# after, they take what those alone kept (1.3 kB gzipped). The features are emscripten's own.
find_program(HOPLARK_WASM_OPT wasm-opt REQUIRED)
add_custom_command(
  TARGET hoplark POST_BUILD
  COMMAND ${HOPLARK_WASM_OPT} -Oz --mvp-features --enable-mutable-globals
          --enable-exception-handling ${HOPLARK_PAGE_DIR}/hoplark.wasm -o ${HOPLARK_PAGE_DIR}/hoplark.wasm)

# The unpacked sizes of the two large downloads, for the page's progress bar.
add_custom_command(
  TARGET hoplark POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPAGE=${HOPLARK_PAGE_DIR} -P ${CMAKE_SOURCE_DIR}/webhost/page_sizes.cmake)
