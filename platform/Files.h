#pragma once
// Whole-file reads and safe whole-file writes.
//
// A write goes to a new temporary file in the target's directory, is flushed
// to disk and then renamed over the target, so a failed or interrupted write
// never leaves a half-written file behind and the old content stays intact.
// A process killed inside a write leaves its temporary file; the next write of
// the same target removes such files of processes that no longer run, and so
// does the start for the directories the station writes to
// (RemoveOrphanedTemporaryFilesIn).
#include <cstddef>
#include <string>

namespace platform {

// All bytes of the file. Raises FileError (with `where` as its place) when the
// file cannot be opened or read, when it is not a regular file (a FIFO, a
// device, a directory: refused before anything is read, and the open never
// waits) or when it holds more than maxSize bytes. Each kind of file has its
// bound below.
std::string ReadWholeFile(const std::string& fileName, const std::string& where, std::size_t maxSize);

// Bounds of the files the station reads, by kind.
namespace FileBound {
inline constexpr std::size_t Settings = 1u << 20;         // Settings.dat
inline constexpr std::size_t Workspace = 64u << 20;       // a workspace
inline constexpr std::size_t SlaveFile = 4u << 20;        // one slave's settings
inline constexpr std::size_t HelpFile = 16u << 20;        // the help file
inline constexpr std::size_t Picture = 64u << 20;         // map and About pictures
inline constexpr std::size_t Document = 64u << 20;        // other XML documents and streams
}  // namespace FileBound

// Replaces the file's content by size bytes from data. Raises FileError (with
// `where` as its place) when the temporary file cannot be created or written
// or the rename fails; the target is unchanged then. After the rename, the
// temporary files of this target that ended processes left are removed.
void WriteWholeFile(const std::string& fileName, const void* data, std::size_t size,
                    const std::string& where);

inline void WriteWholeFile(const std::string& fileName, const std::string& bytes,
                           const std::string& where)
{
    WriteWholeFile(fileName, bytes.data(), bytes.size(), where);
}

// Removes the temporary files that writes of fileName left when their
// processes were killed ("<name>.tmp<pid>_<serial>" beside it, whose pid no
// longer runs). Files of processes that still run are kept.
void RemoveOrphanedTemporaryFiles(const std::string& fileName);

// The same for every target in directory: regular files named
// "<name>.tmp<pid>_<serial>" (a name before it, digits only after it) whose
// pid no longer runs. Nothing else is touched. The number removed.
std::size_t RemoveOrphanedTemporaryFilesIn(const std::string& directory);

// The program directory: settings, help file and the ports/ links live
// there. The directory of the running executable unless SetProgramDirectory
// named another. Ends without a separator.
std::string ProgramDirectory();

// Makes ProgramDirectory() return directory from now on (empty: the
// executable's directory again). The test support gives every test process
// a program directory of its own this way, so that processes running side by
// side never share settings, workspaces, logs or ports/ links.
void SetProgramDirectory(const std::string& directory);

// Makes directory (the bytes of its path) the current directory.
bool ChangeDirectory(const std::string& directory);

}  // namespace platform
