#!/bin/sh
# The command emscripten runs as its closure compiler (tools/web_closure.sh sets it up).
exec java -jar "${HOPLARK_CLOSURE_JAR:?run through tools/web_build.sh}" "$@"
