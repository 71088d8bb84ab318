#include "latex_core.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bytes.h"

namespace morvanel_latex {

namespace {

using morvanel_bytes::append_utf8;
using morvanel_bytes::is_digit;
using morvanel_bytes::is_letter;
using morvanel_bytes::is_ws;

// Length of the UTF-8 sequence that starts with byte b (1 for a stray
// continuation byte, so malformed text still moves forward).
inline std::size_t utf8_len(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// Canonical compositions (Unicode NFC) of the ASCII letters with the
// combining marks the accent commands give: {base, mark, composed}, sorted.
struct Composition {
  std::uint16_t base, mark, composed;
};
constexpr Composition kCompositions[] = {
    {0x41, 0x300, 0x00C0}, {0x41, 0x301, 0x00C1}, {0x41, 0x302, 0x00C2}, {0x41, 0x303, 0x00C3},
    {0x41, 0x304, 0x0100}, {0x41, 0x306, 0x0102}, {0x41, 0x307, 0x0226}, {0x41, 0x308, 0x00C4},
    {0x41, 0x30A, 0x00C5}, {0x41, 0x30C, 0x01CD}, {0x41, 0x323, 0x1EA0}, {0x41, 0x328, 0x0104},
    {0x42, 0x307, 0x1E02}, {0x42, 0x323, 0x1E04}, {0x42, 0x331, 0x1E06}, {0x43, 0x301, 0x0106},
    {0x43, 0x302, 0x0108}, {0x43, 0x307, 0x010A}, {0x43, 0x30C, 0x010C}, {0x43, 0x327, 0x00C7},
    {0x44, 0x307, 0x1E0A}, {0x44, 0x30C, 0x010E}, {0x44, 0x323, 0x1E0C}, {0x44, 0x327, 0x1E10},
    {0x44, 0x331, 0x1E0E}, {0x45, 0x300, 0x00C8}, {0x45, 0x301, 0x00C9}, {0x45, 0x302, 0x00CA},
    {0x45, 0x303, 0x1EBC}, {0x45, 0x304, 0x0112}, {0x45, 0x306, 0x0114}, {0x45, 0x307, 0x0116},
    {0x45, 0x308, 0x00CB}, {0x45, 0x30C, 0x011A}, {0x45, 0x323, 0x1EB8}, {0x45, 0x327, 0x0228},
    {0x45, 0x328, 0x0118}, {0x46, 0x307, 0x1E1E}, {0x47, 0x301, 0x01F4}, {0x47, 0x302, 0x011C},
    {0x47, 0x304, 0x1E20}, {0x47, 0x306, 0x011E}, {0x47, 0x307, 0x0120}, {0x47, 0x30C, 0x01E6},
    {0x47, 0x327, 0x0122}, {0x48, 0x302, 0x0124}, {0x48, 0x307, 0x1E22}, {0x48, 0x308, 0x1E26},
    {0x48, 0x30C, 0x021E}, {0x48, 0x323, 0x1E24}, {0x48, 0x327, 0x1E28}, {0x49, 0x300, 0x00CC},
    {0x49, 0x301, 0x00CD}, {0x49, 0x302, 0x00CE}, {0x49, 0x303, 0x0128}, {0x49, 0x304, 0x012A},
    {0x49, 0x306, 0x012C}, {0x49, 0x307, 0x0130}, {0x49, 0x308, 0x00CF}, {0x49, 0x30C, 0x01CF},
    {0x49, 0x323, 0x1ECA}, {0x49, 0x328, 0x012E}, {0x4A, 0x302, 0x0134}, {0x4B, 0x301, 0x1E30},
    {0x4B, 0x30C, 0x01E8}, {0x4B, 0x323, 0x1E32}, {0x4B, 0x327, 0x0136}, {0x4B, 0x331, 0x1E34},
    {0x4C, 0x301, 0x0139}, {0x4C, 0x30C, 0x013D}, {0x4C, 0x323, 0x1E36}, {0x4C, 0x327, 0x013B},
    {0x4C, 0x331, 0x1E3A}, {0x4D, 0x301, 0x1E3E}, {0x4D, 0x307, 0x1E40}, {0x4D, 0x323, 0x1E42},
    {0x4E, 0x300, 0x01F8}, {0x4E, 0x301, 0x0143}, {0x4E, 0x303, 0x00D1}, {0x4E, 0x307, 0x1E44},
    {0x4E, 0x30C, 0x0147}, {0x4E, 0x323, 0x1E46}, {0x4E, 0x327, 0x0145}, {0x4E, 0x331, 0x1E48},
    {0x4F, 0x300, 0x00D2}, {0x4F, 0x301, 0x00D3}, {0x4F, 0x302, 0x00D4}, {0x4F, 0x303, 0x00D5},
    {0x4F, 0x304, 0x014C}, {0x4F, 0x306, 0x014E}, {0x4F, 0x307, 0x022E}, {0x4F, 0x308, 0x00D6},
    {0x4F, 0x30B, 0x0150}, {0x4F, 0x30C, 0x01D1}, {0x4F, 0x323, 0x1ECC}, {0x4F, 0x328, 0x01EA},
    {0x50, 0x301, 0x1E54}, {0x50, 0x307, 0x1E56}, {0x52, 0x301, 0x0154}, {0x52, 0x307, 0x1E58},
    {0x52, 0x30C, 0x0158}, {0x52, 0x323, 0x1E5A}, {0x52, 0x327, 0x0156}, {0x52, 0x331, 0x1E5E},
    {0x53, 0x301, 0x015A}, {0x53, 0x302, 0x015C}, {0x53, 0x307, 0x1E60}, {0x53, 0x30C, 0x0160},
    {0x53, 0x323, 0x1E62}, {0x53, 0x327, 0x015E}, {0x54, 0x307, 0x1E6A}, {0x54, 0x30C, 0x0164},
    {0x54, 0x323, 0x1E6C}, {0x54, 0x327, 0x0162}, {0x54, 0x331, 0x1E6E}, {0x55, 0x300, 0x00D9},
    {0x55, 0x301, 0x00DA}, {0x55, 0x302, 0x00DB}, {0x55, 0x303, 0x0168}, {0x55, 0x304, 0x016A},
    {0x55, 0x306, 0x016C}, {0x55, 0x308, 0x00DC}, {0x55, 0x30A, 0x016E}, {0x55, 0x30B, 0x0170},
    {0x55, 0x30C, 0x01D3}, {0x55, 0x323, 0x1EE4}, {0x55, 0x328, 0x0172}, {0x56, 0x303, 0x1E7C},
    {0x56, 0x323, 0x1E7E}, {0x57, 0x300, 0x1E80}, {0x57, 0x301, 0x1E82}, {0x57, 0x302, 0x0174},
    {0x57, 0x307, 0x1E86}, {0x57, 0x308, 0x1E84}, {0x57, 0x323, 0x1E88}, {0x58, 0x307, 0x1E8A},
    {0x58, 0x308, 0x1E8C}, {0x59, 0x300, 0x1EF2}, {0x59, 0x301, 0x00DD}, {0x59, 0x302, 0x0176},
    {0x59, 0x303, 0x1EF8}, {0x59, 0x304, 0x0232}, {0x59, 0x307, 0x1E8E}, {0x59, 0x308, 0x0178},
    {0x59, 0x323, 0x1EF4}, {0x5A, 0x301, 0x0179}, {0x5A, 0x302, 0x1E90}, {0x5A, 0x307, 0x017B},
    {0x5A, 0x30C, 0x017D}, {0x5A, 0x323, 0x1E92}, {0x5A, 0x331, 0x1E94}, {0x61, 0x300, 0x00E0},
    {0x61, 0x301, 0x00E1}, {0x61, 0x302, 0x00E2}, {0x61, 0x303, 0x00E3}, {0x61, 0x304, 0x0101},
    {0x61, 0x306, 0x0103}, {0x61, 0x307, 0x0227}, {0x61, 0x308, 0x00E4}, {0x61, 0x30A, 0x00E5},
    {0x61, 0x30C, 0x01CE}, {0x61, 0x323, 0x1EA1}, {0x61, 0x328, 0x0105}, {0x62, 0x307, 0x1E03},
    {0x62, 0x323, 0x1E05}, {0x62, 0x331, 0x1E07}, {0x63, 0x301, 0x0107}, {0x63, 0x302, 0x0109},
    {0x63, 0x307, 0x010B}, {0x63, 0x30C, 0x010D}, {0x63, 0x327, 0x00E7}, {0x64, 0x307, 0x1E0B},
    {0x64, 0x30C, 0x010F}, {0x64, 0x323, 0x1E0D}, {0x64, 0x327, 0x1E11}, {0x64, 0x331, 0x1E0F},
    {0x65, 0x300, 0x00E8}, {0x65, 0x301, 0x00E9}, {0x65, 0x302, 0x00EA}, {0x65, 0x303, 0x1EBD},
    {0x65, 0x304, 0x0113}, {0x65, 0x306, 0x0115}, {0x65, 0x307, 0x0117}, {0x65, 0x308, 0x00EB},
    {0x65, 0x30C, 0x011B}, {0x65, 0x323, 0x1EB9}, {0x65, 0x327, 0x0229}, {0x65, 0x328, 0x0119},
    {0x66, 0x307, 0x1E1F}, {0x67, 0x301, 0x01F5}, {0x67, 0x302, 0x011D}, {0x67, 0x304, 0x1E21},
    {0x67, 0x306, 0x011F}, {0x67, 0x307, 0x0121}, {0x67, 0x30C, 0x01E7}, {0x67, 0x327, 0x0123},
    {0x68, 0x302, 0x0125}, {0x68, 0x307, 0x1E23}, {0x68, 0x308, 0x1E27}, {0x68, 0x30C, 0x021F},
    {0x68, 0x323, 0x1E25}, {0x68, 0x327, 0x1E29}, {0x68, 0x331, 0x1E96}, {0x69, 0x300, 0x00EC},
    {0x69, 0x301, 0x00ED}, {0x69, 0x302, 0x00EE}, {0x69, 0x303, 0x0129}, {0x69, 0x304, 0x012B},
    {0x69, 0x306, 0x012D}, {0x69, 0x308, 0x00EF}, {0x69, 0x30C, 0x01D0}, {0x69, 0x323, 0x1ECB},
    {0x69, 0x328, 0x012F}, {0x6A, 0x302, 0x0135}, {0x6A, 0x30C, 0x01F0}, {0x6B, 0x301, 0x1E31},
    {0x6B, 0x30C, 0x01E9}, {0x6B, 0x323, 0x1E33}, {0x6B, 0x327, 0x0137}, {0x6B, 0x331, 0x1E35},
    {0x6C, 0x301, 0x013A}, {0x6C, 0x30C, 0x013E}, {0x6C, 0x323, 0x1E37}, {0x6C, 0x327, 0x013C},
    {0x6C, 0x331, 0x1E3B}, {0x6D, 0x301, 0x1E3F}, {0x6D, 0x307, 0x1E41}, {0x6D, 0x323, 0x1E43},
    {0x6E, 0x300, 0x01F9}, {0x6E, 0x301, 0x0144}, {0x6E, 0x303, 0x00F1}, {0x6E, 0x307, 0x1E45},
    {0x6E, 0x30C, 0x0148}, {0x6E, 0x323, 0x1E47}, {0x6E, 0x327, 0x0146}, {0x6E, 0x331, 0x1E49},
    {0x6F, 0x300, 0x00F2}, {0x6F, 0x301, 0x00F3}, {0x6F, 0x302, 0x00F4}, {0x6F, 0x303, 0x00F5},
    {0x6F, 0x304, 0x014D}, {0x6F, 0x306, 0x014F}, {0x6F, 0x307, 0x022F}, {0x6F, 0x308, 0x00F6},
    {0x6F, 0x30B, 0x0151}, {0x6F, 0x30C, 0x01D2}, {0x6F, 0x323, 0x1ECD}, {0x6F, 0x328, 0x01EB},
    {0x70, 0x301, 0x1E55}, {0x70, 0x307, 0x1E57}, {0x72, 0x301, 0x0155}, {0x72, 0x307, 0x1E59},
    {0x72, 0x30C, 0x0159}, {0x72, 0x323, 0x1E5B}, {0x72, 0x327, 0x0157}, {0x72, 0x331, 0x1E5F},
    {0x73, 0x301, 0x015B}, {0x73, 0x302, 0x015D}, {0x73, 0x307, 0x1E61}, {0x73, 0x30C, 0x0161},
    {0x73, 0x323, 0x1E63}, {0x73, 0x327, 0x015F}, {0x74, 0x307, 0x1E6B}, {0x74, 0x308, 0x1E97},
    {0x74, 0x30C, 0x0165}, {0x74, 0x323, 0x1E6D}, {0x74, 0x327, 0x0163}, {0x74, 0x331, 0x1E6F},
    {0x75, 0x300, 0x00F9}, {0x75, 0x301, 0x00FA}, {0x75, 0x302, 0x00FB}, {0x75, 0x303, 0x0169},
    {0x75, 0x304, 0x016B}, {0x75, 0x306, 0x016D}, {0x75, 0x308, 0x00FC}, {0x75, 0x30A, 0x016F},
    {0x75, 0x30B, 0x0171}, {0x75, 0x30C, 0x01D4}, {0x75, 0x323, 0x1EE5}, {0x75, 0x328, 0x0173},
    {0x76, 0x303, 0x1E7D}, {0x76, 0x323, 0x1E7F}, {0x77, 0x300, 0x1E81}, {0x77, 0x301, 0x1E83},
    {0x77, 0x302, 0x0175}, {0x77, 0x307, 0x1E87}, {0x77, 0x308, 0x1E85}, {0x77, 0x30A, 0x1E98},
    {0x77, 0x323, 0x1E89}, {0x78, 0x307, 0x1E8B}, {0x78, 0x308, 0x1E8D}, {0x79, 0x300, 0x1EF3},
    {0x79, 0x301, 0x00FD}, {0x79, 0x302, 0x0177}, {0x79, 0x303, 0x1EF9}, {0x79, 0x304, 0x0233},
    {0x79, 0x307, 0x1E8F}, {0x79, 0x308, 0x00FF}, {0x79, 0x30A, 0x1E99}, {0x79, 0x323, 0x1EF5},
    {0x7A, 0x301, 0x017A}, {0x7A, 0x302, 0x1E91}, {0x7A, 0x307, 0x017C}, {0x7A, 0x30C, 0x017E},
    {0x7A, 0x323, 0x1E93}, {0x7A, 0x331, 0x1E95},
};

std::uint32_t compose(std::uint32_t base, std::uint32_t mark) {
  if (base > 0x7F) return 0;
  const auto* end = std::end(kCompositions);
  const auto* it = std::lower_bound(std::begin(kCompositions), end, Composition{0, 0, 0},
                                    [&](const Composition& c, const Composition&) {
                                      return c.base < base || (c.base == base && c.mark < mark);
                                    });
  if (it != end && it->base == base && it->mark == mark) return it->composed;
  return 0;
}

enum class Kind : std::uint8_t {
  letter,    // a character; eats the spaces after it, as TeX does
  symbol,    // text that keeps the space after it (symbols, Greek, logos)
  function,  // a math function name: "log n", never "logn"
  accent,    // a combining mark on the next character
  nothing,   // fonts, boxes, \relax: gives nothing, its argument passes
  space,     // a space of some width
  superscript,
  subscript,
  drop_arg,  // its argument is dropped (\noopsort{1973b})
  verbatim,  // its argument is copied as written (\url, \path|...|)
  href,      // the first argument goes, the second passes
  dimen,     // a dimension follows and goes (\kern-.03em)
  char_code  // \char92, \char'134, \char"5C
};

struct Command {
  Kind kind;
  const char* text;  // UTF-8; for an accent, its form on an empty argument
  std::uint32_t mark = 0;
};

struct CommandRow {
  const char* name;
  Command cmd;
};

const std::unordered_map<std::string_view, Command>& commands() {
  static const std::unordered_map<std::string_view, Command> table = [] {
    static const CommandRow rows[] = {
        // Letters.
        {"ss", {Kind::letter, "\u00DF"}},
        {"o", {Kind::letter, "\u00F8"}},
        {"O", {Kind::letter, "\u00D8"}},
        {"aa", {Kind::letter, "\u00E5"}},
        {"AA", {Kind::letter, "\u00C5"}},
        {"ae", {Kind::letter, "\u00E6"}},
        {"AE", {Kind::letter, "\u00C6"}},
        {"oe", {Kind::letter, "\u0153"}},
        {"OE", {Kind::letter, "\u0152"}},
        {"l", {Kind::letter, "\u0142"}},
        {"L", {Kind::letter, "\u0141"}},
        {"i", {Kind::letter, "\u0131"}},
        {"j", {Kind::letter, "\u0237"}},
        {"dh", {Kind::letter, "\u00F0"}},
        {"DH", {Kind::letter, "\u00D0"}},
        {"th", {Kind::letter, "\u00FE"}},
        {"TH", {Kind::letter, "\u00DE"}},
        {"dj", {Kind::letter, "\u0111"}},
        {"DJ", {Kind::letter, "\u0110"}},
        {"ng", {Kind::letter, "\u014B"}},
        {"NG", {Kind::letter, "\u014A"}},
        {"SS", {Kind::letter, "SS"}},
        // Text symbols.
        {"textendash", {Kind::symbol, "\u2013"}},
        {"textemdash", {Kind::symbol, "\u2014"}},
        {"Dash", {Kind::symbol, "\u2014"}},
        {"dash", {Kind::symbol, "\u2014"}},
        {"textquoteright", {Kind::symbol, "\u2019"}},
        {"textquoteleft", {Kind::symbol, "\u2018"}},
        {"textquotedblleft", {Kind::symbol, "\u201C"}},
        {"textquotedblright", {Kind::symbol, "\u201D"}},
        {"textquotedbl", {Kind::symbol, "\""}},
        {"textquotesingle", {Kind::symbol, "'"}},
        {"quotedblbase", {Kind::symbol, "\u201E"}},
        {"quotesinglbase", {Kind::symbol, "\u201A"}},
        {"guillemotleft", {Kind::symbol, "\u00AB"}},
        {"guillemotright", {Kind::symbol, "\u00BB"}},
        {"guillemetleft", {Kind::symbol, "\u00AB"}},
        {"guillemetright", {Kind::symbol, "\u00BB"}},
        {"guilsinglleft", {Kind::symbol, "\u2039"}},
        {"guilsinglright", {Kind::symbol, "\u203A"}},
        {"textbackslash", {Kind::symbol, "\\"}},
        {"bs", {Kind::symbol, "\\"}},
        {"textasciitilde", {Kind::symbol, "~"}},
        {"textasciicircum", {Kind::symbol, "^"}},
        {"textunderscore", {Kind::symbol, "_"}},
        {"textbar", {Kind::symbol, "|"}},
        {"textless", {Kind::symbol, "<"}},
        {"textgreater", {Kind::symbol, ">"}},
        {"textdollar", {Kind::symbol, "$"}},
        {"textbraceleft", {Kind::symbol, "{"}},
        {"textbraceright", {Kind::symbol, "}"}},
        {"textsterling", {Kind::symbol, "\u00A3"}},
        {"pounds", {Kind::symbol, "\u00A3"}},
        {"euro", {Kind::symbol, "\u20AC"}},
        {"texteuro", {Kind::symbol, "\u20AC"}},
        {"textyen", {Kind::symbol, "\u00A5"}},
        {"textcent", {Kind::symbol, "\u00A2"}},
        {"copyright", {Kind::symbol, "\u00A9"}},
        {"textcopyright", {Kind::symbol, "\u00A9"}},
        {"textregistered", {Kind::symbol, "\u00AE"}},
        {"texttrademark", {Kind::symbol, "\u2122"}},
        {"textdegree", {Kind::symbol, "\u00B0"}},
        {"degree", {Kind::symbol, "\u00B0"}},
        {"deg", {Kind::symbol, "\u00B0"}},
        {"S", {Kind::symbol, "\u00A7"}},
        {"textsection", {Kind::symbol, "\u00A7"}},
        {"P", {Kind::symbol, "\u00B6"}},
        {"textparagraph", {Kind::symbol, "\u00B6"}},
        {"dag", {Kind::symbol, "\u2020"}},
        {"dagger", {Kind::symbol, "\u2020"}},
        {"textdagger", {Kind::symbol, "\u2020"}},
        {"ddag", {Kind::symbol, "\u2021"}},
        {"ddagger", {Kind::symbol, "\u2021"}},
        {"textdaggerdbl", {Kind::symbol, "\u2021"}},
        {"textbullet", {Kind::symbol, "\u2022"}},
        {"ldots", {Kind::symbol, "\u2026"}},
        {"dots", {Kind::symbol, "\u2026"}},
        {"textellipsis", {Kind::symbol, "\u2026"}},
        {"cdots", {Kind::symbol, "\u22EF"}},
        {"vdots", {Kind::symbol, "\u22EE"}},
        {"slash", {Kind::symbol, "/"}},
        {"textperiodcentered", {Kind::symbol, "\u00B7"}},
        {"textexclamdown", {Kind::symbol, "\u00A1"}},
        {"textquestiondown", {Kind::symbol, "\u00BF"}},
        {"textordfeminine", {Kind::symbol, "\u00AA"}},
        {"textordmasculine", {Kind::symbol, "\u00BA"}},
        {"textonehalf", {Kind::symbol, "\u00BD"}},
        {"textonequarter", {Kind::symbol, "\u00BC"}},
        {"textthreequarters", {Kind::symbol, "\u00BE"}},
        {"textmu", {Kind::symbol, "\u00B5"}},
        {"textperthousand", {Kind::symbol, "\u2030"}},
        {"textrightarrow", {Kind::symbol, "\u2192"}},
        {"textleftarrow", {Kind::symbol, "\u2190"}},
        {"textminus", {Kind::symbol, "\u2212"}},
        {"texttimes", {Kind::symbol, "\u00D7"}},
        {"textpm", {Kind::symbol, "\u00B1"}},
        {"textdiv", {Kind::symbol, "\u00F7"}},
        {"checkmark", {Kind::symbol, "\u2713"}},
        {"textasteriskcentered", {Kind::symbol, "*"}},
        {"textnumero", {Kind::symbol, "\u2116"}},
        {"textvisiblespace", {Kind::symbol, "\u2423"}},
        // Logos of the TeX world.
        {"TeX", {Kind::symbol, "TeX"}},
        {"LaTeX", {Kind::symbol, "LaTeX"}},
        {"LaTeXe", {Kind::symbol, "LaTeX2\u03B5"}},
        {"BibTeX", {Kind::symbol, "BibTeX"}},
        {"AmSTeX", {Kind::symbol, "AMS-TeX"}},
        {"AMSTeX", {Kind::symbol, "AMS-TeX"}},
        {"AmSLaTeX", {Kind::symbol, "AMS-LaTeX"}},
        {"AmS", {Kind::symbol, "AMS"}},
        {"AMS", {Kind::symbol, "AMS"}},
        {"MF", {Kind::symbol, "Metafont"}},
        {"METAFONT", {Kind::symbol, "METAFONT"}},
        {"MP", {Kind::symbol, "MetaPost"}},
        {"METAPOST", {Kind::symbol, "METAPOST"}},
        {"ConTeXt", {Kind::symbol, "ConTeXt"}},
        {"XeTeX", {Kind::symbol, "XeTeX"}},
        {"XeLaTeX", {Kind::symbol, "XeLaTeX"}},
        {"LuaTeX", {Kind::symbol, "LuaTeX"}},
        {"LuaLaTeX", {Kind::symbol, "LuaLaTeX"}},
        {"pdfTeX", {Kind::symbol, "pdfTeX"}},
        {"pdfLaTeX", {Kind::symbol, "pdfLaTeX"}},
        {"eTeX", {Kind::symbol, "\u03B5-TeX"}},
        {"PiCTeX", {Kind::symbol, "PiCTeX"}},
        {"SliTeX", {Kind::symbol, "SliTeX"}},
        {"LyX", {Kind::symbol, "LyX"}},
        {"TikZ", {Kind::symbol, "TikZ"}},
        // Greek.
        {"alpha", {Kind::symbol, "\u03B1"}},
        {"beta", {Kind::symbol, "\u03B2"}},
        {"gamma", {Kind::symbol, "\u03B3"}},
        {"delta", {Kind::symbol, "\u03B4"}},
        {"epsilon", {Kind::symbol, "\u03B5"}},
        {"varepsilon", {Kind::symbol, "\u03B5"}},
        {"zeta", {Kind::symbol, "\u03B6"}},
        {"eta", {Kind::symbol, "\u03B7"}},
        {"theta", {Kind::symbol, "\u03B8"}},
        {"vartheta", {Kind::symbol, "\u03D1"}},
        {"iota", {Kind::symbol, "\u03B9"}},
        {"kappa", {Kind::symbol, "\u03BA"}},
        {"lambda", {Kind::symbol, "\u03BB"}},
        {"mu", {Kind::symbol, "\u03BC"}},
        {"nu", {Kind::symbol, "\u03BD"}},
        {"xi", {Kind::symbol, "\u03BE"}},
        {"omicron", {Kind::symbol, "\u03BF"}},
        {"pi", {Kind::symbol, "\u03C0"}},
        {"varpi", {Kind::symbol, "\u03D6"}},
        {"rho", {Kind::symbol, "\u03C1"}},
        {"varrho", {Kind::symbol, "\u03F1"}},
        {"sigma", {Kind::symbol, "\u03C3"}},
        {"varsigma", {Kind::symbol, "\u03C2"}},
        {"tau", {Kind::symbol, "\u03C4"}},
        {"upsilon", {Kind::symbol, "\u03C5"}},
        {"phi", {Kind::symbol, "\u03C6"}},
        {"varphi", {Kind::symbol, "\u03C6"}},
        {"chi", {Kind::symbol, "\u03C7"}},
        {"psi", {Kind::symbol, "\u03C8"}},
        {"omega", {Kind::symbol, "\u03C9"}},
        {"Gamma", {Kind::symbol, "\u0393"}},
        {"Delta", {Kind::symbol, "\u0394"}},
        {"Theta", {Kind::symbol, "\u0398"}},
        {"Lambda", {Kind::symbol, "\u039B"}},
        {"Xi", {Kind::symbol, "\u039E"}},
        {"Pi", {Kind::symbol, "\u03A0"}},
        {"Sigma", {Kind::symbol, "\u03A3"}},
        {"Upsilon", {Kind::symbol, "\u03A5"}},
        {"Phi", {Kind::symbol, "\u03A6"}},
        {"Psi", {Kind::symbol, "\u03A8"}},
        {"Omega", {Kind::symbol, "\u03A9"}},
        // Math symbols.
        {"pm", {Kind::symbol, "\u00B1"}},
        {"mp", {Kind::symbol, "\u2213"}},
        {"times", {Kind::symbol, "\u00D7"}},
        {"div", {Kind::symbol, "\u00F7"}},
        {"cdot", {Kind::symbol, "\u00B7"}},
        {"cdotp", {Kind::symbol, "\u00B7"}},
        {"ast", {Kind::symbol, "\u2217"}},
        {"star", {Kind::symbol, "\u22C6"}},
        {"circ", {Kind::symbol, "\u2218"}},
        {"bullet", {Kind::symbol, "\u2022"}},
        {"leq", {Kind::symbol, "\u2264"}},
        {"le", {Kind::symbol, "\u2264"}},
        {"geq", {Kind::symbol, "\u2265"}},
        {"ge", {Kind::symbol, "\u2265"}},
        {"neq", {Kind::symbol, "\u2260"}},
        {"ne", {Kind::symbol, "\u2260"}},
        {"approx", {Kind::symbol, "\u2248"}},
        {"sim", {Kind::symbol, "\u223C"}},
        {"simeq", {Kind::symbol, "\u2243"}},
        {"cong", {Kind::symbol, "\u2245"}},
        {"equiv", {Kind::symbol, "\u2261"}},
        {"propto", {Kind::symbol, "\u221D"}},
        {"ll", {Kind::symbol, "\u226A"}},
        {"gg", {Kind::symbol, "\u226B"}},
        {"lesssim", {Kind::symbol, "\u2272"}},
        {"gtrsim", {Kind::symbol, "\u2273"}},
        {"infty", {Kind::symbol, "\u221E"}},
        {"partial", {Kind::symbol, "\u2202"}},
        {"nabla", {Kind::symbol, "\u2207"}},
        {"sum", {Kind::symbol, "\u2211"}},
        {"prod", {Kind::symbol, "\u220F"}},
        {"int", {Kind::symbol, "\u222B"}},
        {"oint", {Kind::symbol, "\u222E"}},
        {"sqrt", {Kind::symbol, "\u221A"}},
        {"surd", {Kind::symbol, "\u221A"}},
        {"to", {Kind::symbol, "\u2192"}},
        {"rightarrow", {Kind::symbol, "\u2192"}},
        {"leftarrow", {Kind::symbol, "\u2190"}},
        {"gets", {Kind::symbol, "\u2190"}},
        {"leftrightarrow", {Kind::symbol, "\u2194"}},
        {"Rightarrow", {Kind::symbol, "\u21D2"}},
        {"Leftarrow", {Kind::symbol, "\u21D0"}},
        {"Leftrightarrow", {Kind::symbol, "\u21D4"}},
        {"longrightarrow", {Kind::symbol, "\u27F6"}},
        {"mapsto", {Kind::symbol, "\u21A6"}},
        {"uparrow", {Kind::symbol, "\u2191"}},
        {"downarrow", {Kind::symbol, "\u2193"}},
        {"hookrightarrow", {Kind::symbol, "\u21AA"}},
        {"in", {Kind::symbol, "\u2208"}},
        {"notin", {Kind::symbol, "\u2209"}},
        {"ni", {Kind::symbol, "\u220B"}},
        {"subset", {Kind::symbol, "\u2282"}},
        {"subseteq", {Kind::symbol, "\u2286"}},
        {"supset", {Kind::symbol, "\u2283"}},
        {"supseteq", {Kind::symbol, "\u2287"}},
        {"cup", {Kind::symbol, "\u222A"}},
        {"cap", {Kind::symbol, "\u2229"}},
        {"setminus", {Kind::symbol, "\u2216"}},
        {"emptyset", {Kind::symbol, "\u2205"}},
        {"varnothing", {Kind::symbol, "\u2205"}},
        {"forall", {Kind::symbol, "\u2200"}},
        {"exists", {Kind::symbol, "\u2203"}},
        {"neg", {Kind::symbol, "\u00AC"}},
        {"lnot", {Kind::symbol, "\u00AC"}},
        {"wedge", {Kind::symbol, "\u2227"}},
        {"land", {Kind::symbol, "\u2227"}},
        {"vee", {Kind::symbol, "\u2228"}},
        {"lor", {Kind::symbol, "\u2228"}},
        {"oplus", {Kind::symbol, "\u2295"}},
        {"otimes", {Kind::symbol, "\u2297"}},
        {"perp", {Kind::symbol, "\u22A5"}},
        {"parallel", {Kind::symbol, "\u2225"}},
        {"mid", {Kind::symbol, "\u2223"}},
        {"angle", {Kind::symbol, "\u2220"}},
        {"prime", {Kind::symbol, "\u2032"}},
        {"ell", {Kind::symbol, "\u2113"}},
        {"hbar", {Kind::symbol, "\u210F"}},
        {"Re", {Kind::symbol, "\u211C"}},
        {"Im", {Kind::symbol, "\u2111"}},
        {"aleph", {Kind::symbol, "\u2135"}},
        {"langle", {Kind::symbol, "\u27E8"}},
        {"rangle", {Kind::symbol, "\u27E9"}},
        {"lceil", {Kind::symbol, "\u2308"}},
        {"rceil", {Kind::symbol, "\u2309"}},
        {"lfloor", {Kind::symbol, "\u230A"}},
        {"rfloor", {Kind::symbol, "\u230B"}},
        {"backslash", {Kind::symbol, "\\"}},
        {"vert", {Kind::symbol, "|"}},
        {"Vert", {Kind::symbol, "\u2016"}},
        {"colon", {Kind::symbol, ":"}},
        {"square", {Kind::symbol, "\u25A1"}},
        {"triangle", {Kind::symbol, "\u25B3"}},
        // Math functions.
        {"sin", {Kind::function, "sin"}},
        {"cos", {Kind::function, "cos"}},
        {"tan", {Kind::function, "tan"}},
        {"log", {Kind::function, "log"}},
        {"ln", {Kind::function, "ln"}},
        {"exp", {Kind::function, "exp"}},
        {"lim", {Kind::function, "lim"}},
        {"max", {Kind::function, "max"}},
        {"min", {Kind::function, "min"}},
        {"det", {Kind::function, "det"}},
        {"arg", {Kind::function, "arg"}},
        {"sinh", {Kind::function, "sinh"}},
        {"cosh", {Kind::function, "cosh"}},
        {"tanh", {Kind::function, "tanh"}},
        {"sup", {Kind::function, "sup"}},
        {"inf", {Kind::function, "inf"}},
        {"Pr", {Kind::function, "Pr"}},
        {"gcd", {Kind::function, "gcd"}},
        {"ker", {Kind::function, "ker"}},
        {"dim", {Kind::function, "dim"}},
        // Accents: text, then math.
        {"c", {Kind::accent, "\u00B8", 0x327}},
        {"v", {Kind::accent, "\u02C7", 0x30C}},
        {"H", {Kind::accent, "\u02DD", 0x30B}},
        {"k", {Kind::accent, "\u02DB", 0x328}},
        {"u", {Kind::accent, "\u02D8", 0x306}},
        {"r", {Kind::accent, "\u02DA", 0x30A}},
        {"d", {Kind::accent, "\u0323", 0x323}},
        {"b", {Kind::accent, "\u02CD", 0x331}},
        {"t", {Kind::accent, "\u0361", 0x361}},
        {"bar", {Kind::accent, "\u00AF", 0x304}},
        {"hat", {Kind::accent, "^", 0x302}},
        {"tilde", {Kind::accent, "~", 0x303}},
        {"vec", {Kind::accent, "\u20D7", 0x20D7}},
        {"dot", {Kind::accent, "\u02D9", 0x307}},
        {"ddot", {Kind::accent, "\u00A8", 0x308}},
        {"acute", {Kind::accent, "\u00B4", 0x301}},
        {"grave", {Kind::accent, "`", 0x300}},
        {"check", {Kind::accent, "\u02C7", 0x30C}},
        {"breve", {Kind::accent, "\u02D8", 0x306}},
        {"mathring", {Kind::accent, "\u02DA", 0x30A}},
        // Fonts, sizes, boxes and other commands that only shape their text.
        {"em", {Kind::nothing, ""}},
        {"it", {Kind::nothing, ""}},
        {"bf", {Kind::nothing, ""}},
        {"sl", {Kind::nothing, ""}},
        {"sf", {Kind::nothing, ""}},
        {"sc", {Kind::nothing, ""}},
        {"rm", {Kind::nothing, ""}},
        {"tt", {Kind::nothing, ""}},
        {"cal", {Kind::nothing, ""}},
        {"up", {Kind::nothing, ""}},
        {"md", {Kind::nothing, ""}},
        {"normalfont", {Kind::nothing, ""}},
        {"itshape", {Kind::nothing, ""}},
        {"bfseries", {Kind::nothing, ""}},
        {"slshape", {Kind::nothing, ""}},
        {"scshape", {Kind::nothing, ""}},
        {"upshape", {Kind::nothing, ""}},
        {"mdseries", {Kind::nothing, ""}},
        {"rmfamily", {Kind::nothing, ""}},
        {"sffamily", {Kind::nothing, ""}},
        {"ttfamily", {Kind::nothing, ""}},
        {"tiny", {Kind::nothing, ""}},
        {"scriptsize", {Kind::nothing, ""}},
        {"footnotesize", {Kind::nothing, ""}},
        {"small", {Kind::nothing, ""}},
        {"normalsize", {Kind::nothing, ""}},
        {"large", {Kind::nothing, ""}},
        {"Large", {Kind::nothing, ""}},
        {"LARGE", {Kind::nothing, ""}},
        {"huge", {Kind::nothing, ""}},
        {"Huge", {Kind::nothing, ""}},
        {"emph", {Kind::nothing, ""}},
        {"textit", {Kind::nothing, ""}},
        {"textbf", {Kind::nothing, ""}},
        {"textrm", {Kind::nothing, ""}},
        {"textsc", {Kind::nothing, ""}},
        {"texttt", {Kind::nothing, ""}},
        {"textsf", {Kind::nothing, ""}},
        {"textsl", {Kind::nothing, ""}},
        {"textup", {Kind::nothing, ""}},
        {"textmd", {Kind::nothing, ""}},
        {"textnormal", {Kind::nothing, ""}},
        {"underline", {Kind::nothing, ""}},
        {"uline", {Kind::nothing, ""}},
        {"mbox", {Kind::nothing, ""}},
        {"hbox", {Kind::nothing, ""}},
        {"vbox", {Kind::nothing, ""}},
        {"fbox", {Kind::nothing, ""}},
        {"text", {Kind::nothing, ""}},
        {"mathrm", {Kind::nothing, ""}},
        {"mathit", {Kind::nothing, ""}},
        {"mathbf", {Kind::nothing, ""}},
        {"mathsf", {Kind::nothing, ""}},
        {"mathtt", {Kind::nothing, ""}},
        {"mathcal", {Kind::nothing, ""}},
        {"mathbb", {Kind::nothing, ""}},
        {"mathfrak", {Kind::nothing, ""}},
        {"mathscr", {Kind::nothing, ""}},
        {"boldsymbol", {Kind::nothing, ""}},
        {"bm", {Kind::nothing, ""}},
        {"operatorname", {Kind::nothing, ""}},
        {"mathop", {Kind::nothing, ""}},
        {"ensuremath", {Kind::nothing, ""}},
        {"overline", {Kind::nothing, ""}},
        {"widehat", {Kind::nothing, ""}},
        {"widetilde", {Kind::nothing, ""}},
        {"slashed", {Kind::nothing, ""}},
        {"displaystyle", {Kind::nothing, ""}},
        {"textstyle", {Kind::nothing, ""}},
        {"left", {Kind::nothing, ""}},
        {"right", {Kind::nothing, ""}},
        {"big", {Kind::nothing, ""}},
        {"Big", {Kind::nothing, ""}},
        {"bigl", {Kind::nothing, ""}},
        {"bigr", {Kind::nothing, ""}},
        {"Bigl", {Kind::nothing, ""}},
        {"Bigr", {Kind::nothing, ""}},
        {"protect", {Kind::nothing, ""}},
        {"relax", {Kind::nothing, ""}},
        {"noindent", {Kind::nothing, ""}},
        {"nobreak", {Kind::nothing, ""}},
        {"hfil", {Kind::nothing, ""}},
        {"hfill", {Kind::nothing, ""}},
        {"llap", {Kind::nothing, ""}},
        {"rlap", {Kind::nothing, ""}},
        {"smash", {Kind::nothing, ""}},
        {"MakeUppercase", {Kind::nothing, ""}},
        {"MakeLowercase", {Kind::nothing, ""}},
        {"uppercase", {Kind::nothing, ""}},
        {"lowercase", {Kind::nothing, ""}},
        {"NoCaseChange", {Kind::nothing, ""}},
        {"acro", {Kind::nothing, ""}},
        {"ignorespaces", {Kind::nothing, ""}},
        {"unskip", {Kind::nothing, ""}},
        {"footnote", {Kind::nothing, ""}},
        // Spaces and breaks.
        {"quad", {Kind::space, ""}},
        {"qquad", {Kind::space, ""}},
        {"enspace", {Kind::space, ""}},
        {"enskip", {Kind::space, ""}},
        {"thinspace", {Kind::space, ""}},
        {"space", {Kind::space, ""}},
        {"par", {Kind::space, ""}},
        {"newline", {Kind::space, ""}},
        {"linebreak", {Kind::space, ""}},
        {"smallskip", {Kind::space, ""}},
        {"medskip", {Kind::space, ""}},
        {"bigskip", {Kind::space, ""}},
        // Scripts.
        {"textsuperscript", {Kind::superscript, ""}},
        {"textsubscript", {Kind::subscript, ""}},
        // Commands whose argument is not text.
        {"noopsort", {Kind::drop_arg, ""}},
        {"SortNoop", {Kind::drop_arg, ""}},
        {"sortnoop", {Kind::drop_arg, ""}},
        {"noop", {Kind::drop_arg, ""}},
        {"label", {Kind::drop_arg, ""}},
        {"index", {Kind::drop_arg, ""}},
        {"hyphenation", {Kind::drop_arg, ""}},
        {"phantom", {Kind::drop_arg, ""}},
        {"vphantom", {Kind::drop_arg, ""}},
        {"hphantom", {Kind::drop_arg, ""}},
        {"hspace", {Kind::drop_arg, ""}},
        {"vspace", {Kind::drop_arg, ""}},
        {"url", {Kind::verbatim, ""}},
        {"path", {Kind::verbatim, ""}},
        {"nolinkurl", {Kind::verbatim, ""}},
        {"verb", {Kind::verbatim, ""}},
        {"href", {Kind::href, ""}},
        {"kern", {Kind::dimen, ""}},
        {"hskip", {Kind::dimen, ""}},
        {"vskip", {Kind::dimen, ""}},
        {"raise", {Kind::dimen, ""}},
        {"lower", {Kind::dimen, ""}},
        {"mkern", {Kind::dimen, ""}},
        {"mskip", {Kind::dimen, ""}},
        {"moveleft", {Kind::dimen, ""}},
        {"moveright", {Kind::dimen, ""}},
        {"char", {Kind::char_code, ""}},
    };
    std::unordered_map<std::string_view, Command> t;
    t.reserve(std::size(rows) * 2);
    for (const auto& r : rows) t.emplace(r.name, r.cmd);
    return t;
  }();
  return table;
}

// The combining mark of an accent written as a control symbol (\" \' ...),
// with its form on an empty argument; mark 0 when c is no accent.
Command symbol_accent(unsigned char c) {
  switch (c) {
    case '"':
      return {Kind::accent, "\u00A8", 0x308};
    case '\'':
      return {Kind::accent, "\u00B4", 0x301};
    case '`':
      return {Kind::accent, "`", 0x300};
    case '^':
      return {Kind::accent, "^", 0x302};
    case '~':
      return {Kind::accent, "~", 0x303};
    case '=':
      return {Kind::accent, "\u00AF", 0x304};
    case '.':
      return {Kind::accent, "\u02D9", 0x307};
    default:
      return {Kind::nothing, "", 0};
  }
}

// Superscript and subscript forms of digits, signs and parentheses; other
// characters stay as they are.
const char* script_form(char c, char script) {
  static const char* const sup_digits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  static const char* const sub_digits[] = {"\u2080", "\u2081", "\u2082", "\u2083", "\u2084",
                                           "\u2085", "\u2086", "\u2087", "\u2088", "\u2089"};
  const bool up = script == 'u';
  if (c >= '0' && c <= '9') return up ? sup_digits[c - '0'] : sub_digits[c - '0'];
  switch (c) {
    case '+':
      return up ? "\u207A" : "\u208A";
    case '-':
      return up ? "\u207B" : "\u208B";
    case '=':
      return up ? "\u207C" : "\u208C";
    case '(':
      return up ? "\u207D" : "\u208D";
    case ')':
      return up ? "\u207E" : "\u208E";
    default:
      return nullptr;
  }
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Bytes that end a run of plain text.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\\{}$~-`'^_ \t\n\v\f\r")) t[c] = true;
  return t;
}();

class Converter {
 public:
  Converter(std::string_view s, const LatexOptions& opt, std::string& out)
      : s_(s), n_(s.size()), opt_(opt), out_(out) {}

  void run() {
    out_.clear();
    out_.reserve(n_);
    last_dollar_ = kNone;
    for (std::size_t k = n_; k-- > 0;) {
      if (s_[k] == '$' && (k == 0 || s_[k - 1] != '\\')) {
        last_dollar_ = k;
        break;
      }
    }
    while (i_ < n_) step();
    if (keep_close_ != kNone) put("}");
  }

 private:
  std::string_view s_;
  std::size_t n_;
  const LatexOptions& opt_;
  std::string& out_;
  std::size_t i_ = 0;
  bool pending_space_ = false;
  bool math_ = false;
  std::size_t last_dollar_ = kNone;
  std::int64_t depth_ = 0;
  // Open script groups, innermost last: (depth inside the group, 'u' or 'd').
  std::vector<std::pair<std::int64_t, char>> scripts_;
  char pending_script_ = 0;  // 'u' or 'd' for the next single atom
  // Name lists: at the start of a name, and the closing brace kept there.
  bool name_start_ = true;
  std::size_t keep_close_ = kNone;
  // The depth of the argument groups of the last unknown command, so that
  // "\foo{a}{b}" keeps its arguments apart.
  std::int64_t unknown_args_ = -1;
  std::string scratch_;  // the text of one composed atom

  unsigned char at(std::size_t k) const { return static_cast<unsigned char>(s_[k]); }

  char script() const {
    if (pending_script_ != 0) return pending_script_;
    return scripts_.empty() ? 0 : scripts_.back().second;
  }

  void flush_space() {
    if (pending_space_ && !out_.empty() && out_.back() != ' ') out_.push_back(' ');
    pending_space_ = false;
  }

  // Emits text as one atom: the space before it first, script forms when a
  // script is active.
  void put(std::string_view t) {
    flush_space();
    name_start_ = false;
    const char sc = script();
    if (sc == 0) {
      out_.append(t);
    } else if (t == "\u2218" && sc == 'u') {
      out_.append("\u00B0");  // ^\circ is the degree sign
    } else {
      for (char c : t) {
        const char* f = script_form(c, sc);
        if (f != nullptr) {
          out_.append(f);
        } else {
          out_.push_back(c);
        }
      }
    }
    pending_script_ = 0;
  }

  void put_code(std::uint32_t cp) {
    scratch_.clear();
    append_utf8(scratch_, cp);
    put(scratch_);
  }

  // The bytes of the character at k: its lead byte and the continuation
  // bytes that follow, so that malformed UTF-8 never swallows a tab or a
  // brace after it.
  std::size_t char_len(std::size_t k) const {
    const std::size_t want = std::min(utf8_len(at(k)), n_ - k);
    std::size_t len = 1;
    while (len < want && (at(k + len) & 0xC0) == 0x80) ++len;
    return len;
  }

  std::size_t skip_ws(std::size_t k) const {
    while (k < n_ && is_ws(at(k))) ++k;
    return k;
  }

  std::size_t group_end(std::size_t k) const { return brace_group_end(s_, k); }

  // Moves past bytes that were skipped whole; a kept closing brace among
  // them is still written.
  void jump_to(std::size_t k) {
    i_ = std::min(k, n_);
    if (keep_close_ != kNone && keep_close_ < i_) {
      put("}");
      keep_close_ = kNone;
    }
  }

  static bool is_special(unsigned char c) { return kSpecial[c]; }

  void step() {
    const unsigned char c = at(i_);
    if (!is_special(c) || ((c == '^' || c == '_') && !math_)) {
      plain_run();
      return;
    }
    switch (c) {
      case '\\':
        command();
        return;
      case '{':
        open_brace();
        return;
      case '}':
        close_brace();
        return;
      case '$':
        dollar();
        return;
      case '~':
        if (opt_.name_list || opt_.tie_as_space) {
          pending_space_ = true;
        } else {
          put("\u00A0");
        }
        ++i_;
        return;
      case '-':
        dashes();
        return;
      case '`':
      case '\'':
        quotes(c);
        return;
      case '^':
      case '_':
        pending_script_ = c == '^' ? 'u' : 'd';
        ++i_;
        return;
      default:
        whitespace();
        return;
    }
  }

  void plain_run() {
    std::size_t end = i_ + 1;
    if (script() != 0) {
      // A script takes one character at a time; a pending one, only one.
      end = i_ + char_len(i_);
    } else {
      // One space between plain bytes folds to itself and stays in the run
      // (not in name lists, where a space may start " and ").
      while (end < n_) {
        const unsigned char c = at(end);
        if (!is_special(c) || ((c == '^' || c == '_') && !math_)) {
          ++end;
        } else if (c == ' ' && !opt_.name_list && end + 1 < n_ && !is_special(at(end + 1))) {
          end += 2;
        } else {
          break;
        }
      }
    }
    end = std::min(end, n_);
    put(s_.substr(i_, end - i_));
    i_ = end;
  }

  void whitespace() {
    std::size_t k = skip_ws(i_);
    pending_space_ = true;
    if (opt_.name_list && depth_ == 0 && k + 3 <= n_ && (at(k) | 0x20) == 'a' &&
        (at(k + 1) | 0x20) == 'n' && (at(k + 2) | 0x20) == 'd' &&
        (k + 3 == n_ || is_ws(at(k + 3)))) {
      put(s_.substr(k, 3));
      pending_space_ = true;
      name_start_ = true;
      k = skip_ws(k + 3);
    }
    i_ = k;
  }

  void open_brace() {
    if (opt_.name_list && name_start_ && depth_ == 0) keep_whole_name();
    name_start_ = false;
    ++depth_;
    if (pending_script_ != 0) {
      scripts_.emplace_back(depth_, pending_script_);
      pending_script_ = 0;
    }
    ++i_;
  }

  // At a brace that opens a name: keeps it (and its partner) when the group
  // is the whole name and holds more than one word.
  void keep_whole_name() {
    const std::size_t close = group_end(i_);
    if (close >= n_) return;
    bool several_words = false;
    for (std::size_t k = i_ + 1; k < close; ++k) {
      if (is_ws(at(k)) || at(k) == '~') {
        several_words = true;
        break;
      }
    }
    if (!several_words) return;
    const std::size_t k = skip_ws(close + 1);
    const bool name_ends = k == n_ || (k > close + 1 && k + 3 <= n_ && (at(k) | 0x20) == 'a' &&
                                       (at(k + 1) | 0x20) == 'n' && (at(k + 2) | 0x20) == 'd' &&
                                       (k + 3 == n_ || is_ws(at(k + 3))));
    if (!name_ends) return;
    put("{");
    keep_close_ = close;
  }

  void close_brace() {
    if (i_ == keep_close_) {
      put("}");
      keep_close_ = kNone;
    }
    if (depth_ == unknown_args_) {
      if (i_ + 1 < n_ && at(i_ + 1) == '{') {
        pending_space_ = true;
      } else {
        unknown_args_ = -1;
      }
    }
    if (depth_ > 0) --depth_;
    while (!scripts_.empty() && scripts_.back().first > depth_) scripts_.pop_back();
    ++i_;
  }

  void dollar() {
    const bool twice = i_ + 1 < n_ && at(i_ + 1) == '$';
    if (math_) {
      math_ = false;
      pending_script_ = 0;
    } else if (last_dollar_ != kNone && last_dollar_ > i_ + (twice ? 1 : 0)) {
      math_ = true;
    } else {
      put("$");  // a lone dollar sign opens nothing
      ++i_;
      return;
    }
    i_ += twice ? 2 : 1;
  }

  void dashes() {
    std::size_t k = i_;
    while (k < n_ && at(k) == '-') ++k;
    std::size_t run = k - i_;
    i_ = k;
    if (script() != 0) {
      for (; run > 0; --run) put("-");
      return;
    }
    if (run == 1) {
      put("-");
      return;
    }
    scratch_.clear();
    for (; run >= 3; run -= 3) scratch_ += "\u2014";
    if (run == 2) scratch_ += "\u2013";
    if (run == 1) scratch_ += "-";
    put(scratch_);
  }

  void quotes(unsigned char c) {
    if (i_ + 1 < n_ && at(i_ + 1) == c) {
      put(c == '`' ? "\u201C" : "\u201D");
      i_ += 2;
    } else {
      put(s_.substr(i_, 1));
      ++i_;
    }
  }

  void command() {
    const std::size_t start = i_ + 1;
    if (start >= n_) {
      ++i_;  // a backslash at the very end stands for nothing
      return;
    }
    const unsigned char c = at(start);
    if (!is_letter(c)) {
      control_symbol(c);
      return;
    }
    std::size_t end = start;
    while (end < n_ && is_letter(at(end))) ++end;
    const std::string_view name = s_.substr(start, end - start);
    const auto& table = commands();
    const auto it = table.find(name);
    if (it == table.end()) {
      unknown(start - 1, end);
      return;
    }
    const Command& cmd = it->second;
    switch (cmd.kind) {
      case Kind::letter:
        put(cmd.text);
        i_ = skip_ws(end);
        return;
      case Kind::symbol: {
        put(cmd.text);
        // Outside math TeX eats the spaces after a control word; a logo
        // keeps them, since "\TeX users" means "TeX users".
        const std::string_view t = cmd.text;
        i_ = math_ || is_letter(static_cast<unsigned char>(t.back())) ? end : skip_ws(end);
        return;
      }
      case Kind::function:
        put(cmd.text);
        i_ = end;
        if (i_ < n_ && (is_letter(at(i_)) || at(i_) == '\\')) pending_space_ = true;
        return;
      case Kind::accent:
        i_ = end;
        accent(cmd);
        return;
      case Kind::nothing:
        i_ = skip_ws(end);
        return;
      case Kind::space:
        pending_space_ = true;
        i_ = skip_ws(end);
        return;
      case Kind::superscript:
      case Kind::subscript:
        pending_script_ = cmd.kind == Kind::superscript ? 'u' : 'd';
        i_ = skip_ws(end);
        return;
      case Kind::drop_arg:
        jump_to(argument_end(skip_ws(end)));
        return;
      case Kind::verbatim:
        verbatim(skip_ws(end));
        return;
      case Kind::href: {
        const std::size_t k = skip_ws(end);
        jump_to(k < n_ && at(k) == '{' ? group_end(k) + 1 : k);
        return;
      }
      case Kind::dimen:
        jump_to(dimension_end(end));
        return;
      case Kind::char_code:
        char_code(end);
        return;
    }
  }

  void unknown(std::size_t from, std::size_t end) {
    put(s_.substr(from, end - from));
    pending_space_ = true;
    i_ = end;
    const std::size_t k = skip_ws(end);
    unknown_args_ = k < n_ && at(k) == '{' ? depth_ + 1 : -1;
  }

  // The end of one argument starting at k: a group, or one character.
  std::size_t argument_end(std::size_t k) const {
    if (k >= n_) return n_;
    if (at(k) == '{') return std::min(group_end(k) + 1, n_);
    if (at(k) == '\\') {
      std::size_t e = k + 1;
      while (e < n_ && is_letter(at(e))) ++e;
      if (e > k + 1) return e;
      // A control symbol: the backslash and one whole character.
      return k + 1 < n_ ? k + 1 + char_len(k + 1) : n_;
    }
    return k + char_len(k);
  }

  // \url{...} or \path|...|: the argument is written as it stands, apart
  // from whitespace, which folds like everywhere else.
  void verbatim(std::size_t k) {
    if (k >= n_) {
      jump_to(k);
      return;
    }
    // The delimiter of \path|...| is one whole character, which may take
    // several bytes.
    const std::size_t delim = at(k) == '{' ? 1 : char_len(k);
    const std::size_t from = k + delim;
    std::size_t to;
    if (at(k) == '{') {
      to = group_end(k);
    } else {
      const std::size_t found = s_.find(s_.substr(k, delim), from);
      to = found == std::string_view::npos ? n_ : found;
    }
    std::size_t a = from;
    while (a < to) {
      if (is_ws(at(a))) {
        pending_space_ = true;
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b < to && !is_ws(at(b))) ++b;
      const char saved = pending_script_;
      pending_script_ = 0;
      flush_space();
      out_.append(s_.substr(a, b - a));
      name_start_ = false;
      pending_script_ = saved;
      a = b;
    }
    jump_to(to + delim);
  }

  // Skips "-.03em", "0.5ex", "2pt plus 1pt": sign, number, unit.
  std::size_t dimension_end(std::size_t k) const {
    k = skip_ws(k);
    while (k < n_ && (at(k) == '-' || at(k) == '+')) ++k;
    while (k < n_ && (is_digit(at(k)) || at(k) == '.' || at(k) == ',')) ++k;
    k = skip_ws(k);
    static const char* const units[] = {"pt", "em", "ex", "in", "cm", "mm",
                                        "bp", "sp", "pc", "dd", "cc", "mu"};
    if (k + 2 <= n_) {
      for (const char* u : units) {
        if (s_.substr(k, 2) == u && (k + 2 == n_ || !is_letter(at(k + 2)))) return k + 2;
      }
    }
    return k;
  }

  // \char followed by a decimal, 'octal, "hex or `character code.
  void char_code(std::size_t k) {
    k = skip_ws(k);
    std::uint32_t cp = 0;
    int base = 10;
    if (k < n_ && at(k) == '\'') {
      base = 8;
      ++k;
    } else if (k < n_ && at(k) == '"') {
      base = 16;
      ++k;
    } else if (k < n_ && at(k) == '`') {
      ++k;
      if (k < n_ && at(k) == '\\') ++k;
      if (k < n_) {
        const std::size_t len = char_len(k);
        if (is_ws(at(k))) {
          pending_space_ = true;
        } else {
          put(s_.substr(k, len));
        }
        k += len;
      }
      i_ = k;
      return;
    }
    bool any = false;
    for (; k < n_; ++k) {
      const unsigned char c = at(k);
      int v;
      if (is_digit(c)) {
        v = c - '0';
      } else if (base == 16 && c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
      } else {
        break;
      }
      if (v >= base) break;
      any = true;
      if (cp < 0x110000) cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
    }
    if (any && cp == 0x20) {
      pending_space_ = true;
    } else if (any && cp > 0x20 && cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF) && cp != 0x7F) {
      put_code(cp);
    }
    i_ = skip_ws(k);
  }

  void control_symbol(unsigned char c) {
    const Command acc = symbol_accent(c);
    if (acc.mark != 0) {
      i_ += 2;
      accent(acc);
      return;
    }
    switch (c) {
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
      case '{':
      case '}':
        put(s_.substr(i_ + 1, 1));
        i_ += 2;
        return;
      case '\\':
      case ',':
      case ';':
      case ':':
      case '>':
        pending_space_ = true;
        i_ += 2;
        return;
      case '!':
      case '/':
      case '-':
      case '@':
        i_ += 2;
        return;
      case '(':
      case '[':
        math_ = true;
        i_ += 2;
        return;
      case ')':
      case ']':
        math_ = false;
        pending_script_ = 0;
        i_ += 2;
        return;
      default:
        if (is_ws(c)) {
          pending_space_ = true;
          i_ += 2;
        } else if (c >= 0x80) {
          ++i_;  // a backslash before a non-ASCII character escapes nothing
        } else {
          put(s_.substr(i_ + 1, 1));
          i_ += 2;
        }
        return;
    }
  }

  // The accent at i_ takes the next character, inside any opening braces
  // ("\"u", "\"{u}", "{\"{u}}", "\'{\i}"); an empty argument gives the
  // accent alone.
  void accent(const Command& acc) {
    std::size_t k = i_;
    std::int64_t opened = 0;
    for (;;) {
      k = skip_ws(k);
      if (k < n_ && at(k) == '{') {
        ++opened;
        ++k;
        continue;
      }
      break;
    }
    depth_ += opened;
    std::uint32_t base = 0;
    if (k < n_ && at(k) == '\\' && k + 2 <= n_ && (at(k + 1) == 'i' || at(k + 1) == 'j') &&
        (k + 2 == n_ || !is_letter(at(k + 2)))) {
      base = at(k + 1);  // dotless i and j carry accents as i and j
      k = skip_ws(k + 2);
    } else if (k < n_ && at(k) != '}' && at(k) != '\\' && at(k) != '$' && !is_ws(at(k))) {
      const morvanel_bytes::Utf8Char ch = morvanel_bytes::decode_utf8(s_, k);
      if (ch.cp == morvanel_bytes::kInvalidCodePoint) {
        // Malformed UTF-8 keeps its bytes, with the mark after them; read
        // as a code point it could turn into a control character.
        const std::size_t len = char_len(k);
        scratch_.assign(s_.substr(k, len));
        append_utf8(scratch_, acc.mark);
        put(scratch_);
        i_ = k + len;
        return;
      }
      base = ch.cp;
      k += ch.len;
    }
    if (base == 0) {
      put(acc.text);
      i_ = k;
      return;
    }
    const std::uint32_t composed = compose(base, acc.mark);
    scratch_.clear();
    if (composed != 0) {
      append_utf8(scratch_, composed);
    } else {
      append_utf8(scratch_, base);
      append_utf8(scratch_, acc.mark);
    }
    put(scratch_);
    i_ = k;
  }
};

}  // namespace

std::size_t brace_group_end(std::string_view s, std::size_t open) {
  std::int64_t d = 0;
  for (std::size_t k = open; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '\\') {
      ++k;
    } else if (c == '{') {
      ++d;
    } else if (c == '}' && --d == 0) {
      return k;
    }
  }
  return s.size();
}

void latex_to_unicode_into(std::string_view raw, const LatexOptions& opt, std::string& out) {
  Converter(raw, opt, out).run();
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

std::string latex_to_unicode(std::string_view raw, const LatexOptions& opt) {
  std::string out;
  latex_to_unicode_into(raw, opt, out);
  return out;
}

}  // namespace morvanel_latex
