// The read from a stream, shared by the osgDB reader's stream and file reads.
#ifndef ZOP_READDISPATCH_H
#define ZOP_READDISPATCH_H 1

#include <osgDB/Options>
#include <osgDB/ReaderWriter>

#include <istream>

namespace zop {

// Reads the frame and dispatches on the options' plug-in data. Always
// FILE_LOADED unless resources run out.
osgDB::ReaderWriter::ReadResult readConfigStream(std::istream& in, const osgDB::Options* options);

class DiagnosticCollector;
// The caller's collector of diagnostics, from the read's plug-in data; null
// when there is none.
DiagnosticCollector* diagnosticCollector(const osgDB::Options* options);

} // namespace zop

#endif
