/*
 * Two scope-bound helpers for tests that touch process-wide state: one diverts a file descriptor
 * into a temporary file, the other points HOME at a fresh directory. Both save the old state in
 * the constructor and put it back by the end of their lifetime, so overlapping instances have to
 * end in reverse order of creation.
 */
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace orutest {

// Captures what the process writes to a file descriptor (1 or 2) until stop().
class FdCapture {
public:
    explicit FdCapture(int fd) : fd_(fd) {
        // Text buffered before the capture still belongs to the old target, so it is flushed
        // before the descriptor is switched.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        char name[] = "/tmp/oru-capture-XXXXXX";
        file_ = ::mkstemp(name);
        if (file_ < 0) throw std::runtime_error("mkstemp");
        ::unlink(name);
        // Keeps the old target open under another number while the file takes the place of fd_.
        saved_ = ::dup(fd_);
        ::dup2(file_, fd_);
    }
    ~FdCapture() { stop(); }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    std::string stop() {
        // saved_ doubles as the "still capturing" mark. The first stop() sets it to -1, so later
        // calls, including the destructor's, skip the work and return the same text.
        if (saved_ >= 0) {
            // Buffered output has to reach the file before the switch back, or it would go to the
            // old target and be missing from the text.
            std::cout.flush();
            std::cerr.flush();
            std::fflush(nullptr);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
            ::lseek(file_, 0, SEEK_SET);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<std::size_t>(n));
            ::close(file_);
        }
        return text_;
    }

    // What was written so far (stops the capture).
    std::string text() { return stop(); }

private:
    int fd_;
    int file_ = -1;
    int saved_ = -1;
    std::string text_;
};

// A temporary HOME (mkdtemp) for the duration of a test; the preference folder is
// created on request. Restores the previous HOME.
class TempHome {
public:
    TempHome() {
        char name[] = "/tmp/oru-home-XXXXXX";
        if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = name;
        // The value is copied because setenv may invalidate this pointer; hadHome_ tells an unset
        // HOME from an empty one.
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_) oldHome_ = old;
        ::setenv("HOME", dir_.c_str(), 1);
    }
    ~TempHome() {
        if (hadHome_) {
            ::setenv("HOME", oldHome_.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::string command = "rm -rf '" + dir_ + "'";
        if (std::system(command.c_str()) != 0) {
            // left for the system's temp cleaner
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& dir() const { return dir_; }
    std::string folder() const { return dir_ + "/Library/Application Support/com.qarn.velmora-plus"; }
    void makeFolder() const {
        // The quotes keep the space in "Application Support" from splitting the path.
        std::string command = "mkdir -p '" + folder() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("mkdir");
    }

private:
    std::string dir_;
    std::string oldHome_;
    bool hadHome_ = false;
};

}  // namespace orutest
