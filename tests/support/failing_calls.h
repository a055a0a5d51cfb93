// System calls made to fail on purpose, for the tests of code that must
// survive their failures (a full disk, a folder it may not write, a signal
// that interrupts a call). Linked into a test program, its definitions stand
// in for the C library's within that program: each call goes to the system
// as usual unless a failure was asked for it.
#pragma once

namespace korrin::test {

// The calls that can be made to fail.
enum class Call { Mkdir, Stat, Fstat, Pread, Write, Fsync, Rename, Flock };

// The call of `call` after the next `skip` ones fails once, with `error` in
// errno; EINTR stands for a call a signal interrupted, which the caller is to
// make again. A Write asked to fail with 0 takes nothing and says nothing,
// as a write may on a full disk. A Pread or a Write asked to fail with
// kShort is made, but for one byte alone: a short read or write, which the
// caller is to follow with another. Asking again replaces what was asked.
inline constexpr int kShort = -1;
void failCall(Call call, int error, int skip = 0);

// Whether a failure asked for is still to come; clearFailures forgets them.
bool failurePending();
void clearFailures();

}  // namespace korrin::test
