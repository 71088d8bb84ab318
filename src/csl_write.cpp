// CSL-JSON writer over RapidJSON's Writer.
#include "csl_write.h"

#include <rapidjson/writer.h>

namespace morvanel_csl {
namespace {

// An output stream that writes the hexadecimal digits of "\uXXXX" escapes
// in lower case and "</" as "<\/" (so that the text can stand in an HTML
// script element), and everything else as it comes.
class LowerHexStream {
 public:
  typedef char Ch;
  explicit LowerHexStream(std::string& out) : out_(out) {}
  void Put(char c) {
    if (hex_ > 0) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
      hex_--;
    } else if (escape_) {
      escape_ = false;
      if (c == 'u') hex_ = 4;
    } else if (c == '\\') {
      escape_ = true;
    } else if (c == '/' && last_ == '<') {
      out_.push_back('\\');
    }
    out_.push_back(c);
    last_ = c;
  }
  void Flush() {}

 private:
  std::string& out_;
  bool escape_ = false;
  int hex_ = 0;
  char last_ = 0;
};

void write_object(const std::vector<WriteColumn>& columns, std::size_t row,
                  rapidjson::Writer<LowerHexStream>& writer) {
  writer.StartObject();
  for (const auto& col : columns) {
    const auto& v = col.values[row];
    if (!v) continue;
    writer.Key(col.name.data(), static_cast<rapidjson::SizeType>(col.name.size()));
    if (col.raw) {
      writer.RawValue(v->data(), v->size(), rapidjson::kObjectType);
    } else {
      writer.String(v->data(), static_cast<rapidjson::SizeType>(v->size()));
    }
  }
  writer.EndObject();
}

}  // namespace

std::vector<std::string> csl_objects(const std::vector<WriteColumn>& columns, std::int64_t n) {
  std::vector<std::string> out(static_cast<std::size_t>(n));
  for (std::size_t r = 0; r < out.size(); ++r) {
    LowerHexStream stream(out[r]);
    rapidjson::Writer<LowerHexStream> writer(stream);
    write_object(columns, r, writer);
  }
  return out;
}

std::string csl_file(const std::vector<WriteColumn>& columns, std::int64_t n) {
  if (n == 0) return "[]\n";
  std::string out = "[\n";
  LowerHexStream stream(out);
  rapidjson::Writer<LowerHexStream> writer(stream);
  for (std::size_t r = 0; r < static_cast<std::size_t>(n); ++r) {
    if (r > 0) out += ",\n";
    writer.Reset(stream);
    write_object(columns, r, writer);
  }
  out += "\n]\n";
  return out;
}

}  // namespace morvanel_csl
