// Standard output held by tav for its own document: for the run, whatever
// the libraries write to standard output (through stdout, std::cout or the
// descriptor itself) goes to standard error instead, and what tav prints
// goes through a private duplicate of the original standard output.
#ifndef ZOPGLOBE_STANDARDOUTPUT_H
#define ZOPGLOBE_STANDARDOUTPUT_H 1

#include <ostream>
#include <streambuf>
#include <vector>

namespace zopglobe {

// Writes to one file descriptor, in pieces of the buffer's size; a failed
// write drops the rest (there is nowhere left to report it).
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor);
    ~DescriptorBuffer() override;

    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool drain();
    bool writeAll(const char* data, std::size_t size);

    int _descriptor;
    bool _failed = false;
    std::vector<char> _buffer;
};

// For its lifetime: descriptor 1 points at standard error (or, without one,
// at the null device) and stream() writes to the original standard output.
// The destructor flushes both and puts descriptor 1 back.
class StandardOutput {
public:
    StandardOutput();
    ~StandardOutput();

    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    std::ostream& stream() { return _stream; }

private:
    int _saved; // private duplicate of the original descriptor 1; -1 when there was none
    DescriptorBuffer _buffer;
    std::ostream _stream;
};

} // namespace zopglobe

#endif
