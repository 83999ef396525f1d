#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zopglobe {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;

#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int redirect(int from, int to) { return _dup2(from, to); }
int closeDescriptor(int fd) { return _close(fd); }
long writeSome(int fd, const char* data, std::size_t size)
{
    return _write(fd, data, static_cast<unsigned>(size > 0x40000000u ? 0x40000000u : size));
}
int openNullDevice() { return _open("NUL", _O_WRONLY); }
#else
// Not inherited by anything the run starts: only tav writes the document.
int duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }
int redirect(int from, int to)
{
    int r;
    do r = dup2(from, to);
    while (r < 0 && errno == EINTR);
    return r;
}
int closeDescriptor(int fd) { return close(fd); }
long writeSome(int fd, const char* data, std::size_t size) { return static_cast<long>(write(fd, data, size)); }
int openNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }
#endif

constexpr int outputDescriptor = 1;
constexpr int errorDescriptor = 2;

// Everything buffered for descriptor 1 is written where it points now.
void flushStandardStreams()
{
    std::cout.flush();
    std::fflush(stdout);
}

// A private duplicate of descriptor 1, which then points at standard error;
// -1 when there is no standard output to keep.
int takeStandardOutput()
{
    flushStandardStreams();
    const int saved = duplicate(outputDescriptor);
    if (saved < 0) return -1;
    // Without a standard error, library output is dropped rather than mixed
    // into the document.
    if (redirect(errorDescriptor, outputDescriptor) < 0) {
        const int null = openNullDevice();
        if (null >= 0) {
            redirect(null, outputDescriptor);
            closeDescriptor(null);
        }
    }
    return saved;
}

} // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor) : _descriptor(descriptor), _buffer(bufferSize)
{
    setp(_buffer.data(), _buffer.data() + _buffer.size());
}

DescriptorBuffer::~DescriptorBuffer() { drain(); }

bool DescriptorBuffer::writeAll(const char* data, std::size_t left)
{
    while (left > 0 && !_failed && _descriptor >= 0) {
        const long written = writeSome(_descriptor, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            _failed = true;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return !_failed && _descriptor >= 0;
}

bool DescriptorBuffer::drain()
{
    const bool written = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(_buffer.data(), _buffer.data() + _buffer.size());
    return written;
}

// Pieces that do not fit go out as they are: the JSON writer hands over
// text in pieces of the buffer's size, copying them first only costs.
std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size)
{
    if (size > epptr() - pptr()) {
        if (!drain()) return 0;
        if (static_cast<std::size_t>(size) >= _buffer.size())
            return writeAll(data, static_cast<std::size_t>(size)) ? size : 0;
    }
    traits_type::copy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
}

int DescriptorBuffer::overflow(int c)
{
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return drain() ? 0 : -1; }

StandardOutput::StandardOutput() : _saved(takeStandardOutput()), _buffer(_saved), _stream(&_buffer) {}

StandardOutput::~StandardOutput()
{
    _stream.flush();
    flushStandardStreams();
    if (_saved >= 0) {
        redirect(_saved, outputDescriptor);
        closeDescriptor(_saved);
    }
}

} // namespace zopglobe
