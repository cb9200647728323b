#pragma once
// The Init values script: pin settings the flash programmers apply before they touch the
// flash. Each line is "command,port" ("//" starts a comment): OUT or IN switches the
// port's output driver on or off through its control cell; an integer writes its
// lowest 8 bits, as 0 or 1, into the control cell. Each effective line is shifted at
// once.

#include <optional>
#include <string>
#include <vector>

class THost;
class TPinSeam;

// A script line that did not do what it says: an error (no such port on the device, a
// command that is no number) or a warning (a port without a control cell, so nothing
// changed). The script itself reports them as the program always has (message boxes,
// the lookups' lines); a front end may say more.
struct TInitProblem {
  int Line = 0;  // from 1
  bool Error = false;
  std::string Text;
};

struct TInitResult {
  int LinesRun = 0;  // lines that were not empty or comments
  std::vector<TInitProblem> Problems;
  int Errors() const;
  int Warnings() const;
};

class TInitScript {
 public:
  TInitScript(TPinSeam& pins, THost& host) : pins_(pins), host_(host) {}

  // Runs every line; no line's failure stops the script.
  TInitResult Apply(const std::vector<std::string>& lines);

  // A line as the script reads it: the comment cut, upper case, spaces removed.
  static std::string Prepare(const std::string& line);

 private:
  // Each returns the line's problem, if any.
  std::optional<TInitProblem> ApplyDriverLine(const std::string& command, const std::string& port);
  std::optional<TInitProblem> ApplyValueLine(const std::string& line, const std::string& command,
                                             const std::string& port);
  // The problem of a port without a control cell: an error when the device has no such
  // port at all.
  TInitProblem MissingControlCell(const std::string& port) const;

  TPinSeam& pins_;
  THost& host_;
};
