/*
 * Drives FT2232-family chips over a TFtdiBus: it opens channels by description and location,
 * initialises them with an MPSSE setup program, sets TCK and runs batches of scans. CompileScans
 * turns a batch into a TEncoder program whose reply segments are capped by ReplyBudget. Execute
 * writes each segment in chunks and reads that segment's replies before it sends the next one.
 * DecodeReplies then copies the read bits into the caller's TDO buffer. Each open channel keeps
 * its transport, its TCK, its high-speed state and a NeedsPurge flag. Any failed write or read
 * sets that flag, so the next Execute or InitDevice purges the transport first.
 */
#include "jtag/backends/ftdi/ft2232_adapter.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace mpsse;

namespace {

// Bytes handed to the transport per write call, so that each call's deadline can be
// sized for what it clocks.
constexpr size_t kWriteChunk = 16384;
// Margin kept free in the chip's reply buffer.
constexpr size_t kReplyMargin = 64;

// Milliseconds TCK needs for `cycles`, doubled for safety.
int ClockTimeMs(uint64_t cycles, uint32_t hz) {
  // std::max guards against dividing by zero. Worked example: one 16384-byte chunk clocks 131072
  // cycles; at 6 MHz that is 2*131072*1000/6000000, which gives 43 ms. The cap of one day keeps
  // the result inside int.
  const uint64_t ms = 2 * cycles * 1000 / std::max<uint32_t>(hz, 1);
  return static_cast<int>(std::min<uint64_t>(ms, 24u * 3600u * 1000u));
}

}  // namespace

size_t ReplyBudget(TFtdiChip chip) {
  // The reply buffer size is reduced by the fixed 64-byte margin.
  return ChipFacts(chip).RxBuffer - kReplyMargin;
}

TProgram CompileScans(std::span<const TScanRequest> scans, size_t maxReplyPerSegment,
                      std::vector<TScanReply>* replies, const TCompileContext& context) {
  TEncoder encoder(maxReplyPerSegment);
  // Each scan: its data, a TMS walk, an exit, a bit command and the command headers.
  size_t estimate = 1;
  for (const TScanRequest& scan : scans) estimate += BytesForBits(scan.Bits) + 16;
  encoder.Reserve(estimate);
  size_t out = 0;
  for (const TScanRequest& scan : scans) {
    switch (scan.Op) {
      case TTapOp::Scan: {
        const uint32_t readBits = scan.ReadCount();
        // Each scan's read-back starts on a byte boundary of tdo at bit 8*out. ReadFirst counts
        // only when the scan asks for a partial read.
        encoder.Scan({scan.Instruction, scan.Tdi, scan.Bits,
                      scan.ReadBits != 0 ? scan.ReadFirst : 0, readBits, 8 * out, scan.EndInUpdate,
                      scan.From, scan.To});
        // Example: a scan reading 13 bits takes 2 bytes, so the next scan's read-back starts at
        // byte 2.
        out += BytesForBits(readBits);
        break;
      }
      case TTapOp::Walk:
        encoder.Walk(scan.Tdi, scan.Bits);
        break;
      case TTapOp::Clocks:
        // TCK is timed by the chip: a minimum time is clocked.
        encoder.Clocks(
            std::max(scan.Cycles, MicrosecondsToCycles(scan.MinMicroseconds, context.TckHz)),
            HoldingTms(scan.From));
        break;
      case TTapOp::Trst: {
        const uint8_t mask = context.TrstHighMask;
        // nTRST is active low. Asserting clears the mask bits of the high byte and releasing sets
        // them. The direction always includes the mask, so the pin stays driven either way.
        const uint8_t value = scan.Assert ? context.HighValue & ~mask : context.HighValue | mask;
        encoder.SetHighByte(value, context.HighDirection | mask);
        break;
      }
    }
  }
  // The last scan's exit, and its read, may come with Finish.
  TProgram program = encoder.Finish();
  // The reply layout is copied out only when the caller asks for it.
  if (replies != nullptr) *replies = encoder.Replies();
  return program;
}

TFt2232Adapter::TFt2232Adapter(std::unique_ptr<TFtdiBus> bus, TFt2232Options options)
    : bus_(std::move(bus)), options_(options) {}

TFt2232Adapter::~TFt2232Adapter() = default;

std::vector<TAdapterDeviceInfo> TFt2232Adapter::ListDevices() {
  // The channels are kept so that ListedClockMode can later find each listed device's chip.
  listed_ = bus_->Channels();
  std::vector<TAdapterDeviceInfo> out;
  for (const TFtdiChannel& channel : listed_) out.push_back(channel.Info);
  return out;
}

TClockMode TFt2232Adapter::ListedClockMode(const TAdapterDeviceInfo& info) const {
  for (const TFtdiChannel& channel : listed_) {
    if (channel.Info.Description != info.Description ||
        channel.Info.LocationID != info.LocationID) {
      continue;
    }
    // Opened now, an H-series chip would run the high-speed clock when it is chosen.
    const bool capable = ChipFacts(channel.Chip).HighSpeed;
    // A chip without the high-speed clock always reports the 6 MHz base, whatever the library
    // setting is.
    const bool highSpeed = capable && highSpeed_;
    return {capable, highSpeed, highSpeed ? kHighSpeedBaseClockHz : kBaseClockHz};
  }
  // A device missing from the last listing gets a default-constructed TClockMode.
  return {};
}

FTC_STATUS TFt2232Adapter::OpenEx(const std::string& description, uint32_t locationID,
                                  FTC_HANDLE* handle) {
  if (handle == nullptr) return FTC_NULL_BUFFER_POINTER;
  // A channel already open under the same description and location is refused rather than opened
  // twice.
  if (open_.FindIf([&](const TOpenChannel& open) {
        return open.Channel.Info.Description == description &&
               open.Channel.Info.LocationID == locationID;
      }) != nullptr) {
    return FTC_DEVICE_IN_USE;
  }
  // The bus is queried afresh, so opening does not depend on an earlier ListDevices call.
  for (const TFtdiChannel& channel : bus_->Channels()) {
    if (channel.Info.Description != description || channel.Info.LocationID != locationID) {
      continue;
    }
    // A matching channel without MPSSE is reported as not found rather than as a failed open.
    if (!channel.HasMpsse()) return FTC_DEVICE_NOT_FOUND;
    std::unique_ptr<TFtdiTransport> transport = bus_->Open(channel);
    if (!transport) return FTC_DEVICE_NOT_OPENED;
    auto open = std::make_unique<TOpenChannel>();
    open->Channel = channel;
    open->Transport = std::move(transport);
    *handle = nextHandle_++;
    open_.Add(*handle, std::move(open));
    return FTC_SUCCESS;
  }
  return FTC_DEVICE_NOT_FOUND;
}

FTC_STATUS TFt2232Adapter::InitDevice(FTC_HANDLE handle, uint32_t clockDivisor) {
  if (const FTC_STATUS status = BeginInit(handle, clockDivisor)) return status;
  TOpenChannel* open = open_.Find(handle);
  // Any stale bytes are purged before the setup program, so that old data cannot be mistaken for
  // the sync reply.
  if (!open->Transport->Purge()) return FTC_IO_ERROR;
  open->NeedsPurge = false;

  const bool hSeries = ChipFacts(open->Channel.Chip).HighSpeed;
  TEncoder encoder(ReplyBudget(open->Channel.Chip));
  // Only H-series chips receive the divide-by-5, adaptive and three-phase commands.
  if (hSeries) encoder.HSeriesClock(highSpeed_);
  encoder.LoopbackOff();
  encoder.SetDivisor(static_cast<uint16_t>(clockDivisor));
  // TCK low, TMS high at rest; TCK, TDI, TMS outputs, TDO an input.
  constexpr uint8_t jtagOutputs = kPinTck | kPinTdi | kPinTms;
  // Example: with the default options, the direction byte is TCK|TDI|TMS and the value byte is TMS
  // alone, leaving TCK and TDI low.
  const uint8_t lowDir = static_cast<uint8_t>((options_.LowDirection | jtagOutputs) & ~kPinTdo);
  const uint8_t lowValue =
      static_cast<uint8_t>((options_.LowValue & ~(kPinTck | kPinTdi)) | kPinTms);
  encoder.SetLowByte(lowValue, lowDir);
  // nTRST, when wired, released.
  encoder.SetHighByte(options_.HighValue | options_.TrstHighMask,
                      options_.HighDirection | options_.TrstHighMask);
  encoder.ResetToIdle();
  // The adapter proves it runs our commands by answering the bad opcode.
  encoder.Sync();
  // From here the chip may run the new base clock, whether or not the init completes.
  open->HighSpeed = hSeries && highSpeed_;
  std::vector<uint8_t> reply;
  const FTC_STATUS status = Execute(*open, encoder.Finish(), &reply);
  if (status != FTC_SUCCESS) return status;
  // The only reply accepted is exactly two bytes, the bad-command marker followed by the echoed
  // opcode. Anything else means the stream is out of step, so the channel is purged on the next
  // transfer.
  if (reply.size() != 2 || reply[0] != kBadCommand || reply[1] != kSyncOpcode) {
    open->NeedsPurge = true;
    return FTC_IO_ERROR;
  }
  // TckHz changes only after a verified init, so a failed init leaves the old value for timeouts.
  open->TckHz = ClockHzForDivisor(clockDivisor, BaseHz(*open));
  return FTC_SUCCESS;
}

FTC_STATUS TFt2232Adapter::SetClock(FTC_HANDLE handle, uint32_t clockDivisor, uint32_t* actualHz) {
  if (const FTC_STATUS status = CheckClockCall(handle, clockDivisor)) return status;
  TOpenChannel* open = open_.Find(handle);
  TEncoder encoder(ReplyBudget(open->Channel.Chip));
  encoder.SetDivisor(static_cast<uint16_t>(clockDivisor));
  const FTC_STATUS status = Execute(*open, encoder.Finish(), nullptr);
  if (status != FTC_SUCCESS) return status;
  // The frequency is recomputed from the base clock chosen at the last init, not from the current
  // library setting.
  open->TckHz = ClockHzForDivisor(clockDivisor, BaseHz(*open));
  if (actualHz != nullptr) *actualHz = open->TckHz;
  return FTC_SUCCESS;
}

uint32_t TFt2232Adapter::BaseHz(const TOpenChannel& open) {
  return open.HighSpeed ? kHighSpeedBaseClockHz : kBaseClockHz;
}

TClockMode TFt2232Adapter::ClockMode(FTC_HANDLE handle) const {
  const TOpenChannel* open = open_.Find(handle);
  if (open == nullptr) return {};
  return {ChipFacts(open->Channel.Chip).HighSpeed, open->HighSpeed, BaseHz(*open)};
}

FTC_STATUS TFt2232Adapter::Close(FTC_HANDLE handle) {
  // The transport releases the USB device, also an unplugged one.
  if (open_.Remove(handle) == nullptr) return FTC_INVALID_HANDLE;
  // The handle is already gone from open_ by this point, so the queue is dropped only for a handle
  // that existed.
  DropQueue(handle);
  return FTC_SUCCESS;
}

FTC_STATUS TFt2232Adapter::RunScans(FTC_HANDLE handle, std::span<const TScanRequest> scans,
                                    std::span<uint8_t> tdo) {
  TOpenChannel* open = open_.Find(handle);
  if (open == nullptr) return FTC_INVALID_HANDLE;
  std::vector<TScanReply> replies;
  const TCompileContext context{open->TckHz, options_.HighValue, options_.HighDirection,
                                options_.TrstHighMask};
  const TProgram program = CompileScans(scans, ReplyBudget(open->Channel.Chip), &replies, context);
  std::vector<uint8_t> reply;
  // A buffer is passed only when some scan reads. A program that reads nothing is therefore
  // streamed without any waits.
  const FTC_STATUS status = Execute(*open, program, replies.empty() ? nullptr : &reply);
  if (status != FTC_SUCCESS) return status;
  DecodeReplies(reply, replies, tdo);
  return FTC_SUCCESS;
}

FTC_STATUS TFt2232Adapter::Execute(TOpenChannel& open, const TProgram& program,
                                   std::vector<uint8_t>* reply) {
  if (open.NeedsPurge) {
    if (!open.Transport->Purge()) return FTC_IO_ERROR;
    open.NeedsPurge = false;
  }
  // The buffer is sized for every segment's replies. Each segment appends at `replied`, in program
  // order.
  if (reply != nullptr) reply->assign(program.ReplyBytes(), 0);
  size_t start = 0;
  size_t replied = 0;
  for (const TSegment& segment : program.Segments) {
    // Each segment spans from the previous segment's End to its own.
    if (FTC_STATUS s = WriteAll(open, program.Bytes.data() + start, segment.End - start)) {
      return s;
    }
    start = segment.End;
    if (segment.ReplyBytes == 0) continue;
    // A segment that produces replies with no buffer to receive them stops the run.
    if (reply == nullptr) return FTC_INVALID_PARAMETER;
    if (FTC_STATUS s =
            ReadExactly(open, reply->data() + replied, segment.ReplyBytes, segment.TckCycles)) {
      return s;
    }
    replied += segment.ReplyBytes;
  }
  return FTC_SUCCESS;
}

FTC_STATUS TFt2232Adapter::WriteAll(TOpenChannel& open, const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, kWriteChunk);
    // Each byte clocks at most 8 TCK cycles.
    const int timeoutMs = options_.ReadTimeoutMs + ClockTimeMs(8 * n, open.TckHz);
    if (!open.Transport->Write(data, n, timeoutMs)) {
      // A failed write may leave part of the chunk with the chip, so the channel is flagged for a
      // purge.
      open.NeedsPurge = true;
      return FTC_IO_ERROR;
    }
    data += n;
    size -= n;
  }
  return FTC_SUCCESS;
}

FTC_STATUS TFt2232Adapter::ReadExactly(TOpenChannel& open, uint8_t* data, size_t size,
                                       uint64_t tckCycles) {
  using Clock = std::chrono::steady_clock;
  // Example: with the default 1000 ms and a segment of 6000 cycles at 6 MHz, the deadline is 1000
  // + 2 = 1002 ms from now.
  const auto deadline = Clock::now() + std::chrono::milliseconds(options_.ReadTimeoutMs) +
                        std::chrono::milliseconds(ClockTimeMs(tckCycles, open.TckHz));
  size_t got = 0;
  while (got < size) {
    const int n = open.Transport->Read(data + got, size - got);
    if (n < 0) {
      open.NeedsPurge = true;
      return FTC_IO_ERROR;
    }
    got += static_cast<size_t>(n);
    // The loop leaves before the deadline check, so data that completes exactly at the deadline
    // still counts as success.
    if (got == size) break;
    if (Clock::now() >= deadline) {
      open.NeedsPurge = true;
      return FTC_TIMEOUT;
    }
    // The thread sleeps only when nothing arrived. A partial read retries at once.
    if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return FTC_SUCCESS;
}
