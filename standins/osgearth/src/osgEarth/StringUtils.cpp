/*
 * Supplies the string helpers used for parsing definitions, building file names and comparing
 * without regard to case, plus a tokenizer that understands quotes. Case folding works byte by
 * byte through the C library, so multi-byte characters are not treated as units. The free
 * functions keep no state between calls. A StringTokenizer is first given its delimiters and
 * quotes, each with a flag that says whether the character survives in the output, and tokenize()
 * then makes one pass over the input with them.
 */
#include <osgEarth/StringUtils>

#include <cstdio>

#include <cctype>

namespace osgEarth
{
    const std::string EMPTY_STRING;

    std::string toLower(const std::string& input)
    {
        std::string output = input;
        // The cast to unsigned char is needed because tolower() is undefined for negative values
        // other than EOF, which bytes above 127 become where char is signed.
        for (char& c : output)
            c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        return output;
    }

    std::string toLegalFileName(const std::string& input)
    {
        static const std::string illegal("*:<>|\"'?&\\");
        std::string::size_type pos = input.find("://");
        pos = pos == std::string::npos ? 0 : pos + 3;
        std::string out;
        out.reserve(input.size() - pos);
        // The longest escape is "{ff}", four characters and the terminator.
        char hex[8];
        for (; pos < input.size(); ++pos)
        {
            const unsigned char c = static_cast<unsigned char>(input[pos]);
            // A space counts as printable, hence the separate isspace() test; it is written as
            // "{20}".
            if (::isprint(c) && !::isspace(c) && illegal.find(static_cast<char>(c)) == std::string::npos)
            {
                out += static_cast<char>(c);
            }
            else
            {
                ::snprintf(hex, sizeof(hex), "{%x}", static_cast<unsigned>(c));
                out += hex;
            }
        }
        return out;
    }

    unsigned hashString(const std::string& input)
    {
        // FNV-1a
        unsigned h = 2166136261u;
        for (const char c : input)
        {
            // The order matters: XOR before the multiplication is what makes this the 1a variant.
            // The product wraps, which is well defined for unsigned.
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        return h;
    }

    std::string trim(const std::string& in)
    {
        static const char* whitespace = " \t\f\v\n\r";
        const std::string::size_type first = in.find_first_not_of(whitespace);
        // Without this return, a string of nothing but whitespace would reach substr() with npos
        // as its start, which throws.
        if (first == std::string::npos)
            return std::string();
        const std::string::size_type last = in.find_last_not_of(whitespace);
        // For " a b " first is 1 and last is 3, so three characters, "a b", are taken.
        return in.substr(first, last - first + 1);
    }

    void trim2(std::string& str)
    {
        str = trim(str);
    }

    bool startsWith(const std::string& ref, const std::string& pattern, bool caseSensitive)
    {
        if (pattern.length() > ref.length())
            return false;
        const std::string head = ref.substr(0, pattern.length());
        return caseSensitive ? head == pattern : toLower(head) == toLower(pattern);
    }

    bool endsWith(const std::string& ref, const std::string& pattern, bool caseSensitive)
    {
        // Also keeps the subtraction below from wrapping around. An empty pattern matches any
        // string.
        if (pattern.length() > ref.length())
            return false;
        const std::string tail = ref.substr(ref.length() - pattern.length());
        return caseSensitive ? tail == pattern : toLower(tail) == toLower(pattern);
    }

    bool ciEquals(const std::string& lhs, const std::string& rhs)
    {
        // Comparing lengths first avoids two lower-cased copies when they differ.
        return lhs.length() == rhs.length() && toLower(lhs) == toLower(rhs);
    }

    std::string& replaceIn(std::string& s, const std::string& sub, const std::string& other)
    {
        // An empty sub would be found at every position and the loop would not end.
        if (sub.empty())
            return s;
        std::string::size_type b = 0;
        for (;;)
        {
            b = s.find(sub, b);
            if (b == std::string::npos)
                break;
            s.replace(b, sub.size(), other);
            // Skips the inserted text, so a replacement that contains sub is not replaced again:
            // "a" to "aa" turns "aba" into "aabaa".
            b += other.size();
        }
        return s;
    }

    // Ordering for sorted containers: keys that differ only in case are equivalent and share one
    // entry. When one string is a prefix of the other the shorter sorts first, so "ab" comes
    // before "ABC".
    bool CIStringComp::operator()(const std::string& lhs, const std::string& rhs) const
    {
        const std::string::size_type n = std::min(lhs.size(), rhs.size());
        for (std::string::size_type i = 0; i < n; ++i)
        {
            const int a = ::tolower(static_cast<unsigned char>(lhs[i]));
            const int b = ::tolower(static_cast<unsigned char>(rhs[i]));
            if (a != b)
                return a < b;
        }
        return lhs.size() < rhs.size();
    }

    //------------------------------------------------------------------------

    StringTokenizer::StringTokenizer(const std::string& delims, const std::string& quotes)
        : _allowEmpties(true), _trimTokens(true)
    {
        addDelims(delims);
        addQuotes(quotes);
    }

    // Splits at once: output is cleared and filled before the constructor returns.
    StringTokenizer::StringTokenizer(const std::string& input, std::vector<std::string>& output,
                                     const std::string& delims, const std::string& quotes, bool allowEmpties,
                                     bool trimTokens)
        : _allowEmpties(allowEmpties), _trimTokens(trimTokens)
    {
        addDelims(delims);
        addQuotes(quotes);
        tokenize(input, output);
    }

    void StringTokenizer::addDelim(char delim, bool keepAsToken)
    {
        _delims.push_back(std::make_pair(delim, keepAsToken));
    }

    void StringTokenizer::addDelims(const std::string& delims, bool keepAsTokens)
    {
        for (char c : delims)
            addDelim(c, keepAsTokens);
    }

    void StringTokenizer::addQuote(char quote, bool keepInToken)
    {
        _quotes.push_back(std::make_pair(quote, keepInToken));
    }

    void StringTokenizer::addQuotes(const std::string& quotes, bool keepInTokens)
    {
        for (char c : quotes)
            addQuote(c, keepInTokens);
    }

    // Linear search in the order of adding, so the first entry wins if a character was added
    // twice. The pointer goes into the container and is good only until another character is
    // added.
    const std::pair<char, bool>* StringTokenizer::find(const TokenMap& map, char c) const
    {
        for (const auto& e : map)
            if (e.first == c)
                return &e;
        return 0L;
    }

    // With delimiter comma and a single quote that is not kept, a,'b,c', gives "a", "b,c" and a
    // final empty token, which is left out if empties are not allowed. An unclosed quote runs to
    // the end of the input.
    void StringTokenizer::tokenize(const std::string& input, std::vector<std::string>& output) const
    {
        output.clear();
        std::stringstream buf;
        bool quoted = false;
        char lastQuoteChar = '\0';

        auto flush = [&]()
        {
            // Trimming happens after the quotes are resolved, so blanks at the edges of quoted
            // text go too.
            std::string token = _trimTokens ? trim(buf.str()) : buf.str();
            if (_allowEmpties || !token.empty())
                output.push_back(token);
            buf.str("");
        };

        for (std::string::const_iterator i = input.begin(); i != input.end(); ++i)
        {
            const char c = *i;
            const std::pair<char, bool>* q = find(_quotes, c);

            if (quoted)
            {
                // Only the character that opened the quote closes it; another quote character
                // inside is plain text, as are delimiters.
                if (q && c == lastQuoteChar)
                {
                    quoted = false;
                    lastQuoteChar = '\0';
                    if (q->second)
                        buf << c;
                }
                else
                {
                    buf << c;
                }
            }
            else if (q)
            {
                quoted = true;
                lastQuoteChar = c;
                if (q->second)
                    buf << c;
            }
            else if (const std::pair<char, bool>* d = find(_delims, c))
            {
                flush();
                // Pushed directly rather than through flush(), so a space kept as a token is not
                // trimmed away.
                if (d->second)
                    output.push_back(std::string(1, c));
            }
            else
            {
                buf << c;
            }
        }
        // The last token has no delimiter after it. Empty input therefore yields one empty token
        // when empties are allowed.
        flush();
    }
}
