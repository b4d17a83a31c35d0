// SPDX-License-Identifier: MIT
#include "run/json_value.h"

#include <cmath>
#include <cstdlib>

namespace run {


namespace {

// Parses JSON by recursive descent over a text that the caller keeps alive, with one cursor, `at`,
// that only moves forward. value chooses a branch by the next character and calls itself for the
// items of arrays and the members of objects; string and number read the leaves. A none from any
// of them passes straight up and leaves the cursor where it failed, so a Reader that has failed is
// not used again. parse_json starts it and checks that nothing follows the value.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  void skip_space() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                                text[at] == '\r'))
      ++at;
  }
  // `at` never passes text.size(), so substr does not throw; near the end it gives a shorter
  // piece, which does not match. A failed take leaves the cursor in place, so callers can try one
  // word after another.
  bool take(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool digits() {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  }
  std::optional<unsigned> hex4() {
    if (text.size() - at < 4) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[at++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  }
  // Each byte after the first carries six bits: U+20AC is 0x20AC, above 0x7FF, and becomes E2 82
  // AC.
  static void utf8(unsigned code, std::string& out) {
    const auto byte = [&](unsigned b) { out += static_cast<char>(b); };
    if (code < 0x80) {
      byte(code);
    } else if (code < 0x800) {
      byte(0xC0 | code >> 6), byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      byte(0xE0 | code >> 12), byte(0x80 | (code >> 6 & 0x3F)), byte(0x80 | (code & 0x3F));
    } else {
      byte(0xF0 | code >> 18), byte(0x80 | (code >> 12 & 0x3F));
      byte(0x80 | (code >> 6 & 0x3F)), byte(0x80 | (code & 0x3F));
    }
  }

  std::optional<std::string> string() {
    if (!take("\"")) return std::nullopt;
    std::string out;
    while (at < text.size() && text[at] != '"') {
      const char c = text[at++];
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at == text.size()) return std::nullopt;
      const char escape = text[at++];
      // The two strings pair by position: 'n' is at 5 in `from`, and `to` has the line feed at 5.
      // An entry added to one needs its partner in the other.
      static constexpr std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
      if (const std::size_t k = from.find(escape); k != std::string_view::npos) {
        out += to[k];
        continue;
      }
      if (escape != 'u') return std::nullopt;
      auto code = hex4();
      if (!code) return std::nullopt;
      if (*code >= 0xD800 && *code < 0xDC00) {  // a surrogate pair's first half
        if (!take("\\u")) return std::nullopt;
        const auto low = hex4();
        if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
        // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
      } else if (*code >= 0xDC00 && *code < 0xE000) {
        return std::nullopt;
      }
      utf8(*code, out);
    }
    if (!take("\"")) return std::nullopt;
    return out;
  }

  std::optional<double> number() {
    const std::size_t from = at;
    take("-");
    // A leading 0 stands alone: of "01" this reads the 0 and leaves the 1, which no caller accepts
    // next.
    if (take("0")) {
    } else if (!digits()) {
      return std::nullopt;
    }
    if (take(".") && !digits()) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (!take("+")) take("-");
      if (!digits()) return std::nullopt;
    }
    const std::string literal(text.substr(from, at - from));
    return std::strtod(literal.c_str(), nullptr);
  }

  std::optional<JsonValue> value(int depth) {
    // Bounds the recursion, so that deeply nested text cannot use up the stack.
    if (depth > 64) return std::nullopt;
    skip_space();
    JsonValue v;
    if (at == text.size()) return std::nullopt;
    const char c = text[at];
    if (c == '{') {
      v.kind = JsonValue::Kind::object;
      ++at;
      skip_space();
      // The empty object is settled here, so in the loop a key must follow each comma, and
      // {"a":1,} is refused.
      if (take("}")) return v;
      do {
        skip_space();
        auto key = string();
        skip_space();
        if (!key || !take(":")) return std::nullopt;
        auto member = value(depth + 1);
        if (!member) return std::nullopt;
        // Pushed together, so that keys[i] names members[i], which JsonValue::member relies on.
        v.keys.push_back(std::move(*key));
        v.members.push_back(std::move(*member));
        skip_space();
      } while (take(","));
      if (!take("}")) return std::nullopt;
    } else if (c == '[') {
      v.kind = JsonValue::Kind::array;
      ++at;
      skip_space();
      if (take("]")) return v;
      do {
        auto item = value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
        skip_space();
      } while (take(","));
      if (!take("]")) return std::nullopt;
    } else if (c == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      v.kind = JsonValue::Kind::string, v.string = std::move(*s);
    } else if (take("true")) {
      v.kind = JsonValue::Kind::truth, v.truth = true;
    } else if (take("false")) {
      v.kind = JsonValue::Kind::truth;
    } else if (take("null")) {
    } else {
      const auto n = number();
      if (!n) return std::nullopt;
      v.kind = JsonValue::Kind::number, v.number = *n;
    }
    return v;
  }
};

}  // namespace

// Looks through the keys in order. A value that is no object has no keys and gives null; the
// pointer is into this value and lasts only while its members are unchanged.
const JsonValue* JsonValue::member(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &members[i];
  return nullptr;
}

std::optional<JsonValue> parse_json(std::string_view text) {
  Reader reader{text};
  auto value = reader.value(0);
  reader.skip_space();
  // Anything but white space after the value makes the whole text invalid.
  if (!value || reader.at != text.size()) return std::nullopt;
  return value;
}

}  // namespace run
