/*
 * Hands what std::cout is given straight to C's stdout, which does the buffering, and keeps the
 * errno of the first write or flush that fails.
 */
#include "korrin/stdout_watch.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iostream>

namespace korrin {

StdoutWatch::StdoutWatch() : previous_(std::cout.rdbuf(this)) {}

StdoutWatch::~StdoutWatch() {
  // Flushed while still attached, so that the flush goes through sync.
  std::cout.flush();
  std::cout.rdbuf(previous_);
}

void StdoutWatch::fail() {
  // A later failure leaves the first reason in place.
  if (!failed_) {
    failed_ = true;
    error_ = errno;
  }
}

std::streamsize StdoutWatch::xsputn(const char* text, std::streamsize count) {
  if (count <= 0) {
    return 0;
  }
  const std::size_t wanted = static_cast<std::size_t>(count);
  const std::size_t written = std::fwrite(text, 1, wanted, stdout);
  if (written < wanted) {
    fail();
  }
  return static_cast<std::streamsize>(written);
}

// No put area is ever set, so each single character put arrives here.
StdoutWatch::int_type StdoutWatch::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  if (std::fputc(c, stdout) == EOF) {
    fail();
    return traits_type::eof();
  }
  return c;
}

int StdoutWatch::sync() {
  if (std::fflush(stdout) != 0) {
    fail();
    return -1;
  }
  return 0;
}

}  // namespace korrin
