/*
 * Serves the Chain interface from one fixed table. Each entry holds a method's name, its expected
 * in-signature, its introspection arguments and a function that calls the chain and turns the
 * result into a D-Bus value. ChainInterfaceXml walks the table to build the introspection block,
 * and AnswerChainCall walks it to find the called member, check its signature and run it.
 * Structured results travel as a QVariant holding the struct list or the string map, so
 * RegisterChainTypes must have run before QtDBus can marshal such a reply. An EAutomationError
 * thrown by the chain becomes an error reply instead of leaving the dispatch.
 */
#include "gui/dbus_chain.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QList>
#include <QMap>
#include <array>

#include "automation/chain_automation.h"
#include "gui/dbus_replies.h"
#include "gui/qt_text.h"

namespace {

// One element of Devices(): the struct (isiss).
struct TDBusChainDevice {
  // The fields go on the wire in this order, matching the signature (isiss) and both stream
  // operators; reordering them changes the reply's layout.
  int Position = 0;
  QString Name;
  int IDCode = 0;
  QString BsdlFile;
  QString Instruction;
};

using TDBusPinValues = QMap<QString, QString>;

}  // namespace

// The macro specializes a Qt template, which cannot be done from inside a namespace, so it sits
// between the two anonymous blocks.
Q_DECLARE_METATYPE(TDBusChainDevice)

namespace {

// Writes one D-Bus structure in the field order of (isiss); the reader below must take the fields
// back in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const TDBusChainDevice& d) {
  out.beginStructure();
  out << d.Position << d.Name << d.IDCode << d.BsdlFile << d.Instruction;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, TDBusChainDevice& d) {
  in.beginStructure();
  in >> d.Position >> d.Name >> d.IDCode >> d.BsdlFile >> d.Instruction;
  in.endStructure();
  return in;
}

// Keeps the chain's order. An empty chain gives an empty array rather than an invalid variant, so
// the caller still sends a reply with a value.
QVariant DevicesValue(const std::vector<TChainDeviceInfo>& devices) {
  QList<TDBusChainDevice> list;
  for (const TChainDeviceInfo& d : devices) {
    list.push_back({d.Position, ToQt(d.Name), d.IDCode, ToQt(d.BsdlFile), ToQt(d.Instruction)});
  }
  return QVariant::fromValue(list);
}

// std::map iterates by key, so the pins arrive sorted by name, for example "U1.A0" before "U1.B0".
QVariant PinsValue(const std::map<std::string, std::string>& pins) {
  TDBusPinValues map;
  for (const auto& [name, value] : pins) map.insert(ToQt(name), ToQt(value));
  return QVariant::fromValue(map);
}

// A method of the interface: its in-signature, its arguments' and result's
// introspection, and the call it makes.
struct TChainMethod {
  const char* Name;
  const char* InSignature;
  const char* ArgsXml;
  QVariant (*Call)(TcoPinloomChain& chain, const QList<QVariant>& args);  // invalid: no result
};

// Searched in order by name. The call's signature must equal InSignature exactly, so the getters
// and Extest accept only calls without arguments.
const std::array<TChainMethod, 6> kChainMethods{{
    {"Devices", "", R"xml(<arg name="Devices" type="a(isiss)" direction="out"/>)xml",
     [](TcoPinloomChain& chain, const QList<QVariant>&) { return DevicesValue(chain.Devices()); }},
    {"Sample", "", R"xml(<arg name="Pins" type="a{ss}" direction="out"/>)xml",
     [](TcoPinloomChain& chain, const QList<QVariant>&) { return PinsValue(chain.Sample()); }},
    {"Pins", "", R"xml(<arg name="Pins" type="a{ss}" direction="out"/>)xml",
     [](TcoPinloomChain& chain, const QList<QVariant>&) { return PinsValue(chain.Pins()); }},
    {"SetPin", "sb",
     R"xml(<arg name="Name" type="s" direction="in"/><arg name="Value" type="b" direction="in"/>)xml",
     [](TcoPinloomChain& chain, const QList<QVariant>& args) {
       // args.at(0) and args.at(1) exist here because AnswerChainCall has already matched the
       // call's signature against "sb".
       chain.SetPin(FromQt(args.at(0).toString()), args.at(1).toBool());
       return QVariant();
     }},
    {"SetInstruction", "ss",
     R"xml(<arg name="Device" type="s" direction="in"/>)xml"
     R"xml(<arg name="Instruction" type="s" direction="in"/>)xml",
     [](TcoPinloomChain& chain, const QList<QVariant>& args) {
       chain.SetInstruction(FromQt(args.at(0).toString()), FromQt(args.at(1).toString()));
       return QVariant();
     }},
    {"Extest", "", "",
     [](TcoPinloomChain& chain, const QList<QVariant>&) {
       chain.Extest();
       return QVariant();
     }},
}};

}  // namespace

// Each custom type a reply can carry, the struct, the list of it and the string map, needs
// registering before QtDBus can marshal it.
void RegisterChainTypes() {
  qDBusRegisterMetaType<TDBusChainDevice>();
  qDBusRegisterMetaType<QList<TDBusChainDevice>>();
  qDBusRegisterMetaType<TDBusPinValues>();
}

QString ChainInterfaceXml() {
  // Each method adds one <method> element holding its raw argument XML; Extest's empty ArgsXml
  // gives <method name="Extest"></method>.
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(kChainInterface));
  for (const TChainMethod& method : kChainMethods) {
    xml += QStringLiteral("    <method name=\"%1\">%2</method>\n")
               .arg(QLatin1String(method.Name), QLatin1String(method.ArgsXml));
  }
  return xml + QStringLiteral("  </interface>\n");
}

std::optional<QDBusMessage> AnswerChainCall(TcoPinloomChain& chain, const QDBusMessage& call) {
  for (const TChainMethod& method : kChainMethods) {
    if (call.member() != QLatin1String(method.Name)) continue;
    const QString expected = QLatin1String(method.InSignature);
    // A matching name with a wrong signature answers InvalidArgs at once, without trying the later
    // entries.
    if (call.signature() != expected) return WrongArguments(call, expected);
    try {
      const QVariant result = method.Call(chain, call.arguments());
      // A method without a result gets an empty reply; otherwise the value becomes the reply's
      // single argument.
      return result.isValid() ? call.createReply(result) : call.createReply();
    } catch (const EAutomationError& error) {
      return FaultReply(call, error);
    }
  }
  // Nothing, rather than an error, for a member the table does not have.
  return std::nullopt;
}
