// Registers exit handlers straight with the C library, around AddressSanitizer.
//
// For every handler registered, ASan's own __cxa_atexit registers one more of
// its own for the whole process. A module's global destructors are registered
// that way each time it is loaded; once the module is unloaded, its freed
// slots lie between ASan's extra handlers, so the C library can never reuse
// them. The list then grows with every load, and every unload walks all of
// it: a fuzzer that loads the module a hundred thousand times slows down to a
// crawl. ASan's extra handler only stops its initialisation-order checking,
// which is off by default.
//
// ASan defines __cxa_atexit as a weak alias of its interceptor, so this
// definition in the fuzzer executable takes its place for every module.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" int __cxa_atexit(void (*handler)(void*), void* argument,
                            void* module) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const auto next =
      reinterpret_cast<Register>(::dlsym(RTLD_NEXT, "__cxa_atexit"));
  if (next == nullptr) {
    std::fputs("exit_handlers: no __cxa_atexit in the C library\n", stderr);
    std::abort();
  }
  return next(handler, argument, module);
}
