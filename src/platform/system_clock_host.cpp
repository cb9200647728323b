/*
 * Gives the host a monotonic millisecond tick from the steady clock, truncated to 32 bits so it
 * wraps about every 49.7 days, and the local time of day as "HH:MM:SS".
 */
#include <chrono>
#include <ctime>

#include "platform/host.h"

uint32_t TSystemClockHost::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string TSystemClockHost::TimeOfDayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}
