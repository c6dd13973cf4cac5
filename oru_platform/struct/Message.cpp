/*
 * Turns typed values into lines of text in one string stream and back again. Nothing in the text
 * records a type, so the reader has to extract in the order and with the types used for writing.
 * Block reads go through readAvailable, which limits them to what is stored, and then deal with
 * the closing newline in their own way.
 */
#include "struct/Message.h"

#include <algorithm>
#include <cstring>

// Clamps the request to the unread bytes, so the read never hits the end and sets the stream's
// error flags: with 10 bytes stored, position 6 and n = 8, it reads 4. A failed stream reports
// position -1 and gives 0.
long Message::readAvailable(char* buffer, long n) {
    if (n <= 0) return 0;
    const std::streampos pos = stream_.tellg();
    if (pos < 0) return 0;
    const long left = static_cast<long>(stream_.str().size()) - static_cast<long>(pos);
    const long count = std::min(n, std::max(0L, left));
    if (count > 0) stream_.read(buffer, count);
    return count;
}

Message& Message::operator<<(bool v) { return put(v ? 1 : 0); }
Message& Message::operator<<(char v) { return put(v); }
Message& Message::operator<<(signed char v) { return put(v); }
Message& Message::operator<<(unsigned char v) { return put(v); }
Message& Message::operator<<(short v) { return put(v); }
Message& Message::operator<<(unsigned short v) { return put(v); }
Message& Message::operator<<(int v) { return put(v); }
Message& Message::operator<<(unsigned int v) { return put(v); }
Message& Message::operator<<(long long v) { return put(v); }
Message& Message::operator<<(unsigned long long v) { return put(v); }
Message& Message::operator<<(const char* v) { return put(v); }
Message& Message::operator<<(char* v) { return put(static_cast<const char*>(v)); }
Message& Message::operator<<(const std::string& v) { return put(v); }
// Only the address is written, so the string must outlive the message and ownership isn't
// recorded.
Message& Message::operator<<(std::string* v) { return put(static_cast<const void*>(v)); }
Message& Message::operator<<(void* v) { return put(static_cast<const void*>(v)); }

Message& Message::operator>>(bool& v) { return get(v); }
Message& Message::operator>>(char& v) { return get(v); }
Message& Message::operator>>(unsigned char& v) { return get(v); }
Message& Message::operator>>(short& v) { return get(v); }
Message& Message::operator>>(unsigned short& v) { return get(v); }
Message& Message::operator>>(int& v) { return get(v); }
Message& Message::operator>>(unsigned int& v) { return get(v); }
Message& Message::operator>>(long long& v) { return get(v); }
Message& Message::operator>>(unsigned long long& v) { return get(v); }

// Takes the whole line with its spaces; text that contains a newline, such as "a\nb", needs two
// reads.
Message& Message::operator>>(std::string& v) {
    std::getline(stream_, v);
    return *this;
}

Message& Message::operator>>(void*& v) {
    stream_ >> v;
    skipNewline();
    return *this;
}

Message& Message::operator>>(std::string*& v) {
    void* p = nullptr;
    stream_ >> p;
    v = static_cast<std::string*>(p);
    skipNewline();
    return *this;
}

// Expects an address, while inserting a char* writes its characters, so this pairs with a pointer
// inserted as void*.
Message& Message::operator>>(char*& v) {
    void* p = nullptr;
    stream_ >> p;
    v = static_cast<char*>(p);
    stream_.ignore();
    return *this;
}

// The length goes first so that the text may contain newlines: "a\nb" is stored as "3\na\nb\n".
// The text must be non-null and null-terminated.
Message& Message::writeCharArray(const char* text) {
    stream_ << std::strlen(text) << '\n';
    stream_.flush();
    stream_ << text << '\n';
    stream_.flush();
    return *this;
}

long Message::readCharArray(std::string* out) {
    long n = 0;
    stream_ >> n;
    stream_.ignore();
    std::string bytes(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
    const long got = readAvailable(&bytes[0], n);
    // Shrinks the buffer to the bytes really present when the announced length exceeds them.
    bytes.resize(static_cast<std::size_t>(got));
    *out = std::string(bytes.c_str());
    stream_.ignore();
    return got;
}

Message& Message::write(const char* data, long n) {
    // Null or empty data still produces a newline, so the reader finds one line per call.
    if (data != nullptr && n > 0) stream_.write(data, n);
    stream_ << '\n';
    return *this;
}

// The buffer needs n + 1 bytes, since the terminator goes to index n, and n must not be negative.
long Message::read(char* buffer, long n) {
    const long got = readAvailable(buffer, n);
    buffer[n] = '\0';
    stream_.ignore();
    return got;
}

// Adds no terminator and leaves the newline in place, so a block can be read in several pieces.
long Message::readNoIgnore(char* buffer, long n) { return readAvailable(buffer, n); }

int Message::skipNext() {
    const int next = stream_.peek();
    if (next == '\n') stream_.ignore();
    return next;
}

std::string Message::str() const { return stream_.str(); }

std::size_t Message::size() const { return stream_.str().size(); }

Message& Message::reset() {
    stream_.str(std::string());
    // The flags are cleared before seeking, because a seek on a failed stream does nothing. The
    // completion pointer is kept.
    stream_.clear();
    stream_.seekp(0);
    stream_.seekg(0);
    return *this;
}

Message& Message::ends() {
    stream_ << '\0';
    return *this;
}

Message& Message::endl() {
    stream_ << '\n';
    stream_.flush();
    return *this;
}

Message& Message::setBeginGetPointer() {
    stream_.seekg(0);
    return *this;
}

std::streampos Message::getPointerPosition() { return stream_.tellg(); }
