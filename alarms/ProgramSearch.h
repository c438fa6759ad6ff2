#pragma once
// Where the program of a "Run Program" action is: the editor's check and the
// start find it the same way, as a shell user expects. A name holding a "/"
// is a path (relative to the working folder); a name without one is looked up
// in the folders of PATH, the first executable regular file found there.
#include <string>

namespace alarms {

// The file the program name stands for, or empty when there is none: for a
// path, the path itself when it names a regular file; for a bare name, the
// first executable regular file of that name in the folders of the search
// path (an empty folder entry means the working folder).
std::string FindProgramFile(const std::string& name, const std::string& searchPath);
// The same with the search path of the environment (PATH, else "/usr/bin:/bin").
std::string FindProgramFile(const std::string& name);

}  // namespace alarms
