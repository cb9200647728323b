#pragma once
// A job's outcome in one line, as the GUI's gauge shows it and pinloom-cli prints it:
// what was done, whether it verified, how long it took; for a job stopped by the user
// what the flash now holds; for a failure its reason (a failed identification names the
// expected and the read ID and the lines to check).

#include <string>

#include "programmers/binary_counter.h"
#include "programmers/nor_programmer.h"
#include "programmers/spi_programmer.h"

enum class TFlashJob;
struct TNorJobResult;
struct TNorSettings;

// "SPI program", "NOR verify", ...
std::string FlashJobName(const char* flash, TFlashJob job);

// `reason`: the job's first error line, for a failure the result does not explain.
std::string SpiOutcomeText(TFlashJob job, const TSpiSettings& settings, const TSpiResult& result,
                           const std::string& reason, double seconds);
// `cancelled`: the user asked the job to stop.
std::string NorOutcomeText(TFlashJob job, const TNorSettings& settings, const TNorJobResult& result,
                           bool cancelled, const std::string& reason, double seconds);
std::string CounterOutcomeText(const TCounterSettings& settings, const TCounterResult& result,
                               const std::string& reason, double seconds);

// Whether the job did all it was asked without a failure or a stop.
bool NorJobOk(TFlashJob job, const TNorJobResult& result);
