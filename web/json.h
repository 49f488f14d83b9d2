// JSON text for the page's answers: objects, lists, strings, numbers.
// Strings are UTF-8 as given; only what JSON requires is escaped.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Appends JSON text piece by piece; the writing calls return the object so that they chain.
// Separate decides on the comma before a key, value or opening bracket, and closers_ holds the
// brackets still owed. Each Open or OpenList needs its Close before Take moves the text out.
class Json {
 public:
  Json& Open() { return Begin('{'); }
  Json& OpenList() { return Begin('['); }
  Json& Close() {
    text_ += closers_.back();
    closers_.pop_back();
    // The closed container is itself an item of its parent, so a following sibling needs a comma.
    first_ = false;
    return *this;
  }
  Json& Key(std::string_view key) {
    Separate();
    Quote(key);
    text_ += ':';
    after_key_ = true;
    return *this;
  }
  Json& String(std::string_view s) {
    Separate();
    Quote(s);
    return *this;
  }
  Json& Number(double n) {
    Separate();
    char buf[32];
    // 17 digits bring a finite double back exactly: 0.1 becomes 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", n);
    text_ += buf;
    return *this;
  }
  Json& Bool(bool b) {
    Separate();
    text_ += b ? "true" : "false";
    return *this;
  }
  Json& Null() {
    Separate();
    text_ += "null";
    return *this;
  }
  std::string Take() { return std::move(text_); }

 private:
  Json& Begin(char c) {
    Separate();
    text_ += c;
    closers_.push_back(c == '{' ? '}' : ']');
    first_ = true;
    return *this;
  }
  void Separate() {
    // The key already settled the comma, so its value adds none.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!closers_.empty() && !first_) text_ += ',';
    first_ = false;
  }
  void Quote(std::string_view s) {
    text_ += '"';
    for (const char ch : s) {
      // As signed chars, UTF-8 bytes from 0x80 up would be negative and get escaped below.
      const auto c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += ch;
      } else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        text_ += buf;
      } else {
        text_ += ch;
      }
    }
    text_ += '"';
  }
  std::string text_;
  std::vector<char> closers_;
  bool first_ = true;
  bool after_key_ = false;
};

}  // namespace web
