# Cuts each sprite under DIR down to a palette of at most 256 colours with alpha
# (pngquant), which keeps them looking the same at a quarter of the bytes. A sprite the
# palette cannot hold well, or one that would grow, stays as it was.
file(GLOB sprites ${DIR}/*.png)
foreach(sprite ${sprites})
  execute_process(COMMAND ${PNGQUANT} --quality=70-100 --speed 1 --strip --skip-if-larger --force
                          --ext .png -- ${sprite}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT result EQUAL 98 AND NOT result EQUAL 99)
    message(FATAL_ERROR "pngquant failed on ${sprite} (${result})")
  endif()
endforeach()
