#pragma once
// Runs a connection test: enters EXTEST safely, applies the plan's vectors to the whole
// chain in one batch, puts the pins back where entry found them, and diagnoses what the
// receivers captured.
//
//   const TConnRun run = RunConnectionTest(board, plan, chain);
//   if (!run.Completed) ... run.Error ...   // no verdict on any net
//   run.Diagnosis.Passed() ...

#include <string>

#include "conntest/board_model.h"
#include "conntest/diagnosis.h"
#include "conntest/extest_chain.h"
#include "conntest/patterns.h"

struct TConnRun {
  // Every vector was applied and captured. When false, Diagnosis is empty and Error
  // says why: no net has a verdict.
  bool Completed = false;
  std::string Error;
  TDiagnosis Diagnosis;
  bool Passed() const { return Completed && Diagnosis.Passed(); }
};

// The load of each vector: the plan's cells, and what entry preloaded where the plan
// keeps a cell (-1).
std::vector<TChainCells> VectorLoads(const TTestPlan& plan, const TChainCells& preload);

TConnRun RunConnectionTest(const TConnBoard& board, const TTestPlan& plan, TExtestChain& chain);
