#pragma once
// The desktop program's settings that outlive a run, in pinloom.ini of the user's
// configuration directory ($XDG_CONFIG_HOME/pinloom/, else ~/.config/pinloom/, beside
// adapters.ini): the BSDL library's directories the user added, in [BSDL_LIBRARY]
// DIRECTORIES=<n> and DIRECTORY<k>.

#include <string>
#include <vector>

// The settings file's path; "" when neither XDG_CONFIG_HOME nor HOME is set.
std::string UserSettingsPath();

// The directories stored in the file (none when it is missing or unreadable).
std::vector<std::string> ReadBsdlLibraryDirectories(const std::string& path);
// Stores the directories, creating the file and its directory when needed. Throws
// EPinloomError when it cannot be written.
void WriteBsdlLibraryDirectories(const std::string& path,
                                 const std::vector<std::string>& directories);

// Directories as one line of text, separated by ';', and back (blanks around each
// trimmed, empty ones dropped).
std::string JoinDirectories(const std::vector<std::string>& directories);
std::vector<std::string> SplitDirectories(const std::string& text);
