#pragma once

#include <string>
#include <utility>

namespace tamarind {

// What an operation that may fail without stopping the program tells its caller: whether it
// worked and, when it did not, why, in words fit for the window ("Cannot write the receive log
// RxDataLog.txt: Is a directory"). The line list's file errors are not of this kind: they end
// the handler and are FileError.
struct Outcome {
  bool ok = true;
  std::string why;  // empty when ok

  static Outcome Failure(std::string why) { return {false, std::move(why)}; }
};

}  // namespace tamarind
