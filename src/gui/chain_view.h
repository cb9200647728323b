#pragma once
// The chain view: a dock of the main window, shown from View > "Chain view", that lists
// the whole chain's devices (position, name, IDCODE, IR length, BSDL file, instruction)
// and what their pins read at the last chain Sample or Extest. The session holds the
// chain; the view shows it, follows its changes and hands every action to TForm1's
// chain-view handlers: a BSDL file or none for the selected device, an instruction per
// device (edited in its cell), Sample and Extest of the whole chain.

#include <QAbstractTableModel>
#include <QDockWidget>
#include <vector>

#include "chain/chain_model.h"

class QTableView;
class TForm1;

// The devices, one row each.
class TChainDeviceModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { Position, Name, IDCode, IRLength, BsdlFile, Instruction, ColumnCount };
  // The instructions a device's Instruction cell offers (a QStringList).
  static constexpr int kChoicesRole = Qt::UserRole;

  TChainDeviceModel(TForm1& form, QObject* parent);
  ~TChainDeviceModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The Instruction cell: the session's instruction for the device.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  void Follow();

  TForm1& form_;
  int token_ = 0;
  int rows_ = 0;
};

// Every pin the chain captured, "DEVICE.PORT" and its value.
class TChainPinModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  TChainPinModel(TForm1& form, QObject* parent);
  ~TChainPinModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void Follow();

  TForm1& form_;
  int token_ = 0;
  std::vector<TChainPinValue> pins_;
};

class TChainDock : public QDockWidget {
  Q_OBJECT

 public:
  TChainDock(TForm1& form, QWidget* parent);

  QTableView* Devices() const { return devices_; }
  QTableView* Pins() const { return pins_; }

 private:
  // The selected device's position; -1 when none is selected.
  int SelectedPosition() const;

  TForm1& form_;
  QTableView* devices_ = nullptr;
  QTableView* pins_ = nullptr;
};
