# Writes PAGE/sw.js from TEMPLATE: the list of the files the page plays with and a digest of
# their contents, so that any change of any of them is a new build to the browser. Rewritten
# only when it changes, so a build with nothing changed changes nothing.
file(GLOB files RELATIVE ${PAGE} ${PAGE}/*)
list(REMOVE_ITEM files sw.js)
# The icons are left to the network: the game never draws them; Chromium asks for the tab's
# icon (icon-192.png) on a visit whatever the worker holds, and the others only to install
# the page, keeping its own copies then. Copying them cost every first visit 36 kB. The
# manifest stays: the page links it, and the install check reads it on an offline start.
list(FILTER files EXCLUDE REGEX "\\.png$")
# The precompressed copies are how the server sends a file, not files of the page.
list(FILTER files EXCLUDE REGEX "[.]gz([.]part)?$")
list(SORT files)
set(all "")
set(names "")
foreach(name ${files})
  file(SHA256 ${PAGE}/${name} digest)
  string(APPEND all "${name} ${digest}\n")
  if(names)
    string(APPEND names ", ")
  endif()
  string(APPEND names "'${name}'")
endforeach()
string(SHA256 build "${all}")
string(SUBSTRING ${build} 0 16 BUILD)
set(FILES ${names})
configure_file(${TEMPLATE} ${PAGE}/sw.js @ONLY)
