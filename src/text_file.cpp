#include "text_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace morvanel_file {

TextFile::TextFile(std::string path) : path_(std::move(path)) {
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
      std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) {
    fail("cannot write");
  }
  text_.clear();
}

bool TextFile::finish() {
  flush();
  if (file_ != nullptr) {
    // A full disk may only show when the last bytes leave the C library.
    if (std::fclose(file_) != 0) fail("cannot write");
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
