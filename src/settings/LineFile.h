#pragma once

#include <string>
#include <string_view>
#include <vector>

// Line files: the settings files on disk are Windows-1251 text without BOM, CR LF after
// every line. Paths are logical.
namespace kortel {

// The lines of a file: split at CR LF, lone CR and lone LF; a NUL byte ends the text; an
// empty remainder after the last break makes no line. A missing file (or a folder of that
// name) gives no lines; a file that exists but cannot be read throws Error.
std::vector<std::string> ReadLineFile(const std::string& path);

// The same rules on the bytes of a file: Windows-1251 in, UTF-8 lines out.
std::vector<std::string> DecodeLineFile(std::string_view bytes);

// Who may read a line file that is written: as the file it replaces allowed (a new one as
// any new file), or its owner alone, for a file that holds a password or a password field.
enum class LineFileReaders { AsBefore, OwnerOnly };

// Writes the whole file anew, CR LF after every line, through a temporary file in the same
// folder, fsync and a rename, so that the file is either the old one or the new one whole.
// A line with no Windows-1251 form, a line holding a line break or NUL (it would not read
// back as one line), or a file that cannot be written, throws Error naming it, and the old
// file stays as it was.
void WriteLineFile(const std::string& path, const std::vector<std::string>& lines,
                   LineFileReaders readers = LineFileReaders::AsBefore);

} // namespace kortel
