// Standard output for the korrin program, watched for failed writes.
//
// While a StdoutWatch lives, std::cout writes through it to C's stdout, as the
// standard one does (so it still mixes in order with what the line editor
// writes there), and the watch remembers the first write or flush the system
// refused, with the system's reason. A full disk, a closed descriptor or a
// pipe whose reader has gone then ends the run with a message instead of
// printing into nothing and exiting 0.
#pragma once

#include <streambuf>

namespace korrin {

class StdoutWatch : public std::streambuf {
 public:
  // Puts itself under std::cout, until it is destroyed.
  StdoutWatch();
  ~StdoutWatch() override;
  StdoutWatch(const StdoutWatch&) = delete;
  StdoutWatch& operator=(const StdoutWatch&) = delete;

  // Whether a write or a flush failed. Output is buffered, so a write fails
  // when a buffer's worth has gathered, or at the flush after the last line.
  bool failed() const { return failed_; }
  // The errno of the first failure, or 0 if the system gave none.
  int error() const { return error_; }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  void fail();

  std::streambuf* previous_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace korrin
