// A file written in large pieces from a growing text buffer, without R.
#ifndef MORVANEL_TEXT_FILE_H
#define MORVANEL_TEXT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace morvanel_file {

// For the tests: when 0 or more, the files written take that many bytes in
// all and then fail as on a full disk; negative (the default), no limit.
extern std::int64_t test_write_budget;

// Text is appended to text() and handed to the file whenever a megabyte
// has gathered, so a large file never sits whole in memory. A file that is
// not finished (an error, an exception while the text is made) is removed
// when the object goes, so no partial file is left at `path`.
class TextFile {
 public:
  explicit TextFile(std::string path);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Where the next bytes of the file go.
  std::string& text() { return text_; }
  // Writes out the buffer once it holds enough to be worth a call.
  void flush_if_full() {
    if (text_.size() >= kChunk) flush();
  }
  // Writes the rest and closes the file; false when any step failed, the
  // reason then in error() and the file removed.
  bool finish();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void flush();
  void fail(const char* what);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string text_;
  std::string error_;
  bool done_ = false;
};

}  // namespace morvanel_file

#endif
