// The SVF reader: statements across lines and comments, hex strings as one word, and
// the texts that are no SVF refused with their line.

#include "svf/svf_reader.h"

#include <gtest/gtest.h>

namespace {

// "KEYWORD word (hex) ... @line" for each statement.
std::string Statements(const std::string& text) {
  TSvfReader reader(TextSource(text));
  std::string out;
  // Next() yields an empty result once the text is used up; a text it refuses throws ESvfError out
  // of this loop, which the refusal test below catches.
  while (auto s = reader.Next()) {
    for (const TSvfWord& w : s->Words) {
      if (w.IsHex) {
        std::string digits;
        // Walks the digits from the highest index down, so the text reads most significant digit
        // first, as SVF writes it; each digit k gathers bits 4k to 4k+3, bit 4k lowest.
        for (size_t k = w.Hex.Count(); k-- > 0;) {
          int v = 0;
          for (int b = 0; b < 4; ++b) v |= w.Hex.Bit(4 * k + b) << b;
          digits += "0123456789ABCDEF"[v];
        }
        out += "(" + digits + ") ";
      } else {
        out += w.Text + " ";
      }
    }
    out += "@" + std::to_string(s->Line) + "; ";
  }
  return out;
}

TEST(SvfReader, StatementsSpanLinesAroundComments) {
  struct TCase {
    const char* Text;
    const char* Statements;
  } cases[] = {
      {"SIR 8 TDI (a5);", "SIR 8 TDI (A5) @1; "},
      {"sir 8\n  tdi(A5) ;\n", "SIR 8 TDI (A5) @1; "},
      {"! a comment; SDR 1;\n// another\nSDR 16 TDI (12\n34) // end\n;", "SDR 16 TDI (1234) @3; "},
      {"\n\nSTATE RESET;STATE IDLE;;", "STATE RESET @3; STATE IDLE @3; "},
      {"SDR 8 TDI(0)TDO( F f );", "SDR 8 TDI (0) TDO (FF) @1; "},
      {"RUNTEST 1.0E-3 SEC;\r\n", "RUNTEST 1.0E-3 SEC @1; "},
      {"", ""},
      {"! only a comment", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Statements(c.Text), c.Statements) << c.Text;
}

TEST(SvfReader, WhatIsNoSvfIsRefusedWithItsLine) {
  using namespace std::string_literals;
  struct TCase {
    std::string Text;
    uint64_t Line;
    const char* Message;
  } cases[] = {
      {"SIR 8 TDI (a5);\nSDR 8 TDI (00)", 2, "ends inside a statement"},
      {"SDR 8 TDI (00\n", 2, "ends inside a hex string"},
      {"SDR 8 TDI (0x00);", 1, "'x' in a hex string"},
      {"SDR 8\nTDI (0\x01);", 2, "byte 0x01 in a hex string"},
      {"\x7f\x45LF;", 1, "byte 0x7F: no SVF text"},
      {"SDR 8 TDI (00);\n\n\0\0"s, 3, "byte 0x00"},
      {"(00) SDR;", 1, "starts with a hex string"},
  };
  for (const TCase& c : cases) {
    try {
      Statements(c.Text);
      // Reached only when nothing was thrown; ADD_FAILURE lets the loop go on to the remaining
      // cases.
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const ESvfError& e) {
      EXPECT_EQ(e.Line(), c.Line) << c.Text;
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST(SvfReader, AStatementWithoutEndIsRefusedBeforeItFillsTheMemory) {
  // Words without a ";": refused at the word limit, not read to the end.
  std::string text;
  // Counting k from 0 through kMaxWords gives kMaxWords + 1 words, one past the limit, and none
  // ends in ';'.
  for (size_t k = 0; k <= TSvfReader::kMaxWords; ++k) text += "IDLE ";
  EXPECT_THROW(Statements(text), ESvfError);
  // One word a single character longer than the word length limit.
  EXPECT_THROW(Statements("SDR " + std::string(TSvfReader::kMaxWordLength + 1, '1') + ";"),
               ESvfError);
}

}  // namespace
