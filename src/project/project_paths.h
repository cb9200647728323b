#pragma once
// The two forms of a path kept in a project file. A path is stored relative to the
// project file's directory when both share a root, so a project kept beside its BSDL
// and image files can be moved with them; a stored relative name is resolved against
// the directory of the project file that holds it.
//
// Paths are spelled as on Linux ("/" separates names, "/" is the only root). Project
// files written on Windows still resolve: a stored relative name may use "\", so
// "img\fw.bin" is "img/fw.bin" beside the project. A project file that is itself
// spelled with a drive ("C:\...") or a share ("\\server\share\...") is related to
// paths in that spelling: names separated by "\" and compared without regard to case.

#include <string>

// `path` as it is stored in the project file `projectFile` (a full path): relative to
// the project's directory ("cpu.bsd", "img/fw.bin", "../bsdl/cpu.bsd") when both have
// the same root; unchanged when the roots differ, so an empty path and a relative one
// (as a user typed it) stay as they are.
std::string RelativeProjectPath(const std::string& projectFile, const std::string& path);

// The stored value `stored` as a path: a relative one (IsRelativePath, "\" taken as
// "/") is taken in the directory of `projectFile`, with "." and ".." resolved (see
// ResolveAgainstFile); any other value unchanged. The result is not cut to any length.
std::string ResolvedProjectPath(const std::string& projectFile, const std::string& stored);

// `path` as a full path (relative to the working directory), "." and ".." resolved.
std::string FullPath(const std::string& path);
