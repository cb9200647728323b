#pragma once
// The automation object on the D-Bus session bus. The bus name org.pinloom.Pinloom
// carries a factory object whose CreateObject makes a new coPinloom object for the
// caller; each object serves interface org.pinloom.Pinloom.IcoPinloom with one method
// per member (property gets as get_<Name>, puts as put_<Name>, methods by name), the
// dispatch by name and DISPID (GetIDsOfNames, Invoke) and Release. The member table
// drives both the methods and the introspection data. The same path serves the whole
// chain's interface org.pinloom.Pinloom.Chain (gui/dbus_chain.h). An object lives until its
// client releases it or the client's connection closes.

#include <QDBusConnection>
#include <QObject>
#include <map>
#include <memory>
#include <string>

class QDBusServiceWatcher;
class TAutomationTarget;
class TComServer;
class TDBusPinloomObject;
class TDBusFactory;
class TForm;
class THost;

constexpr const char* kAutomationBusName = "org.pinloom.Pinloom";
constexpr const char* kFactoryPath = "/org/pinloom/Pinloom";
constexpr const char* kFactoryInterface = "org.pinloom.Pinloom.Factory";
constexpr const char* kObjectPathPrefix = "/org/pinloom/Pinloom/coPinloom/";
constexpr const char* kObjectInterface = "org.pinloom.Pinloom.IcoPinloom";

class TDBusAutomation : public QObject {
 public:
  // `mainWindow` asks before it closes while clients hold objects.
  TDBusAutomation(TComServer& server, TAutomationTarget& target, THost& host, TForm& mainWindow);
  ~TDBusAutomation() override;
  TDBusAutomation(const TDBusAutomation&) = delete;
  TDBusAutomation& operator=(const TDBusAutomation&) = delete;

  // Connects to the session bus, serves the factory and claims the bus name. Returns
  // an empty text when serving, else why not (no session bus, or another program owns
  // the name: clients then reach that one).
  std::string Serve();

  // A new object for the client `owner` (its unique bus name); its path.
  QString CreateObject(const QString& owner);
  // Releases an object; with the last one gone, a program started by a client ends.
  void Release(const QString& path);

 private:
  void ReleaseObjectsOf(const QString& owner);

  TComServer& server_;
  TAutomationTarget& target_;
  TForm& mainWindow_;
  QDBusConnection bus_;
  std::unique_ptr<TDBusFactory> factory_;
  QDBusServiceWatcher* watcher_ = nullptr;
  std::map<QString, TDBusPinloomObject*> objects_;
  uint64_t nextObject_ = 1;
};

// True when the environment names a session bus (DBUS_SESSION_BUS_ADDRESS, or the
// user bus socket in XDG_RUNTIME_DIR). Without one the program does not try to start
// a bus of its own.
bool SessionBusKnown();
