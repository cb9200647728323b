#pragma once
// Registration of the automation server on the session bus: a D-Bus service file in
// the user's data directory, so that a client's first call to org.pinloom.Pinloom
// starts the program with -Automation.

#include <string>

// The service file's directory: $XDG_DATA_HOME/dbus-1/services/, with XDG_DATA_HOME
// defaulting to ~/.local/share; empty when neither variable is set.
std::string ServiceFileDirectory();

// The file's text, starting `programPath` with -Automation.
std::string ServiceFileText(const std::string& programPath);

// Writes the service file (creating its directory), or removes it (no file is no
// failure). Each returns the failure's message, empty on success.
std::string RegisterServer(const std::string& programPath);
std::string UnregisterServer();
