#pragma once
// The automation object's Chain interface on D-Bus (org.pinloom.Pinloom.Chain), served on
// every object's path beside IcoPinloom:
//   Devices() -> a(isiss)    position, name, IDCODE, BSDL file, instruction per device
//   Sample() -> a{ss}        every pin "DEVICE.PORT" -> "0" or "1", after a capture
//   Pins() -> a{ss}          the same from the last Sample or Extest, without a scan
//   SetPin(s name, b value)  drive a pin from the next Extest on
//   SetInstruction(s device, s instruction)
//   Extest()
// A failed call returns org.pinloom.Pinloom.Error.<fault> with the reason.

#include <QDBusMessage>
#include <QString>
#include <optional>

class TcoPinloomChain;

constexpr const char* kChainInterface = "org.pinloom.Pinloom.Chain";

// Makes the interface's argument types known to QtDBus (once, before serving).
void RegisterChainTypes();
// The interface's introspection data.
QString ChainInterfaceXml();
// The reply to a call of the interface; nothing for a method it does not have.
std::optional<QDBusMessage> AnswerChainCall(TcoPinloomChain& chain, const QDBusMessage& call);
