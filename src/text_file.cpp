/*
 * Buffers text and writes it out in pieces, storing the first I/O failure rather than throwing it.
 * Callers learn of it from ok() or from finish(), which must succeed or the destructor deletes the
 * file.
 */
#include "text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace morvanel_file {

std::int64_t test_write_budget = -1;

namespace {

// fwrite(), or as much of it as the test budget allows.
std::size_t write_some(const char* data, std::size_t size, std::FILE* file) {
  if (test_write_budget < 0) return std::fwrite(data, 1, size, file);
  const auto allowed = static_cast<std::size_t>(
      std::min<std::int64_t>(test_write_budget, static_cast<std::int64_t>(size)));
  test_write_budget -= static_cast<std::int64_t>(allowed);
  const std::size_t written = std::fwrite(data, 1, allowed, file);
  // With a budget of 10 and 16 bytes to write, 10 go out, the budget drops to 0 and the short
  // count signals failure.
  if (written == size) return written;
  errno = ENOSPC;
  return written;
}

}  // namespace

TextFile::TextFile(std::string path) : path_(std::move(path)) {
  // The spare quarter lets an append overshoot kChunk before flush_if_full() runs, without
  // reallocating.
  text_.reserve(kChunk + kChunk / 4);
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) fail("cannot open");
}

TextFile::~TextFile() {
  if (done_) return;
  if (file_ != nullptr) std::fclose(file_);
  std::remove(path_.c_str());
}

void TextFile::fail(const char* what) {
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno);
}

void TextFile::flush() {
  if (file_ != nullptr && error_.empty() && !text_.empty() &&
      write_some(text_.data(), text_.size(), file_) != text_.size()) {
    fail("cannot write");
  }
  // Cleared even after an error, so the buffer cannot keep growing.
  text_.clear();
}

bool TextFile::finish() {
  flush();
  if (file_ != nullptr) {
    // A full disk may only show when the last bytes leave the C library.
    if (std::fclose(file_) != 0) fail("cannot write");
    // Keeps the destructor from closing it twice.
    file_ = nullptr;
  }
  if (!error_.empty()) {
    std::remove(path_.c_str());
    return false;
  }
  done_ = true;
  return true;
}

}  // namespace morvanel_file
