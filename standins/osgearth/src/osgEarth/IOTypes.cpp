/*
 * Turns a read result into text: the object it holds as a string, and its result code as a
 * message.
 */
#include <osgEarth/IOTypes>

namespace osgEarth
{
    const std::string& ReadResult::getString() const
    {
        // The cast gives null for an absent result as well as for one of another type, so both
        // yield EMPTY_STRING rather than an error.
        const StringObject* so = dynamic_cast<const StringObject*>(_result.get());
        return so ? so->getString() : EMPTY_STRING;
    }

    std::string ReadResult::getResultCodeString(unsigned code)
    {
        switch (code)
        {
        case RESULT_OK:
            return "OK";
        case RESULT_CANCELED:
            return "Read canceled";
        case RESULT_NOT_FOUND:
            return "Target not found";
        case RESULT_SERVER_ERROR:
            return "Server reported error";
        case RESULT_TIMEOUT:
            return "Read timed out";
        case RESULT_NO_READER:
            return "No suitable ReaderWriter found";
        case RESULT_READER_ERROR:
            return "ReaderWriter error";
        case RESULT_NOT_IMPLEMENTED:
            return "Not implemented";
        // A code without a case of its own ends here.
        default:
            return "Unknown error";
        }
    }

    URIReadCallback::URIReadCallback() { }

    URIReadCallback::~URIReadCallback() { }
}
