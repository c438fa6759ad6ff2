#pragma once
// Constants shared by every unit of the station: frame characters, help file
// constants, program constants (edition, version, titles, file names, file
// identifiers, stored key pieces, slave limit).
//
// There is exactly one copy of each constant in the program (inline
// variables). A unit that defines a static object after including this header
// may use the constants in that object's initialiser: the constants are
// initialised first.
//
// The texts that the main window changes at run time (its caption and the
// three container keys it builds) and the two flags are not globals: each
// owner (main window, slave window, ...) holds its own TDefinitionBuffers.
#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Frame characters: texts of one character each.
inline const std::string STX(1, '\x02');  // frame start
inline const std::string ETX(1, '\x03');  // frame end
inline const std::string CR(1, '\x0D');   // carriage return
inline const std::string LF(1, '\x0A');   // line feed

// ---------------------------------------------------------------------------
// Help file constants. The help file is a protected data file opened with
// this key. The key is 35 Latin-1 bytes; the three letters beyond ASCII are
// written as byte escapes so that the source encoding cannot change them.
inline const std::string HelpFileKey("tirv3k8m52wuhel6+d\xF6saprknux+f47hy\xE5\xE4");
inline const std::string HelpFileID = "Help File Editor File";
inline const std::string HelpFileVersionText = "v1.00";
inline const std::string HelpFileVersionNumber = "0100";

// ---------------------------------------------------------------------------
// Program constants.

// Fixed at build time: chooses the application title and is appended as a
// decimal digit to the container keys that the main window builds.
inline constexpr std::uint8_t EditionNumber = 0;

inline const std::string VersionText = "v1.20.7";
inline const std::string VersionNumberText = std::to_string(120070);

// The application title of an edition: 0, 1 and 2 have titles of their own,
// every other edition the fourth one.
constexpr const char* ApplicationTitleOfEdition(std::uint8_t edition)
{
    switch (edition) {
    case 0: return "KESTROVIA PC Pro";
    case 1: return "DOVRA NUBRA PC";
    case 2: return "DOVRA VARIX PC";
    default: return "DOVRA OMBRA PC";
    }
}
inline const std::string ApplicationTitle = ApplicationTitleOfEdition(EditionNumber);

// FILE-FORMAT DATA - NEVER CHANGE.
// The stored pieces of the container keys (lower-case letters and digits, 23,
// 27 and 33 characters) and the filler character of the unfilled key buffers.
// Workspace files, Settings.dat and slave settings files are sealed with keys
// made of these values; a build with other values cannot open them. Slave
// settings files in particular are keyed with 64 filler characters.
inline const std::string WorkspaceKeyPiece = "fkjkan4tj1kc2nmtg8tex70";
inline const std::string SettingsKeyPiece = "cm72qwj7tpkal25zn7x9ogsgdo4";
inline const std::string SlaveFileKeyPiece = "9pm5e3gcx4wit0tmfiwxi5er9yjlimi65";
inline constexpr char BufferFillCharacter = '#';
inline constexpr std::size_t BufferLength = 64;

inline const std::string HelpFileName = "Kestrovia_PC_Pro.help";
inline const std::string SettingsFileID = "Kestrvia PC Pro Settings File";
inline const std::string WorkspaceFileID = "Kestrovia PC Pro Workspace File";
inline const std::string SlaveFileID = "Fbztj_Rpgrr_MZ_Abnma_Bunz";

// The main window opens a new slave window only while it holds fewer child
// windows than this.
inline constexpr std::int32_t MaxSlaveCount = 126;

// ---------------------------------------------------------------------------
// The caption and key texts and the two flags that an owner keeps for itself.
// A fresh set holds four texts of 64 filler characters, factory-settings mode
// on and "closing" off.
//
// Only the main window fills its set (FillMainWindowBuffers). A slave window
// keys its slave settings files with the SlaveFileKey of an unfilled set,
// that is 64 filler characters; existing slave files rely on exactly that.
struct TDefinitionBuffers {
    std::string CaptionText = std::string(BufferLength, BufferFillCharacter);
    std::string WorkspaceKey = std::string(BufferLength, BufferFillCharacter);
    std::string SettingsKey = std::string(BufferLength, BufferFillCharacter);
    std::string SlaveFileKey = std::string(BufferLength, BufferFillCharacter);
    // Factory-settings mode: toggled by the About box of the main window.
    std::uint8_t FactorySettingsMode = 1;
    // Set by the main window's close handler.
    std::uint8_t ApplicationClosing = 0;

    // Fills the four texts as the main window does at construction: the
    // caption "<title> <version>", then each key piece followed by the
    // edition digit (24, 28 and 34 characters).
    void FillMainWindowBuffers();
};
