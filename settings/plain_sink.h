#pragma once
#include <cstddef>
#include <string>

// Where the plain settings text goes as it is made: a text in memory, the enciphered file, or
// the Base64 of the channel accounts inside the text.
class PlainSink {
public:
    virtual ~PlainSink() = default;
    virtual void Write(const char* bytes, std::size_t length) = 0;
    void Write(const std::string& text) { Write(text.data(), text.size()); }
};

class StringSink : public PlainSink {
public:
    explicit StringSink(std::string& text) : text_(text) {}
    void Write(const char* bytes, std::size_t length) override { text_.append(bytes, length); }

private:
    std::string& text_;
};
