/*
 * Carries a session and a list of history names, starting with the session's own, and can print
 * that list as text.
 */
#include <osgEarthFeatures/FilterContext>

#include <sstream>

using namespace osgEarth;
using namespace osgEarth::Features;

FilterContext::FilterContext(Session* session) : _session(session)
{
    if (session)
        _history.push_back(session->getName());
}

FilterContext::FilterContext(const FilterContext& rhs) : _session(rhs._session), _history(rhs._history) { }

FilterContext& FilterContext::operator=(const FilterContext& rhs)
{
    _session = rhs._session;
    _history = rhs._history;
    return *this;
}

FilterContext::~FilterContext() { }

const osgDB::Options* FilterContext::getDBOptions() const
{
    // A context may have no session, and then it has no options either.
    return _session.valid() ? _session->getDBOptions() : 0L;
}

std::string FilterContext::toString() const
{
    std::ostringstream buf;
    buf << "CONTEXT: [";
    // Entries a and b give CONTEXT: [a : b]; the first gets no separator.
    for (size_t i = 0; i < _history.size(); ++i)
        buf << (i ? " : " : "") << _history[i];
    buf << "]";
    return buf.str();
}
