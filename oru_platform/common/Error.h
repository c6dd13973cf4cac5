#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Result of every parser operation, server dispatcher and registered operation:
// an HTTP status code (200 meaning success) and a message.
class Error {
public:
    Error() = default;
    Error(std::int32_t c, std::string m) : code(c), message(std::move(m)) {}
    Error(const Error&) = default;
    Error(Error&&) = default;
    Error& operator=(const Error&) = default;
    Error& operator=(Error&&) = default;
    virtual ~Error() = default;

    std::int32_t code = 200;
    std::string message;
};
