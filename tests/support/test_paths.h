#pragma once
#include <string>

// A fresh, empty folder for one test (under the test's working folder), removed by the
// destructor. Paths use backslashes, as the program's own do.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& relative) const { return path_ + "\\" + relative; }

private:
    std::string path_;
};

// The repository's root as a Windows path (Wine maps the Linux root to Z:).
std::string SourceRoot();

bool WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);

// Beside the test's executable, where our proxy.dll reads them (data\network.ini): the library's
// network settings with every outside service switched off, so that what a test sets off (an
// exit-address or location look-up) never leaves loopback.
void SwitchOffLibraryServices();
