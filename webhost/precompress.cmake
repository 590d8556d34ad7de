# Writes NAME.gz beside each of PAGE's files that gzip shrinks, with zopfli (ZOPFLI): gzip
# any browser reads, a few percent smaller than gzip -9, sent as it is by tools/serve_web.py.
# Pictures and sounds are compressed already and are left to the server. Only a file newer
# than its .gz is compressed again: zopfli takes seconds on the wasm.
file(GLOB files ${PAGE}/*.wasm ${PAGE}/*.js ${PAGE}/*.html ${PAGE}/*.css ${PAGE}/*.json
     ${PAGE}/*.webmanifest ${PAGE}/*.data)
foreach(file ${files})
  if(NOT ${file} IS_NEWER_THAN ${file}.gz)
    continue()
  endif()
  execute_process(COMMAND ${ZOPFLI} --gzip -c ${file} OUTPUT_FILE ${file}.gz.part
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${file}.gz.part)
    message(FATAL_ERROR "zopfli failed on ${file} (${result})")
  endif()
  file(RENAME ${file}.gz.part ${file}.gz)
endforeach()
