#pragma once

#include <string>
#include <vector>

// Line files: the settings files on disk are Windows-1251 text without BOM, CR LF after
// every line. Paths are logical.
namespace kortel {

// The lines of a file: split at CR LF, lone CR and lone LF; a NUL byte ends the text; an
// empty remainder after the last break makes no line. A missing file gives no lines; a
// file that exists but cannot be read throws Error.
std::vector<std::string> ReadLineFile(const std::string& path);

// Writes the whole file anew, CR LF after every line, through a temporary file and a
// rename. A line with no Windows-1251 form, or a file that cannot be written, throws Error
// naming it, and the old file stays as it was.
void WriteLineFile(const std::string& path, const std::vector<std::string>& lines);

} // namespace kortel
