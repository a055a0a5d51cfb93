// korrin-trial.exe: the child of a trial load on Windows. It loads the one
// module named by its argument and exits, so that a module whose own start-up
// (its globals' constructors, its DllMain) throws or faults ends this process
// and not the one that asked for the trial.
//
// What the parent may rely on, from the exit status:
//   0                      the system loader returned, having loaded the
//                          module or not (the real load says why not), and
//                          no failed load followed an exception
//   an exception code      the start-up raised an exception that nothing of
//                          the module handled: 0xC0000005 for an access
//                          violation, 0x20474343 for a C++ exception thrown
//                          by a module built with GCC. Whether the system
//                          loader caught it (and the load failed) or nothing
//                          did, the status is the same.
//   3                      the start-up ended in abort, as std::terminate
//                          does after a throw nothing caught; libstdc++ has
//                          then written what was thrown to standard error
//   anything else          the start-up ended the process itself
#include <windows.h>

namespace {

// The last failure raised while the module loads, or 0. Only codes that say
// something went wrong count: the system raises others in passing (debug
// output under some systems, for one).
DWORD gRaised = 0;

bool isFailure(DWORD code) {
  constexpr DWORD kGccThrow = 0x20474343;
  constexpr DWORD kMsvcThrow = 0xE06D7363;
  return (code & 0xC0000000u) == 0xC0000000u || code == kGccThrow ||
         code == kMsvcThrow;
}

// Sees every exception first, and lets it go on its way.
LONG WINAPI noteRaised(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if (isFailure(code)) {
    gRaised = code;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// An exception that no frame handled ends the process at once, with the
// exception's code as its exit status: no debugger is started and no dialog
// is shown.
LONG WINAPI endWithCode(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(),
                     exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    return 2;
  }
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                 SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(endWithCode);
  ::AddVectoredExceptionHandler(1, noteRaised);
  // The module is never used, nor unloaded: the process ends next. A load
  // that failed after a failure was raised failed in the module's start-up,
  // whose exception the system loader caught: a module that could not be
  // found or mapped raises none.
  const HMODULE module = ::LoadLibraryW(argv[1]);
  return module == nullptr ? static_cast<int>(gRaised) : 0;
}
