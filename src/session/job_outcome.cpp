/*
 * Builds the one-line outcome of an SPI, NOR or binary counter job from its settings and result.
 * Checks run in priority order: a wrong identification, a stop, a verify failure and a general
 * failure; only then comes the job's own success text. Amounts, rates and times are formatted by
 * the job progress helpers. A stopped program reports the sectors erased and the pages written out
 * of the image's pages.
 */
#include "session/job_outcome.h"

#include "platform/text_utils.h"
#include "session/job_progress.h"
#include "session/session.h"

namespace {

constexpr const char* kSpiWiringHint = "check the MISO and CS wiring";
constexpr const char* kNorWiringHint =
    "check the wiring of CE#, OE#, WE# and the data and address lines";

// Ceiling division: 1000 bytes in 256-byte units is (1000 + 255) / 256 = 4. A unit of zero or less
// gives 0.
uint64_t Units(uint64_t amount, int64_t unit) {
  return unit > 0 ? (amount + static_cast<uint64_t>(unit) - 1) / static_cast<uint64_t>(unit) : 0;
}

// "sectors 1–3 erased" / "sector 1 erased" / "no sector erased" (an en dash between).
std::string SectorsText(int64_t first, int64_t count) {
  // Numbers are shown as given: first 1 with count 3 gives "sectors 1–3 erased".
  if (count <= 0) return "no sector erased";
  if (count == 1) return "sector " + std::to_string(first) + " erased";
  return "sectors " + std::to_string(first) + "\u2013" + std::to_string(first + count - 1) +
         " erased";
}

// What the flash holds after a stop: the sectors erased and the pages written, in order.
std::string StoppedText(const std::string& job, int64_t firstSector, int64_t sectors,
                        uint64_t pagesDone, uint64_t pages) {
  return job + " stopped: " + SectorsText(firstSector, sectors) + ", " + std::to_string(pagesDone) +
         " of " + std::to_string(pages) + " pages written";
}

// ", 14 s (18.3 KiB/s)" for `bytes` done in `seconds`.
std::string TimeAndRate(uint64_t bytes, double seconds) {
  // The rate is left out when nothing was done or no time passed, which also avoids dividing by
  // zero.
  std::string text = ", " + SecondsText(seconds);
  if (bytes > 0 && seconds > 0) {
    text += " (" + RateText(static_cast<double>(bytes) / seconds, TPhaseUnit::Bytes) + ")";
  }
  return text;
}

std::string Failed(const std::string& job, const std::string& reason) {
  // An empty reason points the user to the log instead.
  return job + " failed: " + (reason.empty() ? "see the log" : reason);
}

std::string HexBytes(const uint8_t* bytes, size_t n) {
  std::string text;
  // Each byte is formatted with IntToHex at width 2, with single spaces between bytes.
  for (size_t k = 0; k < n; ++k) text += (k > 0 ? " " : "") + text::IntToHex(bytes[k], 2);
  return text;
}

// The expected identification's three bytes as "20 71 15".
std::string ExpectedSpiId(const std::string& idCode) {
  std::string text;
  // Takes pairs of characters and uppercases them: "207115" gives "20 71 15". A trailing unpaired
  // character is dropped.
  for (size_t k = 0; k + 1 < idCode.size(); k += 2) {
    text += (k > 0 ? " " : "") + text::UpperCase(idCode.substr(k, 2));
  }
  return text;
}

// Set when the flash answered the identification with other bytes than its type's.
// A part identified by its own tables has no type to differ from.
std::optional<std::string> SpiIdMismatch(const TSpiSettings& settings, const TSpiResult& result) {
  // There is no mismatch when no identification was read, or when the job identified the part on
  // its own.
  if (!result.Identification || settings.Identify) return std::nullopt;
  // Compares answer bytes 1 to 3 with the expected three; byte 0 is not compared.
  const std::string read = HexBytes(result.Identification->data() + 1, 3);
  const std::string expected = ExpectedSpiId(settings.Flash.IDCode);
  if (read == expected) return std::nullopt;
  return "expected " + expected + " (" + settings.Flash.Name + "), read " + read + "; " +
         kSpiWiringHint;
}

}  // namespace

// Program is the default; the other jobs replace the word.
std::string FlashJobName(const char* flash, TFlashJob job) {
  const char* what = "program";
  switch (job) {
    case TFlashJob::Identify:
      what = "identification";
      break;
    case TFlashJob::Verify:
      what = "verify";
      break;
    case TFlashJob::Read:
      what = "read";
      break;
    case TFlashJob::Program:
      break;
  }
  return std::string(flash) + " " + what;
}

std::string SpiOutcomeText(TFlashJob job, const TSpiSettings& settings, const TSpiResult& result,
                           const std::string& reason, double seconds) {
  const std::string name = FlashJobName("SPI", job);
  // A geometry the job detected takes precedence over the configured page size.
  const uint64_t pageSize =
      result.Geometry ? result.Geometry->PageSize : static_cast<uint64_t>(settings.Flash.PageSize);
  // The ID mismatch is reported before anything else, even a stop.
  if (const std::optional<std::string> mismatch = SpiIdMismatch(settings, result)) {
    return name + " failed: " + *mismatch;
  }
  // Pages done counts skipped pages as well. With 1000 image bytes and 256-byte pages the total is
  // 4 pages.
  if (result.Stopped && job == TFlashJob::Program) {
    return StoppedText(name, settings.StartSector, result.SectorsErased,
                       static_cast<uint64_t>(result.PagesProgrammed + result.PagesSkipped),
                       Units(result.ImageBytes, static_cast<int64_t>(pageSize)));
  }
  // A stop of any other job reports no flash state.
  if (result.Stopped) return name + " stopped by the user";
  // A verify failure is checked before Ok, so its difference count and first address are shown
  // rather than a bare failure.
  if (result.Verify && !result.Verify->Ok) {
    return name + ": verify FAILED, " + std::to_string(result.Verify->Differences) +
           " bytes differ, the first at 0x" + text::IntToHex(result.Verify->FirstDifference, 8);
  }
  if (!result.Ok) return Failed(name, reason);
  switch (job) {
    case TFlashJob::Identify:
      return name + ": " + (result.Part.empty() ? settings.Flash.Name : result.Part) + ", IDCode " +
             HexBytes(result.Identification->data(), 4);
    case TFlashJob::Read:
      return name + ": " + AmountText(result.Data.size(), TPhaseUnit::Bytes) +
             TimeAndRate(result.Data.size(), seconds);
    case TFlashJob::Verify:
      return name + ": " + AmountText(result.ImageBytes, TPhaseUnit::Bytes) + ", OK" +
             TimeAndRate(result.ImageBytes, seconds);
    case TFlashJob::Program:
      break;
  }
  // A Verify result present here passed, since a failed one returned above.
  return name + ": " + AmountText(result.ImageBytes, TPhaseUnit::Bytes) +
         (result.Verify ? ", verify OK" : ", not verified") +
         TimeAndRate(result.ImageBytes, seconds);
}

bool NorJobOk(TFlashJob job, const TNorJobResult& result) {
  switch (job) {
    case TFlashJob::Identify:
      // CFI only matters when the flash answered it: then it must agree.
      return result.Identify.Read && result.Identify.Matches &&
             (!result.Identify.CfiAnswered || result.Identify.CfiAgrees);
    case TFlashJob::Verify:
      return result.Verify.Ok();
    case TFlashJob::Read:
      return result.ReadOk;
    case TFlashJob::Program:
      break;
  }
  return result.Program.Succeeded;
}

std::string NorOutcomeText(TFlashJob job, const TNorSettings& settings, const TNorJobResult& result,
                           bool cancelled, const std::string& reason, double seconds) {
  const std::string name = FlashJobName("NOR", job);
  const std::string expected = result.Flash.DeviceID;
  // A mismatch is reported only when an ID was actually read; a failed read falls through to the
  // general failure.
  if (job == TFlashJob::Identify && result.Identify.Read && !result.Identify.Matches) {
    return name + " failed: expected 0x" + expected + " (" + result.Flash.Name + "), read 0x" +
           text::IntToHex(result.Identify.DeviceID, 8) + "; " + kNorWiringHint;
  }
  const TNorRunResult& program = result.Program;
  if (job == TFlashJob::Program && program.Stopped) {
    constexpr uint64_t kPageBytes = 2 * TNorProgrammer::kPageWords;
    // The image is read as words: an odd last byte fills a word of its own.
    const uint64_t bytes = (program.ImageBytes + 1) / 2 * 2;
    return StoppedText(name, settings.StartSector, program.SectorsErased,
                       static_cast<uint64_t>(program.PagesProgrammed + program.PagesSkipped),
                       Units(bytes, kPageBytes));
  }
  if (job == TFlashJob::Verify && result.Verify.Read && !result.Verify.Ok()) {
    return name + ": FAILED, " + std::to_string(result.Verify.DifferentWords) +
           " words differ, the first at word 0x" + text::IntToHex(result.Verify.FirstDifference, 8);
  }
  // Verified is optional: unset means no verify ran, and false means it failed.
  if (job == TFlashJob::Program && program.Verified && !*program.Verified) {
    return name + ": verify FAILED (see the log)";
  }
  // The cancel flag matters only when the job did not succeed; a job that finished despite a stop
  // request reports success.
  if (!NorJobOk(job, result) && cancelled) return name + " stopped by the user";
  if (!NorJobOk(job, result)) {
    // The system's own line names the expected ID; the one read is in the line before.
    const bool wrongId = reason.find("INVALID DEVICE ID") != std::string::npos;
    return Failed(name, reason) + (wrongId ? std::string("; ") + kNorWiringHint : "");
  }
  switch (job) {
    case TFlashJob::Identify:
      return name + ": " +
             (result.Identify.Part.empty() ? result.Flash.Name : result.Identify.Part) +
             ", device ID 0x" + text::IntToHex(result.Identify.DeviceID, 8);
    case TFlashJob::Read:
      return name + ": " + AmountText(result.ReadBytes, TPhaseUnit::Bytes) +
             TimeAndRate(result.ReadBytes, seconds);
    case TFlashJob::Verify:
      // The NOR verify counts words, so bytes are twice the word count.
      return name + ": " + AmountText(result.Verify.Words * 2, TPhaseUnit::Bytes) + ", OK" +
             TimeAndRate(result.Verify.Words * 2, seconds);
    case TFlashJob::Program:
      break;
  }
  // Verified set here means true, because false returned above.
  return name + ": " + AmountText(program.ImageBytes, TPhaseUnit::Bytes) +
         (program.Verified ? ", verify OK" : ", not verified") +
         TimeAndRate(program.ImageBytes, seconds);
}

std::string CounterOutcomeText(const TCounterSettings& settings, const TCounterResult& result,
                               const std::string& reason, double seconds) {
  const std::string name = "Binary counter";
  // A counter that never ran reports only its failure reason.
  if (!result.Ran) return Failed(name, reason);
  std::string pins;
  // Lists the first `Bits` entries of settings.Ports, which must hold at least that many.
  for (int k = 0; k < settings.Bits; ++k) {
    pins += (k > 0 ? ", " : "") + settings.Ports[static_cast<size_t>(k)];
  }
  std::string text = name + ": " + std::to_string(result.Steps) + " steps on " + pins + ", " +
                     SecondsText(seconds);
  // Failed transfers are appended only when there were any.
  if (result.FailedTransfers > 0) {
    text += ", " + std::to_string(result.FailedTransfers) + " transfers FAILED";
  }
  return text;
}
