#pragma once
// The Init values script: pin settings the flash programmers apply before they touch the
// flash. Each line is "command,port" ("//" starts a comment): OUT or IN switches the
// port's output driver on or off through its control cell; an integer writes its
// lowest 8 bits, as 0 or 1, into the control cell. Each effective line is shifted at
// once.

#include <string>
#include <vector>

class THost;
class TPinSeam;

class TInitScript {
 public:
  TInitScript(TPinSeam& pins, THost& host) : pins_(pins), host_(host) {}

  // Runs every line; no line's failure stops the script.
  void Apply(const std::vector<std::string>& lines);

  // A line as the script reads it: the comment cut, upper case, spaces removed.
  static std::string Prepare(const std::string& line);

 private:
  void ApplyDriverLine(const std::string& command, const std::string& port);
  void ApplyValueLine(const std::string& line, const std::string& command, const std::string& port);

  TPinSeam& pins_;
  THost& host_;
};
