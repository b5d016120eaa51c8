/*
 * Collects appended bytes in a buffer and writes them to the file at explicit offsets.
 * bufferStart_ is the file offset of the buffer's first byte: what lies before it has been
 * written, what lies after it is only in memory, and Patch and Truncate choose their path by that
 * border. Each change is also passed to the digest, so the digest follows the archive's content
 * and not the order of the writes.
 */
#include "archive/ZipOutput.h"

#include <cerrno>
#include <cstring>

#include "platform/Error.h"

namespace kortel::zip {

namespace {

constexpr std::size_t kOutputBufferSize = 1u << 20;

} // namespace

ZipOutput::ZipOutput(std::string archiveText) : archiveText_(std::move(archiveText)) {}

bool ZipOutput::Create(const std::string& hostPath) {
    if (!file_.Create(hostPath))
        return false;
    if (const auto info = file_.Info())
        info_ = *info;
    buffer_.reserve(kOutputBufferSize);
    return true;
}

void ZipOutput::Fail(int error) const {
    throw Error(SystemErrorText("Не удаётся записать архив " + archiveText_, error));
}

void ZipOutput::WriteAt(const void* data, std::size_t size, std::uint64_t offset) {
    if (!file_.WriteAt(data, size, offset))
        Fail(errno);
}

void ZipOutput::Flush() {
    WriteAt(buffer_.data(), buffer_.size(), bufferStart_);
    file_.StartWriteback(bufferStart_, buffer_.size());
    bufferStart_ += buffer_.size();
    buffer_.clear();
}

void ZipOutput::Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    digest_.Append(bytes, size);
    // An append that fills the buffer exactly still fits, so the buffer never outgrows the
    // capacity reserved in Create.
    if (buffer_.size() + size > kOutputBufferSize && !buffer_.empty())
        Flush();
    // The buffer is empty here, since a block this large forced a flush of anything in it;
    // bufferStart_ is therefore the right offset for writing directly.
    if (size >= kOutputBufferSize) {
        WriteAt(bytes, size, bufferStart_);
        file_.StartWriteback(bufferStart_, size);
        bufferStart_ += size;
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void ZipOutput::Patch(std::uint64_t offset, const void* data, std::size_t size) {
    digest_.Patch(offset, data, size);
    if (offset >= bufferStart_) {
        std::memcpy(buffer_.data() + (offset - bufferStart_), data, size);
    } else {
        // The range may begin in the file and end in the buffer; flushing first puts all of it in
        // the file, so a later flush cannot overwrite the patch with old bytes.
        Flush();
        WriteAt(data, size, offset);
    }
}

void ZipOutput::Truncate(std::uint64_t offset) {
    digest_.Truncate(offset);
    if (offset >= bufferStart_) {
        buffer_.resize(static_cast<std::size_t>(offset - bufferStart_));
        return;
    }
    // The cut lies before the whole buffer, so its bytes are dropped unwritten and the next append
    // starts at the cut.
    buffer_.clear();
    bufferStart_ = offset;
    if (!file_.Truncate(offset))
        Fail(errno);
}

void ZipOutput::Hold(std::uint64_t offset, std::uint64_t length) {
    digest_.Release(); // an entry given up holds nothing any more
    digest_.Hold(offset, length);
}

void ZipOutput::Release() {
    digest_.Release();
}

void ZipOutput::Sync() {
    Flush();
    if (!file_.Sync())
        Fail(errno);
}

WrittenArchive ZipOutput::Close() {
    Flush();
    if (!file_.Close())
        Fail(errno);
    WrittenArchive written;
    written.size = digest_.Size();
    written.digest = digest_.Finish();
    return written;
}

void ZipOutput::Abandon() {
    // The buffer is not flushed and the result of closing is ignored.
    file_.Close();
}

} // namespace kortel::zip
