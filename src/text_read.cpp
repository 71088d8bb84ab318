// Text files read whole, without R, when their bytes need nothing done.
#include "text_read.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bytes.h"

namespace morvanel_file {

bool is_valid_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time: most of an export is ASCII.
    while (i + 8 <= n) {
      unsigned long long word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const morvanel_bytes::Utf8Char c = morvanel_bytes::decode_utf8(bytes, i);
    if (c.cp == morvanel_bytes::kInvalidCodePoint) return false;
    i += c.len;
  }
  return true;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole of the regular file at `path` into `out`; false when it cannot
// be read. Anything else (a pipe, a device) is left unopened: what is read
// from a pipe cannot be read again by the long way.
bool read_all(const std::string& path, std::string& out) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  out.clear();
  // The size first, so that a regular file is read in one piece; whatever
  // else (a pipe, a file still growing) is read on to its end.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size > 0) out.resize(static_cast<std::size_t>(size));
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  }
  std::size_t have = std::fread(&out[0], 1, out.size(), file.get());
  out.resize(have);
  char buf[1 << 16];
  while ((have = std::fread(buf, 1, sizeof buf, file.get())) > 0) out.append(buf, have);
  return std::ferror(file.get()) == 0;
}

}  // namespace

bool read_plain_text(const std::string& path, std::string& out) {
  const bool plain = read_all(path, out) && out.size() >= 2 &&
                     !(out[0] == '\xFF' && out[1] == '\xFE') &&
                     !(out[0] == '\xFE' && out[1] == '\xFF') &&
                     std::memchr(out.data(), '\0', out.size()) == nullptr &&
                     std::memchr(out.data(), '\r', out.size()) == nullptr && is_valid_utf8(out);
  if (!plain) {
    std::string().swap(out);
    return false;
  }
  if (out.back() == '\n') out.pop_back();
  return true;
}

}  // namespace morvanel_file
