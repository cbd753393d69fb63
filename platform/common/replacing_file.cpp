#include "platform/platform.h"

#include <atomic>

namespace platform {

ReplacingFile::ReplacingFile(const std::string& target) : target_(target)
{
    static std::atomic<unsigned> counter{0};
    // A name nobody else uses: this process's id and a counter; a name already taken (a file
    // or a link somebody left there) is never opened, the next one is tried.
    for (int attempt = 0; attempt < 16 && !stream_; ++attempt) {
        temporary_ = target + "." + std::to_string(processId()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        stream_ = createNewFile(temporary_);
    }
    if (!stream_)
        temporary_.clear();
}

ReplacingFile::~ReplacingFile()
{
    if (stream_)
        std::fclose(stream_);
    if (!temporary_.empty())
        removeFile(temporary_);
}

bool ReplacingFile::write(const void* bytes, std::size_t count)
{
    if (!stream_ || failed_)
        return false;
    if (count > 0 && std::fwrite(bytes, 1, count, stream_) != count)
        failed_ = true;
    return !failed_;
}

bool ReplacingFile::commit()
{
    if (!stream_)
        return false;
    const bool flushed = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (failed_ || !flushed || !closed || !replaceFile(temporary_, target_))
        return false;  // the destructor removes the temporary file
    temporary_.clear();
    return true;
}

} // namespace platform
