#pragma once
// Collects the data records of an image reader into segments: records that continue the
// previous one extend it, every other starts a new run; Finish sorts the runs, refuses
// overlaps (naming both origins) and joins adjacent runs.

#include <cstdint>
#include <string>
#include <vector>

#include "images/flash_image.h"

class TImageRecords {
 public:
  TImageRecords(std::string name, const TImageLimits& limits)
      : name_(std::move(name)), limits_(limits) {}

  // Data at `address` from the record at `origin` ("line 12", "segment 2").
  void Add(uint64_t address, const uint8_t* data, size_t size, const std::string& origin);
  std::vector<TImageSegment> Finish();

  [[noreturn]] void Fail(const std::string& origin, const std::string& what) const;

 private:
  struct TRun {
    TImageSegment Segment;
    std::string Origin;
  };
  std::string name_;
  TImageLimits limits_;
  std::vector<TRun> runs_;
};
