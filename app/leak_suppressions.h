#pragma once
// Leaks that the leak checker of a sanitizer build ignores: allocations made inside system
// libraries that the game reaches only through SDL (the desktop bus, X11, the OpenGL driver,
// the sound servers), which they keep until the process ends. Matched by library name, so a
// leak of the game's own code, or of a library it calls directly (SDL, SDL_image, OpenAL,
// Box2D), still fails the run.

namespace hop {

inline constexpr const char* kSystemLeakSuppressions = "leak:libdbus-1.so\n"
                                                       "leak:libX11.so\n"
                                                       "leak:libX11-xcb.so\n"
                                                       "leak:libxcb.so\n"
                                                       "leak:libGLX_mesa.so\n"
                                                       "leak:libGLdispatch.so\n"
                                                       "leak:libGLX.so\n"
                                                       "leak:libGL.so\n"
                                                       "leak:libEGL_mesa.so\n"
                                                       "leak:_dri.so\n"
                                                       "leak:libLLVM\n"
                                                       "leak:libasound.so\n"
                                                       "leak:libpulse\n"
                                                       "leak:libfontconfig.so\n";

} // namespace hop

// In a sanitizer build, the program and the leak test both define the hooks with:
//   HOPLARK_LEAK_CHECK_HOOKS
// The leak checker names a frame's library only while the library is loaded, so libraries
// stay loaded to the end: a driver unloaded early would leave its leaks unnamed.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOPLARK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HOPLARK_ADDRESS_SANITIZER 1
#endif

#ifdef HOPLARK_ADDRESS_SANITIZER
#define HOPLARK_LEAK_CHECK_HOOKS                                                                   \
    extern "C" const char* __lsan_default_suppressions() { return hop::kSystemLeakSuppressions; }  \
    extern "C" int dlclose(void*) { return 0; }
#else
#define HOPLARK_LEAK_CHECK_HOOKS
#endif
