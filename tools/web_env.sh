# Sourced by the web build scripts: Debian's emscripten with the machine's node.
# Node finds emscripten's JavaScript modules only through Debian's module folder.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# emscripten's generated test runners run under node, where fetch would try the network.
export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
