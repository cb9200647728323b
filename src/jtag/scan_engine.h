#pragma once
// The scan engine: moves bits between the boundary-scan image BSRImage and the JTAG
// chain. Raw scans go through the whole chain; scans of the selected device hold every
// other device in BYPASS; ShiftCurrentData repeats the settings of the last load on the
// image as it now is.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jtag/device_database.h"
#include "jtag/jtag_adapter.h"
#include "platform/bit_ops.h"

class TAdapterConnection;

// BSRImage: a write area from byte 0 and a read area from byte 65535 to the end.
constexpr size_t kBSRImageSize = 131072;
constexpr size_t kReadAreaOffset = 65535;
constexpr size_t kReadAreaSize = kBSRImageSize - kReadAreaOffset;
// A scan stream may use at most the bytes of the write area, which ends where the read
// area begins.
constexpr size_t kMaxScanBytes = kReadAreaOffset;
constexpr size_t kMaxScanBits = kMaxScanBytes * 8;

// Added to the library's status when a write-read scan returns fewer bytes than it
// shifted, so a short read never counts as success.
constexpr FTC_STATUS kShortReadStatus = 256;
// The status of a scan the engine refuses before anything reaches the adapter: no
// chain detected, no position chosen or one outside the chain, a chain device of
// unknown instruction-register length, a 0-bit scan or a stream longer than the write
// area.
constexpr FTC_STATUS kScanRefusedStatus = 0x10000;

// How scans reach the adapter: immediately with read-back, write-only, or queued in
// the adapter library (with or without read-back) until the queue is executed.
struct TShiftMode {
  bool WriteOnly = false;
  bool AddOnly = false;
  bool operator==(const TShiftMode&) const = default;
};

// Where the scans of the selected device go and how they are sent. Read at every scan,
// so a change of the chain position or of the mode takes effect at once. The main
// window implements it with its chain list and its two Settings check items.
class TScanTarget {
 public:
  virtual ~TScanTarget() = default;
  // The chain position, -1 while none is chosen.
  virtual int32_t Position() const = 0;
  virtual TShiftMode Mode() const = 0;
  virtual void SetMode(TShiftMode mode) = 0;
};

// The settings of the last load, which ShiftCurrentData repeats.
struct TShiftSettings {
  bool Instruction = false;
  int32_t BitCount = 0;
  int32_t ByteCount = 0;
};

// The outcome of one ShiftCurrentData: the scan's status and the register's bytes
// (0 unless it succeeded).
struct TScanResult {
  FTC_STATUS Status = FTC_SUCCESS;
  int32_t Bytes = 0;
  bool Ok() const { return Status == FTC_SUCCESS; }
};

class TScanEngine {
 public:
  TScanEngine(TAdapterConnection& adapter, TScanTarget& target);

  // ---- The image ----
  std::vector<uint8_t>& BSRImage() { return image_; }
  uint8_t* WriteArea() { return image_.data(); }
  const uint8_t* WriteArea() const { return image_.data(); }
  uint8_t* ReadArea() { return image_.data() + kReadAreaOffset; }
  const uint8_t* ReadArea() const { return image_.data() + kReadAreaOffset; }

  // ---- The detected chain, whose IR lengths pad the scans ----
  const TJTAG_Chain& Chain() const { return chain_; }
  void SetChain(TJTAG_Chain chain) { chain_ = std::move(chain); }

  TScanTarget& Target() { return target_; }

  // ---- Scans ----
  // Raw scans of write-area bits 0 ... bits - 1 through the whole chain.
  FTC_STATUS ShiftIR(uint32_t bits);
  FTC_STATUS ShiftDR(uint32_t bits);
  // Scans of the device at a chain position, the others in BYPASS; the read-back is
  // realigned so that read bit i is the device's bit i.
  FTC_STATUS ScanIR(int32_t position, uint32_t bits);
  FTC_STATUS ScanDR(int32_t position, uint32_t bits);

  const TShiftSettings& Settings() const { return settings_; }
  void SetSettings(const TShiftSettings& settings) { settings_ = settings; }
  // One scan of the selected device with the current settings and image.
  TScanResult ShiftCurrentData();
  // The outcome of the last ShiftCurrentData (success before the first).
  const TScanResult& LastShift() const { return lastShift_; }

  // Sends the adapter's queued scans; the read-back of queued write-read scans lands
  // in the read area, one after the other, each from a byte boundary.
  FTC_STATUS ExecuteCmdSequence();
  // After a queued write-read scan of the selected device, moves its bits in the read
  // area to where an immediate scan would have left them (no change on a chain of one
  // device).
  void RealignReadArea(uint32_t bits);

  // Batched read-back: each write-read scan queued since the queue was last sent has
  // its own place in the read-back. After ExecuteCmdSequence, capture k is the k-th of
  // them; CapturedBit gives bit `bit` of the register it scanned (the selected device's,
  // the others' bypass bits skipped). Read them before queueing more: queueing a scan of
  // a multi-device chain realigns the read area in place, as an immediate scan does.
  size_t SentCaptures() const { return sent_.size(); }
  bool CapturedBit(size_t capture, uint32_t bit) const;
  // Bytes of read-back the queue holds so far (the read area takes kReadAreaSize).
  size_t QueuedReadBytes() const { return queuedReadBytes_; }

  // ---- Whole-chain scans ----
  // One write-read scan through every device at once, each with a register of its own:
  // `in[k]` is what chain device k (index 0 nearest TDI) gets, bit 0 first (the bit
  // nearest that device's TDO), and `out[k]` what the same bits captured. The streams
  // are concatenated in chain order (the device nearest TDO first). Immediate whatever
  // the shift mode, and neither the image nor the read area is touched. Refused (no
  // adapter call) unless there is one part per chain device, none empty, and the whole
  // stream fits the write area.
  FTC_STATUS ScanChain(bool instruction, const std::vector<std::vector<bool>>& in,
                       std::vector<std::vector<bool>>& out);
  // How many instruction scans the engine sent so far: whoever left the chain's
  // instructions in a known state can tell whether somebody loaded others since.
  uint64_t InstructionScans() const { return instructionScans_; }
  // Chained scans (Pinloom's own, beside the scans above): queues one data-register
  // scan of the selected device with the current settings and image that ends in
  // Update-DR, so that the next scan goes straight on to Select-DR-Scan, and reads back
  // register bits readFirst ... readFirst + readBits - 1 alone (readBits 0: nothing).
  // Its capture is CapturedBit(k, bit) for those bits once sent. The status of the
  // queueing.
  FTC_STATUS QueueChainedScan(uint32_t readFirst, uint32_t readBits);

  // ---- What a job checks and waits for, told to the adapter library's recorder ----
  // The job checks read bit `bit` of the last immediate write-read scan (as the read
  // area holds it after the realignment) against `value`.
  void ExpectReadBit(uint32_t bit, bool value);
  // The job checks bit `bit` of capture k of the sent batch against `value`.
  void ExpectCapturedBit(size_t capture, uint32_t bit, bool value);
  // A wait on a flash of at most `seconds` (a status poll) begins or ends.
  void BeginFlashWait(double seconds);
  void EndFlashWait();

 private:
  bool ChainAllowsScanAt(int32_t position) const;
  // The bypass bits of chain devices from ... to - 1.
  uint32_t BypassBits(bool instruction, int32_t from, int32_t to) const;
  FTC_STATUS ScanSelected(bool instruction, int32_t position, uint32_t bits);
  // The scan stream of the selected device's register (the image itself on a chain of
  // one device): its bits in `total`, the bypass bits ahead of the register in `ahead`;
  // nullptr when the chain refuses the scan.
  const uint8_t* SelectedStream(bool instruction, int32_t position, uint32_t bits, uint32_t& total,
                                uint32_t& ahead);
  // Where the register the caller wants lies in a stream: the bits that leave TDO
  // ahead of it (bypass bits) and its length (0: the whole stream).
  struct TRegisterPlace {
    uint32_t Ahead;
    uint32_t Bits;
  };
  FTC_STATUS RawScan(int32_t reg, const uint8_t* data, uint32_t bits,
                     TRegisterPlace place = {0, 0});

  TAdapterConnection& adapter_;
  TScanTarget& target_;
  std::vector<uint8_t> image_ = std::vector<uint8_t>(kBSRImageSize, 0);
  TJTAG_Chain chain_;
  TShiftSettings settings_;
  TScanResult lastShift_;
  std::vector<uint8_t> stream_;  // the padded stream of a multi-device scan

  // Where each queued write-read scan's register lands in the read-back, and where it
  // lies in the stream the library numbered.
  struct TCapture {
    size_t FirstBit;  // in the read area
    uint32_t Bits;
    uint64_t Serial;
    uint32_t Ahead;            // bits of the stream ahead of the register
    uint32_t RegisterBit = 0;  // the register's bit that FirstBit holds
  };
  // The last immediate write-read scan: its serial and the bits ahead of its register.
  TCapture lastRead_{0, 0, 0, 0};
  std::vector<TCapture> queued_;
  std::vector<TCapture> sent_;
  size_t queuedReadBytes_ = 0;
  uint64_t instructionScans_ = 0;
};
