# Cuts each sprite under DIR down to a palette of at most 256 colours with alpha
# (pngquant), dithered, at a fifth to a third of the bytes. Quality 80 at most: the water
# backdrops, the largest pictures, come out at 44 KB and 27 KB instead of 116 KB and 85 KB
# at quality 100 and look the same on a phone. A sprite the palette cannot hold at
# quality 40, or one that would grow, stays as it was.
#
# With -DICON=1: a home-screen icon, cut to 64 colours without dithering, at half the bytes
# of the dithered 256 (icon-512.png 16 KB against 34 KB): the noise of dithering costs more
# than it shows at an icon's size, and the gradients of the water band only faintly.
if(ICON)
  set(palette 64 --nofs)
else()
  set(palette --quality=40-80)
endif()
file(GLOB sprites ${DIR}/*.png)
foreach(sprite ${sprites})
  execute_process(COMMAND ${PNGQUANT} ${palette} --speed 1 --strip --skip-if-larger --force
                          --ext .png -- ${sprite}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT result EQUAL 98 AND NOT result EQUAL 99)
    message(FATAL_ERROR "pngquant failed on ${sprite} (${result})")
  endif()
endforeach()
