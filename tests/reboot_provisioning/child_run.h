// Runs a piece of the program in a child process that has no controlling
// terminal, and observes every program that piece started: whether one was
// started, how it ended, and that it and everything it started in turn ended.
#pragma once

#include <functional>
#include <set>
#include <string>

// A fresh folder per test; removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ChildRun {
    bool reported = false;      // the child ran the body and reported back
    bool hadTerminal = true;    // /dev/tty could be opened in the child
    bool bodyResult = false;    // what the body returned
    bool started = false;       // the body started a program of its own
    int startedStatus = -1;     // its exit status; -1 unless it ended through exit
    bool allEnded = false;      // the child, the program and anything it started ended in time
    std::string output;         // standard output and error of all of them
};

// Forks a child in a session of its own (no controlling terminal), with its
// current folder changed to `folder`, standard input /dev/null and its output
// collected. It runs `body`, then waits (bounded) for a program the body
// started. Everything started inherits a descriptor whose end tells that all
// of them ended.
ChildRun RunWithoutTerminal(const std::string& folder, const std::function<bool()>& body);

std::string ReadWholeFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);
// Names in a folder (not recursive).
std::set<std::string> ListNames(const std::string& folder);
