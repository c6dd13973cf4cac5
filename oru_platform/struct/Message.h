/*
 * Wraps one std::stringstream whose write and read positions move independently, so one side can
 * fill the message and the other can drain it. The scalar operators share put and get, which agree
 * on a newline after each value. There is no locking, so only one thread may use a message at a
 * time; ActiveObject passes it from the pusher to its worker.
 */
#pragma once

#include <sstream>
#include <string>

// A forward declaration is enough, as only a pointer is stored.
struct AoCompletion;

// A text message: values written one per line and read back in the same order.
class Message {
public:
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    // Virtual because ActiveObject deletes queued messages through a Message pointer.
    virtual ~Message() = default;

    Message& operator<<(bool v);
    Message& operator<<(char v);
    Message& operator<<(signed char v);
    Message& operator<<(unsigned char v);
    Message& operator<<(short v);
    Message& operator<<(unsigned short v);
    Message& operator<<(int v);
    Message& operator<<(unsigned int v);
    Message& operator<<(long long v);
    Message& operator<<(unsigned long long v);
    Message& operator<<(const char* v);
    Message& operator<<(char* v);
    Message& operator<<(const std::string& v);
    Message& operator<<(std::string* v);
    Message& operator<<(void* v);

    Message& operator>>(bool& v);
    Message& operator>>(char& v);
    Message& operator>>(unsigned char& v);
    Message& operator>>(short& v);
    Message& operator>>(unsigned short& v);
    Message& operator>>(int& v);
    Message& operator>>(unsigned int& v);
    Message& operator>>(long long& v);
    Message& operator>>(unsigned long long& v);
    Message& operator>>(std::string& v);
    Message& operator>>(void*& v);
    Message& operator>>(std::string*& v);
    Message& operator>>(char*& v);

    Message& writeCharArray(const char* text);
    long readCharArray(std::string* out);
    Message& write(const char* data, long n);
    long read(char* buffer, long n);
    long readNoIgnore(char* buffer, long n);
    int skipNext();

    std::string str() const;
    std::size_t size() const;
    Message& reset();
    Message& ends();
    Message& endl();
    Message& setBeginGetPointer();
    std::streampos getPointerPosition();

    // The completion a PushSync caller waits on (null for Push).
    AoCompletion* completion() const { return completion_; }
    // Not owned: the completion must live until the worker has posted it.
    void setCompletion(AoCompletion* completion) { completion_ = completion; }

private:
    template <typename T>
    Message& put(const T& v) {
        stream_ << v << '\n';
        stream_.flush();
        return *this;
    }
    template <typename T>
    Message& get(T& v) {
        // An empty line leaves v unchanged. Without the peek, extraction would skip the newline as
        // whitespace and take the next line's value.
        if (stream_.peek() != '\n') stream_ >> v;
        skipNewline();
        return *this;
    }
    long readAvailable(char* buffer, long n);
    void skipNewline() {
        // Removes nothing but a newline, so unread characters of a partly read line stay
        // available.
        if (stream_.peek() == '\n') stream_.ignore();
    }

    std::stringstream stream_;
    AoCompletion* completion_ = nullptr;
};
