# Cuts each sprite under DIR down to a palette of at most 256 colours with alpha
# (pngquant), dithered, at a fifth to a third of the bytes. Quality 80 at most, and a sprite
# the palette cannot hold at quality 40, or one that would grow, stays as it was.
#
# Dithering only where it shows. The water backdrops (background*.png), smooth and drawn at
# 4.6 to 5.4 screen pixels each, get 32 colours without it: quality 80 had them at 3
# dithered colours, a grain the phone shows magnified, and the undithered 32 look like the
# generated picture (16.6 KB and 23.1 KB, against the grain's 26.9 KB and 43.8 KB of the
# pictures at four times the pixels). The hazard's glow, the rapids' foam and the platforms
# keep their quality-80 palettes undithered: 2.8 KB and 4.1 KB against 6.2 KB and 6.8 KB,
# the five platforms 11.9 KB against 15.6 KB, and in screenshots at three device pixels a
# point they look the same. The buttons and the bonus wheel do not: their gloss and the
# wheel's window show bands without it.
#
# With -DICON=1: a home-screen icon, cut to 48 colours without dithering, at less than half
# the bytes of the dithered 256 (icon-512.png 14.2 KB against 34 KB): the noise of dithering
# costs more than it shows at an icon's size. At 32 the lark's cheek and the leaf's veins
# go; 48 looks as 64 did (icon-512.png 15.6 KB).
#
# Then each picture's deflate is redone by zopflipng (ZOPFLIPNG), the same pixels in fewer
# bytes (the 38 pictures of the page 157,375 bytes against 171,946 from pngquant alone); 5
# iterations, not 15: 219 bytes more, in 19 s on one core against 32 s.

# The colour type of the PNG at PATH (IHDR's byte) and whether it has a tRNS chunk.
function(png_kind path out)
  file(READ ${path} type OFFSET 25 LIMIT 1 HEX)
  file(READ ${path} all HEX)
  string(FIND "${all}" "74524e53" trns)
  if(trns EQUAL -1)
    set(${out} "${type}" PARENT_SCOPE)
  else()
    set(${out} "${type} tRNS" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB sprites ${DIR}/*.png)
foreach(sprite ${sprites})
  get_filename_component(name ${sprite} NAME)
  if(ICON)
    set(palette 48 --nofs)
  elseif(name MATCHES "^background")
    set(palette 32 --nofs)
  elseif(name MATCHES "^(hazard|rapids|platform_[0-9]+)[.]png$")
    set(palette --quality=40-80 --nofs)
  else()
    set(palette --quality=40-80)
  endif()
  execute_process(COMMAND ${PNGQUANT} ${palette} --speed 1 --strip --skip-if-larger --force
                          --ext .png -- ${sprite}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT result EQUAL 98 AND NOT result EQUAL 99)
    message(FATAL_ERROR "pngquant failed on ${sprite} (${result})")
  endif()
  # zopflipng keeps an output file already there when it is smaller: none is.
  file(REMOVE ${sprite}.part)
  execute_process(COMMAND ${ZOPFLIPNG} -y --iterations=5 ${sprite} ${sprite}.part
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "zopflipng failed on ${sprite} (${result})")
  endif()
  # Taken only in the picture's own colour type, transparency chunk and all: the page's SDL
  # has no converting blitters, and with white.png made 1-bit grey (a palette surface once
  # loaded) the page stayed on its splash.
  png_kind(${sprite} before)
  png_kind(${sprite}.part after)
  if(before STREQUAL after)
    file(RENAME ${sprite}.part ${sprite})
  else()
    file(REMOVE ${sprite}.part)
  endif()
endforeach()
