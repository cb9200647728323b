/*
 * Serves the automation object model on the D-Bus session bus. TDBusAutomation claims a well-known
 * bus name and registers a factory object, whose CreateObject makes a TDBusPinloomObject at a new
 * numbered path for the calling client. Each object answers the coPinloom members as methods
 * (properties with get_ and put_ prefixes), the GetIDsOfNames, Invoke and Release dispatch
 * methods, and Chain-interface calls through AnswerChainCall. Arguments become TVariants and
 * results go back as D-Bus values, with automation errors as error replies. A service watcher
 * releases a departed client's objects, and each release reports to TComServer, which may end the
 * program.
 */
#include "gui/dbus_automation.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <cstdlib>
#include <limits>
#include <optional>

#include "automation/automation_error.h"
#include "automation/chain_automation.h"
#include "automation/comPinloom.h"
#include "automation/com_server.h"
#include "controls/controls.h"
#include "gui/dbus_chain.h"
#include "gui/dbus_replies.h"
#include "gui/qt_text.h"

namespace {

// Void has no D-Bus type and gives an empty string. It therefore adds nothing to a signature, and
// MemberXml writes no out argument for it.
QString DBusType(TAutomationType type) {
  switch (type) {
    case TAutomationType::Long:
      return QStringLiteral("i");
    case TAutomationType::BStr:
      return QStringLiteral("s");
    case TAutomationType::Variant:
      return QStringLiteral("v");
    case TAutomationType::Void:
      break;
  }
  return {};
}

// A property getter named Count is exposed as get_Count and its setter as put_Count.
// MemberByMethodName reverses this by searching the whole table.
QString DBusMethodName(const TMemberInfo& member) {
  const QString name = QString::fromLatin1(member.Name);
  if (member.Kind == kPropertyGet) return QStringLiteral("get_") + name;
  if (member.Kind == kPropertyPut) return QStringLiteral("put_") + name;
  return name;
}

// A Long then a BStr parameter gives "is". Answer compares a call's signature with this exactly.
QString InSignature(const TMemberInfo& member) {
  QString signature;
  for (const TParamInfo& param : member.Params) signature += DBusType(param.Type);
  return signature;
}

// A linear search over every member; the first member whose D-Bus name matches wins.
const TMemberInfo* MemberByMethodName(const QString& name) {
  for (const TMemberInfo& member : IcoPinloomMembers()) {
    if (DBusMethodName(member) == name) return &member;
  }
  return nullptr;
}

// ---- Values ----

[[noreturn]] void UnsupportedArgument(const QVariant& value) {
  // Answer catches this and turns it into a fault reply.
  throw EAutomationError(TAutomationFault::TypeMismatch,
                         std::string("Unsupported argument type ") + value.typeName());
}

// A D-Bus value (the content of a variant or a basic argument) as an automation variant.
TVariant FromDBus(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      return int64_t{value.toLongLong()};
    case QMetaType::ULongLong: {
      const qulonglong n = value.toULongLong();
      if (n <= static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(n);
      }
      return static_cast<double>(n);
    }
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString:
      return FromQt(value.toString());
    default:
      if (value.canConvert<QDBusVariant>()) return FromDBus(value.value<QDBusVariant>().variant());
      // UnsupportedArgument never returns, so the switch needs no return after it.
      UnsupportedArgument(value);
  }
}

// The content of a D-Bus variant for an automation variant: Empty as an empty array of
// variants (D-Bus has no empty variant).
QVariant VariantContent(const TVariant& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    if (*i >= std::numeric_limits<int32_t>::min() && *i <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int>(*i);
    }
    return static_cast<qlonglong>(*i);
  }
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) return ToQt(*s);
  return QVariant::fromValue(QVariantList());
}

// Wrapped so that the reply's signature is "v" whatever the content.
QVariant AsDBusVariant(const TVariant& value) {
  return QVariant::fromValue(QDBusVariant(VariantContent(value)));
}

// ---- Introspection ----

QString Annotation(const QString& name, const QString& value) {
  return QStringLiteral("      <annotation name=\"org.pinloom.Pinloom.%1\" value=\"%2\"/>\n")
      .arg(name, value.toHtmlEscaped());
}

QString Arg(const QString& name, const QString& type, const char* direction) {
  return QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"%3\"/>\n")
      .arg(name, type, QLatin1String(direction));
}

// Writes an out argument only for a non-Void result, and a HelpString annotation only when the
// string is not empty. The DispId annotation pairs the method with the id that Invoke takes.
QString MemberXml(const TMemberInfo& member) {
  QString xml = QStringLiteral("    <method name=\"%1\">\n").arg(DBusMethodName(member));
  for (const TParamInfo& param : member.Params) {
    xml += Arg(QString::fromLatin1(param.Name), DBusType(param.Type), "in");
  }
  if (member.Result.Type != TAutomationType::Void) {
    xml += Arg(QString::fromLatin1(member.Result.Name), DBusType(member.Result.Type), "out");
  }
  xml += Annotation(QStringLiteral("DispId"), QString::number(member.DispId));
  if (*member.HelpString != '\0') {
    xml += Annotation(QStringLiteral("HelpString"), QString::fromUtf8(member.HelpString));
  }
  return xml + QStringLiteral("    </method>\n");
}

// The dispatch methods listed here must keep the signatures DispatchSignature checks: as, iiav and
// none.
QString ObjectInterfaceXml() {
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(kObjectInterface));
  xml += Annotation(QStringLiteral("HelpString"), QString::fromUtf8(kInterfaceHelp));
  for (const TMemberInfo& member : IcoPinloomMembers()) xml += MemberXml(member);
  xml += QStringLiteral(
      "    <method name=\"GetIDsOfNames\">\n"
      "      <arg name=\"Names\" type=\"as\" direction=\"in\"/>\n"
      "      <arg name=\"DispIds\" type=\"ai\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Invoke\">\n"
      "      <arg name=\"DispId\" type=\"i\" direction=\"in\"/>\n"
      "      <arg name=\"Flags\" type=\"i\" direction=\"in\"/>\n"
      "      <arg name=\"Args\" type=\"av\" direction=\"in\"/>\n"
      "      <arg name=\"Result\" type=\"v\" direction=\"out\"/>\n"
      "    </method>\n"
      "    <method name=\"Release\"/>\n"
      "  </interface>\n");
  return xml;
}

QString FactoryInterfaceXml() {
  return QStringLiteral(
             "  <interface name=\"%1\">\n"
             "    <annotation name=\"org.pinloom.Pinloom.HelpString\" value=\"%2\"/>\n"
             "    <method name=\"CreateObject\">\n"
             "      <arg name=\"Object\" type=\"o\" direction=\"out\"/>\n"
             "    </method>\n"
             "  </interface>\n")
      .arg(QLatin1String(kFactoryInterface), QString::fromUtf8(kClassHelp).toHtmlEscaped());
}

// The in-signature of the dispatch methods every object has besides the members.
std::optional<QString> DispatchSignature(const QString& member) {
  if (member == QLatin1String("Release")) return QString();
  if (member == QLatin1String("GetIDsOfNames")) return QStringLiteral("as");
  if (member == QLatin1String("Invoke")) return QStringLiteral("iiav");
  return std::nullopt;
}

// A message that names no interface is accepted, as D-Bus allows.
bool IsInterface(const QDBusMessage& message, const char* name) {
  return message.interface().isEmpty() || message.interface() == QLatin1String(name);
}

}  // namespace

// ---- The factory object ----

class TDBusFactory final : public QDBusVirtualObject {
 public:
  explicit TDBusFactory(TDBusAutomation& automation) : automation_(automation) {}

  QString introspect(const QString&) const override { return FactoryInterfaceXml(); }

  // Only a CreateObject call without arguments is answered. Returning false lets Qt send its own
  // error. message.service() is the caller's bus name, which becomes the object's owner.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (!IsInterface(message, kFactoryInterface) || message.member() != "CreateObject" ||
        !message.signature().isEmpty()) {
      return false;
    }
    const QString path = automation_.CreateObject(message.service());
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    return true;
  }

 private:
  TDBusAutomation& automation_;
};

// ---- One coPinloom object ----

class TDBusPinloomObject final : public QDBusVirtualObject {
 public:
  // Both the member interface and the Chain interface act on the same server and target.
  TDBusPinloomObject(TDBusAutomation& automation, TComServer& server, TAutomationTarget& target,
                     QString path, QString owner)
      : automation_(automation),
        object_(server, target),
        chain_(server, target),
        path_(std::move(path)),
        owner_(std::move(owner)) {}

  const QString& Owner() const { return owner_; }
  bool InCall() const { return calls_ > 0; }
  // Released while one of its calls runs: it deletes itself when the call ends.
  void DeleteAfterCall() { deleteAfterCall_ = true; }

  QString introspect(const QString&) const override {
    return ObjectInterfaceXml() + ChainInterfaceXml();
  }

  // An explicit Chain interface goes to AnswerChainCall. The object interface, or none, goes to
  // Answer first, and then to the chain when no interface was named and Answer had no such method.
  // calls_ stays raised during the call, so a Release inside it only marks the object. Returning
  // false when there is no reply lets Qt report an unknown method.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const bool toChain = message.interface() == QLatin1String(kChainInterface);
    if (!toChain && !IsInterface(message, kObjectInterface)) return false;
    // Counted as a call, so that a release during it (also its own) deletes the object
    // only after it has ended.
    ++calls_;
    std::optional<QDBusMessage> reply =
        toChain ? AnswerChainCall(chain_, message) : Answer(message);
    // A call that names no interface: the Chain interface's members have names of their own.
    if (!reply && message.interface().isEmpty()) reply = AnswerChainCall(chain_, message);
    --calls_;
    if (reply) connection.send(*reply);
    // deleteLater rather than delete, because the call is still running inside this object.
    if (deleteAfterCall_ && calls_ == 0) deleteLater();
    return reply.has_value();
  }

 private:
  // The reply to a call of the interface; nothing for a method it does not have.
  std::optional<QDBusMessage> Answer(const QDBusMessage& call) {
    const QString member = call.member();
    const QString signature = call.signature();
    if (const std::optional<QString> expected = DispatchSignature(member);
        expected && signature != *expected) {
      return WrongArguments(call, *expected);
    }
    try {
      if (member == "Release") {
        // Another client's release would end a server its creator still uses.
        if (call.service() != owner_) {
          return call.createErrorReply(
              QDBusError::AccessDenied,
              QStringLiteral("Only the client that created %1 may release it").arg(path_));
        }
        // Since calls_ is above zero here, Release only marks the object; it stays alive until
        // handleMessage has sent this reply.
        automation_.Release(path_);
        return call.createReply();
      }
      if (member == "GetIDsOfNames") {
        // The ids come back in the order of the names and are sent as "ai".
        std::vector<std::string> names;
        for (const QString& name : call.arguments().at(0).toStringList())
          names.push_back(FromQt(name));
        QList<int> ids;
        for (const int32_t id : GetIDsOfNames(names)) ids.push_back(id);
        return call.createReply(QVariant::fromValue(ids));
      }
      if (member == "Invoke") {
        // Already checked as "iiav", so three arguments exist. The flags are cut to 16 bits. The
        // array's elements may arrive as wrapped variants, which FromDBus unwraps.
        const QList<QVariant> in = call.arguments();
        TArgs args;
        for (const QVariant& arg : qdbus_cast<QVariantList>(in.at(2)))
          args.push_back(FromDBus(arg));
        const TVariant result =
            Invoke(object_, in.at(0).toInt(), static_cast<uint16_t>(in.at(1).toInt()), args);
        return call.createReply(AsDBusVariant(result));
      }
      // An unknown name gives no reply rather than an error, so handleMessage can still try the
      // Chain interface.
      const TMemberInfo* info = MemberByMethodName(member);
      if (info == nullptr) return std::nullopt;
      if (signature != InSignature(*info)) return WrongArguments(call, InSignature(*info));
      TArgs args;
      for (const QVariant& arg : call.arguments()) args.push_back(FromDBus(arg));
      const TVariant result = CallMember(object_, *info, args);
      // Long and BStr results are sent bare, and Variant results wrapped as "v"; Void gives an
      // empty reply.
      switch (info->Result.Type) {
        case TAutomationType::Void:
          return call.createReply();
        case TAutomationType::Variant:
          return call.createReply(AsDBusVariant(result));
        case TAutomationType::Long:
        case TAutomationType::BStr:
          return call.createReply(VariantContent(result));
      }
    } catch (const EAutomationError& error) {
      return FaultReply(call, error);
    }
    // Reached only if a result type lies outside the switch's enumerators.
    return std::nullopt;
  }

  TDBusAutomation& automation_;
  TcoPinloom object_;
  TcoPinloomChain chain_;
  QString path_;
  QString owner_;
  int calls_ = 0;
  bool deleteAfterCall_ = false;
};

// ---- The server ----

TDBusAutomation::TDBusAutomation(TComServer& server, TAutomationTarget& target, THost& host,
                                 TForm& mainWindow)
    : server_(server),
      target_(target),
      mainWindow_(mainWindow),
      bus_(QStringLiteral("pinloom-none")) {
  mainWindow_.OnCloseQuery = [this, &host] { return server_.CanCloseMainWindow(host); };
}

// The close query is cleared first because its lambda captures this.
TDBusAutomation::~TDBusAutomation() {
  mainWindow_.OnCloseQuery = nullptr;
  if (!bus_.isConnected()) return;
  for (auto& [path, object] : objects_) bus_.unregisterObject(path);
  bus_.unregisterObject(QLatin1String(kFactoryPath));
  bus_.interface()->unregisterService(QLatin1String(kAutomationBusName));
}

// Returns an empty string on success and a message otherwise. The factory is registered before the
// name is claimed, so a client that finds the name also finds the factory; when the name is taken,
// the factory is unregistered again. The watcher starts with no service and watches only the
// owners that CreateObject adds.
std::string TDBusAutomation::Serve() {
  if (!SessionBusKnown()) return "no session bus";
  bus_ = QDBusConnection::sessionBus();
  if (!bus_.isConnected())
    return "cannot connect to the session bus: " + FromQt(bus_.lastError().message());
  // Registered before any call can arrive, so that Chain arguments can be demarshalled.
  RegisterChainTypes();
  factory_ = std::make_unique<TDBusFactory>(*this);
  if (!bus_.registerVirtualObject(QLatin1String(kFactoryPath), factory_.get())) {
    return "cannot serve " + std::string(kFactoryPath);
  }
  watcher_ =
      new QDBusServiceWatcher(QString(), bus_, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this](const QString& owner) { ReleaseObjectsOf(owner); });
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
      bus_.interface()->registerService(QLatin1String(kAutomationBusName),
                                        QDBusConnectionInterface::DontQueueService,
                                        QDBusConnectionInterface::DontAllowReplacement);
  if (!claim.isValid())
    return "cannot claim " + std::string(kAutomationBusName) + ": " +
           FromQt(claim.error().message());
  if (claim.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus_.unregisterObject(QLatin1String(kFactoryPath));
    return std::string(kAutomationBusName) + " is served by another program";
  }
  return "";
}

// Path numbers come from a counter and are never reused: the prefix with 0, then 1, and so on.
// Watching the owner lets its departure release its objects.
QString TDBusAutomation::CreateObject(const QString& owner) {
  const QString path = QLatin1String(kObjectPathPrefix) + QString::number(nextObject_++);
  // Owned as a child: deleted with the server, or when released.
  auto* object = new TDBusPinloomObject(*this, server_, target_, path, owner);
  object->setParent(this);
  bus_.registerVirtualObject(path, object);
  objects_.emplace(path, object);
  watcher_->addWatchedService(owner);
  server_.ObjectCreated();
  return path;
}

// An unknown path, such as a second release, is ignored. The entry is erased and unregistered
// before deletion, so no new call can reach the object. When ObjectReleased returns true, quit is
// queued so that replies already on their way, this Release's reply among them, go out first.
void TDBusAutomation::Release(const QString& path) {
  const auto found = objects_.find(path);
  if (found == objects_.end()) return;
  TDBusPinloomObject* object = found->second;
  objects_.erase(found);
  bus_.unregisterObject(path);
  if (object->InCall()) {
    object->DeleteAfterCall();
  } else {
    delete object;
  }
  if (server_.ObjectReleased()) {
    // After the replies on their way have left.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
  }
}

// The paths are collected first because Release erases from objects_, which would break the loop
// over it. After that the owner is no longer watched.
void TDBusAutomation::ReleaseObjectsOf(const QString& owner) {
  std::vector<QString> paths;
  for (const auto& [path, object] : objects_) {
    if (object->Owner() == owner) paths.push_back(path);
  }
  for (const QString& path : paths) Release(path);
  watcher_->removeWatchedService(owner);
}

// Tells whether a session bus can be found before connecting, so Serve can return a plain message.
// A non-empty DBUS_SESSION_BUS_ADDRESS is enough; otherwise a "bus" entry must exist in
// XDG_RUNTIME_DIR.
bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime != '\0' &&
         QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"));
}
