#pragma once
// The automation server around the objects: how the program was started, how many
// objects clients hold, when the program ends by itself, and the question before the
// user closes the main window under the clients.

#include <string>
#include <vector>

class THost;

// How the program was started: by the user, by a client (AUTOMATION or EMBEDDING), or
// to register or unregister the server.
enum class TServerStart { Normal, Automation, RegServer, UnregServer };

struct TStartSwitches {
  TServerStart Start = TServerStart::Normal;
  // The arguments that are not start switches, in order.
  std::vector<std::string> Others;
};

// Finds the switches AUTOMATION, EMBEDDING, REGSERVER and UNREGSERVER, each behind "-"
// or "/" and matched without regard to case, among the program's arguments. With
// several, UNREGSERVER wins over REGSERVER, which wins over a start by a client.
TStartSwitches FindStartSwitches(const std::vector<std::string>& args);

// The question asked when the user closes the main window while clients hold objects.
constexpr const char* kCloseWarningCaption = "COM Server Warning";
constexpr const char* kCloseWarningText =
    "There are still active COM objects in this application.  One or more clients may have "
    "references to these objects, so manually closing "
    "this application may cause those client application(s) to fail.\r\n\r\n"
    "Are you sure you want to close this application?";

class TComServer {
 public:
  explicit TComServer(TServerStart start) : start_(start) {}

  bool StartedByClient() const { return start_ == TServerStart::Automation; }
  int ObjectCount() const { return objects_; }

  void ObjectCreated() { ++objects_; }
  // Returns true when the program should end now: it was started by a client and
  // the last object has gone.
  bool ObjectReleased();

  // Whether the main window may close: with objects held, only when the user says Yes
  // to the warning (No is the default answer).
  bool CanCloseMainWindow(THost& host) const;

  // The automation call in progress, empty when none. Calls arrive whenever the event
  // loop turns, also inside another call that processes messages.
  const std::string& CallInProgress() const { return call_; }

  // Marks a call as in progress for its lifetime.
  class TCallScope {
   public:
    TCallScope(TComServer& server, std::string member) : server_(server) {
      server_.call_ = std::move(member);
    }
    ~TCallScope() { server_.call_.clear(); }
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

   private:
    TComServer& server_;
  };

 private:
  TServerStart start_;
  int objects_ = 0;
  std::string call_;
};
