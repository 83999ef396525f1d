// The osgDB reader of frame configurations: accepts "zop" and "map" files,
// locally or over http(s), and hands their text to the read from a stream.
#ifndef ZOP_READERWRITERZOP_H
#define ZOP_READERWRITERZOP_H 1

#include <osgDB/Options>
#include <osgDB/ReaderWriter>

#include <istream>
#include <string>

class ReaderWriterZop : public osgDB::ReaderWriter {
public:
    ReaderWriterZop();

    const char* className() const override;

    ReadResult readObject(std::istream& in, const osgDB::Options* options) const override;
    ReadResult readObject(const std::string& fileName, const osgDB::Options* options) const override;
    // The read from a stream: builds the result of the frame in `in`.
    ReadResult readNode(std::istream& in, const osgDB::Options* options) const override;
    // The read by name: fetches the text and reads it with the file as referrer.
    ReadResult readNode(const std::string& fileName, const osgDB::Options* options) const override;

protected:
    ~ReaderWriterZop() override;
};

#endif
