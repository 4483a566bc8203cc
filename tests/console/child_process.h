// SPDX-License-Identifier: MIT
// Runs a program as a child process with its standard streams in pipes, as a
// user's shell would, so tests can check its exact output and exit status.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kwtest {

struct ChildResult {
  int status = -1;        // the exit status as the shell sees it (0..255); -1 when killed
  bool timedOut = false;  // it did not end in time and was killed
  std::string out, err;
};

class Child {
 public:
  // args[0] is the program's path; env entries ("NAME=value") are added to
  // this process's environment, replacing variables of the same name. With a
  // file size limit (bytes) the child's writes past it fail, as on a full disk.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, long fileSizeLimit = -1);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills the child if it still runs

  void Write(const std::string& text);
  void CloseInput();
  // Reads its output until it ends; kills it after timeoutSeconds.
  ChildResult Wait(double timeoutSeconds);

 private:
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Runs to the end. With `input` the text is written and standard input closed;
// without it standard input stays open, so a program that waits for it times out.
ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::optional<std::string>& input, double timeoutSeconds, long fileSizeLimit = -1);

}  // namespace kwtest
