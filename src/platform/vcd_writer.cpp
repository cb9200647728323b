/*
 * Writes a VCD file as time runs. The constructor writes the declarations and the initial values.
 * Each Change adds a time stamp when time has advanced, plus a value-and-code line. The buffer
 * goes to disk once it passes about 256 KiB. Write failures are kept in error_ instead of thrown;
 * only the constructor and Flush throw them.
 */
#include "platform/vcd_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/pinloom_error.h"

namespace {

// Written in pieces of about this size.
constexpr size_t kBufferBytes = 256 * 1024;

}  // namespace

TVcdWriter::TVcdWriter(const std::string& path, const std::vector<TVar>& vars,
                       const std::vector<bool>& initial, uint64_t time)
    : TVcdWriter(
          path, THeader{}, vars,
          [&initial] {
            std::string values;
            for (const bool level : initial) values += level ? '1' : '0';
            return values;
          }(),
          time) {}

TVcdWriter::TVcdWriter(const std::string& path, const THeader& header,
                       const std::vector<TVar>& vars, const std::string& initial, uint64_t time)
    : path_(path), time_(time) {
  struct stat st {};
  // An existing path that is not a regular file, such as a FIFO or a directory, is refused before
  // it is opened for writing.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EPinloomError("the waveform file is not a regular file: " + path);
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr)
    throw EPinloomError("cannot write the waveform file " + path + ": " + std::strerror(errno));
  // The extra room lets the line that crosses the threshold be appended without reallocating.
  buffer_.reserve(kBufferBytes + 4096);
  buffer_ += "$version " + header.Version + " $end\n";
  if (!header.Comment.empty()) buffer_ += "$comment " + header.Comment + " $end\n";
  buffer_ += "$timescale " + header.Timescale + " $end\n$scope module " + header.Top + " $end\n";
  std::string scope;
  for (const TVar& v : vars) {
    // Each change of Scope closes the open scope and opens a new one. Vars of one scope must
    // therefore be adjacent, or that scope is declared twice.
    if (v.Scope != scope) {
      if (!scope.empty()) buffer_ += "$upscope $end\n";
      buffer_ += "$scope module " + v.Scope + " $end\n";
      scope = v.Scope;
    }
    buffer_ += "$var wire 1 ";
    AppendCode(v.Signal);
    buffer_ += " " + v.Name + " $end\n";
  }
  if (!scope.empty()) buffer_ += "$upscope $end\n";
  buffer_ += "$upscope $end\n$enddefinitions $end\n#" + std::to_string(time) + "\n$dumpvars\n";
  // Signal s gets initial[s] and the code of s. The stamp before $dumpvars is already in time_, so
  // a first Change at the same time writes no second stamp.
  for (uint32_t s = 0; s < initial.size(); ++s) {
    buffer_ += initial[s];
    AppendCode(s);
    buffer_ += '\n';
  }
  buffer_ += "$end\n";
  WriteOut();
  if (!error_.empty()) {
    std::fclose(file_);
    throw EPinloomError(error_);
  }
}

TVcdWriter::~TVcdWriter() {
  WriteOut();
  std::fclose(file_);
}

void TVcdWriter::AppendCode(uint32_t signal) {
  // Identifier codes: base 94 in the printable characters '!' ... '~'.
  do {
    // Least significant digit first: signal 0 is "!", 93 is "~", and 94 is "!" followed by '"'.
    buffer_ += static_cast<char>('!' + signal % 94);
    signal /= 94;
  } while (signal != 0);
}

void TVcdWriter::Stamp(uint64_t time) {
  // An equal or earlier time writes nothing, which is how an earlier Change counts as the last
  // time. The 24 bytes hold '#', up to 20 digits and the newline.
  if (time <= time_) return;
  time_ = time;
  char text[24] = {'#'};
  char* end = std::to_chars(text + 1, text + sizeof text, time).ptr;
  *end++ = '\n';
  buffer_.append(text, end);
}

void TVcdWriter::Change(uint64_t time, uint32_t signal, char value) {
  Stamp(time);
  buffer_ += value;
  AppendCode(signal);
  buffer_ += '\n';
  if (buffer_.size() >= kBufferBytes) WriteOut();
}

void TVcdWriter::Comment(const std::string& text) {
  buffer_ += "$comment " + text + " $end\n";
}

void TVcdWriter::WriteOut() {
  // After the first failure, later buffers are dropped unwritten, so error_ keeps that first
  // message.
  if (error_.empty() && !buffer_.empty() &&
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
    error_ = "cannot write the waveform file " + path_ + ": " + std::strerror(errno);
  buffer_.clear();
}

void TVcdWriter::Flush(uint64_t time) {
  Stamp(time);
  WriteOut();
  if (error_.empty() && std::fflush(file_) != 0)
    error_ = "cannot write the waveform file " + path_ + ": " + std::strerror(errno);
  // The error stays set, so every later Flush throws it again. The destructor only writes and
  // closes; it never throws.
  if (!error_.empty()) throw EPinloomError(error_);
}
