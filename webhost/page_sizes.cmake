# Writes PAGE/sizes.json: the bytes of hoplark.wasm and hoplark.data.
file(SIZE ${PAGE}/hoplark.wasm wasm)
file(SIZE ${PAGE}/hoplark.data data)
file(WRITE ${PAGE}/sizes.json "{\"wasm\": ${wasm}, \"data\": ${data}}\n")
